// The whole run of the program for one command line: streams set up, at most one
// conversion, and the exit status. main is nothing but a call of this, so that the
// fuzz target can drive a run in its own process.
#pragma once

#include "markup/settings.h"

// argv[0] is the program's name and is never looked at (on Windows the arguments
// come from the wide command line: see take_arguments); returns 0, 1 (a warning
// under -Strict) or 2. The block sizes are the tests' (0: the streams choose).
int run_command_line(int argc, char* argv[], block_sizes blocks = {0, 0});
