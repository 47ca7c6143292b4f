#include <cerrno>
#include <cstdio>
#include <string>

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

// Flushed at once: the Windows C library may hold a line of standard error back
// while perror writes its own straight through, which would change their order.
void report(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

bool asks_for_help(const char* argument)
{
    for (const char* request : {"-h", "-?", "/?", "-help", "--help", "--version"}) {
        if (lstrcmpiA(argument, request) == 0) {
            return true;
        }
    }
    return false;
}

void report_unknown_option(const char* argument)
{
    std::string line = std::string("quillet: unknown option '") + argument + "'";
    if (argument[0] != '-' && argument[0] != '/') {
        // Most likely a file name, the first thing a new user tries.
        line += ": quillet takes no file names, it reads standard input: quillet -p < FILE";
    }
    report(line);
}

void report_ignored(const char* mode, char* const* rest, int count)
{
    std::string line = std::string("quillet: warning: ignored after ") + mode + ":";
    for (int i = 0; i < count; ++i) {
        line += std::string(" ") + rest[i];
    }
    report(line);
}

std::string unit_name(char16_t unit)
{
    char name[8];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(unit));
    return name;
}

std::string count_of(unsigned long long count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

void report_lines(const char* what, unsigned long long lines, unsigned long long first_line)
{
    if (lines != 0) {
        report(std::string("quillet: warning: ") + what + ": first on line " + std::to_string(first_line) +
               ", on " + count_of(lines, "line", "lines") + " in all");
    }
}

// A run fails when the input was not read to its end or when the document could
// not be written out whole; each failure gets its own line on standard error, the
// input's first. Warnings follow; they change no status.
int finish_run(const table_notes& notes)
{
    flush_output();
    int status = exit_success;
    if (!input_at_end()) {
        errno = input_error();
        std::perror("stdin");
        status = exit_failure;
    }
    if (output_failed()) {
        errno = output_error();
        std::perror("stdout");
        status = exit_failure;
    }
    const disallowed_units disallowed = units_xml_disallows();
    if (disallowed.count != 0) {
        report("quillet: warning: not well-formed XML: " + unit_name(disallowed.first) + " on line " +
               std::to_string(disallowed.first_line) + " (" +
               count_of(disallowed.count, "such unit", "such units") +
               " in all); XML parsers will reject the document");
    }
    report_lines("text after a closing quote dropped", notes.dropped_lines, notes.first_dropped_line);
    report_lines("quoted cell not closed", notes.unclosed_lines, notes.first_unclosed_line);
    return status;
}
}  // namespace

int run_command_line(int argc, char* argv[])
{
    // Before anything touches the streams: every byte must pass untranslated.
    set_binary_mode(stdout);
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
            continue;
        }
        void (*text_mode)() = nullptr;
        if (lstrcmpiA(argument, "-p") == 0) {
            text_mode = convert_paragraphs;
        } else if (lstrcmpiA(argument, "-br") == 0) {
            text_mode = convert_line_breaks;
        } else if (lstrcmpiA(argument, "-csv") != 0) {
            print_usage();
            if (!asks_for_help(argument)) {
                report_unknown_option(argument);
            }
            return exit_failure;
        }
        if (i + 1 < argc) {
            report_ignored(argument, argv + i + 1, argc - i - 1);
        }
        start_streams();
        table_notes notes = {0, 0, 0, 0};
        if (text_mode != nullptr) {
            text_mode();
        } else {
            notes = convert_table();
        }
        return finish_run(notes);
    }

    // Only -NoDTD was given (or no argument vector at all): nothing to convert,
    // and nothing has failed that a library error text could describe.
    report("quillet: -NoDTD must be followed by -p, -br or -csv");
    return exit_failure;
}
