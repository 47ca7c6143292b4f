// Assertions shared by the case tables.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"

// The usage text, byte for byte: 8-bit, LF line ends.
extern const std::string usage_text;
// The version line, the first of the usage.
extern const std::string version_line;

// Bytes read as little-endian code units, written as the tests write them: printable
// ASCII as itself, \r, \n, and U+XXXX for every other unit; a lone last byte as
// "+XX". At most max_units units, then how many bytes there were in all.
std::string short_form(std::string_view bytes, std::size_t max_units = 40);

// Passes when the output is the expected bytes. Otherwise says, in a few short lines,
// where they first differ: both lengths, the offset, and a window around it from
// each side as hex and as units, so that a failure on a large document stays readable.
testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected);

// The document head (BOM, prologue when with_dtd, root start line) of a mode option.
std::string head_of(const std::string& mode, bool with_dtd);

// The warning that begins every report of a document XML parsers will reject.
extern const std::string not_well_formed;

// Runs the mode with and without -NoDTD on the given input bytes and expects, both
// times, exactly the head and then the body, and status 0. Standard error must be
// exactly `err` (lines ending in \n, as the target ends them) when that is given.
// Otherwise it must be empty when the body may stand in XML, and else the one
// not-well-formed warning. libxml2 must accept the document (valid against its own
// DTD when it has one) exactly when no such warning was given.
void expect_converts(const std::string& mode, const std::string& input, std::u16string_view body,
                     const std::string* err = nullptr);

// The same for input given as code units. When the units are well-formed UTF-16,
// the same text in UTF-8 then runs with -UTF8 before the mode, and must give the
// same document and the same standard error, apart from the lines that judge the
// input's bytes (input_warning_starts).
void expect_converts_units(const std::string& mode, std::u16string_view input, std::u16string_view body,
                           const std::string* err = nullptr);

// The UTF-8 form of well-formed UTF-16 units, and whether they are that: every
// surrogate half in a pair.
bool is_well_formed_utf16(std::u16string_view units);
std::string utf8_of(std::u16string_view units);

// The beginnings of the warnings about what the input's bytes look like, which the
// UTF-16LE and the UTF-8 form of a text need not share; and standard error
// without them.
extern const std::vector<std::string> input_warning_starts;
std::string without_input_warnings(const std::string& err);

// A table row: input units, the body expected after the document head, and what
// standard error must hold when that is not left to expect_converts.
struct conversion_case {
    conversion_case(std::u16string_view in, std::u16string_view out) : input(in), body(out) {}
    conversion_case(std::u16string_view in, std::u16string_view out, std::string warnings)
        : input(in), body(out), err(std::move(warnings)), err_given(true)
    {
    }
    std::u16string input;
    std::u16string body;
    std::string err;
    bool err_given = false;
};

// Arguments as a trace shows them: each between brackets, so that an empty one shows.
std::string bracketed(const std::vector<std::string>& arguments);

// Lines written with \n, as this target writes them to standard error.
std::string as_reported(const std::string& lines);

// expect_converts_units for each case, traced by its input.
void expect_cases(const std::string& mode, const std::vector<conversion_case>& cases);

// One perror line for the name: exactly the library's text for the error number on
// the native build; on Windows, whose texts are its own, any one nonempty line.
void expect_report(const std::string& err, const std::string& name, int error_number);

// One table row as the table modes write it: <tr>, a <td> line for each cell, </tr>.
std::u16string row(std::initializer_list<std::u16string_view> cells);

// The line that closes every table.
constexpr std::u16string_view table_end = u"</table>\r\n";

// Runs quillet -NoDTD MODE on the input bytes through a pipe in pieces of 1, 3, 5
// and 7 bytes, and again with a lone last byte after them, which only the very end
// drops: each time status 0, exactly the document given, and standard error `err`
// (lines ending in \n), after the odd-byte warning for the second.
void expect_same_in_pieces(const std::string& mode, const std::string& input, const std::string& document,
                           const std::string& err);
