#include <cstdio>

#include "convert/convert.h"
#include "markup/markup.h"
#include "run/platform.h"
#include "run/run_control.h"

namespace {
constexpr int exit_success = 0;
constexpr int exit_failure = 2;

void print_usage()
{
    std::puts("Quillet Ver " QUILLET_VERSION);
    std::puts("usage: quillet [-NoDTD] [-p|-br|-csv] <INPUT_TEXT >OUTPUT_XML");
    std::puts("input and output is UTF16 Little Endian");
}

// A run fails when the input was not read to its end, when the document could not
// be written out whole, or when a table line did not fit in memory. Each failure
// gets its own line on standard error; the input's comes first.
int finish_run(int table_fitted)
{
    int status = exit_success;
    if (!table_fitted) {
        std::fputs("quillet: out of memory: a table line is too long to hold\n", stderr);
        status = exit_failure;
    } else if (!std::feof(stdin)) {
        std::perror("stdin");
        status = exit_failure;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::perror("stdout");
        status = exit_failure;
    }
    return status;
}
}  // namespace

int run_command_line(int argc, char* argv[])
{
    // Before anything touches the streams: every byte must pass untranslated.
    set_binary_mode(stdout);
    set_full_buffering(stdout);
    set_binary_mode(stdin);

    if (argc == 1) {
        print_usage();
        return exit_failure;
    }

    dtd_enabled = 1;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (lstrcmpiA(argument, "-nodtd") == 0) {
            dtd_enabled = 0;
        } else if (lstrcmpiA(argument, "-p") == 0) {
            convert_paragraphs();
            return finish_run(1);
        } else if (lstrcmpiA(argument, "-br") == 0) {
            convert_line_breaks();
            return finish_run(1);
        } else if (lstrcmpiA(argument, "-csv") == 0) {
            return finish_run(convert_table());
        } else {
            print_usage();
            return exit_failure;
        }
    }

    // Only -NoDTD was given (or no argument vector at all): nothing to convert,
    // and nothing has failed that a library error text could describe.
    std::fputs("quillet: -NoDTD must be followed by -p, -br or -csv\n", stderr);
    return exit_failure;
}
