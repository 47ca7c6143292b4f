// The line reader of table mode: one heap buffer per line, line end not included.
#pragma once

#include <cstddef>

// The last unit the reader consumed, kept across calls so that the LF of a CR LF
// pair split between two calls is recognised. Starts as U+FEFF (anything but CR).
extern char16_t record_previous_unit;

// Reads the next line: every unit up to CR, LF or CR LF, U+0000 and U+FEFF kept.
// Returns a buffer that the caller frees with std::free, holding *length units and
// then U+0000, or null when standard input is already at its end.
//
// When memory runs out, *memory_ran_out is set to 1 and the units read so far are
// returned (the buffer may then have no room for the terminator; use *length), or
// null with *length 0 when not even the first buffer could be had.
char16_t* read_record_line(std::size_t* length, int* memory_ran_out);
