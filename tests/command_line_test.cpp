// The command line, the usage text, the exit status and the error reports.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include "checks.h"

using namespace std::literals;

namespace {

// What each mode makes of an input of one word, after its head.
std::u16string body_of(const std::string& mode, std::u16string_view word)
{
    const std::u16string text(word);
    if (mode == "-br") {
        return text + u"</document>\r\n";
    }
    if (mode == "-p") {
        return u"<p>" + text + u"</p>\n</document>\r\n";
    }
    return row({word}) + u"</table>\r\n";
}

std::u16string body_of_a(const std::string& mode)
{
    return body_of(mode, u"a");
}

// What each mode writes after its head when the very first read fails.
std::u16string_view body_of_nothing(const std::string& mode)
{
    if (mode == "-csv") {
        return u"<tr>\r\n</tr>\r\n</table>\r\n";
    }
    return u"</document>\r\n";
}

const std::vector<std::string> modes = {"-br", "-p", "-csv"};
}  // namespace

TEST(CommandLine, UsageErrorsPrintUsageNameTheFaultAndLeaveInputUnread)
{
    struct usage_case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const std::vector<usage_case> cases = {
        // Nothing at all: the usage alone.
        {{}, ""},
        // An unknown option is named, wherever it stands.
        {{"-x"}, "quillet: unknown option '-x'\n"},
        {{"--p"}, "quillet: unknown option '--p'\n"},
        {{"-pp"}, "quillet: unknown option '-pp'\n"},
        {{"-brr"}, "quillet: unknown option '-brr'\n"},
        {{"-cs"}, "quillet: unknown option '-cs'\n"},
        {{"-NoDTD", "-x"}, "quillet: unknown option '-x'\n"},
        {{"-NoDTDx", "-p"}, "quillet: unknown option '-NoDTDx'\n"},
        {{"-p "}, "quillet: unknown option '-p '\n"},
        {{"-\xD0p"}, "quillet: unknown option '-\xD0p'\n"},
        {{"-UTF8", "-x"}, "quillet: unknown option '-x'\n"},
        {{"-UTF", "-p"}, "quillet: unknown option '-UTF'\n"},
        {{"-UTF88", "-p"}, "quillet: unknown option '-UTF88'\n"},
        {{"-UTF_8", "-p"}, "quillet: unknown option '-UTF_8'\n"},
        {{"-CP125", "-p"}, "quillet: unknown option '-CP125'\n"},
        {{"-Windows1252", "-p"}, "quillet: unknown option '-Windows1252'\n"},
        {{"-WellFormedx", "-p"}, "quillet: unknown option '-WellFormedx'\n"},
        {{"-Strictly", "-p"}, "quillet: unknown option '-Strictly'\n"},
        {{"--version2"}, "quillet: unknown option '--version2'\n"},
        {{"-v"}, "quillet: unknown option '-v'\n"},
        {{"-br", "-anything"}, "quillet: unknown option '-anything'\n"},
        {{"-csv", "letter.txt", "-x"}, "quillet: unknown option '-x'\n"},
        // A help request after an error does not win.
        {{"-x", "-h"}, "quillet: unknown option '-x'\n"},
        {{"-p", "-br", "--help"}, "quillet: more than one mode: '-p' and '-br'\n"},
        // Exactly one mode, named as given.
        {{"-P", "-br"}, "quillet: more than one mode: '-P' and '-br'\n"},
        {{"-p", "-p"}, "quillet: more than one mode: '-p' and '-p'\n"},
        {{"-sheet:TAB", "-NoDTD", "-Csv", "-br"}, "quillet: more than one mode: '-sheet:TAB' and '-Csv'\n"},
        // One encoding, named as the usage spells it, in the order given.
        {{"-UTF8", "-CP1252", "-p"}, "quillet: -UTF8 and -CP1252 name two encodings\n"},
        {{"-windows-1252", "-p", "-utf-8"}, "quillet: -CP1252 and -UTF8 name two encodings\n"},
        {{"-cp1252", "-Windows-1252", "-UTF8", "-p"}, "quillet: -CP1252 and -UTF8 name two encodings\n"},
        // One input file; "-" is one too.
        {{"-p", "a.txt", "b.txt"}, "quillet: more than one input file: 'a.txt' and 'b.txt'\n"},
        {{"a.txt", "-", "-p"}, "quillet: more than one input file: 'a.txt' and '-'\n"},
        {{"-p", "-", "--", "-"}, "quillet: more than one input file: '-' and '-'\n"},
        {{"-p", "--", "a.txt", "-x"}, "quillet: more than one input file: 'a.txt' and '-x'\n"},
        // The first fault decides.
        {{"a.txt", "b.txt", "-x"}, "quillet: more than one input file: 'a.txt' and 'b.txt'\n"},
        {{"-x", "-p", "-br"}, "quillet: unknown option '-x'\n"},
    };
    for (const auto& c : cases) {
        const std::string shown = bracketed(c.arguments);
        SCOPED_TRACE("arguments " + shown);
        run_options options;
        options.arguments = c.arguments;
        options.input = le(u"text that must not be read\r\n");
        options.input_from = input_kind::file;
        run_result result = run_quillet(options);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, usage_text);
        if (target_is_windows() && shown == "[-\xD0p]") {
            // The Windows start-up turns the byte into a character of its code page.
            EXPECT_EQ(result.err.rfind("quillet: unknown option '-", 0), 0u) << result.err;
            EXPECT_EQ(result.err.substr(result.err.size() - 4), "p'\r\n") << result.err;
        } else {
            EXPECT_EQ(result.err, as_reported(c.err));
        }
        EXPECT_EQ(result.input_read, 0);
    }
}

TEST(CommandLine, HelpAndVersionGoToStandardOutputWithSuccess)
{
    struct help_case {
        std::vector<std::string> arguments;
        bool version;
    };
    const std::vector<help_case> cases = {
        {{"-h"}, false},       {{"-H"}, false},          {{"-?"}, false},
        {{"/?"}, false},       {{"-help"}, false},       {{"-HELP"}, false},
        {{"--help"}, false},   {{"--Help"}, false},      {{"-NoDTD", "-h"}, false},
        {{"-UTF8", "-WellFormed", "--help"}, false},     {{"-help", "-p"}, false},
        {{"--version"}, true}, {{"--Version"}, true},    {{"-NoDTD", "--version"}, true},
        {{"--version", "-p"}, true},
        // Wherever they stand, and before a fault that follows them.
        {{"-p", "-h"}, false}, {{"-csv", "letter.txt", "/?"}, false}, {{"-h", "-x"}, false},
        {{"-p", "--version", "-x"}, true},
        {{"a.txt", "--version", "b.txt"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("arguments " + bracketed(c.arguments));
        run_options options;
        options.arguments = c.arguments;
        options.input = le(u"text that must not be read\r\n");
        options.input_from = input_kind::file;
        run_result result = run_quillet(options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.input_read, 0);
        if (c.version) {
            EXPECT_EQ(result.out, version_line);
            continue;
        }
        // The usage first, then a line for each mode and option, and the manual.
        ASSERT_EQ(result.out.rfind(usage_text, 0), 0u) << result.out;
        const std::string help = result.out.substr(usage_text.size());
        for (const char* named :
             {"\n  -p ", "\n  -p:blank ", "\n  -br ", "\n  -csv ", "\n  -sheet ", "\n  -sheet:tab ",
              "\n  -sheet:semicolon ", "\n  -NoDTD ", "\n  -UTF8 ", "\n  -CP1252 ", "\n  -WellFormed ", "\n  -Strict ",
              "\n  INPUT_TEXT ",
              "saved by a spreadsheet wants -sheet", "byte order mark", "man quillet"}) {
            EXPECT_NE(help.find(named), std::string::npos) << named << " in:\n" << help;
        }
        EXPECT_EQ(help.back(), '\n');
        EXPECT_EQ(help.find('\r'), std::string::npos);
    }
}

TEST(CommandLine, OptionsMatchWithoutRegardToCaseBeforeOrAfterTheMode)
{
    struct option_case {
        std::vector<std::string> arguments;
        std::string mode;
        bool with_dtd;
    };
    const std::vector<option_case> cases = {
        {{"-p"}, "-p", true},
        {{"-P"}, "-p", true},
        {{"-br"}, "-br", true},
        {{"-BR"}, "-br", true},
        {{"-bR"}, "-br", true},
        {{"-csv"}, "-csv", true},
        {{"-Csv"}, "-csv", true},
        {{"-NoDTD", "-p"}, "-p", false},
        {{"-NODTD", "-BR"}, "-br", false},
        {{"-nodtd", "-csv"}, "-csv", false},
        {{"-NoDTD", "-NoDTD", "-p"}, "-p", false},
        // After the mode they count as well.
        {{"-p", "-NoDTD"}, "-p", false},
        {{"-br", "-nodtd", "-NODTD"}, "-br", false},
        {{"-csv", "-WellFormed", "-NoDTD"}, "-csv", false},
        {{"-p", "-Strict", "-wellformed"}, "-p", true},
        {{"-Strict", "-br", "-STRICT"}, "-br", true},
    };
    for (const auto& c : cases) {
        const std::string shown = bracketed(c.arguments);
        SCOPED_TRACE("arguments " + shown);
        run_result result = run_quillet(c.arguments, le(u"a"));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(same_bytes(result.out, head_of(c.mode, c.with_dtd) + le(body_of_a(c.mode))));
    }
}

TEST(CommandLine, WellFormedAfterTheModeReplaces)
{
    // The option that used to be ignored after the mode: now it makes the document parse.
    run_result result = run_quillet({"-br", "-WellFormed"}, le(u"a\fb"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, as_reported("quillet: warning: not allowed in XML, replaced by U+FFFD: U+000C on line 1 "
                                      "(1 such unit in all)\n"));
    EXPECT_TRUE(same_bytes(result.out, head_of("-br", true) + le(u"a\uFFFDb</document>\r\n")));
}

TEST(CommandLine, Utf8StandsAnywhereLikeNoDtd)
{
    struct option_case {
        std::vector<std::string> arguments;
        std::string mode;
        bool with_dtd;
    };
    const std::vector<option_case> cases = {
        {{"-UTF8", "-p"}, "-p", true},
        {{"-utf-8", "-BR"}, "-br", true},
        {{"-Utf8", "-NoDTD", "-csv"}, "-csv", false},
        {{"-NoDTD", "-UTF-8", "-utf8", "-p"}, "-p", false},
        {{"-br", "-UTF8"}, "-br", true},
        {{"-csv", "-NoDTD", "-utf-8"}, "-csv", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("arguments " + bracketed(c.arguments));
        // A byte order mark and an e with acute accent: UTF-8 read as UTF-8.
        run_result result = run_quillet(c.arguments, "\xEF\xBB\xBF\xC3\xA9");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        const std::u16string body = c.mode == "-br"  ? u"\u00E9</document>\r\n"
                                    : c.mode == "-p" ? u"<p>\u00E9</p>\n</document>\r\n"
                                                     : u"<tr>\r\n<td>\u00E9</td>\r\n</tr>\r\n</table>\r\n";
        EXPECT_TRUE(same_bytes(result.out, head_of(c.mode, c.with_dtd) + le(body)));
    }
}

TEST(CommandLine, FormFeedIsNamedInEveryModeWithItsLine)
{
    const std::string warning = not_well_formed + "U+000C on line 3 (2 such units in all); "
                                                  "XML parsers will reject the document; -WellFormed writes U+FFFD in their place\n";
    // Line ends count as each mode reads them: CR LF is one, and only the table
    // parts a CR from its LF by a U+FEFF between them.
    const std::u16string input = u"a\r\nb\n\f\r\f";
    expect_converts_units("-br", input, u"a<br/>\r\nb<br/>\r\n\f<br/>\r\n\f</document>\r\n", &warning);
    expect_converts_units("-p", input, u"<p>a</p>\n<p>b</p>\n<p>\f</p>\n<p>\f</p>\n</document>\r\n", &warning);
    expect_converts_units("-csv", input,
                          u"<tr>\r\n<td>a</td>\r\n</tr>\r\n<tr>\r\n<td>b</td>\r\n</tr>\r\n"
                          u"<tr>\r\n<td>\f</td>\r\n</tr>\r\n<tr>\r\n<td>\f</td>\r\n</tr>\r\n</table>\r\n",
                          &warning);
    const std::u16string parted = u"\r\uFEFF\n\f";
    const std::string on_line_2 = not_well_formed + "U+000C on line 2 (1 such unit in all); "
                                                    "XML parsers will reject the document; -WellFormed writes U+FFFD in their place\n";
    const std::string on_line_3 = not_well_formed + "U+000C on line 3 (1 such unit in all); "
                                                    "XML parsers will reject the document; -WellFormed writes U+FFFD in their place\n";
    expect_converts_units("-br", parted, u"<br/>\r\n\f</document>\r\n", &on_line_2);
    expect_converts_units("-p", parted, u"<p>\f</p>\n</document>\r\n", &on_line_2);
    expect_converts_units("-csv", parted,
                          u"<tr>\r\n</tr>\r\n<tr>\r\n<td>\uFEFF</td>\r\n</tr>\r\n<tr>\r\n<td>\f</td>\r\n</tr>\r\n"
                          u"</table>\r\n",
                          &on_line_3);
}

TEST(CommandLine, NotWellFormedWarningNamesTheLineAsEachModeCountsIt)
{
    // A lone CR ends a line, and so does the LF after the text or markup that
    // follows it; an LF right after a CR does not.
    const auto tr = [](std::u16string_view cell) {
        return u"<tr>\r\n" + (cell.empty() ? u"" : u"<td>" + std::u16string(cell) + u"</td>\r\n") + u"</tr>\r\n";
    };
    struct line_case {
        std::u16string input;
        unsigned line;
        std::u16string line_breaks;
        std::u16string paragraphs;
        std::u16string table;
    };
    const std::u16string eleven_lfs(11, u'\n');
    std::u16string eleven_rows;
    std::u16string eleven_brs;
    for (int i = 0; i < 11; ++i) {
        eleven_rows += tr(u"");
        eleven_brs += u"<br/>\r\n";
    }
    const std::vector<line_case> cases = {
        {u"\r\r\f", 3, u"<br/>\r\n<br/>\r\n\f", u"<p>\f</p>\n", tr(u"") + tr(u"") + tr(u"\f")},
        {u"\r<\n\f", 3, u"<br/>\r\n&lt;<br/>\r\n\f", u"<p>&lt;</p>\n<p>\f</p>\n", tr(u"") + tr(u"&lt;") + tr(u"\f")},
        {u"\ra\n\f", 3, u"<br/>\r\na<br/>\r\n\f", u"<p>a</p>\n<p>\f</p>\n", tr(u"") + tr(u"a") + tr(u"\f")},
        {u"\r\n\n\f", 3, u"<br/>\r\n<br/>\r\n\f", u"<p>\f</p>\n", tr(u"") + tr(u"") + tr(u"\f")},
        {u"a\r\nb\r\r\n\f", 4, u"a<br/>\r\nb<br/>\r\n<br/>\r\n\f", u"<p>a</p>\n<p>b</p>\n<p>\f</p>\n",
         tr(u"a") + tr(u"b") + tr(u"") + tr(u"\f")},
        // Two digits.
        {eleven_lfs + u"\f", 12, eleven_brs + u"\f", u"<p>\f</p>\n", eleven_rows + tr(u"\f")},
    };
    for (const auto& c : cases) {
        const std::string warning = not_well_formed + "U+000C on line " + std::to_string(c.line) +
                                    " (1 such unit in all); XML parsers will reject the document; -WellFormed writes U+FFFD in their place\n";
        expect_converts_units("-br", c.input, c.line_breaks + u"</document>\r\n", &warning);
        expect_converts_units("-p", c.input, c.paragraphs + u"</document>\r\n", &warning);
        expect_converts_units("-csv", c.input, c.table + u"</table>\r\n", &warning);
    }
}

TEST(CommandLine, UnitsXmlForbidsAreNamedFirstAndCounted)
{
    const auto warning = [](const char* first, int line, const char* count) {
        return not_well_formed + first + " on line " + std::to_string(line) + " (" + count +
               " in all); XML parsers will reject the document; -WellFormed writes U+FFFD in their place\n";
    };
    const auto x = [](std::size_t count) { return std::u16string(count, u'x'); };
    struct forbidden_case {
        std::string mode;
        std::u16string input;
        std::string err;
    };
    const std::vector<forbidden_case> cases = {
        // A pair that only a dropped U+FEFF parts is a pair in the document.
        {"-br", u"\xD83D\uFEFF\xDE00", ""},
        {"-p", u"\xD83D\uFEFF\xDE00", ""},
        {"-csv", u"\xD83D\uFEFF\xDE00", warning("U+D83D", 1, "2 such units")},
        // Halves that markup parts, or that stand the wrong way round.
        {"-br", u"\xD83D\r\xDE00", warning("U+D83D", 1, "2 such units")},
        {"-p", u"x\n\xD83D\n\xDE00", warning("U+D83D", 2, "2 such units")},
        {"-csv", u"\xD83D,\xDE00", warning("U+D83D", 1, "2 such units")},
        {"-br", u"\xDE00\xD83D", warning("U+DE00", 1, "2 such units")},
        {"-br", u"a<\xD83D", warning("U+D83D", 1, "1 such unit")},
        // A UTF-16BE file with its mark, which decides: no word. U+FFFE after it.
        {"-p", u"\uFFFE\u6100\u6200", ""},
        {"-p", u"\uFEFF\uFFFE\u6100", warning("U+FFFE", 1, "1 such unit")},
        {"-csv", std::u16string(u"ok\r\n\u0001,\uFFFF,\0"sv), warning("U+0001", 2, "3 such units")},
        // A control in a very short input, which the scan tests unit by unit; and
        // inside a step (32 or 64 units), tested at once.
        {"-br", u"\x1F", warning("U+001F", 1, "1 such unit")},
        {"-p", u"ab\x1F", warning("U+001F", 1, "1 such unit")},
        {"-csv", u"a,\x1F", warning("U+001F", 1, "1 such unit")},
        {"-br", std::u16string(1, u'\0'), warning("U+0000", 1, "1 such unit")},
        {"-br", x(10) + u"\x1F" + x(100), warning("U+001F", 1, "1 such unit")},
        {"-p", x(50) + u"\x1F" + x(100), warning("U+001F", 1, "1 such unit")},
        {"-csv", x(3) + u"," + x(20) + u"\x1F" + x(100), warning("U+001F", 1, "1 such unit")},
        // Lone halves inside a step, in its sixteens.
        {"-br", x(5) + u"\xD800" + x(100), warning("U+D800", 1, "1 such unit")},
        {"-p", x(20) + u"\xD800" + x(100), warning("U+D800", 1, "1 such unit")},
        {"-csv", x(50) + u"\xDC00" + x(100), warning("U+DC00", 1, "1 such unit")},
        {"-br", x(20) + u"\xDFFF" + x(40), warning("U+DFFF", 1, "1 such unit")},
        {"-br", u"a\xD800", warning("U+D800", 1, "1 such unit")},
        // Pairs at the ends of the ranges of both halves, in a step and alone.
        {"-br", x(5) + u"\xD83F\xDFFF" + x(40), ""},
        {"-p", x(20) + u"\xDBFF\xDFFF" + x(40), ""},
        {"-csv", u"\xDBFF\xDC00,\xD800\xDFFF", ""},
        // A lone high surrogate that a block end may part from what follows it.
        {"-br", u"ab\xD800" u"cd\xDC00", warning("U+D800", 1, "2 such units")},
        {"-p", u"ab\xD800" u"cd\xDC00", warning("U+D800", 1, "2 such units")},
        {"-csv", u"ab\xD800" u"cd\xDC00", warning("U+D800", 1, "2 such units")},
        // Text a table drops is not in the document.
        {"-csv", u"\"a\"\f", "quillet: warning: text after a closing quote dropped: first on line 1, on 1 line in all\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode + " < " + short_form(le(c.input)));
        run_result result = run_quillet({"-NoDTD", c.mode}, le(c.input));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, as_reported(c.err));
        EXPECT_EQ(xml_problems(result.out, false).empty(), c.err.find(not_well_formed) == std::string::npos)
            << xml_problems(result.out, false);
    }
}

TEST(CommandLine, StandardErrorKeepsItsOrder)
{
    // The failures first, input before output, then the warnings: XML first, then
    // the table's.
    run_options options;
    options.arguments = {"-csv"};
    options.input = le(u"\"x\f\" y,\"open");
    options.output_to = output_kind::full_device;
    // A terminal that hangs up makes the read fail; wine makes a console of it.
    const bool read_fails = !target_is_windows();
    if (read_fails) {
        options.input_from = input_kind::pty_then_hangup;
    }
    run_result result = run_quillet(options);
    EXPECT_EQ(result.status, 2);
    const std::string warnings =
        as_reported(not_well_formed + "U+000C on line 1 (1 such unit in all); XML parsers will reject the document; "
                                      "-WellFormed writes U+FFFD in their place\n" +
                    "quillet: warning: text after a closing quote dropped: first on line 1, on 1 line in all\n"
                    "quillet: warning: quoted cell not closed: first on line 1, on 1 line in all; -sheet reads a "
                    "table saved by a spreadsheet, quoted cells across lines\n");
    ASSERT_GT(result.err.size(), warnings.size()) << result.err;
    EXPECT_EQ(result.err.substr(result.err.size() - warnings.size()), warnings);
    std::string reports = result.err.substr(0, result.err.size() - warnings.size());
    if (read_fails) {
        const std::size_t first_end = reports.find(line_end_of_reports()) + line_end_of_reports().size();
        expect_report(reports.substr(0, first_end), "stdin", EIO);
        reports.erase(0, first_end);
    }
    expect_report(reports, "stdout", ENOSPC);
}

TEST(CommandLine, InputWarningsComeAfterTheFailuresAndBeforeTheDocumentWarnings)
{
    struct order_case {
        std::vector<std::string> arguments;
        std::string input;
        std::string warnings;  // after the report of the failed write
    };
    const std::vector<order_case> cases = {
        // UTF-8 of an odd length read as UTF-16LE: its last pair is a lone low
        // surrogate (61 DC), and its last byte is left over.
        {{"-br"}, "UTF-8 text of 27 bytes: a\xDC\x80",
         "quillet: warning: input looks like UTF-8, not UTF-16LE: give -UTF8 to read it as UTF-8\n"
         "quillet: warning: odd last byte dropped: 80 (UTF-16 text has an even number of bytes)\n" +
             not_well_formed +
             "U+DC61 on line 1 (1 such unit in all); XML parsers will reject the document; -WellFormed writes "
             "U+FFFD in their place\n"},
        // Bytes 00, a quarter of them, and a byte that is no UTF-8.
        {{"-UTF8", "-csv"}, "\"x\f" + std::string(12, '\0') + "\xC0\" y,\"open",
         "quillet: warning: input looks like UTF-16, not UTF-8: leave out -UTF8 for UTF-16LE text\n"
         "quillet: warning: not UTF-8: replaced by U+FFFD, first on line 1 (1 U+FFFD in all)\n" +
             not_well_formed +
             "U+000C on line 1 (13 such units in all); XML parsers will reject the document; -WellFormed writes "
             "U+FFFD in their place\n" +
             "quillet: warning: text after a closing quote dropped: first on line 1, on 1 line in all\n"
             "quillet: warning: quoted cell not closed: first on line 1, on 1 line in all; -sheet reads a table "
             "saved by a spreadsheet, quoted cells across lines\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(bracketed(c.arguments));
        run_options options;
        options.arguments = c.arguments;
        options.input = c.input;
        options.output_to = output_kind::full_device;
        run_result result = run_quillet(options);
        EXPECT_EQ(result.status, 2);
        // Line by line, so that a failure shows the line that differs.
        std::vector<std::string> lines;
        const std::string line_end = line_end_of_reports();
        for (std::size_t at = 0; at < result.err.size();) {
            const std::size_t end = result.err.find(line_end, at);
            ASSERT_NE(end, std::string::npos) << result.err;
            lines.push_back(result.err.substr(at, end + line_end.size() - at));
            at = end + line_end.size();
        }
        std::vector<std::string> warnings;
        for (std::size_t at = 0; at < c.warnings.size(); at = c.warnings.find('\n', at) + 1) {
            warnings.push_back(as_reported(c.warnings.substr(at, c.warnings.find('\n', at) + 1 - at)));
        }
        ASSERT_EQ(lines.size(), 1 + warnings.size()) << result.err;
        expect_report(lines[0], "stdout", ENOSPC);
        for (std::size_t i = 0; i < warnings.size(); ++i) {
            EXPECT_EQ(lines[1 + i], warnings[i]);
        }
    }
}

TEST(CommandLine, NoModeFailsWithoutOutputAndWithoutReading)
{
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"-NoDTD"},
             {"-nodtd", "-NODTD"},
             {"-UTF8"},
             {"-NoDTD", "-utf-8"},
             {"-WellFormed"},
             {"-UTF8", "-wellformed", "-NoDTD"},
             {"-CP1252", "-Strict"},
             // File names, some of them the words a mode might have been.
             {"letter.txt"},
             {"p"},
             {"/p"},
             {""},
             {"-NoDTD", "-NoDTD", "csv"},
             {"sheet"},
             {"-"},
             {"--", "-p"},
             {"-NoDTD", "--", "--"},
         }) {
        SCOPED_TRACE(bracketed(arguments));
        run_options options;
        options.arguments = arguments;
        options.input = le(u"a");
        options.input_from = input_kind::file;
        run_result result = run_quillet(options);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "quillet: no mode given: -p, -p:blank, -br, -csv, -sheet, -sheet:tab or -sheet:semicolon" +
                                  line_end_of_reports());
        EXPECT_EQ(result.input_read, 0);
    }
}

TEST(CommandLine, EmptyInputGivesTheEmptyDocumentAndSuccess)
{
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode);
        expect_converts(mode, "", body_of_nothing(mode));
    }
}

TEST(Faults, FailedReadClosesTheDocumentAndReportsStdin)
{
    struct fault_case {
        input_kind input_from;
        int error_number;
    };
    for (const fault_case& c : {fault_case{input_kind::directory, EISDIR}, fault_case{input_kind::closed, EBADF}}) {
        for (const auto& mode : modes) {
            SCOPED_TRACE(mode + (c.input_from == input_kind::closed ? " on closed stdin" : " on a directory"));
            run_options options;
            options.arguments = {mode};
            options.input_from = c.input_from;
            run_result result = run_quillet(options);
            EXPECT_EQ(result.status, 2);
            EXPECT_TRUE(same_bytes(result.out, head_of(mode, true) + le(body_of_nothing(mode))));
            expect_report(result.err, "stdin", c.error_number);
        }
    }
}

TEST(Faults, FailedWriteIsReportedAsFailure)
{
    // Small enough to sit in the 16 KiB output block until the end, and large
    // enough (three 64 KiB input blocks) to fail while the conversion is still running.
    for (const std::string& input : {le(u"a,b\r\n"), le(std::u16string(100000, u'x') + u"\r\n")}) {
        for (const auto& mode : modes) {
            SCOPED_TRACE(mode + " with " + std::to_string(input.size()) + " input bytes");
            run_options options;
            options.arguments = {mode};
            options.input = input;
            options.output_to = output_kind::full_device;
            run_result result = run_quillet(options);
            EXPECT_EQ(result.status, 2);
            expect_report(result.err, "stdout", ENOSPC);
        }
    }
}

TEST(Faults, ShortWriteIsFinishedOrReportedAsFailure)
{
    if (target_is_windows()) {
        GTEST_SKIP() << "a file size limit is a resource limit of POSIX processes; Windows has none to give";
    }
    // From a file (no flush before a read), the document is one write at the end,
    // and the output file may take only part of it: the rest must be written
    // again, where it fails, not taken as written.
    run_options options;
    options.arguments = {"-br"};
    options.input = le(std::u16string(3000, u'x'));
    options.input_from = input_kind::file;
    options.output_to = output_kind::file;
    options.file_size_limit = 4000;
    run_result result = run_quillet(options);
    EXPECT_EQ(result.status, 2);
    expect_report(result.err, "stdout", EFBIG);
    EXPECT_EQ(result.out.size(), 4000u) << result.err << result.status;
}

TEST(Faults, FailedReadAndFailedWriteAreBothReportedInputFirst)
{
    run_options options;
    options.arguments = {"-p"};
    options.input_from = input_kind::directory;
    options.output_to = output_kind::full_device;
    run_result result = run_quillet(options);
    EXPECT_EQ(result.status, 2);
    const std::string line_end = line_end_of_reports();
    const std::size_t first_end = result.err.find(line_end);
    ASSERT_NE(first_end, std::string::npos) << result.err;
    expect_report(result.err.substr(0, first_end + line_end.size()), "stdin", EISDIR);
    expect_report(result.err.substr(first_end + line_end.size()), "stdout", ENOSPC);
}

TEST(Faults, OutputToAPipeWithoutReader)
{
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode);
        run_options options;
        options.arguments = {mode};
        options.input = le(u"a,b\r\n");
        options.output_to = output_kind::broken_pipe;

        options.ignore_sigpipe = true;
        run_result ignored = run_quillet(options);
        EXPECT_EQ(ignored.status, 2);
        expect_report(ignored.err, "stdout", EPIPE);

        if (!target_is_windows()) {
            // As any Unix filter: the signal ends it, silently.
            options.ignore_sigpipe = false;
            run_result killed = run_quillet(options);
            EXPECT_EQ(killed.signal, SIGPIPE);
            EXPECT_EQ(killed.err, "");
        }
    }
}

TEST(Faults, InputThatStopsEarlyIsACleanEnd)
{
    // A writer that closes its end in the middle of a line (and of a unit) leaves
    // a complete document and success.
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode);
        run_result result = run_quillet({mode}, le(u"a") + "b");
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(same_bytes(result.out, head_of(mode, true) + le(body_of_a(mode))));
    }
}

TEST(InputFile, ANamedFileIsReadAndStandardInputIsNot)
{
    struct file_case {
        std::vector<std::string> arguments;
        std::string mode;
        bool with_dtd;
        bool from_standard_input;
    };
    const std::vector<file_case> cases = {
        {{"-p", "letter.txt"}, "-p", true, false},
        {{"letter.txt", "-br"}, "-br", true, false},
        {{"-NoDTD", "letter.txt", "-csv", "-WellFormed"}, "-csv", false, false},
        {{"-p", "sub/name with spaces.txt"}, "-p", true, false},
        // After -- every argument is a file name, options and help requests too.
        {{"-br", "--", "-h"}, "-br", true, false},
        {{"-p", "--", "-NoDTD"}, "-p", true, false},
        {{"--", "-NoDTD", "-p"}, "", true, false},
        // "-" is standard input, after -- too.
        {{"-p", "-"}, "-p", true, true},
        {{"-", "-NoDTD", "-csv"}, "-csv", false, true},
        {{"-br", "--", "-"}, "-br", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(bracketed(c.arguments));
        run_options options;
        options.arguments = c.arguments;
        options.files = {{"letter.txt", le(u"file")},       {"sub/", ""},     {"sub/name with spaces.txt", le(u"file")},
                         {"-h", le(u"file")},               {"-NoDTD", le(u"file")}};
        options.input = le(u"standard");
        options.input_from = input_kind::file;
        run_result result = run_quillet(options);
        if (c.mode.empty()) {
            // Two file names.
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.err, as_reported("quillet: more than one input file: '-NoDTD' and '-p'\n"));
            continue;
        }
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(same_bytes(result.out, head_of(c.mode, c.with_dtd) +
                                               le(body_of(c.mode, c.from_standard_input ? u"standard" : u"file"))));
        EXPECT_EQ(result.input_read, c.from_standard_input ? 16 : 0);
    }
}

TEST(InputFile, AFileThatDoesNotOpenLeavesStandardOutputEmpty)
{
    struct open_case {
        std::vector<std::string> arguments;
        std::string name;
        int error_number;
    };
    for (const auto& c : std::vector<open_case>{
             {{"-p", "notes.txt"}, "notes.txt", ENOENT},
             {{"-Strict", "-csv", "-NoDTD", "missing/notes.txt"}, "missing/notes.txt", ENOENT},
             {{"-sheet", "--", "-x"}, "-x", ENOENT},
             // No name at all names no file; the line keeps its colon.
             {{"-p", ""}, "", ENOENT},
             // A folder is refused before anything is written.
             {{"-br", "folder"}, "folder", EISDIR},
             {{"folder", "-UTF8", "-p"}, "folder", EISDIR},
         }) {
        SCOPED_TRACE(bracketed(c.arguments));
        run_options options;
        options.arguments = c.arguments;
        options.files = {{"folder/", ""}};
        options.input = le(u"text that must not be read\r\n");
        options.input_from = input_kind::file;
        run_result result = run_quillet(options);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        expect_report(result.err, c.name, c.error_number);
        EXPECT_EQ(result.input_read, 0);
    }
}

TEST(InputFile, AFailedReadOfTheFileIsReportedUnderItsName)
{
    if (target_is_windows()) {
        GTEST_SKIP() << "no file on Windows opens and then fails to read";
    }
    // The program's own memory at offset 0, which is never mapped: the open
    // succeeds and the first read fails.
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode);
        run_result result = run_quillet({mode, "/proc/self/mem"}, le(u"text that must not be read\r\n"));
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(same_bytes(result.out, head_of(mode, true) + le(body_of_nothing(mode))));
        expect_report(result.err, "/proc/self/mem", EIO);
    }
}

TEST(InputFile, AFileGivesTheDocumentAndWarningsOfTheSameFileRedirected)
{
    // Past a few of the program's 64 KiB reads, with a cut pair, markup, a
    // quotation mark left open, a unit XML forbids and an odd last byte.
    std::u16string text;
    for (int i = 0; text.size() < 100000; ++i) {
        text += u"line " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u",\"<&>\",\xD83D\xDE00 x\r\n";
    }
    text += u"\f,\"open";
    const std::string bytes = le(text) + "\x41";
    const std::string utf8 = utf8_of(u"caf\u00E9, \u6771\u4EAC\r\n\"x\" y\n") + "\xC0";
    struct same_case {
        std::vector<std::string> options;
        std::string mode;
        std::string input;
    };
    const std::vector<same_case> cases = {
        {{}, "-br", bytes},      {{}, "-p", bytes},          {{}, "-csv", bytes},     {{}, "-sheet", bytes},
        {{"-NoDTD"}, "-sheet:tab", bytes}, {{"-WellFormed"}, "-sheet:semicolon", bytes},
        {{"-UTF8"}, "-csv", utf8},         {{"-UTF8"}, "-sheet", utf8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(bracketed(c.options) + " " + c.mode);
        run_options redirected;
        redirected.arguments = c.options;
        redirected.arguments.push_back(c.mode);
        redirected.input = c.input;
        redirected.input_from = input_kind::file;
        const run_result expected = run_quillet(redirected);
        run_options named = redirected;
        named.arguments.push_back("in.txt");
        named.files = {{"in.txt", c.input}};
        named.input = "";
        const run_result result = run_quillet(named);
        EXPECT_EQ(result.status, expected.status);
        EXPECT_EQ(result.err, expected.err);
        EXPECT_NE(expected.err, "");
        EXPECT_TRUE(same_bytes(result.out, expected.out));
    }
}

TEST(CommandLine, StrictEndsARunThatWarnedWithStatus1)
{
    struct strict_case {
        std::vector<std::string> arguments;  // without -Strict
        std::string input;
        bool warns;
    };
    const std::vector<strict_case> cases = {
        {{"-p"}, le(u"a"), false},
        {{"-sheet"}, le(u"a,b\r\n\"c\r\nd\",e"), false},
        {{"-p"}, le(u"a\f"), true},
        {{"-WellFormed", "-br"}, le(u"\f"), true},
        {{"-p"}, le(u"a") + "b", true},
        {{"-p"}, "UTF-8 text of more than 24 bytes\n", true},
        {{"-UTF8", "-p"}, "a\xC0", true},
        {{"-UTF8", "-br"}, "\"x\"" + std::string(12, '\0'), true},
        {{"-csv"}, le(u"\"a\"b"), true},
        {{"-sheet"}, le(u"\"a\"b"), true},
        {{"-csv"}, le(u"\"open"), true},
        {{"-sheet:semicolon"}, le(u"\"open"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(bracketed(c.arguments) + " < " + short_form(c.input));
        const run_result lenient = run_quillet(c.arguments, c.input);
        EXPECT_EQ(lenient.status, 0);
        EXPECT_EQ(lenient.err.empty(), !c.warns) << lenient.err;
        // Before the mode and after it: the same document, the same lines.
        for (bool first : {true, false}) {
            std::vector<std::string> arguments = c.arguments;
            arguments.insert(first ? arguments.begin() : arguments.end(), "-Strict");
            const run_result strict = run_quillet(arguments, c.input);
            EXPECT_EQ(strict.status, c.warns ? 1 : 0);
            EXPECT_EQ(strict.err, lenient.err);
            EXPECT_TRUE(same_bytes(strict.out, lenient.out));
        }
    }
}

TEST(CommandLine, StrictKeepsStatus2ForAFailure)
{
    // A failed write beside a warning, and a failed read beside none.
    run_options options;
    options.arguments = {"-Strict", "-p"};
    options.input = le(u"a\f");
    options.output_to = output_kind::full_device;
    run_result result = run_quillet(options);
    EXPECT_EQ(result.status, 2);
    run_options folder;
    folder.arguments = {"-br", "-Strict"};
    folder.input_from = input_kind::directory;
    result = run_quillet(folder);
    EXPECT_EQ(result.status, 2);
    expect_report(result.err, "stdin", EISDIR);
}

TEST(CommandLine, SheetFirstRowOfOneCellHintsAtTheSeparatorLast)
{
    const auto hint = [](const char* plural, const char* mode, const char* kind) {
        return std::string("quillet: warning: the first row is one cell holding ") + plural + ": give " + mode +
               " if the table is " + kind + "-separated\n";
    };
    const std::string tabs = hint("tabs", "-sheet:tab", "tab");
    const std::string semicolons = hint("semicolons", "-sheet:semicolon", "semicolon");
    const std::string commas = hint("commas", "-sheet", "comma");
    struct hint_case {
        std::string mode;
        std::u16string input;
        std::string err;
    };
    const std::vector<hint_case> cases = {
        {"-sheet", u"Name\tCity\r\nAnn\tRome\r\n", tabs},
        {"-sheet", u"Name;City\r\nAnn;Rome", semicolons},
        {"-sheet", u"a;b\tc", tabs},
        {"-sheet:tab", u"Name,City\r\nAnn,Rome", commas},
        {"-sheet:tab", u"a,b;c", semicolons},
        {"-sheet:semicolon", u"a\tb,c", tabs},
        {"-sheet:semicolon", u"Name,City", commas},
        // Last, after the document's warnings and the table's.
        {"-sheet", u"a;\fb\r\n\"open",
         not_well_formed + "U+000C on line 1 (1 such unit in all); XML parsers will reject the document; "
                           "-WellFormed writes U+FFFD in their place\n"
                           "quillet: warning: quoted cell not closed: first on line 2, on 1 line in all\n" +
             semicolons},
        // Two cells, a quoted cell, or a table that is no -sheet mode's: none.
        {"-sheet", u"a,b;c\td", ""},
        {"-sheet", u"\"a;b\"", ""},
        {"-csv", u"a;b\tc", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode + " < " + short_form(le(c.input)));
        for (const bool strict : {false, true}) {
            std::vector<std::string> arguments = {"-NoDTD", c.mode};
            if (strict) {
                arguments.push_back("-Strict");
            }
            run_result result = run_quillet(arguments, le(c.input));
            EXPECT_EQ(result.status, strict && !c.err.empty() ? 1 : 0);
            EXPECT_EQ(result.err, as_reported(c.err));
        }
    }
}
