// The floor under everything else: the few things quillet needs from the operating
// system beyond standard C++, used by the streams (markup/) and the run control (run/):
// the command line's arguments, untranslated standard streams, the input (standard
// input or a file named in its place) and raw block reads and writes.
#pragma once

#include <cstddef>
#include <cstdio>

#if defined(_WIN32)
// A file name as Windows keeps it, in UTF-16, so that a name in any script opens.
using path_char = wchar_t;
#else
using path_char = char;
#endif

// ---- The command line. On Windows the arguments come from the wide command line
// rather than from the C runtime's 8-bit vector: that one holds each argument in the
// ANSI code page, which has no room for most scripts, and puts '?' (or a look-alike
// ASCII letter) in place of what it lacks, so that "-р" in Cyrillic became the help
// request "-?". Elsewhere the vector is the command line.

// Takes the arguments after the program's name (on Windows argc and argv are not
// looked at) and returns how many there are. Each call forgets the last one's.
int take_arguments(int argc, char* argv[]);

// The argument as 8-bit text, for a message: on Windows in the ANSI code page.
const char* argument_text(int index);

// The argument as the name of a file, for open_input_file.
const path_char* argument_path(int index);

// Whether the argument starts with the ASCII character given (on Windows, the
// argument as typed, before the code page may have turned a character into it).
bool argument_starts_with(int index, char first);

// Whether the argument is the option of that name: ASCII letters match regardless of
// case and every other character must be the same. The names are ASCII, so an
// argument with a character outside ASCII is never an option.
bool argument_is(int index, const char* name);

// Stops the C library from translating line ends and the byte 1A on the stream.
// Where streams have no text mode this does nothing. Failure is ignored on purpose:
// a stream with no handle behind it simply stays as it is.
void set_binary_mode(std::FILE* stream);

// ---- The input: standard input, unless a file was opened in its place.

// Opens the file named for reading and makes it the input: 0, or the error number
// (errno's meaning) when it cannot be opened. A folder is refused here, with the
// error a read of it would give, so that nothing is written for it.
int open_input_file(const path_char* name);

// Closes the file opened in place of standard input, if any; standard input is the
// input again.
void close_input_file();

// One read of the input's descriptor into the bytes given: the count read, 0 at the
// end of the input, or -1 with errno set. An interrupted read is retried.
long read_standard_input(void* bytes, std::size_t size);

// Whether standard output, or the input, is a file on storage, a regular file or a
// block device, rather than a pipe, a terminal or another character device: false
// too when it cannot be told. On Windows, the type of the handle.
bool standard_output_is_storage();
bool standard_input_is_storage();

// One write to standard output's descriptor: the count written (it may be short),
// or -1 with errno set. An interrupted write is retried.
long write_standard_output(const void* bytes, std::size_t size);
