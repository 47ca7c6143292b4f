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

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the buffers hold UTF-16LE units as they are in memory: a little-endian machine is needed"
#endif

// Nonzero: converters write the XML declaration and internal DTD. Set by main.
extern int dtd_enabled;

// ---- Buffers

// Sets up both streams for a run: empties the buffers and forgets what earlier runs
// met. Called before a conversion; a process normally has one.
void start_streams();

// The sizes of a read of standard input and of a write of standard output, in bytes
// (at least 1, at most the default). Only the tests change them, to put block ends
// everywhere; call before start_streams.
//
// Writes are smaller than reads for a pipe's sake: a write that fills the pipe's
// 64 KiB leaves its reader and quillet waiting for each other in turn, and through
// `| cat` the program ran at half the speed it has with 16 KiB (8 KiB was no
// better, and /dev/null and files do not mind either way).
constexpr std::size_t default_input_bytes = 64 * 1024;
constexpr std::size_t default_output_bytes = 16 * 1024;
void set_block_sizes(std::size_t input_bytes, std::size_t output_bytes);

// Writes out what the output buffer holds. Also done before every read of the input,
// so that text comes out as it arrives from a slow producer.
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
extern bool high_surrogate_waiting;

// Spare room after a block in both buffers, for the copy of short runs.
constexpr std::size_t spare_bytes = 64;

int fill_input();
void put_bytes_with_flush(const void* bytes, std::size_t count);
void settle_high_surrogate();

// While a high surrogate waits for what is written next, the output buffer shows
// no room: every write then takes the slow way, put_bytes_with_flush, which
// settles it first. So the fast ways need no test of their own.
void close_room();
void open_room();

inline void put_bytes(const void* bytes, std::size_t count)
{
    if (count <= static_cast<std::size_t>(output_stop - output_next)) {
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
// (The room checked for is the run's, not the moves': the buffers' spare room
// after their end takes what goes past it.)
inline void put_run(const char16_t* units, std::size_t count)
{
    const std::size_t bytes = count * sizeof(char16_t);
#if defined(QUILLET_SSE2)
    if (bytes <= 512 && bytes <= static_cast<std::size_t>(output_stop - output_next)) {
        const auto* from = reinterpret_cast<const __m128i*>(units);
        auto* to = reinterpret_cast<__m128i*>(output_next);
        _mm_storeu_si128(to, _mm_loadu_si128(from));
        _mm_storeu_si128(to + 1, _mm_loadu_si128(from + 1));
        _mm_storeu_si128(to + 2, _mm_loadu_si128(from + 2));
        _mm_storeu_si128(to + 3, _mm_loadu_si128(from + 3));
        // Longer runs go on sixteen bytes a step: still less than a library call,
        // which the 32-bit C libraries make dear.
        for (std::size_t at = 4; at * 16 < bytes; ++at) {
            _mm_storeu_si128(to + at, _mm_loadu_si128(from + at));
        }
        output_next += bytes;
        return;
    }
#endif
    put_bytes(units, bytes);
}

// Where the last 32 units tested start, and which of them need care, for each
// kind of run (text, and a table cell by its separator), whose sets differ. The
// units between two that need care are mostly fewer than 32, so the next run
// usually ends within the same 32 and needs no test of its own. A new block of input forgets them. 32 units a step rather
// than sixteen: the step's end is then rarely where a run ends, and a guess the
// processor gets wrong there cost more than the second half of the test.
extern const char16_t* tested_from[3];
extern std::uint32_t tested_care[3];

// The length of the run of units that need nothing from `from` on, before `stop`.
template <run_kind kind>
inline std::size_t run_length(const char16_t* from, const char16_t* stop)
{
    const char16_t*& tested = tested_from[kind];
    std::uint32_t& care_of_tested = tested_care[kind];
    const char16_t* block = from;
    const auto offset = reinterpret_cast<std::uintptr_t>(from) - reinterpret_cast<std::uintptr_t>(tested);
    if (offset < 32 * sizeof(char16_t)) {
        if (const std::uint32_t care = care_of_tested >> (offset / sizeof(char16_t))) {
            return static_cast<std::size_t>(__builtin_ctz(care));
        }
        block = tested + 32;
    }
    for (; stop - block >= 32; block += 32) {
        const std::uint32_t care = sixteen_needing_care<kind>(block) |
                                   (static_cast<std::uint32_t>(sixteen_needing_care<kind>(block + 16)) << 16);
        if (care != 0) {
            tested = block;
            care_of_tested = care;
            return static_cast<std::size_t>(block - from) + static_cast<std::size_t>(__builtin_ctz(care));
        }
    }
    while (block != stop && !needs_care<kind>(*block)) {
        ++block;
    }
    return static_cast<std::size_t>(block - from);
}

// One run of units that need nothing, copied, across block ends of both streams.
template <run_kind kind>
inline int copy_run()
{
    int copied = 0;
    for (;;) {
        if (input_next == input_stop && !fill_input()) {
            return copied;
        }
        const std::size_t length = run_length<kind>(input_next, input_stop);
        if (length != 0) {
            put_run(input_next, length);
            input_next += length;
            copied = 1;
        }
        if (input_next != input_stop) {
            return copied;
        }
    }
}
}  // namespace markup_detail

// ---- Input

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

// Copies the units from here on that need nothing (no escaping, no decision of the
// converter's: see markup/scan.h) to the output as they are, up to the next unit that
// does or the end of the input, which it leaves for read_unit. Returns 1 when it
// copied any unit, else 0. In a table cell its separator ends the run too: the
// comma, or the semicolon (a tab ends every run).
inline int copy_text()
{
    return markup_detail::copy_run<text_run>();
}

inline int copy_cell_text()
{
    return markup_detail::copy_run<comma_cell_run>();
}

inline int copy_semicolon_cell_text()
{
    return markup_detail::copy_run<semicolon_cell_run>();
}

// Whether the next unit is one that copy_text would copy; 0 also at the end of the input.
inline int next_is_plain_text()
{
    char16_t next;
    return peek_unit(&next) && !needs_care<text_run>(next);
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
// and notes the units that XML does not allow.
void write_escaped(char16_t unit);

// Writes the string literal unescaped and then CR LF.
template <std::size_t size>
inline void write_markup_line(const char16_t (&line)[size])
{
    using namespace markup_detail;
    constexpr std::size_t bytes = (size - 1) * sizeof(char16_t);
    if (bytes + 4 <= static_cast<std::size_t>(output_stop - output_next)) {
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
        std::memcpy(output_next, line, line_bytes);
        std::memcpy(output_next + line_bytes, u"\r\n", 4);
        std::memcpy(output_next + line_bytes + 4, units, units_bytes);
        output_next += line_bytes + 4 + units_bytes;
    } else {
        write_markup_line(line);
        write_units(units);
    }
}

// The declarations of the five predefined entities, one markup line each.
void write_entity_declarations();

// FF FE: the first two bytes of every document.
void write_byte_order_mark();

// The XML declaration, the given DOCTYPE line, the entity declarations, the given
// element declarations in order, and "]>".
void write_prologue(const char16_t* doctype_line,
                    std::initializer_list<const char16_t*> element_declarations);

// ---- What the document holds that XML parsers reject

// The converters count the input's line ends as they meet them, so that a unit XML
// does not allow can be named by its line (the first line is 1).
namespace markup_detail {
extern unsigned long long line;
}

inline void count_line_end()
{
    ++markup_detail::line;
}

inline unsigned long long current_line()
{
    return markup_detail::line;
}

// Units written as text that XML 1.0 does not allow: controls other than tab, LF
// and CR, U+FFFE, U+FFFF, and surrogate halves that do not stand as a pair.
struct disallowed_units {
    unsigned long long count;
    char16_t first;
    unsigned long long first_line;
};
disallowed_units units_xml_disallows();
