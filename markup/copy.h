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

#include <cstddef>
#include <cstdint>
#include <cstring>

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
    // Every other unit that ends a run ends the copy.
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
// input); where the rules above let it go from one cell to the next, having
// opened a quoted cell with a quotation mark or an apostrophe, or having closed
// a quoted cell and opened an unquoted one; or having taken a line end.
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
