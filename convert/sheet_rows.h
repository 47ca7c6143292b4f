// A table as spreadsheets save it (the dialects in convert/dialects.h): a quote
// opens a field only as its first unit, a quoted cell runs to its closing quote
// over any number of lines, text after the closing quote stays in the cell, and
// only line ends outside quotes end a row. For the two units that build the
// converter: with the copies taking whole steps of cells (sheet_steps.cpp) and
// without (sheet.cpp).
#pragma once

#include "convert/cells.h"
#include "convert/convert.h"
#include "convert/dialects.h"
#include "markup/markup.h"

namespace {
enum class field_state { field_start, unquoted_cell, quoted_cell, after_closing_quote };

// What the reading did that the user should hear of.
struct sheet_marks {
    table_notes notes;
    unsigned long long last_kept_line;  // 0 until text is kept after a closing quote
};

// The state table below reads the dialect's separator and its quotes from its
// description; these rules it has as the only way it knows.
template <const table_dialect& dialect>
constexpr bool read_by_this_table = dialect.lone == lone_quote::opens_cell &&
                                    dialect.doubled == doubled_quotes::in_quoted_cells &&
                                    dialect.after_closing_quote == text_after_closing_quote::kept &&
                                    dialect.line_end_in_quotes == quoted_line_end::is_text &&
                                    dialect.last_line_end == final_line_end::starts_nothing &&
                                    dialect.empty_last_field == field_before_line_end::empty_cell;

void note_kept_text(sheet_marks& marks)
{
    const unsigned long long line = current_line();
    if (line != marks.last_kept_line) {
        marks.last_kept_line = line;
        note_line(&marks.notes.kept, line);
    }
}

// Where the cells of a row stand: the field state, and the line that the open
// quoted cell began on.
struct row_place {
    field_state state;
    unsigned long long quote_line;
};

// The first row, watched for the sign of a table read with the wrong separator:
// one unquoted cell that holds the separator of another -sheet mode. The watch
// ends, and the row goes on as any other, at the first sign of another shape:
// a separator or a quoted cell.
struct first_row_watch {
    // One bit for each of sheet_dialects whose separator the cell holds.
    unsigned separators_seen;
    bool ended;
    row_place left_at;
};

template <const table_dialect& dialect>
void note_other_separators(first_row_watch& watch, char16_t unit)
{
    for (std::size_t at = 0; at < sheet_dialect_count; ++at) {
        if (sheet_dialects[at]->separator != dialect.separator && unit == sheet_dialects[at]->separator) {
            watch.separators_seen |= 1u << at;
        }
    }
}

// Writes the cells of one row, which begins with a unit that is no line end, from
// the place given on. Plain runs are copied whole, and each unit that matters
// goes through the field state machine below. Only the quoted cell can see a line
// end as text. While `watching`, every unit goes through the state machine, the
// copies being off, until the watch ends (then the place is left in the watch).
template <const table_dialect& dialect, bool watching, bool cell_steps>
row_end write_cells(sheet_marks& marks, row_place place, first_row_watch* watch)
{
    static_assert(read_by_this_table<dialect>, "a dialect whose rules this state table has");
    static_assert(dialect.opening == opening_quotes::quotation_mark, "a quotation mark opens a quoted cell");
    constexpr char16_t separator = dialect.separator;
    field_state state = place.state;
    unsigned long long quote_line = place.quote_line;
    char16_t unit;
    row_end end;
    const auto end_watch = [&]() {
        watch->ended = true;
        watch->left_at = {state, quote_line};
        return row_end::line_end;
    };
    for (;;) {
        switch (state) {
        case field_state::field_start:
            // Here only after a separator or at the row's first unit: a field
            // that holds nothing up to the end is an empty cell.
            if (!peek_unit(&unit)) {
                write_cell_start();
                write_cell_end();
                return row_end::input_over;
            }
            write_cell_start();
            if (opens_quoted_cell<dialect>(unit)) {
                skip_unit();
                quote_line = current_line();
                state = field_state::quoted_cell;
                if constexpr (watching) {
                    return end_watch();
                }
            } else if (unit == separator) {
                skip_unit();
                write_cell_end();
                if constexpr (watching) {
                    return end_watch();
                }
            } else if (is_line_end(unit)) {
                skip_unit();
                write_cell_end();
                return end_line(unit);
            } else {
                // The cell's first unit: the unquoted cell takes it from here,
                // most often in the run it begins.
                state = field_state::unquoted_cell;
            }
            break;

        case field_state::unquoted_cell:
            // Takes the separators that open another unquoted cell itself, as the
            // rows below would: "</td>", then the next cell's start tag; a
            // separator with the quotation mark after it, as field start would;
            // and the line end, as read_in_cell would.
            if constexpr (!watching) {
                if (const copy_end taken = copy_unquoted_cells<dialect, cell_steps>(); taken == copy_end::line_end) {
                    write_cell_end();
                    return row_end::line_end;
                } else if (taken == copy_end::opened_by_quotation_mark) {
                    quote_line = current_line();
                    state = field_state::quoted_cell;
                    break;
                }
            }
            if (!read_in_cell(&unit, &end)) {
                return end;
            }
            if (unit == separator) {
                char16_t next;
                if (peek_unit(&next) && opens_unquoted_cell<dialect>(next)) {
                    // What field start would do with the unit: open an unquoted
                    // cell, here in the same write as the end of this one.
                    write_cell_boundary();
                } else {
                    write_cell_end();
                    state = field_state::field_start;
                }
                if constexpr (watching) {
                    return end_watch();
                }
            } else {
                // Quotes too: past a field's first unit they are text.
                write_escaped(unit);
                if constexpr (watching) {
                    note_other_separators<dialect>(*watch, unit);
                }
            }
            break;

        case field_state::quoted_cell:
            // Separators are text here, so the run goes on past them. Takes the
            // closing quotation mark itself where a separator and an unquoted cell
            // follow, as the rows below and field start would.
            if (const copy_end taken = copy_quoted_cell<dialect, u'"', cell_steps>(); taken == copy_end::closed_cell) {
                state = field_state::unquoted_cell;
                break;
            } else if (cell_steps && taken == copy_end::opened_by_quotation_mark) {
                // The copy went on past this cell's end, into another quoted cell,
                // which opened on this line: a line end in quotes ends the copy.
                quote_line = current_line();
                break;
            }
            if (!read_unit(&unit)) {
                write_cell_end();
                note_line(&marks.notes.unclosed, quote_line);
                return row_end::input_over;
            }
            if (unit == u'"') {
                if (skip_next_if(u'"')) {
                    // Two quotation marks stand for one of the text.
                    write_escaped(u'"');
                } else {
                    state = field_state::after_closing_quote;
                }
            } else if (unit == u'\r') {
                // Written as a reference: a parser would read a CR as it is as an LF.
                write_units(u"&#13;");
                if (skip_next_if(u'\n')) {
                    write_escaped(u'\n');
                }
                count_line_end();
            } else {
                if (unit == u'\n') {
                    count_line_end();
                }
                write_escaped(unit);
            }
            break;

        case field_state::after_closing_quote:
            if (!read_in_cell(&unit, &end)) {
                return end;
            }
            if (unit == separator) {
                write_cell_end();
                state = field_state::field_start;
            } else {
                // Another quote would have been doubled: this is text of the same cell.
                note_kept_text(marks);
                write_escaped(unit);
                state = field_state::unquoted_cell;
            }
            break;
        }
    }
}

// The first row, watched (see first_row_watch): where it is one unquoted cell,
// the notes name the first of the other modes' separators that it holds, in the
// order of sheet_dialects (0 for none).
template <const table_dialect& dialect, bool cell_steps>
row_end write_first_row(sheet_marks& marks)
{
    first_row_watch watch = {0, false, {field_state::field_start, 0}};
    const row_end end = write_cells<dialect, true, false>(marks, {field_state::field_start, 0}, &watch);
    if (watch.ended) {
        return write_cells<dialect, false, cell_steps>(marks, watch.left_at, nullptr);
    }
    for (std::size_t at = 0; at < sheet_dialect_count; ++at) {
        if ((watch.separators_seen >> at) & 1) {
            marks.notes.first_row_holds = sheet_dialects[at]->separator;
            break;
        }
    }
    return end;
}

template <const table_dialect& dialect, bool cell_steps>
table_notes convert_rows()
{
    sheet_marks marks = {{}, 0};
    row_end end = row_end::line_end;
    bool first_row = true;
    // A line end at the very end of the input starts no row, so an empty input has none.
    for (;;) {
        char16_t first;
        if (!peek_unit(&first)) {
            break;
        }
        write_markup_line(row_start_tag);
        if (is_line_end(first)) {
            // An empty line is a row without cells.
            skip_unit();
            end = end_line(first);
        } else if (first_row) {
            end = write_first_row<dialect, cell_steps>(marks);
        } else {
            end = write_cells<dialect, false, cell_steps>(marks, {field_state::field_start, 0}, nullptr);
        }
        first_row = false;
        write_markup_line(row_end_tag);
        if (end == row_end::input_over) {
            break;
        }
    }
    return marks.notes;
}

// The rows in the dialect of the separator given, from the one at `at` on in
// sheet_dialects; any other separator reads as the last.
template <std::size_t at, bool cell_steps>
table_notes convert_rows_of(char16_t separator)
{
    constexpr const table_dialect& dialect = *sheet_dialects[at];
    if constexpr (at + 1 < sheet_dialect_count) {
        if (separator != dialect.separator) {
            return convert_rows_of<at + 1, cell_steps>(separator);
        }
    }
    return convert_rows<dialect, cell_steps>();
}

template <bool cell_steps>
table_notes convert_sheet_rows(char16_t separator)
{
    write_document_start(document_kind::table);
    const table_notes notes = convert_rows_of<0, cell_steps>(separator);
    write_markup_line(u"</table>");
    return notes;
}
}  // namespace

#if defined(QUILLET_CELL_STEPS)
table_notes convert_sheet_with_cell_steps(char16_t separator);
#endif
