#include "checks.h"

#include <gtest/gtest.h>

#include <cstring>

const std::string usage_text =
    "Quillet Ver 0.1\n"
    "usage: quillet [-NoDTD] [-p|-br|-csv] <INPUT_TEXT >OUTPUT_XML\n"
    "input and output is UTF16 Little Endian\n";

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

void expect_converts(const std::string& mode, const std::string& input, std::u16string_view body)
{
    for (bool with_dtd : {true, false}) {
        SCOPED_TRACE(with_dtd ? "with the prologue" : "with -NoDTD");
        std::vector<std::string> arguments;
        if (!with_dtd) {
            arguments.push_back("-NoDTD");
        }
        arguments.push_back(mode);
        run_result result = run_quillet(arguments, input);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        const std::string expected = head_of(mode, with_dtd) + le(body);
        EXPECT_EQ(result.out, expected);
        if (result.out == expected && legal_in_xml(body)) {
            EXPECT_EQ(xml_problems(result.out, with_dtd), "");
        }
    }
}

void expect_converts_units(const std::string& mode, std::u16string_view input, std::u16string_view body)
{
    expect_converts(mode, le(input), body);
}

void expect_cases(const std::string& mode, const std::vector<conversion_case>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        expect_converts_units(mode, c.input, c.body);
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
