#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "convert/convert.h"
#include "markup/decode.h"
#include "markup/markup.h"
#include "system/platform.h"
#include "run/run_control.h"

namespace {
constexpr int exit_success = 0;
constexpr int exit_failure = 2;

const char version_line[] = "Quillet Ver " QUILLET_VERSION;

void print_usage()
{
    std::puts(version_line);
    std::puts("usage: quillet [-NoDTD] [-UTF8] [-WellFormed] -p|-br|-csv|-sheet[:tab|:semicolon] <INPUT_TEXT >OUTPUT_XML");
    std::puts("input is UTF16 Little Endian (UTF-8 with -UTF8), output is UTF16 Little Endian");
}

void print_help()
{
    print_usage();
    for (const char* line : {
             "",
             "  -p          each line that holds text becomes a paragraph: <p>...</p>",
             "  -br         the text as it is, with an empty <br/> for every line end",
             "  -csv        each line is a row of comma-separated cells: <tr><td>...</td></tr>",
             "  -sheet      a table as spreadsheets save it, cells separated by commas:",
             "              quoted cells may span lines, \"\" is a quote, ' is text",
             "  -sheet:tab  the same, cells separated by tabs (a \"Unicode Text\" export)",
             "  -sheet:semicolon  the same, cells separated by semicolons",
             "  -NoDTD      leave out the XML declaration and the internal DTD",
             "  -UTF8       read the input as UTF-8 (also -UTF-8)",
             "  -WellFormed write U+FFFD for every character XML does not allow, so that",
             "              the document always parses",
             "Options go before the mode, in any order; case does not matter. Warnings go to",
             "standard error and leave the exit status at 0.",
             "The manual: man quillet (on Windows, quillet.txt beside quillet.exe).",
         }) {
        std::puts(line);
    }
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
    for (const char* request : {"-h", "-?", "/?", "-help", "--help"}) {
        if (lstrcmpiA(argument, request) == 0) {
            return true;
        }
    }
    return false;
}

// An argument that is no option at all is most likely a file name, the first
// thing a new user tries.
bool looks_like_file_name(const char* argument)
{
    return argument[0] != '-' && argument[0] != '/';
}

const char reads_standard_input[] = ": quillet takes no file names, it reads standard input: quillet ";

void report_unknown_option(const char* argument)
{
    report({"quillet: unknown option '", argument, "'", looks_like_file_name(argument) ? reads_standard_input : "",
            looks_like_file_name(argument) ? "-p < FILE" : ""});
}

void report_ignored(const char* mode, char* const* rest, int count)
{
    std::fputs("quillet: warning: ignored after ", stderr);
    std::fputs(mode, stderr);
    std::fputs(":", stderr);
    bool file_name = false;
    for (int i = 0; i < count; ++i) {
        std::fputs(" ", stderr);
        std::fputs(rest[i], stderr);
        file_name = file_name || looks_like_file_name(rest[i]);
    }
    if (file_name) {
        report({reads_standard_input, mode, " < FILE"});
    } else {
        report({});
    }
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

void report_lines(const char* what, const noted_lines& lines)
{
    if (lines.count != 0) {
        report({"quillet: warning: ", what, ": first on line ", decimal_of(lines.first).digits, ", on ",
                decimal_of(lines.count).digits, lines.count == 1 ? " line" : " lines", " in all"});
    }
}

// The units XML does not allow, as written or, with -WellFormed, as replaced.
void report_disallowed_units(const disallowed_units& disallowed, bool replaced)
{
    if (disallowed.count != 0) {
        char unit[8];
        std::snprintf(unit, sizeof unit, "U+%04X", static_cast<unsigned>(disallowed.first));
        const decimal count = decimal_of(disallowed.count);
        report({"quillet: warning: ", replaced ? "not allowed in XML, replaced by U+FFFD: " : "not well-formed XML: ",
                unit, " on line ", decimal_of(disallowed.first_line).digits, " (", count.digits,
                disallowed.count == 1 ? " such unit" : " such units",
                replaced ? " in all)" : " in all); XML parsers will reject the document"});
    }
}

// What the input held that it should not, as it was read: another encoding's
// look, a lone last byte, bytes that are not UTF-8.
void report_input_warnings()
{
    if (const char* encoding = input_looks_like()) {
        report({"quillet: warning: input looks like ", encoding});
    }
    unsigned char byte;
    if (dropped_last_byte(&byte)) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(byte));
        report({"quillet: warning: odd last byte dropped: ", hex, " (UTF-16 text has an even number of bytes)"});
    }
    const utf8_replacements replaced = utf8_replaced();
    if (replaced.count != 0) {
        report({"quillet: warning: not UTF-8: replaced by U+FFFD, first on line ", decimal_of(replaced.first_line).digits,
                " (", decimal_of(replaced.count).digits, " U+FFFD in all)"});
    }
}

// A run fails when the input was not read to its end or when the document could
// not be written out whole; each failure gets its own line on standard error, the
// input's first. Warnings follow; they change no status.
int finish_run(const table_notes& notes, bool replaced)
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
    report_input_warnings();
    report_disallowed_units(disallowed, replaced);
    report_lines("text after a closing quote dropped", notes.dropped);
    report_lines("text after a closing quote kept", notes.kept);
    report_lines("quoted cell not closed", notes.unclosed);
    return status;
}

// The modes, by the name the usage gives them.
struct mode_entry {
    const char* name;
    run_mode mode;
};
constexpr mode_entry modes[] = {
    {"-p", run_mode::paragraphs},        {"-br", run_mode::line_breaks},
    {"-csv", run_mode::table},           {"-sheet", run_mode::sheet},
    {"-sheet:tab", run_mode::sheet_tab}, {"-sheet:semicolon", run_mode::sheet_semicolon},
};

const mode_entry* find_mode(const char* argument)
{
    for (const mode_entry& entry : modes) {
        if (lstrcmpiA(argument, entry.name) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

// Runs the converter of the run's mode over the streams set up for it.
table_notes convert(run_mode mode)
{
    switch (mode) {
    case run_mode::paragraphs:
        convert_paragraphs();
        break;
    case run_mode::line_breaks:
        convert_line_breaks();
        break;
    case run_mode::table:
        return convert_table();
    case run_mode::sheet:
        return convert_sheet(u',');
    case run_mode::sheet_tab:
        return convert_sheet(u'\t');
    case run_mode::sheet_semicolon:
        return convert_sheet(u';');
    }
    return {};
}
}  // namespace

int run_command_line(int argc, char* argv[], block_sizes blocks)
{
    // Before anything touches the streams: every byte must pass untranslated.
    set_binary_mode(stdout);
    set_binary_mode(stdin);

    if (argc == 1) {
        print_usage();
        return exit_failure;
    }

    run_settings settings = {run_mode::paragraphs, true, input_encoding::utf16le, false, blocks};
    // The options before the mode, by the name the usage gives them.
    const char* last_option = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (lstrcmpiA(argument, "-nodtd") == 0) {
            settings.dtd = false;
            last_option = "-NoDTD";
            continue;
        }
        if (lstrcmpiA(argument, "-utf8") == 0 || lstrcmpiA(argument, "-utf-8") == 0) {
            settings.encoding = input_encoding::utf8;
            last_option = "-UTF8";
            continue;
        }
        if (lstrcmpiA(argument, "-cp1252") == 0 || lstrcmpiA(argument, "-windows-1252") == 0) {
            settings.encoding = input_encoding::windows_1252;
            last_option = "-CP1252";
            continue;
        }
        if (lstrcmpiA(argument, "-wellformed") == 0) {
            settings.well_formed = true;
            last_option = "-WellFormed";
            continue;
        }
        const mode_entry* mode = find_mode(argument);
        if (mode == nullptr) {
            if (asks_for_help(argument)) {
                print_help();
                return exit_success;
            }
            if (lstrcmpiA(argument, "--version") == 0) {
                std::puts(version_line);
                return exit_success;
            }
            print_usage();
            report_unknown_option(argument);
            return exit_failure;
        }
        if (i + 1 < argc) {
            report_ignored(argument, argv + i + 1, argc - i - 1);
        }
        settings.mode = mode->mode;
        start_streams(settings);
        const table_notes notes = convert(settings.mode);
        return finish_run(notes, settings.well_formed);
    }

    // Only options before the mode were given (or no argument vector at all):
    // nothing to convert, and nothing has failed that a library error text could
    // describe.
    report({"quillet: ", last_option != nullptr ? last_option : "-NoDTD", " must be followed by -p, -br or -csv"});
    return exit_failure;
}
