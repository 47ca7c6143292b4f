#include <cstdio>
#include <cstdlib>

#include "convert/convert.h"
#include "convert/record_reader.h"
#include "markup/markup.h"

namespace {
enum class field_state { field_start, unquoted_cell, quoted_cell, after_closing_quote };

void write_cell_start()
{
    write_units(u"<td>");
}

void write_cell_end()
{
    write_markup_line(u"</td>");
}

bool is_quote(char16_t unit)
{
    return unit == u'"' || unit == u'\'';
}

bool at_doubled_quotation_mark(const char16_t* line, std::size_t at, std::size_t length)
{
    return line[at] == u'"' && at + 1 < length && line[at + 1] == u'"';
}

// Writes the cells of one line. The line is walked by its length, not to its first
// U+0000, so a U+0000 in the text is written like any other unit instead of cutting
// the rest of the line off.
void write_cells(const char16_t* line, std::size_t length)
{
    field_state state = field_state::field_start;
    char16_t open_quote = u'\0';
    std::size_t at = 0;
    // The end-of-line tests stay inside the switch, one for field start and one for
    // all three states of an open cell: with the switch at the head of the loop the
    // compiler jumps from each state straight back into it, and a test in front of
    // the switch costs about a tenth of table mode's speed.
    for (;;) {
        switch (state) {
        case field_state::field_start:
            if (at == length) {
                return;
            }
            if (is_quote(line[at]) && at + 1 == length) {
                // A lone quote ending the line opens nothing and gives no cell.
                return;
            }
            write_cell_start();
            if (is_quote(line[at])) {
                open_quote = line[at];
                ++at;
                state = field_state::quoted_cell;
            } else {
                state = field_state::unquoted_cell;
            }
            break;

        case field_state::unquoted_cell:
        case field_state::quoted_cell:
        case field_state::after_closing_quote:
            // The end of the line closes the open cell, whatever state it is in.
            if (at == length) {
                write_cell_end();
                return;
            }
            if (state == field_state::after_closing_quote) {
                if (line[at] == u',') {
                    write_cell_end();
                    state = field_state::field_start;
                }
                ++at;
            } else if (at_doubled_quotation_mark(line, at, length)) {
                // Two quotation marks stand for one of the text, whatever opened the cell.
                write_escaped(u'"');
                at += 2;
            } else if (state == field_state::unquoted_cell && line[at] == u',') {
                ++at;
                write_cell_end();
                if (at == length) {
                    // A trailing comma after an unquoted field stands for one more,
                    // empty, cell, which the end of the line then closes.
                    write_cell_start();
                } else {
                    state = field_state::field_start;
                }
            } else if (state == field_state::quoted_cell && line[at] == open_quote) {
                ++at;
                open_quote = u'\0';
                state = field_state::after_closing_quote;
            } else {
                write_escaped(line[at]);
                ++at;
            }
            break;
        }
    }
}
}  // namespace

int convert_table()
{
    write_byte_order_mark();
    if (dtd_enabled) {
        write_prologue(u"<!DOCTYPE table [",
                       {u"<!ELEMENT td (#PCDATA)>", u"<!ELEMENT tr (td)*>", u"<!ELEMENT table (tr)*>"});
    }
    write_markup_line(u"<table>");

    int memory_ran_out = 0;
    // Tested before the row, so an input ending in a line end gets a last empty row.
    while (!memory_ran_out && !std::feof(stdin) && !std::ferror(stdin)) {
        write_markup_line(u"<tr>");
        std::size_t length = 0;
        char16_t* line = read_record_line(&length, &memory_ran_out);
        if (line != nullptr) {
            write_cells(line, length);
            std::free(line);
        }
        write_markup_line(u"</tr>");
    }
    write_markup_line(u"</table>");
    return !memory_ran_out;
}
