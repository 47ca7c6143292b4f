// The whole run of the program for one command line: streams set up, at most one
// conversion, and the exit status. main is nothing but a call of this, so that the
// fuzz target can drive a run in its own process.
#pragma once

// argv[0] is the program's name and is never looked at; returns 0 or 2.
int run_command_line(int argc, char* argv[]);
