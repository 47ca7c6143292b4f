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
