#include "checks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

const std::string usage_text =
    "Quillet Ver 0.1\n"
    "usage: quillet [-NoDTD] [-p|-br|-csv] <INPUT_TEXT >OUTPUT_XML\n"
    "input and output is UTF16 Little Endian\n";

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
    if (mode == "-p") {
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

void expect_converts(const std::string& mode, const std::string& input, std::u16string_view body,
                     const std::string* err)
{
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
    }
}

void expect_converts_units(const std::string& mode, std::u16string_view input, std::u16string_view body,
                           const std::string* err)
{
    expect_converts(mode, le(input), body, err);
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
