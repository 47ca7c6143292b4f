// The conversions of the input's text, as code units whatever its encoding, to one
// XML document on standard output: one for each document shape. Each writes a
// complete document, closed even when the input ends early or a read fails; the
// run control tells success from the state of the streams.
#pragma once

void convert_line_breaks();
void convert_paragraphs();

// Lines that a warning names: how many, and the first of them (the first line
// of the input is 1).
struct noted_lines {
    unsigned long long count;
    unsigned long long first;
};

// Counts one more line for a warning, and keeps the first.
inline void note_line(noted_lines* lines, unsigned long long line)
{
    if (lines->count++ == 0) {
        lines->first = line;
    }
}

// What a table converter's quoting rules made of some lines: text after a
// closing quote dropped (-csv) or kept in the cell (-sheet), by the lines it stood
// on; and quoted cells not closed, by the line where each opened (-csv: by the end
// of its line; -sheet: by the end of the input).
// In the -sheet modes also, where the first row is one unquoted cell holding the
// separator of another -sheet mode, that separator (a tab first, then a
// semicolon, then a comma, the mode's own left out); else 0.
struct table_notes {
    noted_lines dropped;
    noted_lines kept;
    noted_lines unclosed;
    char16_t first_row_holds;
};
table_notes convert_table();

// A table as spreadsheets save it, cells separated by the given unit: a comma, a
// semicolon or a tab.
table_notes convert_sheet(char16_t separator);
