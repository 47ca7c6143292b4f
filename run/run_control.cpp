#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "convert/convert.h"
#include "markup/markup.h"
#include "system/platform.h"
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

// One line on standard error, from its pieces. Flushed at once: the Windows C
// library may hold a line of standard error back while perror writes its own
// straight through, which would change their order.
void report(std::initializer_list<const char*> pieces)
{
    for (const char* piece : pieces) {
        std::fputs(piece, stderr);
    }
    std::fputs("\n", stderr);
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
    // An argument that is no option at all is most likely a file name, the first
    // thing a new user tries.
    const bool looks_like_option = argument[0] == '-' || argument[0] == '/';
    report({"quillet: unknown option '", argument, "'",
            looks_like_option ? "" : ": quillet takes no file names, it reads standard input: quillet -p < FILE"});
}

void report_ignored(const char* mode, char* const* rest, int count)
{
    std::fputs("quillet: warning: ignored after ", stderr);
    std::fputs(mode, stderr);
    std::fputs(":", stderr);
    for (int i = 0; i < count; ++i) {
        std::fputs(" ", stderr);
        std::fputs(rest[i], stderr);
    }
    report({});
}

// A count as decimal digits, without the C library's formats, whose support for
// long long differs between the libraries quillet is built with.
struct decimal {
    char digits[24];
};

decimal decimal_of(unsigned long long value)
{
    decimal text{};
    char* at = text.digits + sizeof text.digits - 1;
    do {
        *--at = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    std::memmove(text.digits, at, static_cast<std::size_t>(text.digits + sizeof text.digits - at));
    return text;
}

void report_lines(const char* what, unsigned long long lines, unsigned long long first_line)
{
    if (lines != 0) {
        report({"quillet: warning: ", what, ": first on line ", decimal_of(first_line).digits, ", on ",
                decimal_of(lines).digits, lines == 1 ? " line" : " lines", " in all"});
    }
}

void report_disallowed_units(const disallowed_units& disallowed)
{
    if (disallowed.count != 0) {
        char unit[8];
        std::snprintf(unit, sizeof unit, "U+%04X", static_cast<unsigned>(disallowed.first));
        report({"quillet: warning: not well-formed XML: ", unit, " on line ", decimal_of(disallowed.first_line).digits,
                " (", decimal_of(disallowed.count).digits, disallowed.count == 1 ? " such unit" : " such units",
                " in all); XML parsers will reject the document"});
    }
}

// A run fails when the input was not read to its end or when the document could
// not be written out whole; each failure gets its own line on standard error, the
// input's first. Warnings follow; they change no status.
int finish_run(const table_notes& notes, const sheet_notes& sheet)
{
    const disallowed_units disallowed = units_xml_disallows();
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
    report_disallowed_units(disallowed);
    report_lines("text after a closing quote dropped", notes.dropped_lines, notes.first_dropped_line);
    report_lines("text after a closing quote kept", sheet.kept_lines, sheet.first_kept_line);
    report_lines("quoted cell not closed", notes.unclosed_lines, notes.first_unclosed_line);
    report_lines("quoted cell not closed", sheet.unclosed_lines, sheet.first_unclosed_line);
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
        char16_t sheet_separator = u'\0';
        if (lstrcmpiA(argument, "-p") == 0) {
            text_mode = convert_paragraphs;
        } else if (lstrcmpiA(argument, "-br") == 0) {
            text_mode = convert_line_breaks;
        } else if (lstrcmpiA(argument, "-sheet") == 0) {
            sheet_separator = u',';
        } else if (lstrcmpiA(argument, "-sheet:tab") == 0) {
            sheet_separator = u'\t';
        } else if (lstrcmpiA(argument, "-sheet:semicolon") == 0) {
            sheet_separator = u';';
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
        replace_disallowed_units(false);
        table_notes notes = {0, 0, 0, 0};
        sheet_notes sheet = {0, 0, 0, 0};
        if (text_mode != nullptr) {
            text_mode();
        } else if (sheet_separator != u'\0') {
            sheet = convert_sheet(sheet_separator);
        } else {
            notes = convert_table();
        }
        return finish_run(notes, sheet);
    }

    // Only -NoDTD was given (or no argument vector at all): nothing to convert,
    // and nothing has failed that a library error text could describe.
    report({"quillet: -NoDTD must be followed by -p, -br or -csv"});
    return exit_failure;
}
