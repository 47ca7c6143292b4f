// UTF-16LE code units on the standard streams, markup lines, escaping and the
// document prologue. Every converter reads and writes through these and nothing else.
//
// Both streams go through buffers of quillet's own, moved with one system call per
// block: a C library call per byte would cap the speed far below what the machine
// can move. The converters see units, never blocks: a unit that a block end cuts in
// two waits for its second byte, and a look at the next unit reads the next block
// when it has to. The hot operations are defined here, inline, so that a
// converter's loop compiles down to pointer moves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "markup/scan.h"
#include "markup/settings.h"

// The buffers hold units in the machine's own order, so that everything here moves
// them as they lie in memory. On a big-endian machine the streams turn each block
// from UTF-16LE as it comes in and back as it goes out (markup/streams.cpp); on a
// little-endian one the bytes already are the units.
#if !defined(__BYTE_ORDER__) || (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__ && __BYTE_ORDER__ != __ORDER_BIG_ENDIAN__)
#error "the machine's byte order must be known, little-endian or big-endian"
#endif

// Nonzero: converters write the XML declaration and internal DTD. Set from the
// run's settings by start_streams, before the conversion.
extern int dtd_enabled;

// ---- Buffers

// Sets up both streams for a run from its settings: empties the buffers, forgets
// what earlier runs met, and takes the DTD, the input's encoding, the XML check
// and the block sizes. Called before a conversion; a process normally has one.
//
// The sizes of a read of the input and of a write of standard output, in bytes
// (at least 1, at most the largest below), where the settings give them; sizes
// given so stand whatever standard output is.
//
// Writes to a pipe, a terminal or another character device are smaller than reads
// for a pipe's sake: a write that fills the pipe's 64 KiB leaves its reader and
// quillet waiting for each other in turn, and through `| cat` the program ran at
// half the speed it has with 16 KiB (8 KiB was no better).
//
// A regular file or a block device has no reader to wait for, and there larger
// writes cost the kernel less per byte: on 200 MB of prose with -br, from a file to
// a new file, the best run took 0.277 s with 16 KiB writes, 0.170 s with 64 KiB,
// 0.161 s with 128 KiB, 0.157 s with 256 KiB and no less with 512 KiB or 1 MiB
// (the table: 0.499, 0.315, 0.283, 0.282, then 0.275 s); the Windows program
// under wine gave 0.289, 0.197, 0.188 and 0.187 s with 16, 64, 256 KiB and 1 MiB
// (the table 0.518, 0.383, 0.351 and 0.329 s).
// 256 KiB keeps the peak resident memory under 1.7 MiB, where 1 MiB would take it
// past 2.
constexpr std::size_t default_input_bytes = 64 * 1024;
constexpr std::size_t default_output_bytes = 16 * 1024;
constexpr std::size_t storage_output_bytes = 256 * 1024;
void start_streams(const run_settings& settings);

// Writes out what the output buffer holds. Also done before every read of the input
// that may have to wait for its writer (any but a file's), so that text comes out
// as it arrives from a slow producer.
void flush_output();

// After the input: whether it was read to its end, and whether a read failed; the
// errno that the failed read left. Likewise for writes of standard output.
bool input_at_end();
bool input_failed();
int input_error();
bool output_failed();
int output_error();

namespace markup_detail {
extern const char16_t* input_next;
extern const char16_t* input_stop;
extern unsigned char* output_next;
extern unsigned char* output_stop;

// Spare room after a block in both buffers, for the copy of short runs.
constexpr std::size_t spare_bytes = 64;

int fill_input();
void put_bytes_with_flush(const void* bytes, std::size_t count);

// ---- The output's invariant: a held unit closes the room
//
// A high surrogate may stand in the document only with a low one right after it,
// so write_escaped holds it back until the next write shows which it is (see
// markup/well_formed.cpp, the one place that pairs them). While it is held the
// output buffer shows no room: output_stop == output_next. Then every write,
// whatever its size, fails its room test and goes through put_bytes_with_flush,
// the one hook, which settles the held unit before anything else is written.
// That is what lets the fast write paths below ignore surrogates. Each of them
// must therefore
//   - test the room it needs against output_stop before it writes a byte, and
//   - when the test fails, write through put_bytes_with_flush (or a call that
//     ends there), never straight into the buffer;
// a fixed move that writes past what it counts is fine only after such a test
// (the spare room takes the rest). A flush keeps the room closed: the low half may
// come with the next block of input. Checked builds assert it on every fast path.
extern bool unit_held;
void close_room();
void open_room();
void settle_held_unit();
// The units XML may not allow as they stand (see write_escaped), and the start of
// a run, which forgets the units of an earlier one.
void write_unit_needing_check(char16_t unit);
void forget_disallowed_units();

#if defined(QUILLET_CHECKED)
[[noreturn]] void fail_check(const char* condition, const char* file, int line);
#define quillet_check(condition) \
    ((condition) ? static_cast<void>(0) : markup_detail::fail_check(#condition, __FILE__, __LINE__))
#else
#define quillet_check(condition) static_cast<void>(0)
#endif

// On a fast path, once its room test has passed.
inline void check_room_was_open()
{
    quillet_check(!unit_held);
}

inline void put_bytes(const void* bytes, std::size_t count)
{
    if (count <= static_cast<std::size_t>(output_stop - output_next)) {
        check_room_was_open();
        std::memcpy(output_next, bytes, count);
        output_next += count;
    } else {
        put_bytes_with_flush(bytes, count);
    }
}

// Most runs are short, and for them a library call costs more than the copy: a
// run of up to 64 bytes goes as four fixed moves of sixteen, past the end of the
// run into the spare room of both buffers, so that no loop's end has to be
// guessed. What they write past the run is overwritten by what comes next.
// Longer runs go on sixteen bytes a step up to 512 bytes: still less than a
// library call, which the 32-bit C libraries make dear. Only for a run whose room
// has been tested (the buffers' spare room after their end takes what goes past
// it).
inline void move_run(unsigned char* to, const char16_t* units, std::size_t bytes)
{
#if defined(QUILLET_SSE2)
    const auto* from = reinterpret_cast<const __m128i*>(units);
    auto* into = reinterpret_cast<__m128i*>(to);
    _mm_storeu_si128(into, _mm_loadu_si128(from));
    _mm_storeu_si128(into + 1, _mm_loadu_si128(from + 1));
    _mm_storeu_si128(into + 2, _mm_loadu_si128(from + 2));
    _mm_storeu_si128(into + 3, _mm_loadu_si128(from + 3));
    if (bytes > 64) {
        if (bytes > 512) {
            std::memcpy(to, units, bytes);
            return;
        }
        for (std::size_t at = 4; at * 16 < bytes; ++at) {
            _mm_storeu_si128(into + at, _mm_loadu_si128(from + at));
        }
    }
#else
    std::memcpy(to, units, bytes);
#endif
}

inline void put_run(const char16_t* units, std::size_t count)
{
    const std::size_t bytes = count * sizeof(char16_t);
    if (bytes <= static_cast<std::size_t>(output_stop - output_next)) {
        check_room_was_open();
        move_run(output_next, units, bytes);
        output_next += bytes;
    } else {
        put_bytes_with_flush(units, bytes);
    }
}

// The entity references of the markup characters, from U+0022 to U+003E: each
// padded to eight units so that it is copied by one fixed move, and its length
// in bytes, 0 for the units between that stand for themselves.
inline constexpr char16_t entities[][8] = {
    u"&quot;", u"", u"", u"", u"&amp;", u"&apos;", u"", u"", u"", u"", u"", u"", u"", u"", u"",
    u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"&lt;", u"", u"&gt;",
};
inline constexpr unsigned char entity_bytes[] = {
    12, 0, 0, 0, 10, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 8,
};
static_assert(sizeof entity_bytes == u'>' - u'"' + 1 && sizeof entities / sizeof entities[0] == sizeof entity_bytes,
              "one entry for each unit from U+0022 to U+003E");

// Which markup characters a copy writes as references itself, one bit each at its
// place in the table above; the others end the copy, for the converter to decide.
constexpr std::uint32_t entity_bit(char16_t unit)
{
    return std::uint32_t{1} << (unit - u'"');
}
constexpr std::uint32_t all_markup = entity_bit(u'"') | entity_bit(u'&') | entity_bit(u'\'') | entity_bit(u'<') |
                                     entity_bit(u'>');

// Which markup character a unit is, as its place in the table above, if `escaped`
// names it; else no_slot. Unsigned and as wide as a pointer, so that the place
// indexes the tables as it is, with no widening of its own.
constexpr std::size_t no_slot = sizeof entity_bytes;
template <std::uint32_t escaped>
inline std::size_t escaped_slot(char16_t unit)
{
    const std::size_t slot = static_cast<std::size_t>(unit) - u'"';
    return slot < sizeof entity_bytes && ((escaped >> slot) & 1) != 0 ? slot : no_slot;
}

// The reference of a markup character, in one fixed move where there is room
// (the move goes past the reference into the spare room; see move_run).
inline void put_entity(std::size_t slot)
{
    if (static_cast<std::size_t>(output_stop - output_next) >= sizeof entities[slot]) {
        check_room_was_open();
        std::memcpy(output_next, entities[slot], sizeof entities[slot]);
        output_next += entity_bytes[slot];
    } else {
        put_bytes(entities[slot], entity_bytes[slot]);
    }
}

// The input's line ends counted so far (see current_line).
extern unsigned long long line;
}  // namespace markup_detail

#include "markup/copy.h"

// ---- Input

inline bool is_line_end(char16_t unit)
{
    return unit == u'\r' || unit == u'\n';
}

// Reads one code unit. Returns 1 and stores it, or 0 at the end of the input, on a
// read error, or when a lone final byte is left (that byte is dropped).
inline int read_unit(char16_t* unit)
{
    using namespace markup_detail;
    if (input_next == input_stop && !fill_input()) {
        return 0;
    }
    *unit = *input_next++;
    return 1;
}

// Stores the next unit without taking it: 1, or 0 where read_unit would give 0.
inline int peek_unit(char16_t* unit)
{
    using namespace markup_detail;
    if (input_next == input_stop && !fill_input()) {
        return 0;
    }
    *unit = *input_next;
    return 1;
}

// Takes the unit that peek_unit has just shown.
inline void skip_unit()
{
    ++markup_detail::input_next;
}

// Takes the next unit if it is the one expected: 1 then, else 0.
inline int skip_next_if(char16_t expected)
{
    char16_t next;
    if (peek_unit(&next) && next == expected) {
        skip_unit();
        return 1;
    }
    return 0;
}

// ---- Output

// Writes one code unit, low byte first.
inline void write_unit(char16_t unit)
{
    markup_detail::put_bytes(&unit, sizeof unit);
}

// Writes the units of a string literal, unescaped. A template, so that the length
// of the literal is known where it is written and the write is a few moves.
template <std::size_t size>
inline void write_units(const char16_t (&text)[size])
{
    using namespace markup_detail;
    put_bytes(text, (size - 1) * sizeof(char16_t));
}

// Writes a unit of text: the five markup characters as entity references, every
// other value (control characters, U+0000, lone surrogates included) as itself,
// and notes the units that XML does not allow. The markup characters inline, so
// that a converter's reference to a known one (a doubled quotation mark in a
// table) is one move, not a call.
namespace markup_detail {
void write_unit_as_text(char16_t unit);
}

inline void write_escaped(char16_t unit)
{
    using namespace markup_detail;
    const unsigned slot = static_cast<unsigned>(unit) - u'"';
    if (slot < sizeof entity_bytes && entity_bytes[slot] != 0) {
        put_entity(slot);
    } else {
        write_unit_as_text(unit);
    }
}

// Writes the string literal unescaped and then CR LF.
template <std::size_t size>
inline void write_markup_line(const char16_t (&line)[size])
{
    using namespace markup_detail;
    constexpr std::size_t bytes = (size - 1) * sizeof(char16_t);
    if (bytes + 4 <= static_cast<std::size_t>(output_stop - output_next)) {
        check_room_was_open();
        std::memcpy(output_next, line, bytes);
        std::memcpy(output_next + bytes, u"\r\n", 4);
        output_next += bytes + 4;
    } else {
        put_bytes_with_flush(line, bytes);
        put_bytes(u"\r\n", 4);
    }
}

// A markup line and then, on the next line, the units of a second literal: one
// move for the two, where a cell ends and the next begins.
template <std::size_t line_size, std::size_t units_size>
inline void write_markup_line_and_units(const char16_t (&line)[line_size], const char16_t (&units)[units_size])
{
    using namespace markup_detail;
    constexpr std::size_t line_bytes = (line_size - 1) * sizeof(char16_t);
    constexpr std::size_t units_bytes = (units_size - 1) * sizeof(char16_t);
    if (line_bytes + 4 + units_bytes <= static_cast<std::size_t>(output_stop - output_next)) {
        check_room_was_open();
        std::memcpy(output_next, line, line_bytes);
        std::memcpy(output_next + line_bytes, u"\r\n", 4);
        std::memcpy(output_next + line_bytes + 4, units, units_bytes);
        output_next += line_bytes + 4 + units_bytes;
    } else {
        write_markup_line(line);
        write_units(units);
    }
}

// ---- Text, copied in runs

// Copies the text from here on to the output: the units that need nothing as they
// are, the markup characters as their references, up to the next unit that needs
// a decision of the converter's or the XML check (see markup/scan.h), or the end of
// the input, which it leaves for read_unit. A line end it takes itself where it
// can, as take_line_end would, and returns copy_end::line_end: the converter
// then writes what a line end makes and reads no unit for it. On the benchmark's
// prose that took -p from 1.96 to 1.90 instructions a byte and -br from 1.83 to
// 1.79 (against the reference build, whose copy leaves every line end to the
// converter).
namespace markup_detail {
struct text_rules : copy_rules {
    static constexpr bool takes_line_ends = true;
};
}  // namespace markup_detail

inline copy_end copy_text()
{
    return markup_detail::copy_run<markup_detail::text_rules>();
}

// Whether the next unit is one that copy_text would copy; 0 also at the end of the input.
inline int next_is_text()
{
    using namespace markup_detail;
    char16_t next;
    if (!peek_unit(&next)) {
        return 0;
    }
    const unsigned slot = static_cast<unsigned>(next) - u'"';
    return !needs_care<text_run>(next) || (slot < sizeof entity_bytes && entity_bytes[slot] != 0);
}

// The declarations of the five predefined entities, one markup line each.
void write_entity_declarations();

// The documents' kinds: paragraphs (-p), text with line breaks (-br), a table
// (-csv and the -sheet modes).
enum class document_kind { paragraphs, line_breaks, table };

// The start of every document, written once for all converters: FF FE, then
// where dtd_enabled the XML declaration, the kind's DOCTYPE line, the entity
// declarations, its element declarations and "]>", then its root's start line.
// Takes a U+FEFF that opens the input too: it is the input's byte order mark.
void write_document_start(document_kind kind);

// ---- Line ends

// The converters count the input's line ends as they meet them (or the copies
// do, where they take one), so that a unit XML does not allow can be named by its
// line (the first line is 1).

inline unsigned long long current_line()
{
    return markup_detail::line;
}

// A line end that is text, in a quoted cell of a table as spreadsheets save it:
// counted like any other, and written by the converter.
inline void count_line_end()
{
    ++markup_detail::line;
}

// How every mode takes a line end: CR, LF and CR LF are one each, LF CR two. Called
// with the CR or LF just read, it counts the line and, after a CR, takes the LF
// that completes it, so that an LF a converter reads is always a line end of its
// own. The text modes drop U+FEFF wherever it stands, so for them a CR, U+FEFF and
// LF are one line end too: with `marks_dropped` the U+FEFF units after a CR go
// first (they would write nothing anyway). The table keeps U+FEFF as text.
namespace markup_detail {
void take_rest_of_line_end(bool marks_dropped);
}

inline void take_line_end(char16_t unit, bool marks_dropped)
{
    ++markup_detail::line;
    if (unit == u'\r') {
        // The LF of a CR LF in the same block, the common case, is taken here, the
        // rest out of line, where a look ahead may read the next block.
        using namespace markup_detail;
        if (input_next != input_stop && *input_next == u'\n') {
            ++input_next;
        } else {
            take_rest_of_line_end(marks_dropped);
        }
    }
}

// ---- What the document holds that XML parsers reject

// Units written as text that XML 1.0 does not allow: controls other than tab, LF
// and CR, U+FFFE, U+FFFF, and surrogate halves that do not stand as a pair. The
// count and the first of them, as the input had them, and the line of that first.
struct disallowed_units {
    unsigned long long count;
    char16_t first;
    unsigned long long first_line;
};
disallowed_units units_xml_disallows();

// With the run's well_formed setting, every such unit is written as U+FFFD
// instead, so that the document always parses; they are still counted.
void replace_disallowed_units(bool replace);
