// A table as spreadsheets save it: the reading of Python's csv module with its
// excel dialect. A quote opens a field only as its first unit, a quoted cell runs
// to its closing quote over any number of lines, text after the closing quote
// stays in the cell, and only line ends outside quotes end a row.
#include "convert/cells.h"
#include "convert/convert.h"
#include "markup/markup.h"

namespace {
enum class field_state { field_start, unquoted_cell, quoted_cell, after_closing_quote };

// What the reading did that the user should hear of.
struct sheet_marks {
    table_notes notes;
    unsigned long long last_kept_line;  // 0 until text is kept after a closing quote
};

// The copy of unquoted cells stops at the separator too; a tab stops every run
// already.
template <char16_t separator>
inline copy_end copy_unquoted_text()
{
    static_assert(separator == u',' || separator == u';' || separator == u'\t', "a comma, a semicolon or a tab");
    constexpr run_kind kind = separator == u',' ? comma_cell_run : separator == u';' ? semicolon_cell_run : text_run;
    // Takes the separators that open another unquoted cell itself, as the rows
    // below would: "</td>", then the next cell's start tag; a separator with the
    // quotation mark after it, as field start would; and the line end, as
    // read_in_cell would.
    return copy_sheet_cells_text<kind, separator>();
}

void note_kept_text(sheet_marks& marks)
{
    const unsigned long long line = current_line();
    if (line != marks.last_kept_line) {
        marks.last_kept_line = line;
        note_line(&marks.notes.kept, line);
    }
}

// Writes the cells of one row, which begins with a unit that is no line end.
// Plain runs are copied whole, and each unit that matters goes through the field
// state machine below. Only the quoted cell can see a line end as text.
template <char16_t separator>
row_end write_cells(sheet_marks& marks)
{
    field_state state = field_state::field_start;
    unsigned long long quote_line = 0;
    char16_t unit;
    row_end end;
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
            if (unit == u'"') {
                skip_unit();
                quote_line = current_line();
                state = field_state::quoted_cell;
            } else if (unit == separator) {
                skip_unit();
                write_cell_end();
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
            if (const copy_end taken = copy_unquoted_text<separator>(); taken == copy_end::line_end) {
                write_cell_end();
                return row_end::line_end;
            } else if (taken == copy_end::opened_by_quotation_mark) {
                quote_line = current_line();
                state = field_state::quoted_cell;
                break;
            }
            if (!read_in_cell(&unit, &end)) {
                return end;
            }
            if (unit == separator) {
                char16_t next;
                if (peek_unit(&next) && !is_line_end(next) && next != u'"' && next != separator) {
                    // What field start would do with the unit: open an unquoted
                    // cell, here in the same write as the end of this one.
                    write_markup_line_and_units(u"</td>", u"<td>");
                } else {
                    write_cell_end();
                    state = field_state::field_start;
                }
            } else {
                // Quotes too: past a field's first unit they are text.
                write_escaped(unit);
            }
            break;

        case field_state::quoted_cell:
            // Separators are text here, so the run goes on past them. Takes the
            // closing quotation mark itself where a separator and an unquoted cell
            // follow, as the rows below and field start would.
            if (copy_sheet_quoted_text<separator>() == copy_end::closed_cell) {
                state = field_state::unquoted_cell;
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

// One for each separator, each compiled on its own: inlined together into one
// function, -sheet took 7.34 instructions a byte of the benchmark's table, not 7.09.
template <char16_t separator>
[[gnu::noinline]] table_notes convert_rows()
{
    sheet_marks marks = {{}, 0};
    row_end end = row_end::line_end;
    // A line end at the very end of the input starts no row, so an empty input has none.
    for (;;) {
        char16_t first;
        if (!peek_unit(&first)) {
            break;
        }
        write_markup_line(u"<tr>");
        if (is_line_end(first)) {
            // An empty line is a row without cells.
            skip_unit();
            end = end_line(first);
        } else {
            end = write_cells<separator>(marks);
        }
        write_markup_line(u"</tr>");
        if (end == row_end::input_over) {
            break;
        }
    }
    return marks.notes;
}
}  // namespace

table_notes convert_sheet(char16_t separator)
{
    write_table_start();
    table_notes notes;
    if (separator == u'\t') {
        notes = convert_rows<u'\t'>();
    } else if (separator == u';') {
        notes = convert_rows<u';'>();
    } else {
        notes = convert_rows<u','>();
    }
    write_markup_line(u"</table>");
    return notes;
}
