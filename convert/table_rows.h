// The -csv converter, for the two units that build it: with the copies taking
// whole steps of cells (table_steps.cpp) and without (table.cpp).
#pragma once

#include "convert/cells.h"
#include "convert/convert.h"
#include "convert/dialects.h"
#include "markup/markup.h"

namespace {
enum class field_state { field_start, unquoted_cell, quoted_cell, after_closing_quote };

// What the quoting rules did, by the lines they did it on, each line noted once.
// A row is one line, and the copies may take a row's end and go on with the
// next, so a line is noted where the rule meets it, not when its row ends.
struct row_marks {
    table_notes notes;
    unsigned long long last_dropped;
    unsigned long long last_unclosed;
};

void note_once(noted_lines* lines, unsigned long long* last, unsigned long long line)
{
    if (line != *last) {
        *last = line;
        note_line(lines, line);
    }
}

void note_dropped(row_marks& marks)
{
    note_once(&marks.notes.dropped, &marks.last_dropped, current_line());
}

// `line` the line of the cell not closed, which may have ended already.
void note_unclosed(row_marks& marks, unsigned long long line)
{
    note_once(&marks.notes.unclosed, &marks.last_unclosed, line);
}

// The state table below reads the -csv dialect's rules from its description;
// these it has as the only way it knows.
template <const table_dialect& dialect>
constexpr bool read_by_this_table = dialect.after_closing_quote == text_after_closing_quote::dropped &&
                                    dialect.line_end_in_quotes == quoted_line_end::ends_row &&
                                    dialect.last_line_end == final_line_end::starts_row &&
                                    dialect.empty_last_field == field_before_line_end::no_cell;

// The copy of a cell that an apostrophe opened, which tables hold far more seldom
// than one that a quotation mark opened: out of line, so that the converter's
// loop stays small: inline, it took -csv from 4.03 to 4.25 instructions a byte on
// the benchmark's table, which holds no such cell.
template <const table_dialect& dialect>
[[gnu::noinline]] copy_end copy_apostrophe_quoted_cell()
{
    return copy_quoted_cell<dialect, u'\'', false>();
}

template <const table_dialect& dialect, bool cell_steps>
inline copy_end copy_quoted(char16_t open_quote)
{
    if (open_quote == u'"') {
        return copy_quoted_cell<dialect, u'"', cell_steps>();
    }
    return copy_apostrophe_quoted_cell<dialect>();
}

// The rules look one unit ahead: at a field's start (does a quote open it?), after a
// quotation mark (is it doubled?), after an opening quote (does the line end?),
// after a comma in an unquoted cell (does the line end, or a quote follow?) and,
// in take_line_end, after a CR (does its LF follow?). A look ahead may read the
// next block of input; the converter never sees where blocks end.
bool line_ends_next()
{
    char16_t next;
    return !peek_unit(&next) || is_line_end(next);
}

// Writes the cells of one line, streaming: plain runs of a cell are copied whole,
// and each unit that matters goes through the field state machine below. The
// copies take whole steps of cells first with `cell_steps`.
template <const table_dialect& dialect, bool cell_steps>
row_end write_cells(row_marks& marks)
{
    static_assert(read_by_this_table<dialect>, "a dialect whose rules this state table has");
    constexpr char16_t separator = dialect.separator;
    field_state state = field_state::field_start;
    char16_t open_quote = u'\0';
    char16_t unit;
    row_end end;
    for (;;) {
        switch (state) {
        case field_state::field_start:
            if (!peek_unit(&unit)) {
                return row_end::input_over;
            }
            if (is_line_end(unit)) {
                skip_unit();
                return end_line(unit);
            }
            if (opens_quoted_cell<dialect>(unit)) {
                skip_unit();
                if (dialect.lone == lone_quote::opens_nothing && line_ends_next()) {
                    // A lone quote ending the line opens nothing and gives no cell.
                    note_unclosed(marks, current_line());
                    break;
                }
                write_cell_start();
                open_quote = unit;
                state = field_state::quoted_cell;
                break;
            }
            // Any other unit, a separator included, is the cell's first: the
            // unquoted cell takes it from here, straight on.
            write_cell_start();
            state = field_state::unquoted_cell;
            [[fallthrough]];

        case field_state::unquoted_cell:
            // Takes the separators that open another unquoted cell itself, as
            // the rows below would: "</td>", then the next cell's start tag; a
            // separator with the quote after it that opens a quoted cell, as
            // field start would; and the line end, as read_in_cell would.
            if (const copy_end taken = copy_unquoted_cells<dialect, cell_steps>(); taken == copy_end::line_end) {
                write_cell_end();
                return row_end::line_end;
            } else if (taken != copy_end::at_unit) {
                open_quote = taken == copy_end::opened_by_quotation_mark ? u'"' : u'\'';
                state = field_state::quoted_cell;
                break;
            }
            if (!read_in_cell(&unit, &end)) {
                return end;
            }
            if (unit == separator) {
                char16_t next;
                if (!peek_unit(&next) || is_line_end(next)) {
                    // A trailing separator after an unquoted field stands for one
                    // more, empty, cell, which the end of the line then closes.
                    write_cell_end();
                    write_cell_start();
                } else if (!opens_unquoted_cell<dialect>(next)) {
                    write_cell_end();
                    state = field_state::field_start;
                } else {
                    // What field start would do with any other unit: open an
                    // unquoted cell, here in the same write as the end of this one.
                    write_cell_boundary();
                }
            } else {
                write_escaped(unit);
                if (dialect.doubled == doubled_quotes::in_every_cell && unit == u'"') {
                    // Two quotation marks stand for one of the text.
                    skip_next_if(u'"');
                }
            }
            break;

        case field_state::quoted_cell:
            // Separators are text here, so the run goes on past them. Takes the
            // closing quote itself where a separator and an unquoted cell
            // follow, as the rows below and field start would.
            if (const copy_end taken = copy_quoted<dialect, cell_steps>(open_quote); taken == copy_end::closed_cell) {
                state = field_state::unquoted_cell;
                break;
            } else if (cell_steps && taken == copy_end::opened_by_quotation_mark) {
                // The copy went on past this cell's end, into another quoted cell.
                open_quote = u'"';
                break;
            }
            if (!read_in_cell(&unit, &end)) {
                // A line end that ended the cell has been counted.
                note_unclosed(marks, current_line() - (end == row_end::line_end));
                return end;
            }
            if (unit == u'"' && skip_next_if(u'"')) {
                // Two quotation marks stand for one of the text, whatever opened the cell.
                write_escaped(u'"');
            } else if (unit == open_quote) {
                state = field_state::after_closing_quote;
            } else {
                // Separators and the other quote character are text here.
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
                note_dropped(marks);
            }
            break;
        }
    }
}
// Every line end starts another row, so an input ending in one gets a last empty row.
template <bool cell_steps>
void write_rows(row_marks& marks)
{
    write_markup_line(row_start_tag);
    for (;;) {
        const row_end end = write_cells<csv_dialect, cell_steps>(marks);
        if (end == row_end::input_over) {
            break;
        }
        // This row's end and the next one's start in one write.
        write_markup_line_and_units(row_end_tag, u"<tr>\r\n");
    }
}

template <bool cell_steps>
table_notes convert_table_rows()
{
    write_document_start(document_kind::table);
    row_marks marks = {{}, 0, 0};
    write_rows<cell_steps>(marks);
    write_markup_line(row_end_tag);
    write_markup_line(u"</table>");
    return marks.notes;
}
}  // namespace

#if defined(QUILLET_CELL_STEPS)
table_notes convert_table_with_cell_steps();
#endif
