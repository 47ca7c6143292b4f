// The command line read whole, before anything is opened or written: what the run
// is asked to do, or the one thing that stops it. The arguments are the system
// layer's (take_arguments), looked at in order; the first that is an error or a
// help request decides.
#pragma once

#include "markup/settings.h"
#include "system/platform.h"

enum class request_kind {
    convert,      // a mode, and nothing wrong
    help,         // -h, -?, /?, -help or --help
    version,      // --version
    usage,        // no argument at all
    usage_error,  // the usage, and the fault's line
    no_mode,      // the fault's line alone: nothing was wrong but the mode's absence
};

enum class usage_fault { none, unknown_option, second_mode, two_encodings, second_file };

struct command_request {
    request_kind kind;
    run_settings settings;
    // A run that warned ends with status 1.
    bool strict;
    // The file named as the input, or null for standard input; and the name its
    // failures are reported under ("stdin" for standard input).
    const path_char* input_path;
    const char* input_name;
    usage_fault fault;
    // What the fault's line names: the option at fault; or the earlier argument
    // and the one at fault (encodings as the usage spells them).
    const char* named_first;
    const char* named_second;
};

// The request made by the `count` arguments that take_arguments gave; `argc` is the
// vector's own count, 0 only when not even the program's name was handed over.
command_request read_command_line(int argc, int count, block_sizes blocks);
