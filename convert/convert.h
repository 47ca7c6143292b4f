// The three conversions from UTF-16LE text on standard input to one XML document
// on standard output. Each writes a complete document, closed even when the input
// ends early or a read fails; main tells success from standard input's indicators.
#pragma once

void convert_line_breaks();
void convert_paragraphs();

// Returns 1, or 0 when a line could not be held in memory; the table is then closed
// after the part of that line that was read, and the rest of the input is left unread.
int convert_table();
