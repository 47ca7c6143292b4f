// The texts the program writes to standard output in place of a document: the
// version line, the usage and the help. 8-bit text, each line ending in LF alone.
#pragma once

void print_version();
void print_usage();
void print_help();
