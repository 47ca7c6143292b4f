// The few things quillet needs from the operating system beyond standard C++:
// untranslated standard streams and the case-blind comparison of options.
#pragma once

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

// Gives the stream a full buffer of the library's own even when it is a character
// device. The Windows C library leaves such a stream unbuffered (NUL and the console
// alike), which makes every byte a system call. Elsewhere it does nothing.
void set_full_buffering(std::FILE* stream);
