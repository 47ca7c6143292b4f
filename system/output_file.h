// Where the document goes: standard output, or an output file that is written
// whole or not at all. The document goes to a temporary file in the output file's
// folder, flushed to storage and renamed over it only when the run succeeded, so
// that a failed or interrupted run leaves the file as it was. An interrupt or a
// termination signal removes the temporary first; one that a killed run had to
// leave is named after the file and the program: "x.xml.quillet-1234.tmp".
#pragma once

#include <cstddef>

#include "system/platform.h"  // path_char

enum class output_opening { opened, is_input, failed };

// Opens the temporary for the output file `name`, before any input is read:
// is_input when the file is the input, the same file as `input_name` or, when that
// is null, as standard input's (by device and inode, or by Windows file ID, so
// through links too); failed, with errno set, when it is
// a folder or its folder is missing or cannot take a new file. A file that exists
// keeps its permission bits (and, where the system lets it, its owner); a new one
// gets those a shell's redirection would give it. A name that is no regular file
// (a device, a named pipe) has no place to put a temporary in: it is written
// straight, as a redirection writes it.
output_opening open_output_file(const path_char* name, const path_char* input_name);

// One write of the document: to the temporary when an output file is open, else
// to standard output. The count written (it may be short), or -1 with errno set.
long write_output(const void* bytes, std::size_t size);

// Whether the document goes to a file on storage (see standard_output_is_storage).
bool output_is_storage();

// After a run that succeeded: the temporary flushed to stable storage and renamed
// over the output file. False, with errno set and the temporary removed, when
// either failed. True at once when no output file is open.
bool commit_output_file();

// After a run that failed: the temporary removed, the output file untouched.
void discard_output_file();
