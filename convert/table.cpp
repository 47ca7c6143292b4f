#include "convert/cells.h"
#include "convert/convert.h"
#include "markup/markup.h"

namespace {
enum class field_state { field_start, unquoted_cell, quoted_cell, after_closing_quote };

// What the quoting rules did to one row.
struct row_marks {
    bool dropped;
    bool unclosed;
};

bool is_quote(char16_t unit)
{
    return unit == u'"' || unit == u'\'';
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
// and each unit that matters goes through the field state machine below.
row_end write_cells(row_marks& marks)
{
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
            if (is_quote(unit)) {
                skip_unit();
                if (line_ends_next()) {
                    // A lone quote ending the line opens nothing and gives no cell.
                    marks.unclosed = true;
                    break;
                }
                write_cell_start();
                open_quote = unit;
                state = field_state::quoted_cell;
                break;
            }
            // Any other unit, a comma included, is the cell's first: the unquoted
            // cell takes it from here, straight on.
            write_cell_start();
            state = field_state::unquoted_cell;
            [[fallthrough]];

        case field_state::unquoted_cell:
            // Takes the commas that open another unquoted cell itself, as the
            // rows below would: "</td>", then the next cell's start tag; a comma
            // with the quote after it that opens a quoted cell, as field start
            // would; and the line end, as read_in_cell would.
            if (const copy_end taken = copy_cells_text(); taken == copy_end::line_end) {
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
            if (unit == u',') {
                char16_t next;
                if (!peek_unit(&next) || is_line_end(next)) {
                    // A trailing comma after an unquoted field stands for one more,
                    // empty, cell, which the end of the line then closes.
                    write_cell_end();
                    write_cell_start();
                } else if (is_quote(next)) {
                    write_cell_end();
                    state = field_state::field_start;
                } else {
                    // What field start would do with any other unit: open an
                    // unquoted cell, here in the same write as the end of this one.
                    write_markup_line_and_units(u"</td>", u"<td>");
                }
            } else {
                write_escaped(unit);
                if (unit == u'"') {
                    // Two quotation marks stand for one of the text.
                    skip_next_if(u'"');
                }
            }
            break;

        case field_state::quoted_cell:
            // Commas are text here, so the run goes on past them. Takes the
            // closing quote itself where a comma and an unquoted cell follow, as
            // the rows below and field start would.
            if (copy_quoted_cell_text(open_quote) == copy_end::closed_cell) {
                state = field_state::unquoted_cell;
                break;
            }
            if (!read_in_cell(&unit, &end)) {
                marks.unclosed = true;
                return end;
            }
            if (unit == u'"' && skip_next_if(u'"')) {
                // Two quotation marks stand for one of the text, whatever opened the cell.
                write_escaped(u'"');
            } else if (unit == open_quote) {
                state = field_state::after_closing_quote;
            } else {
                // Commas and the other quote character are text here.
                write_escaped(unit);
            }
            break;

        case field_state::after_closing_quote:
            if (!read_in_cell(&unit, &end)) {
                return end;
            }
            if (unit == u',') {
                write_cell_end();
                state = field_state::field_start;
            } else {
                marks.dropped = true;
            }
            break;
        }
    }
}
}  // namespace

table_notes convert_table()
{
    write_table_start();
    table_notes notes = {};
    // Every line end starts another row, so an input ending in one gets a last empty row.
    write_markup_line(u"<tr>");
    for (;;) {
        const unsigned long long line = current_line();
        row_marks marks = {false, false};
        const row_end end = write_cells(marks);
        if (marks.dropped) {
            note_line(&notes.dropped, line);
        }
        if (marks.unclosed) {
            note_line(&notes.unclosed, line);
        }
        if (end == row_end::input_over) {
            break;
        }
        // This row's end and the next one's start in one write.
        write_markup_line_and_units(u"</tr>", u"<tr>\r\n");
    }
    write_markup_line(u"</tr>");
    write_markup_line(u"</table>");
    return notes;
}
