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
// The last flush of a run: nothing waits for what comes next any more.
void finish_output();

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
inline void put_entity(unsigned slot)
{
    if (static_cast<std::size_t>(output_stop - output_next) >= sizeof entities[slot]) {
        check_room_was_open();
        std::memcpy(output_next, entities[slot], sizeof entities[slot]);
        output_next += entity_bytes[slot];
    } else {
        put_bytes(entities[slot], entity_bytes[slot]);
    }
}

// How a copy of text goes on past the units that end its runs: a struct of
// constants, each copy's own deriving from these and changing what it needs.
struct copy_rules {
    // The units that end its runs (see scan.h).
    static constexpr run_kind kind = text_run;
    // The markup characters that it writes as references itself.
    static constexpr std::uint32_t escaped = all_markup;
    // A cell's copy also takes its separator (0: none) where the unit after it
    // opens another unquoted cell, and ends that cell and starts the next in one
    // write; ends_cell_copy names, one bit each below U+0040, the units after a
    // separator that leave it to the converter instead.
    static constexpr char16_t separator = 0;
    static constexpr std::uint64_t ends_cell_copy = 0;
    // Two quotation marks in a row are one of the text, as in a quoted cell, and
    // the copy writes its reference (where the pair lies in the step it is in).
    static constexpr bool quotation_mark_pairs = false;
    // A table's copies may also take the step from one cell to the next where the
    // next is of the other kind, and say so: a separator before a quote, which
    // opens a quoted cell (an apostrophe too where apostrophes_open; and where
    // quotes_before_line_ends_open, a quote that ends the line as well); and the
    // closing quote (0: none), then the closing separator before a unit that
    // opens an unquoted cell.
    static constexpr bool opens_quoted_cells = false;
    static constexpr bool apostrophes_open = true;
    static constexpr bool quotes_before_line_ends_open = false;
    static constexpr char16_t closing_quote = 0;
    static constexpr char16_t closing_separator = u',';
    // A line end, CR LF whole, which the copy counts and says so, where what
    // follows a CR lies in the block and is no U+FEFF (the text modes drop that
    // U+FEFF and take an LF after it too).
    static constexpr bool takes_line_ends = false;
    // Every other unit that ends a run ends the copy.
};

// How a copy ended: at a unit that the converter must see (or the end of the
// input); where the rules above let it go from one cell to the next, having
// opened a quoted cell with a quotation mark or an apostrophe, or having closed
// a quoted cell and opened an unquoted one; or having taken a line end.
enum class copy_end { at_unit, opened_by_quotation_mark, opened_by_apostrophe, closed_cell, line_end };

// The input's line ends counted so far (see current_line).
extern unsigned long long line;
constexpr int long_way = -1;

constexpr char16_t cell_boundary[] = u"</td>\r\n<td>";
constexpr std::size_t cell_boundary_bytes = sizeof cell_boundary - sizeof(char16_t);

// Whether the unit after a separator opens another unquoted cell, for the copy to
// take the separator itself.
template <std::uint64_t ends_cell_copy>
inline bool opens_unquoted_cell(char16_t next)
{
    return next >= 0x40 || ((ends_cell_copy >> next) & 1) == 0;
}

// The copy within one block, while the output has room: the input's and the
// output's pointers and the scan's step are held in locals, which no store into
// the buffers can touch, so that the compiler keeps them in registers; through the
// globals, each move of a run made it load them again. Each unit that ends a run
// costs a bit test of the step's mask, one move of the run before it and, for a
// markup character or a separator, one fixed move. Measured on the benchmark's
// dense markup (5 MB, instructions per input byte): -br 5.50 and -p 5.68 through
// the globals, 4.75 and 4.97 so; prose pays a little for the setup of each call
// (-br 2.26 to 2.34).
//
// Returns how it ended (a copy_end) where it stopped for the converter (input_next
// is at the unit it must see, or after the cells it stepped into), and long_way
// where the block's end, the output's room or a separator whose next units are
// in the next block leaves the next step to copy_run. Writes the pointers back
// either way.
template <typename rules>
inline int copy_in_block()
{
    constexpr run_kind kind = rules::kind;
    constexpr char16_t separator = rules::separator;
    constexpr std::uint64_t ends_cell_copy = rules::ends_cell_copy;
    using scan_detail::find_step;
    const char16_t* in = input_next;
    const char16_t* const in_stop = input_stop;
    unsigned char* out = output_next;
    const std::uintptr_t out_limit = reinterpret_cast<std::uintptr_t>(output_stop) - 32;
    // The units of the step from `base` on whose bits are still set in `care`
    // need care; those before `in` have been taken.
    // (Every step found is kept as it was found, for the next copy or run finder,
    // which starts at or after `in`.)
    using scan_detail::care_bits;
    using scan_detail::step_units;
    const char16_t* base = scan_detail::tested.from;
    care_bits care = 0;
    const auto offset = reinterpret_cast<std::uintptr_t>(in) - reinterpret_cast<std::uintptr_t>(base);
    if (offset < step_units * sizeof(char16_t)) {
        care = scan_detail::tested.care[kind] & (~care_bits{0} << (offset / sizeof(char16_t)));
    } else {
        if (in_stop - in < step_units) {
            return long_way;
        }
        const scan_detail::step found = find_step[kind](in, in_stop);
        if (found.care == 0) {
            return long_way;
        }
        base = found.from;
        care = found.care;
    }
    int end = long_way;
    for (;;) {
        if (care == 0) {
            const char16_t* const next = base + step_units;
            if (in_stop - next < step_units) {
                break;
            }
            const scan_detail::step found = find_step[kind](next, in_stop);
            if (found.care == 0) {
                break;
            }
            base = found.from;
            care = found.care;
        }
        const char16_t* const hit = base + scan_detail::lowest_bit(care);
        const std::size_t bytes = static_cast<std::size_t>(hit - in) * sizeof(char16_t);
        // Room for the run and for the longest fixed move after it.
        if (reinterpret_cast<std::uintptr_t>(out) + bytes > out_limit) {
            break;
        }
        check_room_was_open();
        move_run(out, in, bytes);
        out += bytes;
        in = hit;
        const char16_t unit = *hit;
        // In a table most runs end at a separator, in text at a markup character.
        if (separator != 0 && unit == separator) {
            if (in_stop - hit < 3) {
                break;
            }
            const char16_t next = hit[1];
            if (opens_unquoted_cell<ends_cell_copy>(next)) {
                std::memcpy(out, cell_boundary, cell_boundary_bytes);
                out += cell_boundary_bytes;
            } else if (rules::opens_quoted_cells && (next == u'"' || (rules::apostrophes_open && next == u'\'')) &&
                       (rules::quotes_before_line_ends_open || (hit[2] != u'\r' && hit[2] != u'\n'))) {
                std::memcpy(out, cell_boundary, cell_boundary_bytes);
                out += cell_boundary_bytes;
                in = hit + 2;
                end = static_cast<int>(next == u'"' ? copy_end::opened_by_quotation_mark
                                                     : copy_end::opened_by_apostrophe);
                break;
            } else {
                end = static_cast<int>(copy_end::at_unit);
                break;
            }
        } else if (const std::size_t slot = escaped_slot<rules::escaped>(unit); slot != no_slot) {
            std::memcpy(out, entities[slot], sizeof entities[slot]);
            out += entity_bytes[slot];
        } else if (rules::quotation_mark_pairs && unit == u'"' && hit - base < step_units - 1 && hit[1] == u'"') {
            // The second mark's bit is the next one set.
            std::memcpy(out, entities[0], sizeof entities[0]);
            out += entity_bytes[0];
            ++in;
            care &= care - 1;
        } else if (rules::closing_quote != 0 && unit == rules::closing_quote && in_stop - hit >= 3 &&
                   hit[1] == rules::closing_separator && opens_unquoted_cell<ends_cell_copy>(hit[2])) {
            // (A quotation mark before the separator is no pair.)
            std::memcpy(out, cell_boundary, cell_boundary_bytes);
            out += cell_boundary_bytes;
            in = hit + 2;
            end = static_cast<int>(copy_end::closed_cell);
            break;
        } else if (rules::takes_line_ends && (unit == u'\r' || unit == u'\n')) {
            const char16_t* after = hit + 1;
            if (unit == u'\r') {
                if (after == in_stop || *after == u'\uFEFF') {
                    end = static_cast<int>(copy_end::at_unit);
                    break;
                }
                after += *after == u'\n';
            }
            ++line;
            in = after;
            end = static_cast<int>(copy_end::line_end);
            break;
        } else {
            end = static_cast<int>(copy_end::at_unit);
            break;
        }
        ++in;
        care &= care - 1;
    }
    input_next = in;
    output_next = out;
    return end;
}

// Runs of units that need nothing, and between them what the rules above take,
// copied across block ends of both streams, up to the first unit that the
// converter must see, or the end of the input, which it leaves for read_unit.
// In prose about every second unit that ends a run is a markup character, and a
// round through the converter for each cost about a tenth of the time.
template <typename rules>
inline copy_end copy_run()
{
    constexpr run_kind kind = rules::kind;
    constexpr char16_t separator = rules::separator;
    for (;;) {
        if (input_next == input_stop && !fill_input()) {
            return copy_end::at_unit;
        }
        if (const int end = copy_in_block<rules>(); end != long_way) {
            return static_cast<copy_end>(end);
        }
        // One step the long way: at a block's end, where the output is full or
        // holds a unit back, or in the last units of a block.
        if (input_next == input_stop) {
            continue;
        }
        const std::size_t length = run_length<kind>(input_next, input_stop);
        if (length != 0) {
            put_run(input_next, length);
            input_next += length;
        }
        if (input_next == input_stop) {
            continue;
        }
        const char16_t unit = *input_next;
        const std::size_t slot = escaped_slot<rules::escaped>(unit);
        if (slot != no_slot) {
            put_entity(static_cast<unsigned>(slot));
        } else if (separator != 0 && unit == separator && input_stop - input_next >= 2 &&
                   opens_unquoted_cell<rules::ends_cell_copy>(input_next[1])) {
            put_bytes(cell_boundary, cell_boundary_bytes);
        } else {
            return copy_end::at_unit;
        }
        ++input_next;
    }
}
}  // namespace markup_detail

using markup_detail::copy_end;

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
// table) is one move: through the call it cost -csv 3 % of its instructions.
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
// prose that took -p from 2.11 to 1.99 instructions a byte (-br, whose round for a
// line end was already short, about as much or nothing, as the compiler lays out
// its loop).
namespace markup_detail {
struct text_rules : copy_rules {
    static constexpr bool takes_line_ends = true;
};
}  // namespace markup_detail

inline copy_end copy_text()
{
    return markup_detail::copy_run<markup_detail::text_rules>();
}

// Units below U+0040, one bit each: what ends a copy of cells after a separator.
constexpr std::uint64_t low_bits(std::initializer_list<char16_t> units)
{
    std::uint64_t bits = 0;
    for (const char16_t unit : units) {
        bits |= std::uint64_t{1} << unit;
    }
    return bits;
}

// What ends a copy of a table's cells after a comma, for the converter to decide:
// a quote, which may open a quoted cell, and a line end.
constexpr std::uint64_t ends_table_cell_copy = low_bits({u'"', u'\'', u'\r', u'\n'});

// The same in a table's unquoted cells, where the comma and the quotation mark
// (doubled or not) end the run too; and at a comma whose next unit opens another
// unquoted cell (anything but a quote or a line end), it ends the cell and starts
// the next in one write and goes on copying. Most cells of a table are short and
// unquoted: taking their commas here saved -csv 4 % of its instructions (7.58 to
// 7.25 a byte on the benchmark's table). At a comma before a quote that does not
// end the line it ends the cell, starts the next and takes the quote, which opens
// a quoted cell, and says so (copy_end). With the step out of a quoted cell in
// copy_quoted_cell_text, that took -csv from 5.62 to 4.88 instructions a byte on
// the benchmark's table, where a cell in four is quoted and each cost three
// rounds through the converter. It leaves every other comma for the converter,
// and those whose next units are in the next block.
namespace markup_detail {
struct table_cell_rules : copy_rules {
    static constexpr run_kind kind = comma_cell_run;
    static constexpr std::uint32_t escaped = all_markup & ~entity_bit(u'"');
    static constexpr char16_t separator = u',';
    static constexpr std::uint64_t ends_cell_copy = ends_table_cell_copy;
    static constexpr bool opens_quoted_cells = true;
    static constexpr bool takes_line_ends = true;
};
}  // namespace markup_detail

inline copy_end copy_cells_text()
{
    return markup_detail::copy_run<markup_detail::table_cell_rules>();
}

// The same in a quoted cell of a table (-csv), where commas are text: the
// quotation mark ends the run, and so does the quote that opened the cell; two
// quotation marks in a row are one of the text, which the copy writes itself
// where it can (a round through the converter for each cost -csv 2 % of its
// instructions on the benchmark's table). It also takes the quote that closes the
// cell where a comma follows it and then a unit that opens an unquoted cell: it
// ends the cell, starts the next and says so (copy_end::closed_cell).
namespace markup_detail {
// The rules of a quoted cell opened by the given quote.
template <char16_t open_quote>
struct quoted_rules : copy_rules {
    static constexpr std::uint32_t escaped = all_markup & ~entity_bit(u'"') & ~entity_bit(open_quote);
    static constexpr bool quotation_mark_pairs = true;
};

template <char16_t open_quote>
struct table_quoted_rules : quoted_rules<open_quote> {
    static constexpr std::uint64_t ends_cell_copy = ends_table_cell_copy;
    static constexpr char16_t closing_quote = open_quote;
};

// The copy of a cell that an apostrophe opened, which tables hold far more seldom
// than one that a quotation mark opened: out of line, so that the converter's
// loop stays small. Inline it took -csv from 4.79 to 4.96 instructions a byte on
// the benchmark's table, which holds no such cell.
[[gnu::noinline]] inline copy_end copy_apostrophe_quoted_cell_text()
{
    return copy_run<table_quoted_rules<u'\''>>();
}
}  // namespace markup_detail

inline copy_end copy_quoted_cell_text(char16_t open_quote)
{
    using namespace markup_detail;
    if (open_quote == u'"') {
        return copy_run<table_quoted_rules<u'"'>>();
    }
    return copy_apostrophe_quoted_cell_text();
}

// The same over the unquoted cells of a row of a table as spreadsheets save it
// (-sheet), cells separated by the given unit, a tab, a comma or a semicolon (the
// run kind that ends at it): every markup character is text there, quotation
// marks included, and at a separator whose next unit opens another unquoted cell
// (anything but a quotation mark, a separator or a line end) it ends the cell and
// starts the next in one write.
// Like the table's copies, it steps into a quoted cell at a separator before a
// quotation mark (which opens one there even at the end of a line), and takes a
// line end; and the copy of a quoted cell steps out of it at the closing
// quotation mark, then a separator before a unit that opens an unquoted cell.
// Both say so (copy_end). That took -sheet from 5.18 to 4.76 instructions a byte
// on the benchmark's table (-sheet:tab and -sheet:semicolon alike on theirs).
namespace markup_detail {
template <char16_t cell_separator>
constexpr std::uint64_t ends_sheet_cell_copy = low_bits({u'"', cell_separator, u'\r', u'\n'});

template <run_kind cell_kind, char16_t cell_separator>
struct sheet_cell_rules : copy_rules {
    static constexpr run_kind kind = cell_kind;
    static constexpr char16_t separator = cell_separator;
    static constexpr std::uint64_t ends_cell_copy = ends_sheet_cell_copy<cell_separator>;
    static constexpr bool opens_quoted_cells = true;
    static constexpr bool apostrophes_open = false;
    static constexpr bool quotes_before_line_ends_open = true;
    static constexpr bool takes_line_ends = true;
};

template <char16_t cell_separator>
struct sheet_quoted_rules : quoted_rules<u'"'> {
    static constexpr std::uint64_t ends_cell_copy = ends_sheet_cell_copy<cell_separator>;
    static constexpr char16_t closing_quote = u'"';
    static constexpr char16_t closing_separator = cell_separator;
};
}  // namespace markup_detail

template <run_kind kind, char16_t separator>
inline copy_end copy_sheet_cells_text()
{
    return markup_detail::copy_run<markup_detail::sheet_cell_rules<kind, separator>>();
}

template <char16_t separator>
inline copy_end copy_sheet_quoted_text()
{
    return markup_detail::copy_run<markup_detail::sheet_quoted_rules<separator>>();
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

// FF FE: the first two bytes of every UTF-16LE document (a UTF-8 one has none).
void write_byte_order_mark();

// The XML declaration, the given DOCTYPE line, the entity declarations, the given
// element declarations in order, and "]>".
void write_prologue(const char16_t* doctype_line,
                    std::initializer_list<const char16_t*> element_declarations);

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

// In a UTF-8 document, which cannot hold a surrogate half on its own, each is
// written as U+FFFD even without the well_formed setting, and counted here rather
// than with the units above; with the setting they are counted with the others.
disallowed_units lone_surrogates_replaced();
