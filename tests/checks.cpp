#include "checks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fuzz/utf8_form.h"
#include "utf8_output.h"

const std::string version_line = "Quillet Ver 0.6\n";
const std::string usage_text =
    version_line +
    "usage: quillet [-NoDTD] [-UTF8|-CP1252] [-WellFormed] [-Strict] [-OutUTF8] [-o OUTPUT_XML] "
    "-p[:blank]|-br|-csv|-sheet[:tab|:semicolon] [INPUT_TEXT]\n"
    "input is UTF16 Little Endian (UTF-8 with -UTF8, Windows-1252 with -CP1252), output is UTF16 Little Endian "
    "(UTF-8 with -OutUTF8)\n";

std::string short_form(std::string_view bytes, std::size_t max_units)
{
    std::string text;
    std::size_t at = 0;
    for (; at + 1 < bytes.size() && at / 2 < max_units; at += 2) {
        const unsigned unit = static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
        if (unit == u'\r') {
            text += "\\r";
        } else if (unit == u'\n') {
            text += "\\n";
        } else if (unit >= 0x20 && unit < 0x7F) {
            text += static_cast<char>(unit);
        } else {
            char name[8];
            std::snprintf(name, sizeof name, "U+%04X", unit);
            text += name;
        }
    }
    if (at + 1 == bytes.size()) {
        char lone[4];
        std::snprintf(lone, sizeof lone, "+%02X", static_cast<unsigned char>(bytes[at]));
        text += lone;
    } else if (at < bytes.size()) {
        text += "... (" + std::to_string(bytes.size()) + " bytes in all)";
    }
    return text;
}

namespace {
std::string hex_of(std::string_view bytes)
{
    std::string text;
    for (unsigned char byte : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X ", byte);
        text += pair;
    }
    return text;
}
}  // namespace

testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected)
{
    if (actual == expected) {
        return testing::AssertionSuccess();
    }
    const auto differ = std::mismatch(actual.begin(), actual.begin() + std::min(actual.size(), expected.size()),
                                      expected.begin());
    const std::size_t offset = static_cast<std::size_t>(differ.first - actual.begin());
    // Even, so that the window starts on a unit; 32 bytes either side of the offset.
    const std::size_t from = offset < 32 ? 0 : (offset - 32) & ~std::size_t{1};
    const auto window = [from](const std::string& bytes) {
        return std::string_view(bytes).substr(std::min(from, bytes.size()), 64);
    };
    return testing::AssertionFailure()
           << "output differs from the expected at byte " << offset << " (output " << actual.size()
           << " bytes, expected " << expected.size() << ")\n"
           << "  bytes from " << from << ", expected: " << hex_of(window(expected)) << "\n"
           << "  bytes from " << from << ", output:   " << hex_of(window(actual)) << "\n"
           << "  units, expected: " << short_form(window(expected), 32) << "\n"
           << "  units, output:   " << short_form(window(actual), 32);
}

std::string head_of(const std::string& mode, bool with_dtd)
{
    if (mode == "-br") {
        return line_break_head(with_dtd);
    }
    if (mode == "-p" || mode == "-p:blank") {
        return paragraph_head(with_dtd);
    }
    return table_head(with_dtd);
}

const std::string not_well_formed = "quillet: warning: not well-formed XML: ";

std::string bracketed(const std::vector<std::string>& arguments)
{
    std::string shown;
    for (const auto& argument : arguments) {
        shown += "[" + argument + "]";
    }
    return shown;
}

std::string as_reported(const std::string& lines)
{
    std::string text;
    for (char c : lines) {
        text += c == '\n' ? line_end_of_reports() : std::string(1, c);
    }
    return text;
}

namespace {
// The same command line with -OutUTF8 before the mode: the UTF-16LE run's
// document in UTF-8, its status, its standard error but for the lines that the
// option changes; libxml2 parses it wherever it parses the UTF-16LE one (and
// wherever no unit but a lone surrogate was disallowed) and reads the same text.
void expect_same_in_utf8(std::vector<std::string> arguments, const std::string& input, const run_result& utf16,
                         bool with_dtd)
{
    arguments.insert(arguments.end() - 1, "-OutUTF8");
    SCOPED_TRACE("quillet " + bracketed(arguments));
    const run_result utf8 = run_quillet(arguments, input);
    EXPECT_EQ(utf8.status, utf16.status);
    const std::string expected = utf8_document_of(utf16.out);
    // Compared as the other documents are, so that a failure names the first byte
    // that differs: a string comparison prints both documents whole and a diff of
    // them, which for a large one takes more memory than the machine has.
    EXPECT_TRUE(same_bytes(utf8.out, expected));
    const std::string err = utf8_output_err(utf16.err, utf16.out);
    EXPECT_TRUE(matches_reported(utf8.err, err)) << "standard error:\n" << utf8.err << "expected:\n" << err;
    if (utf8.out != expected) {
        return;
    }
    const std::string problems = xml_problems(utf8.out, with_dtd);
    EXPECT_EQ(problems.empty(), utf8.err.find(not_well_formed) == std::string::npos)
        << "libxml2: " << problems << "; standard error: " << utf8.err;
    if (problems.empty() && xml_problems(utf16.out, with_dtd).empty()) {
        EXPECT_TRUE(same_bytes(xml_text_of(utf8.out), xml_text_of(utf16.out)));
    }
}

// expect_converts, with what the two runs did: with the prologue, then without.
std::vector<run_result> check_converts(const std::string& mode, const std::string& input, std::u16string_view body,
                                       const std::string* err)
{
    std::vector<run_result> results;
    for (bool with_dtd : {true, false}) {
        std::vector<std::string> arguments;
        if (!with_dtd) {
            arguments.push_back("-NoDTD");
        }
        arguments.push_back(mode);
        SCOPED_TRACE("quillet " + std::string(with_dtd ? "" : "-NoDTD ") + mode + " < " + short_form(input));
        run_result result = run_quillet(arguments, input);
        EXPECT_EQ(result.status, 0);
        const bool warned = result.err.find(not_well_formed) != std::string::npos;
        if (err != nullptr) {
            EXPECT_EQ(result.err, as_reported(*err));
        } else if (legal_in_xml(body)) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_EQ(result.err.rfind(not_well_formed, 0), 0u) << result.err;
            EXPECT_EQ(result.err.find(line_end_of_reports()), result.err.size() - line_end_of_reports().size())
                << result.err;
        }
        const std::string expected = head_of(mode, with_dtd) + le(body);
        EXPECT_TRUE(same_bytes(result.out, expected));
        if (result.out == expected) {
            const std::string problems = xml_problems(result.out, with_dtd);
            EXPECT_EQ(problems.empty(), !warned) << "libxml2: " << problems << "; standard error: " << result.err;
        }
        expect_same_in_utf8(arguments, input, result, with_dtd);
        results.push_back(std::move(result));
    }
    return results;
}
}  // namespace

void expect_converts(const std::string& mode, const std::string& input, std::u16string_view body,
                     const std::string* err)
{
    check_converts(mode, input, body, err);
}

bool is_well_formed_utf16(std::u16string_view units)
{
    for (std::size_t at = 0; at < units.size(); ++at) {
        const char16_t unit = units[at];
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < units.size() && units[at + 1] >= 0xDC00 &&
            units[at + 1] <= 0xDFFF) {
            ++at;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

std::string utf8_of(std::u16string_view units)
{
    std::string bytes;
    append_utf8(units, bytes);
    return bytes;
}

const std::vector<std::string> input_warning_starts = {"quillet: warning: input looks like ",
                                                       "quillet: warning: odd last byte dropped: "};

std::string without_input_warnings(const std::string& err)
{
    std::string kept;
    for (std::size_t at = 0; at < err.size();) {
        std::size_t end = err.find('\n', at);
        end = end == std::string::npos ? err.size() : end + 1;
        const std::string line = err.substr(at, end - at);
        bool judges_bytes = false;
        for (const auto& start : input_warning_starts) {
            judges_bytes = judges_bytes || line.rfind(start, 0) == 0;
        }
        if (!judges_bytes) {
            kept += line;
        }
        at = end;
    }
    return kept;
}

void expect_converts_units(const std::string& mode, std::u16string_view input, std::u16string_view body,
                           const std::string* err)
{
    const std::vector<run_result> utf16_runs = check_converts(mode, le(input), body, err);
    if (!is_well_formed_utf16(input)) {
        return;
    }
    const std::string text = utf8_of(input);
    for (std::size_t run = 0; run < utf16_runs.size(); ++run) {
        const bool with_dtd = run == 0;
        std::vector<std::string> arguments = {"-UTF8"};
        if (!with_dtd) {
            arguments.push_back("-NoDTD");
        }
        arguments.push_back(mode);
        SCOPED_TRACE("quillet " + bracketed(arguments) + " < " + short_form(le(input)) + " in UTF-8");
        const run_result& utf16 = utf16_runs[run];
        const run_result utf8 = run_quillet(arguments, text);
        EXPECT_EQ(utf8.status, utf16.status);
        EXPECT_TRUE(same_bytes(utf8.out, utf16.out));
        EXPECT_EQ(without_input_warnings(utf8.err), without_input_warnings(utf16.err));
    }
}

void expect_cases(const std::string& mode, const std::vector<conversion_case>& cases)
{
    for (const auto& c : cases) {
        expect_converts_units(mode, c.input, c.body, c.err_given ? &c.err : nullptr);
    }
}

void expect_report(const std::string& err, const std::string& name, int error_number)
{
    const std::string line_end = line_end_of_reports();
    if (target_is_windows()) {
        const std::string start = name + ": ";
        EXPECT_EQ(err.compare(0, start.size(), start), 0) << err;
        EXPECT_GT(err.size(), start.size() + line_end.size()) << err;
        EXPECT_EQ(err.find(line_end), err.size() - line_end.size()) << err;
    } else {
        EXPECT_EQ(err, name + ": " + std::strerror(error_number) + line_end);
    }
}

std::u16string row(std::initializer_list<std::u16string_view> cells)
{
    std::u16string text = u"<tr>\r\n";
    for (auto cell : cells) {
        text += u"<td>";
        text += cell;
        text += u"</td>\r\n";
    }
    return text + u"</tr>\r\n";
}

void expect_same_in_pieces(const std::string& mode, const std::string& input, const std::string& document,
                           const std::string& err)
{
    for (const std::string& bytes : {input, input + "\x42"}) {
        for (std::size_t piece : {1u, 3u, 5u, 7u}) {
            SCOPED_TRACE("quillet -NoDTD " + mode + " < " + short_form(bytes) + ", in pieces of " +
                         std::to_string(piece) + " bytes");
            run_options options;
            options.arguments = {"-NoDTD", mode};
            options.input = bytes;
            options.input_from = input_kind::pipe_in_pieces;
            options.piece_bytes = piece;
            const run_result result = run_quillet(options);
            EXPECT_EQ(result.status, 0);
            const std::string odd =
                bytes.size() % 2 == 0
                    ? ""
                    : "quillet: warning: odd last byte dropped: 42 (UTF-16 text has an even number of bytes)\n";
            EXPECT_EQ(result.err, as_reported(odd + err));
            EXPECT_TRUE(same_bytes(result.out, document));
        }
    }
}
