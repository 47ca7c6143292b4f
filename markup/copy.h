// The copy engine: runs of units that need nothing, and between them what a
// converter's rules let the copy take itself, moved from the input's buffer to
// the output's without a round through the converter for each unit.
//
// A copy is described by a struct of constants (copy_rules below, each copy's
// own deriving from it and changing what it needs). The engine knows no table
// dialect: the table converters state their dialects in convert/ and derive
// their copies' rules from them, so that what a rule says is written once.
//
// Included by markup/markup.h after the moves it builds on (put_run, put_entity
// and the buffers' pointers); include that header, not this one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(QUILLET_CELL_STEPS)
#include <immintrin.h>
#endif

namespace markup_detail {
// What a copy takes past the units that end its runs. Every rule is off here:
// a copy with these rules moves runs and writes the references of the markup
// characters in `escaped`, and stops at every other unit that ends a run.
struct copy_rules {
    // The units that end its runs (see scan.h).
    static constexpr run_kind kind = text_run;
    // The markup characters that it writes as references itself.
    static constexpr std::uint32_t escaped = all_markup;
    // A cell's copy also takes its separator (0: none) where the unit after it
    // opens another unquoted cell, and ends that cell and starts the next in one
    // write of `cell_boundary` (its length in bytes `cell_boundary_bytes`);
    // ends_cell_copy names, one bit each below U+0040, the units after a
    // separator that leave it to the converter instead.
    static constexpr char16_t separator = 0;
    static constexpr std::uint64_t ends_cell_copy = 0;
    static constexpr const char16_t* cell_boundary = nullptr;
    static constexpr std::size_t cell_boundary_bytes = 0;
    // Two quotation marks in a row are one of the text, as in a quoted cell, and
    // the copy writes its reference (where the pair lies in the step it is in).
    static constexpr bool quotation_mark_pairs = false;
    // A table's copies may also take the step from one cell to the next where the
    // next is of the other kind, and say so: a separator before a quotation mark,
    // which opens a quoted cell (an apostrophe too where apostrophes_open; and
    // where quotes_before_line_ends_open, a quote that ends the line as well);
    // and the closing quote (0: none), then the closing separator before a unit
    // that opens an unquoted cell.
    static constexpr bool opens_quoted_cells = false;
    static constexpr bool apostrophes_open = false;
    static constexpr bool quotes_before_line_ends_open = false;
    static constexpr char16_t closing_quote = 0;
    static constexpr char16_t closing_separator = 0;
    // A line end, CR LF whole, which the copy counts and says so, where what
    // follows a CR lies in the block and is no U+FEFF (the text modes drop that
    // U+FEFF and take an LF after it too).
    static constexpr bool takes_line_ends = false;
    // A table's copies may go on into the next row (0 bytes: never): past a line
    // end that they take, and past one right after the closing quote; where the
    // next row's first unit lies in the same step and opens an unquoted cell (the
    // copy goes on with it) or a quoted one (the copy then ends there, as at a
    // separator), they end the cell and the row and start the next row and its
    // first cell in one write of `row_boundary` (`row_boundary_bytes`). On the
    // benchmark's table most rows are short: without this step -csv took 4.35
    // instructions a byte, and -sheet 4.54, against 4.03 and 3.93 with it.
    static constexpr const char16_t* row_boundary = nullptr;
    static constexpr std::size_t row_boundary_bytes = 0;
    // A table's copies of its unquoted cells and of the cells a quotation mark
    // opens (cell_pair: the two; void: not a table's), called in the one or the
    // other, may take whole steps of cells first (cell_steps; see
    // copy_cell_steps). For those steps: whether a separator after a closing
    // quote and before a line end opens an empty cell, or none.
    using cells = void;
    static constexpr bool in_quotes = false;
    static constexpr bool cell_steps = false;
    static constexpr bool empty_cell_after_closing_separator = true;
    // Every other unit that ends a run ends the copy.
};

// The two copies of a table's cells that may take whole steps of cells.
template <typename unquoted_rules, typename quoted_rules>
struct cell_pair {
    using unquoted = unquoted_rules;
    using quoted = quoted_rules;
};

// A table's copy that takes whole steps of cells first, where the processor can
// (see copy_cell_steps). The converters run with these copies or without them, a
// whole run the one way: the test of the choice in every copy cost -csv a tenth
// more instructions where the steps are not taken.
template <typename rules>
struct with_cell_steps : rules {
    static_assert(!std::is_void_v<typename rules::cells>, "a table's copy");
    static constexpr bool cell_steps = true;
};

// The plain run copy of a copy's rules: its runs and its references, and none of
// the steps that the converter's own switches make as well. What the reference
// builds run in place of every copy, so that the converters alone decide each
// unit that ends a run.
template <typename rules>
struct plain_copy_rules : copy_rules {
    static constexpr run_kind kind = rules::kind;
    static constexpr std::uint32_t escaped = rules::escaped;
};
}  // namespace markup_detail

// How a copy ended: at a unit that the converter must see (or the end of the
// input); where the rules below let it go from one cell to the next, having
// opened a quoted cell with a quotation mark or an apostrophe (the copy of a
// quoted cell too, having gone on through the cells after it into another), or
// having closed a quoted cell and opened an unquoted one; or having taken a line
// end.
// `long_way` never reaches a converter: the copy within a block gives it where
// the next step is copy_across_blocks'.
enum class copy_end { at_unit, opened_by_quotation_mark, opened_by_apostrophe, closed_cell, line_end, long_way };

#if defined(QUILLET_COPIES_SWITCH)
// The fuzz target's switch between the copies and their plain forms, so that it
// can compare the two on every input; set between runs. The shipped program has
// no such switch: its copies are settled when it is built.
inline bool fast_copies = true;
#endif

namespace markup_detail {
// Whether the unit after a separator opens another unquoted cell, for the copy to
// take the separator itself.
template <std::uint64_t ends_cell_copy>
inline bool opens_unquoted_cell(char16_t next)
{
    return next >= 0x40 || ((ends_cell_copy >> next) & 1) == 0;
}

template <typename rules>
inline void put_row_boundary(unsigned char*& out)
{
    std::memcpy(out, rules::row_boundary, rules::row_boundary_bytes);
    out += rules::row_boundary_bytes;
}

// Where a copy with a row boundary has taken a line end that ends a row, and
// `after` is the next row's first unit: whether it opens an unquoted cell, or a
// quoted one (as at a separator, see copy_in_block), or leaves the next row's
// start to the converter (copy_end::line_end; so also where the units that
// decide lie past the block's end). Writes the row boundary where it opens a cell.
template <typename rules>
inline copy_end open_next_row(const char16_t* after, const char16_t* in_stop, unsigned char*& out)
{
    if (in_stop - after < 2) {
        return copy_end::line_end;
    }
    const char16_t next = after[0];
    if (opens_unquoted_cell<rules::ends_cell_copy>(next)) {
        put_row_boundary<rules>(out);
        return copy_end::at_unit;
    }
    if (rules::opens_quoted_cells && (next == u'"' || (rules::apostrophes_open && next == u'\'')) &&
        (rules::quotes_before_line_ends_open || (after[1] != u'\r' && after[1] != u'\n'))) {
        put_row_boundary<rules>(out);
        return next == u'"' ? copy_end::opened_by_quotation_mark : copy_end::opened_by_apostrophe;
    }
    return copy_end::line_end;
}

// ---- A table's cells a step at a time
//
// In a table the units that end runs come in no order that a processor can
// guess: a separator, a quote, a markup character, a line end, each after a few
// units. Taken one at a time, as copy_in_block takes them, nearly every one cost a
// branch guessed wrong: -csv took 63 ms on the benchmark's table, and 28 ms on its
// first rows over and over, whose order the processor learns. (A loop that looked
// each unit's step up in a table, with no branch, took 99 ms: each step waited
// for the loads that decided the one before.) So where the processor classifies
// 64 units in a few steps (AVX-512, see scan_detail::cell_steps_on), the copies
// of unquoted cells and of the cells a quotation mark opens take a
// step's cells together, from masks of what each unit is: which units lie inside
// quotes (the parity of the quotes before them), which quotes open or close a
// cell or are two that stand for one, and so what each writes: the cell or row
// boundary, a reference, or nothing. Each then costs the move of the run before
// it and one fixed move, with no branch between the cases. Whatever the masks do
// not settle ends the step there, for copy_in_block and the converter: a quote
// that opens no cell where it stands or text after a closing one, a line end in
// quotes, a row with no cell, a quote before a line end or an apostrophe where
// the dialect lets them open a cell, and every other unit that needs care. Where
// a separator or a line end leaves its next cell to such a unit, the step ends at
// the separator or line end, which the converter then decides as it would.
#if defined(QUILLET_CELL_STEPS)
namespace cell_steps {
using mask = std::uint64_t;

// The units of 64 from `units` on that decide a table's cells, one bit a unit:
// its separator, the quote, the line ends and the markup characters, and every
// other unit that needs care in a cell (the controls, surrogate halves, U+FEFF,
// U+FFFE and U+FFFF).
struct cell_classes {
    mask separator;
    mask quotation_mark;
    mask carriage_return;
    mask line_feed;
    mask ampersand;
    mask less_than;
    mask greater_than;
    mask apostrophe;
    mask other;
};

QUILLET_AVX512_TARGET inline mask bytes_equal(__m512i bytes, char16_t unit)
{
    return _cvtmask64_u64(_mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(unit))));
}

// Of 32 units, those from U+D800 on that need care.
QUILLET_AVX512_TARGET inline __mmask32 high_units_needing_care(__m512i units)
{
    const __m512i top_five = _mm512_and_si512(units, _mm512_set1_epi16(static_cast<short>(0xF800)));
    const __mmask32 halves = _mm512_cmpeq_epi16_mask(top_five, _mm512_set1_epi16(static_cast<short>(0xD800)));
    const __mmask32 byte_order_marks = _mm512_cmpeq_epi16_mask(units, _mm512_set1_epi16(static_cast<short>(0xFEFF)));
    const __mmask32 last_two = _mm512_cmpgt_epu16_mask(units, _mm512_set1_epi16(static_cast<short>(0xFFFD)));
    return _kor_mask32(halves, _kor_mask32(byte_order_marks, last_two));
}

// The units are looked at as bytes, 64 to a compare where units are 32: each unit
// below U+00FF as its byte, and every other as 0xFF, which is none of the units
// looked for (all ASCII). Only a step with a unit from U+D800 on looks at the
// units themselves again, for those of them that need care, and only in a block
// that may hold one (see high_units_may_need_care).
QUILLET_AVX512_TARGET inline cell_classes classify_cells(const char16_t* units, char16_t separator,
                                                         bool high_units_tested)
{
    const __m512i first = _mm512_loadu_si512(units);
    const __m512i second = _mm512_loadu_si512(units + 32);
    // (The zeroing forms with every lane: GCC 12 warns of the others' undefined start.)
    const __mmask32 every_unit = _cvtu32_mask32(~0U);
    const __m256i first_bytes = _mm512_maskz_cvtusepi16_epi8(every_unit, first);
    const __m256i second_bytes = _mm512_maskz_cvtusepi16_epi8(every_unit, second);
    const __m512i bytes =
        _mm512_maskz_inserti64x4(static_cast<__mmask8>(0xFF), _mm512_castsi256_si512(first_bytes), second_bytes, 1);
    cell_classes classes;
    classes.separator = bytes_equal(bytes, separator);
    classes.quotation_mark = bytes_equal(bytes, u'"');
    classes.carriage_return = bytes_equal(bytes, u'\r');
    classes.line_feed = bytes_equal(bytes, u'\n');
    classes.ampersand = bytes_equal(bytes, u'&');
    classes.less_than = bytes_equal(bytes, u'<');
    classes.greater_than = bytes_equal(bytes, u'>');
    classes.apostrophe = bytes_equal(bytes, u'\'');
    mask care = _cvtmask64_u64(_mm512_cmplt_epu8_mask(bytes, _mm512_set1_epi8(0x20)));
    const __mmask32 high = _mm512_cmpge_epu16_mask(_mm512_max_epu16(first, second),
                                                   _mm512_set1_epi16(static_cast<short>(0xD800)));
    if (high_units_tested && _cvtmask32_u32(high) != 0) {
        care |= _cvtmask64_u64(_mm512_kunpackd(high_units_needing_care(second), high_units_needing_care(first)));
    }
    classes.other = care & ~(classes.carriage_return | classes.line_feed | classes.separator);
    return classes;
}
// What a unit writes: by its type (bits from three masks, see below), a fixed
// move of all 32 units, `bytes` of them counted.
struct replacement {
    alignas(64) char16_t units[32];
    unsigned char bytes;
};
template <typename unquoted>
constexpr replacement make_replacement(unsigned type)
{
    replacement made{};
    const char16_t* from = nullptr;
    std::size_t bytes = 0;
    switch (type) {
    case 1:
        from = unquoted::cell_boundary;
        bytes = unquoted::cell_boundary_bytes;
        break;
    case 2:
        from = unquoted::row_boundary;
        bytes = unquoted::row_boundary_bytes;
        break;
    case 3:
    case 4:
    case 5:
    case 6:
    case 7: {
        constexpr char16_t markup[] = {u'"', u'&', u'<', u'>', u'\''};
        const std::size_t slot = static_cast<std::size_t>(markup[type - 3] - u'"');
        from = entities[slot];
        bytes = entity_bytes[slot];
        break;
    }
    default:
        break;
    }
    for (std::size_t at = 0; at * sizeof(char16_t) < bytes; ++at) {
        made.units[at] = from[at];
    }
    made.bytes = static_cast<unsigned char>(bytes);
    return made;
}
template <typename unquoted>
struct replacements {
    replacement of[8];
};
template <typename unquoted>
constexpr replacements<unquoted> make_replacements()
{
    replacements<unquoted> made{};
    for (unsigned type = 0; type < 8; ++type) {
        made.of[type] = make_replacement<unquoted>(type);
    }
    return made;
}
template <typename unquoted>
inline constexpr replacements<unquoted> replacements_of = make_replacements<unquoted>();

// The parity of the bits up to and including each one: their product, without
// carries, with all ones. (Six shifts and exclusive ors, each waiting for the
// last, held up every step's masks: the steps took 3-5 % more time.)
QUILLET_AVX512_TARGET inline mask running_parity(mask bits)
{
    const __m128i product = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(bits)),
                                                 _mm_set1_epi8(static_cast<char>(0xFF)), 0);
    return static_cast<mask>(_mm_cvtsi128_si64(product));
}

inline bool bit(mask bits, unsigned at)
{
    return ((bits >> at) & 1) != 0;
}

// The run before a unit of a step, at most 61 units: in one move of 64 bytes, or
// two, past the run into the room the output's test leaves (fixed_move_room) and
// the input buffer's spare room (see move_run).
QUILLET_AVX512_TARGET inline void move_cell_run(unsigned char* to, const char16_t* units, std::size_t bytes)
{
    _mm512_storeu_si512(to, _mm512_loadu_si512(units));
    if (bytes > 64) {
        _mm512_storeu_si512(to + 64, _mm512_loadu_si512(units + 32));
    }
}

// Where the steps do not pay, they rest. A text whose units the masks seldom
// settle (a tab-separated file read as -csv, whose tabs are units that need care)
// ended nearly every step after a few units, and each step cost its classifying
// and a round through the converter: -csv took 2.7 times as long on such a file.
// So where a call of copy_cell_steps ends at such a unit within its first step,
// the steps rest for twice as many units as the last time (64 at first, at most
// a block's units), and a call that ends at one after a whole step ends the rest.
// The units are the same either way: the copy of one unit at a time takes them.
// (That file then took 1.15 times the time of the copies without the steps.)
struct step_rest {
    std::uintptr_t until;  // the address the copy must reach
    std::uintptr_t bytes;  // the rest's length, 0 where the steps pay
};
inline step_rest steps_rest = {0, 0};
constexpr std::uintptr_t first_rest_bytes = 64 * sizeof(char16_t);
constexpr std::uintptr_t last_rest_bytes = 32 * 1024 * sizeof(char16_t);

inline bool steps_rest_at(const char16_t* in)
{
    const auto at = reinterpret_cast<std::uintptr_t>(in);
    // (After a new block the address may lie before the rest's end again: it
    // rests no longer than its length.)
    return at < steps_rest.until && steps_rest.until - at <= steps_rest.bytes;
}

inline void rest_steps(const char16_t* from)
{
    steps_rest.bytes = steps_rest.bytes == 0 ? first_rest_bytes : std::min(2 * steps_rest.bytes, last_rest_bytes);
    steps_rest.until = reinterpret_cast<std::uintptr_t>(from) + steps_rest.bytes;
}

// A step decides the units of its first 61 places: each looks at most three
// units on (a line end's CR, LF, the next row's first unit, and whether a line
// end follows it), all within the 64 classified.
constexpr unsigned decided_units = 61;
}  // namespace cell_steps

// Takes the cells of whole steps from input_next on, in a quoted cell where
// `inside`, while more than a step's units are left in the block and the output
// has room, up to the first unit the masks do not settle. Says where it stopped
// in `inside`, and in `opened` whether it opened a quoted cell.
template <typename unquoted, typename quoted>
QUILLET_AVX512_TARGET void copy_cell_steps(bool& inside, bool& opened)
{
    using namespace cell_steps;
    static_assert(quoted::closing_quote == u'"' && quoted::closing_separator == unquoted::separator,
                  "the cell a quotation mark opens");
    static_assert(unquoted::separator < 0x80, "the separator is looked for as a byte");
    constexpr std::uint32_t references = entity_bit(u'&') | entity_bit(u'<') | entity_bit(u'>') | entity_bit(u'\'');
    static_assert((unquoted::escaped & references) == references && (quoted::escaped & references) == references,
                  "both copies write & < > and the apostrophe as references, as the steps do");
    constexpr const replacements<unquoted>& writes = replacements_of<unquoted>;
    constexpr bool quotes_before_line_ends_open = unquoted::quotes_before_line_ends_open;
    constexpr bool apostrophes_open = unquoted::apostrophes_open;
    const char16_t* in = input_next;
    const char16_t* const in_stop = input_stop;
    unsigned char* out = output_next;
    // Room for the run's move and the fixed move after it (see move_cell_run).
    constexpr std::size_t fixed_move_room = sizeof(replacement::units);
    const std::uintptr_t out_limit = reinterpret_cast<std::uintptr_t>(output_stop) - fixed_move_room;
    // Whether the step's first unit lies inside quotes. Nothing else of the units
    // before a step decides its own: a unit that writes nothing and goes with the
    // one before it is taken with that one (see below), so a step never starts
    // at the LF of a CR LF, at the second of two quotation marks, or at a quote
    // that opens a cell.
    bool inside_before = inside;
    unsigned long long lines = 0;
    const char16_t* const first_step = in;
    const bool high_units_tested = scan_detail::high_units_may_need_care;
    while (in_stop - in >= 64 + 2) {
        const char16_t* const step = in;
        const cell_classes classes = classify_cells(step, unquoted::separator, high_units_tested);
        const mask quotes = classes.quotation_mark;
        const mask line_ends = classes.carriage_return | classes.line_feed;
        // After each unit: inside quotes.
        const mask parity = running_parity(quotes) ^ (inside_before ? ~mask{0} : 0);
        const mask in_quotes = (parity << 1) | mask{inside_before};
        const mask separators = classes.separator & ~in_quotes;
        const mask outside_line_ends = line_ends & ~in_quotes;
        const mask second_of_cr_lf = classes.line_feed & (classes.carriage_return << 1) & ~in_quotes;
        const mask row_firsts = outside_line_ends & ~second_of_cr_lf;
        const mask row_ends = outside_line_ends & ~(classes.carriage_return & (classes.line_feed >> 1));
        const mask field_starts = (separators | row_ends) << 1;
        const mask closing_like = quotes & ~parity;
        const mask pair_firsts = closing_like & (quotes >> 1);
        const mask pair_seconds = (pair_firsts << 1) & quotes;
        const mask openings = quotes & parity & ~pair_seconds;
        const mask closings = closing_like & ~pair_firsts;
        // Field starts that open no cell the masks can write: its separator or
        // line end is left to the converter.
        mask cells_left = line_ends & (row_ends << 1);
        if constexpr (!quotes_before_line_ends_open) {
            cells_left |= openings & (line_ends >> 1) & field_starts;
        }
        if constexpr (apostrophes_open) {
            cells_left |= classes.apostrophe & field_starts;
        }
        const mask before_left = cells_left >> 1;
        const mask ends_left = (before_left & separators) | (before_left & row_ends & ~second_of_cr_lf) |
                               ((before_left & second_of_cr_lf) >> 1);
        mask unsettled = classes.other | (line_ends & in_quotes) | (openings & ~field_starts) |
                         (closings & ~((classes.separator | line_ends) >> 1)) | ends_left;
        if constexpr (!unquoted::empty_cell_after_closing_separator) {
            // A closing quote, its separator and a line end: no cell follows.
            unsettled |= closings & (classes.separator >> 1) & (line_ends >> 2);
        }
        const unsigned settled = unsettled != 0 && static_cast<unsigned>(__builtin_ctzll(unsettled)) < decided_units
                                     ? static_cast<unsigned>(__builtin_ctzll(unsettled))
                                     : decided_units;
        const mask taken = (mask{1} << settled) - 1;
        mask units = (separators | outside_line_ends | quotes | classes.ampersand | classes.less_than |
                      classes.greater_than | classes.apostrophe) &
                     taken;
        // Each unit's type, a byte each.
        const mask type_one = separators | pair_firsts | classes.less_than | classes.apostrophe;
        const mask type_two = row_firsts | pair_firsts | classes.greater_than | classes.apostrophe;
        const mask type_four = classes.ampersand | classes.less_than | classes.greater_than | classes.apostrophe;
        alignas(64) unsigned char types[64];
        const __m512i ones = _mm512_maskz_mov_epi8(_cvtu64_mask64(type_one), _mm512_set1_epi8(1));
        const __m512i twos = _mm512_maskz_mov_epi8(_cvtu64_mask64(type_two), _mm512_set1_epi8(2));
        const __m512i fours = _mm512_maskz_mov_epi8(_cvtu64_mask64(type_four), _mm512_set1_epi8(4));
        _mm512_store_si512(types, _mm512_or_si512(_mm512_or_si512(ones, twos), fours));
        // Where the step stops: at `settled`, or before it where the output's
        // room ends; `cut` where the next step cannot go on from there.
        unsigned stopped = settled;
        bool cut = settled != decided_units;
        while (units != 0) {
            const std::size_t at = static_cast<std::size_t>(_tzcnt_u64(units));
            const char16_t* const hit = step + at;
            const std::size_t bytes = static_cast<std::size_t>(hit - in) * sizeof(char16_t);
            if (reinterpret_cast<std::uintptr_t>(out) + bytes > out_limit) {
                break;
            }
            check_room_was_open();
            move_cell_run(out, in, bytes);
            out += bytes;
            const replacement& write = writes.of[types[at]];
            _mm512_storeu_si512(out, _mm512_load_si512(write.units));
            out += write.bytes;
            in = hit + 1;
            units &= units - 1;
        }
        if (units == 0) {
            // The rest of the run up to where the step stops.
            const char16_t* const end = step + settled;
            const std::size_t bytes = static_cast<std::size_t>(end - in) * sizeof(char16_t);
            if (reinterpret_cast<std::uintptr_t>(out) + bytes <= out_limit) {
                check_room_was_open();
                move_cell_run(out, in, bytes);
                out += bytes;
                in = end;
            }
        }
        if (in != step + settled) {
            stopped = static_cast<unsigned>(in - step);
            cut = true;
        }
        // The units that write nothing and belong to the one before go with it,
        // wherever the step stops, so that no copy or converter after it meets
        // them alone: the LF after a CR, the second of two quotation marks, and a
        // quote that opens the cell after a separator or a row's end. (Up to the
        // last unit but one: a quote there may open a cell only if no line end
        // follows, which the step does not know for its last.)
        const mask goes_with_last = second_of_cr_lf | pair_seconds | (openings & field_starts);
        while (stopped < 64 - 1 && bit(goes_with_last, stopped)) {
            ++stopped;
            ++in;
        }
        const mask done = (mask{1} << stopped) - 1;
        opened |= (openings & done) != 0;
        // (Counted with no branch: whether a step has a row's start is as good as random.)
        lines += static_cast<unsigned>(__builtin_popcountll(row_firsts & done));
        inside_before = bit(in_quotes, stopped);
        if (cut) {
            if (settled != decided_units) {
                // A unit the masks do not settle: the steps rest where they ended
                // within the first, else they pay.
                if (step == first_step) {
                    rest_steps(in);
                } else {
                    steps_rest.bytes = 0;
                }
            }
            break;
        }
    }
    input_next = in;
    output_next = out;
    line += lines;
    inside = inside_before;
}
#endif

// The copy within one block, while the output has room: the input's and the
// output's pointers and the scan's step are held in locals, which no store into
// the buffers can touch, so that the compiler keeps them in registers; through the
// globals, each move of a run made it load them again. Each unit that ends a run
// costs a bit test of the step's mask, one move of the run before it and, for a
// markup character or a separator, one fixed move.
//
// Returns how it ended where it stopped for the converter (input_next is at the
// unit it must see, or after the cells it stepped into), and copy_end::long_way
// where the block's end, the output's room or a separator whose next units are
// in the next block leaves the next step to copy_across_blocks. Writes the
// pointers back either way.
template <typename rules>
inline copy_end copy_in_block()
{
#if defined(QUILLET_CELL_STEPS)
    // (The test of a rest is made here, not in the call: a call for each unit
    // that ends a run cost more than the steps save where they rest.)
    if constexpr (rules::cell_steps) {
        if (!cell_steps::steps_rest_at(input_next)) {
            bool inside = rules::in_quotes;
            bool opened = false;
            copy_cell_steps<typename rules::cells::unquoted, typename rules::cells::quoted>(inside, opened);
            // Ended in the other kind of cell, or in a quoted cell it opened: as
            // where a copy steps into one (see copy_end).
            if (inside != rules::in_quotes || (inside && opened)) {
                return inside ? copy_end::opened_by_quotation_mark : copy_end::closed_cell;
            }
        }
    }
#endif
    constexpr run_kind kind = rules::kind;
    constexpr char16_t separator = rules::separator;
    constexpr std::uint64_t ends_cell_copy = rules::ends_cell_copy;
    using scan_detail::find_step;
    const char16_t* in = input_next;
    const char16_t* const in_stop = input_stop;
    unsigned char* out = output_next;
    // Room for the longest fixed move after a run: a reference, a cell boundary
    // or a row boundary.
    constexpr std::size_t fixed_move_room = rules::row_boundary_bytes > 32 ? rules::row_boundary_bytes : 32;
    const std::uintptr_t out_limit = reinterpret_cast<std::uintptr_t>(output_stop) - fixed_move_room;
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
            return copy_end::long_way;
        }
        const scan_detail::step found = find_step[kind](in, in_stop);
        if (found.care == 0) {
            return copy_end::long_way;
        }
        base = found.from;
        care = found.care;
    }
    copy_end end = copy_end::long_way;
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
        // Each branch below that takes the unit goes on with the next one that
        // needs care; the others end the copy. In a table most runs end at a
        // separator, in text at a markup character.
        if constexpr (separator != 0) {
            if (unit == separator) {
                // The separator and the two units after it, which decide what it opens.
                if (in_stop - hit < 3) {
                    break;
                }
                const char16_t next = hit[1];
                if (!opens_unquoted_cell<ends_cell_copy>(next)) {
                    if (rules::opens_quoted_cells && (next == u'"' || (rules::apostrophes_open && next == u'\'')) &&
                        (rules::quotes_before_line_ends_open || (hit[2] != u'\r' && hit[2] != u'\n'))) {
                        std::memcpy(out, rules::cell_boundary, rules::cell_boundary_bytes);
                        out += rules::cell_boundary_bytes;
                        in = hit + 2;
                        end = next == u'"' ? copy_end::opened_by_quotation_mark : copy_end::opened_by_apostrophe;
                    } else {
                        end = copy_end::at_unit;
                    }
                    break;
                }
                std::memcpy(out, rules::cell_boundary, rules::cell_boundary_bytes);
                out += rules::cell_boundary_bytes;
                ++in;
                care &= care - 1;
                continue;
            }
        }
        if (const std::size_t slot = escaped_slot<rules::escaped>(unit); slot != no_slot) {
            std::memcpy(out, entities[slot], sizeof entities[slot]);
            out += entity_bytes[slot];
            ++in;
            care &= care - 1;
            continue;
        }
        if constexpr (rules::quotation_mark_pairs) {
            if (unit == u'"' && hit - base < step_units - 1 && hit[1] == u'"') {
                // The second mark's bit is the next one set.
                std::memcpy(out, entities[0], sizeof entities[0]);
                out += entity_bytes[0];
                in += 2;
                care &= care - 1;
                care &= care - 1;
                continue;
            }
        }
        if constexpr (rules::closing_quote != 0) {
            // (A quotation mark before the separator is no pair.)
            if (unit == rules::closing_quote && in_stop - hit >= 3 && hit[1] == rules::closing_separator &&
                opens_unquoted_cell<ends_cell_copy>(hit[2])) {
                std::memcpy(out, rules::cell_boundary, rules::cell_boundary_bytes);
                out += rules::cell_boundary_bytes;
                in = hit + 2;
                end = copy_end::closed_cell;
                break;
            }
            if constexpr (rules::row_boundary_bytes != 0) {
                // The closing quote at the end of its row, and an unquoted cell
                // opening the next.
                if (unit == rules::closing_quote && in_stop - hit >= 4 && (hit[1] == u'\r' || hit[1] == u'\n')) {
                    const char16_t* after = hit + 2;
                    after += hit[1] == u'\r' && *after == u'\n';
                    if (after != in_stop && opens_unquoted_cell<ends_cell_copy>(*after)) {
                        put_row_boundary<rules>(out);
                        ++line;
                        in = after;
                        end = copy_end::closed_cell;
                        break;
                    }
                }
            }
        }
        if constexpr (rules::takes_line_ends) {
            if (unit == u'\r' || unit == u'\n') {
                const char16_t* after = hit + 1;
                if (unit == u'\r') {
                    if (after == in_stop || *after == u'\uFEFF') {
                        end = copy_end::at_unit;
                        break;
                    }
                    after += *after == u'\n';
                }
                ++line;
                in = after;
                end = copy_end::line_end;
                if constexpr (rules::row_boundary_bytes != 0) {
                    end = open_next_row<rules>(after, in_stop, out);
                    if (end == copy_end::at_unit) {
                        // Only where the next row starts in this step does `care`
                        // still say which of its units need care.
                        if (after - base < step_units) {
                            care &= ~care_bits{0} << (after - base);
                            continue;
                        }
                        break;
                    }
                    in += end != copy_end::line_end;
                }
                break;
            }
        }
        end = copy_end::at_unit;
        break;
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
inline copy_end copy_across_blocks()
{
    constexpr run_kind kind = rules::kind;
    constexpr char16_t separator = rules::separator;
    for (;;) {
        if (input_next == input_stop && !fill_input()) {
            return copy_end::at_unit;
        }
        if (const copy_end end = copy_in_block<rules>(); end != copy_end::long_way) {
            return end;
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
        if (const std::size_t slot = escaped_slot<rules::escaped>(unit); slot != no_slot) {
            put_entity(slot);
            ++input_next;
            continue;
        }
        if constexpr (separator != 0) {
            if (unit == separator && input_stop - input_next >= 2 &&
                opens_unquoted_cell<rules::ends_cell_copy>(input_next[1])) {
                put_bytes(rules::cell_boundary, rules::cell_boundary_bytes);
                ++input_next;
                continue;
            }
        }
        return copy_end::at_unit;
    }
}

// The copy with the given rules, or its plain form where the build asks for the
// reference (QUILLET_REFERENCE_TABLES) or the fuzz target's switch is off.
template <typename rules>
inline copy_end copy_run()
{
#if defined(QUILLET_REFERENCE_TABLES)
    return copy_across_blocks<plain_copy_rules<rules>>();
#else
#if defined(QUILLET_COPIES_SWITCH)
    if (!fast_copies) {
        return copy_across_blocks<plain_copy_rules<rules>>();
    }
#endif
    return copy_across_blocks<rules>();
#endif
}
}  // namespace markup_detail
