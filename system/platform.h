// The floor under everything else: the few things quillet needs from the operating
// system beyond standard C++, used by the streams (markup/) and the run control (run/):
// untranslated standard streams, raw block reads and writes on them, and the
// case-blind comparison of options.
#pragma once

#include <cstddef>
#include <cstdio>

#if defined(_WIN32)
#include <windows.h>  // lstrcmpiA
#else
// Compares two 8-bit strings with ASCII letters matched regardless of case and
// every other byte matched exactly; 0 when they are equal. It stands in for the
// Windows function of the same name, whose locale rules outside ASCII we do not need.
int lstrcmpiA(const char* first, const char* second);
#endif

// Stops the C library from translating line ends and the byte 1A on the stream.
// Where streams have no text mode this does nothing. Failure is ignored on purpose:
// a stream with no handle behind it simply stays as it is.
void set_binary_mode(std::FILE* stream);

// One read of standard input's descriptor into the bytes given: the count read,
// 0 at the end of the input, or -1 with errno set. An interrupted read is retried.
long read_standard_input(void* bytes, std::size_t size);

// Whether standard output, or standard input, is a file on storage, a regular file
// or a block device, rather than a pipe, a terminal or another character device:
// false too when it cannot be told. On Windows, the type of the standard handle.
bool standard_output_is_storage();
bool standard_input_is_storage();

// One write to standard output's descriptor: the count written (it may be short),
// or -1 with errno set. An interrupted write is retried.
long write_standard_output(const void* bytes, std::size_t size);
