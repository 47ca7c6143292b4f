// The three conversions from UTF-16LE text on standard input to one XML document
// on standard output. Each writes a complete document, closed even when the input
// ends early or a read fails; main tells success from the state of the input.
#pragma once

void convert_line_breaks();
void convert_paragraphs();

// What the table's quoting rules made of some lines: text dropped after a closing
// quote, and quotes not closed by the end of their line. Lines are numbered from 1.
struct table_notes {
    unsigned long long dropped_lines;
    unsigned long long first_dropped_line;
    unsigned long long unclosed_lines;
    unsigned long long first_unclosed_line;
};
table_notes convert_table();

// What reading a table as spreadsheets save it did: text kept after a closing
// quote (by the lines it stood on), and a quoted cell that the end of the input
// left open (by the line where it opened). Lines are numbered from 1.
struct sheet_notes {
    unsigned long long kept_lines;
    unsigned long long first_kept_line;
    unsigned long long unclosed_lines;
    unsigned long long first_unclosed_line;
};
// Cells separated by the given unit: a comma, a semicolon or a tab.
sheet_notes convert_sheet(char16_t separator);
