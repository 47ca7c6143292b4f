#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "convert/convert.h"
#include "markup/decode.h"
#include "markup/markup.h"
#include "run/options.h"
#include "run/run_control.h"
#include "run/usage.h"
#include "system/platform.h"

namespace {
constexpr int exit_success = 0;
constexpr int exit_warned = 1;
constexpr int exit_failure = 2;

const char warning_start[] = "quillet: warning: ";

// Whether the run has written a warning, which -Strict turns into status 1.
bool warned = false;

// One line on standard error, from its pieces. Flushed at once: the Windows C
// library may hold a line of standard error back while perror writes its own
// straight through, which would change their order. A line written whole here
// that is a warning counts as one too.
void report(std::initializer_list<const char*> pieces)
{
    if (pieces.size() != 0 && std::strncmp(*pieces.begin(), warning_start, sizeof warning_start - 1) == 0) {
        warned = true;
    }
    for (const char* piece : pieces) {
        std::fputs(piece, stderr);
    }
    std::fputs("\n", stderr);
    std::fflush(stderr);
}

// A line that begins "quillet: warning: ".
void warn(std::initializer_list<const char*> pieces)
{
    std::fputs(warning_start, stderr);
    report(pieces);
    warned = true;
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

void report_lines(const char* what, const noted_lines& lines, const char* cure = "")
{
    if (lines.count != 0) {
        warn({what, ": first on line ", decimal_of(lines.first).digits, ", on ", decimal_of(lines.count).digits,
              lines.count == 1 ? " line" : " lines", " in all", cure});
    }
}

// The units XML does not allow, as written or, with -WellFormed, as replaced.
void report_disallowed_units(const disallowed_units& disallowed, bool replaced)
{
    if (disallowed.count != 0) {
        char unit[8];
        std::snprintf(unit, sizeof unit, "U+%04X", static_cast<unsigned>(disallowed.first));
        const decimal count = decimal_of(disallowed.count);
        warn({replaced ? "not allowed in XML, replaced by U+FFFD: " : "not well-formed XML: ", unit, " on line ",
              decimal_of(disallowed.first_line).digits, " (", count.digits,
              disallowed.count == 1 ? " such unit" : " such units",
              replaced ? " in all)"
                       : " in all); XML parsers will reject the document; -WellFormed writes U+FFFD in their place"});
    }
}

// What the input held that it should not, as it was read: another encoding's
// look, a lone last byte, bytes that are not UTF-8.
void report_input_warnings()
{
    if (const char* encoding = input_looks_like()) {
        warn({"input looks like ", encoding});
    }
    unsigned char byte;
    if (dropped_last_byte(&byte)) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(byte));
        warn({"odd last byte dropped: ", hex, " (UTF-16 text has an even number of bytes)"});
    }
    const utf8_replacements replaced = utf8_replaced();
    if (replaced.count != 0) {
        warn({"not UTF-8: replaced by U+FFFD, first on line ", decimal_of(replaced.first_line).digits, " (",
              decimal_of(replaced.count).digits, " U+FFFD in all)"});
    }
}

// A -sheet table whose first row is one cell holding another -sheet mode's
// separator was most likely read with the wrong one.
void report_first_row(char16_t holds)
{
    switch (holds) {
    case u'\t':
        warn({"the first row is one cell holding tabs: give -sheet:tab if the table is tab-separated"});
        break;
    case u';':
        warn({"the first row is one cell holding semicolons: give -sheet:semicolon if the table is "
              "semicolon-separated"});
        break;
    case u',':
        warn({"the first row is one cell holding commas: give -sheet if the table is comma-separated"});
        break;
    default:
        break;
    }
}

// A run fails when the input was not read to its end or when the document could
// not be written out whole; each failure gets its own line on standard error, the
// input's first. Warnings follow; they change the status only under -Strict.
int finish_run(const table_notes& notes, const command_request& request)
{
    const disallowed_units disallowed = units_xml_disallows();
    flush_output();
    int status = exit_success;
    if (!input_at_end()) {
        errno = input_error();
        std::perror(request.input_name);
        status = exit_failure;
    }
    if (output_failed()) {
        errno = output_error();
        std::perror("stdout");
        status = exit_failure;
    }
    report_input_warnings();
    report_disallowed_units(disallowed, request.settings.well_formed);
    report_lines("text after a closing quote dropped", notes.dropped);
    report_lines("text after a closing quote kept", notes.kept);
    report_lines("quoted cell not closed", notes.unclosed,
                 request.settings.mode == run_mode::table
                     ? "; -sheet reads a table saved by a spreadsheet, quoted cells across lines"
                     : "");
    report_first_row(notes.first_row_holds);
    if (status == exit_success && warned && request.strict) {
        status = exit_warned;
    }
    return status;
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

// The input file is opened before anything is written, so that a name that does
// not open leaves standard output empty.
int run_conversion(const command_request& request)
{
    if (request.input_path != nullptr) {
        if (const int error = open_input_file(request.input_path)) {
            // As perror would write it, but with the colon even for an empty name.
            report({request.input_name, ": ", std::strerror(error)});
            return exit_failure;
        }
    }
    start_streams(request.settings);
    const table_notes notes = convert(request.settings.mode);
    const int status = finish_run(notes, request);
    close_input_file();
    return status;
}

void report_usage_fault(const command_request& request)
{
    switch (request.fault) {
    case usage_fault::unknown_option:
        report({"quillet: unknown option '", request.named_first, "'"});
        break;
    case usage_fault::second_mode:
        report({"quillet: more than one mode: '", request.named_first, "' and '", request.named_second, "'"});
        break;
    case usage_fault::two_encodings:
        report({"quillet: ", request.named_first, " and ", request.named_second, " name two encodings"});
        break;
    case usage_fault::second_file:
        report({"quillet: more than one input file: '", request.named_first, "' and '", request.named_second, "'"});
        break;
    case usage_fault::none:
        break;
    }
}
}  // namespace

int run_command_line(int argc, char* argv[], block_sizes blocks)
{
    // Before anything touches the streams: every byte must pass untranslated.
    set_binary_mode(stdout);
    set_binary_mode(stdin);
    warned = false;

    const command_request request = read_command_line(argc, take_arguments(argc, argv), blocks);
    switch (request.kind) {
    case request_kind::convert:
        return run_conversion(request);
    case request_kind::help:
        print_help();
        return exit_success;
    case request_kind::version:
        print_version();
        return exit_success;
    case request_kind::usage:
        print_usage();
        return exit_failure;
    case request_kind::usage_error:
        print_usage();
        report_usage_fault(request);
        return exit_failure;
    case request_kind::no_mode:
        report({"quillet: no mode given: -p, -br, -csv, -sheet, -sheet:tab or -sheet:semicolon"});
        return exit_failure;
    }
    return exit_failure;
}
