// The command line, the usage text, the exit status and the error reports.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include "checks.h"

using namespace std::literals;

namespace {

// What each mode makes of the input ⟨a⟩, after its head.
std::u16string_view body_of_a(const std::string& mode)
{
    if (mode == "-br") {
        return u"a</document>\r\n";
    }
    if (mode == "-p") {
        return u"<p>a</p>\n</document>\r\n";
    }
    return u"<tr>\r\n<td>a</td>\r\n</tr>\r\n</table>\r\n";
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

const std::string utf16be_warning =
    "quillet: warning: input looks like UTF-16BE, not UTF-16LE: turn it into UTF-16LE first "
    "(iconv -f UTF-16BE -t UTF-16LE)\n";
}  // namespace

TEST(CommandLine, UsageErrorsPrintUsageNameTheOptionAndLeaveInputUnread)
{
    const std::string hint = ": quillet takes no file names, it reads standard input: quillet -p < FILE\n";
    struct usage_case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const std::vector<usage_case> cases = {
        // Nothing at all: the usage alone.
        {{}, ""},
        // Anything else is named.
        {{"-x"}, "quillet: unknown option '-x'\n"},
        {{"p"}, "quillet: unknown option 'p'" + hint},
        {{"--p"}, "quillet: unknown option '--p'\n"},
        {{"/p"}, "quillet: unknown option '/p'\n"},
        {{"-pp"}, "quillet: unknown option '-pp'\n"},
        {{"-brr"}, "quillet: unknown option '-brr'\n"},
        {{"-cs"}, "quillet: unknown option '-cs'\n"},
        {{"-NoDTD", "-x"}, "quillet: unknown option '-x'\n"},
        {{"-NoDTDx", "-p"}, "quillet: unknown option '-NoDTDx'\n"},
        {{""}, "quillet: unknown option ''" + hint},
        {{"-p "}, "quillet: unknown option '-p '\n"},
        {{"-\xD0p"}, "quillet: unknown option '-\xD0p'\n"},
        {{"-NoDTD", "-NoDTD", "csv"}, "quillet: unknown option 'csv'" + hint},
        {{"letter.txt", "-p"}, "quillet: unknown option 'letter.txt'" + hint},
        {{"-UTF8", "-x"}, "quillet: unknown option '-x'\n"},
        {{"-UTF", "-p"}, "quillet: unknown option '-UTF'\n"},
        {{"-UTF88", "-p"}, "quillet: unknown option '-UTF88'\n"},
        {{"-UTF_8", "-p"}, "quillet: unknown option '-UTF_8'\n"},
        {{"-WellFormedx", "-p"}, "quillet: unknown option '-WellFormedx'\n"},
        {{"--version2"}, "quillet: unknown option '--version2'\n"},
        {{"-v"}, "quillet: unknown option '-v'\n"},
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
        for (const char* named : {"\n  -p ", "\n  -br ", "\n  -csv ", "\n  -NoDTD ", "\n  -UTF8 ", "\n  -WellFormed ",
                                  "man quillet"}) {
            EXPECT_NE(help.find(named), std::string::npos) << named << " in:\n" << help;
        }
        EXPECT_EQ(help.back(), '\n');
        EXPECT_EQ(help.find('\r'), std::string::npos);
    }
}

TEST(CommandLine, OptionsMatchWithoutRegardToCaseAndOnlyUpToTheMode)
{
    struct option_case {
        std::vector<std::string> arguments;
        std::string mode;
        bool with_dtd;
        std::string err;
    };
    const std::vector<option_case> cases = {
        {{"-p"}, "-p", true, ""},
        {{"-P"}, "-p", true, ""},
        {{"-br"}, "-br", true, ""},
        {{"-BR"}, "-br", true, ""},
        {{"-bR"}, "-br", true, ""},
        {{"-csv"}, "-csv", true, ""},
        {{"-Csv"}, "-csv", true, ""},
        {{"-NoDTD", "-p"}, "-p", false, ""},
        {{"-NODTD", "-BR"}, "-br", false, ""},
        {{"-nodtd", "-csv"}, "-csv", false, ""},
        {{"-NoDTD", "-NoDTD", "-p"}, "-p", false, ""},
        // Nothing after the mode option is looked at, but it is named.
        {{"-p", "-NoDTD"}, "-p", true, "quillet: warning: ignored after -p: -NoDTD\n"},
        {{"-P", "-br"}, "-p", true, "quillet: warning: ignored after -P: -br\n"},
        {{"-br", "-anything"}, "-br", true, "quillet: warning: ignored after -br: -anything\n"},
        {{"-csv", "-x", "-NoDTD"}, "-csv", true, "quillet: warning: ignored after -csv: -x -NoDTD\n"},
        // An ignored file name gets the hint that quillet reads standard input.
        {{"-NoDTD", "-p", "letter.txt"}, "-p", false,
         "quillet: warning: ignored after -p: letter.txt: quillet takes no file names, it reads standard input: "
         "quillet -p < FILE\n"},
        {{"-CSV", "-x", "prices.csv"}, "-csv", true,
         "quillet: warning: ignored after -CSV: -x prices.csv: quillet takes no file names, it reads standard input: "
         "quillet -CSV < FILE\n"},
        {{"-br", "/x", "-UTF8"}, "-br", true, "quillet: warning: ignored after -br: /x -UTF8\n"},
        {{"-p", "-WellFormed"}, "-p", true, "quillet: warning: ignored after -p: -WellFormed\n"},
    };
    for (const auto& c : cases) {
        const std::string shown = bracketed(c.arguments);
        SCOPED_TRACE("arguments " + shown);
        run_result result = run_quillet(c.arguments, le(u"a"));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, as_reported(c.err));
        EXPECT_TRUE(same_bytes(result.out, head_of(c.mode, c.with_dtd) + le(body_of_a(c.mode))));
    }
}

TEST(CommandLine, Utf8IsExaminedLikeNoDtd)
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
                                                  "XML parsers will reject the document\n";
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
                                                    "XML parsers will reject the document\n";
    const std::string on_line_3 = not_well_formed + "U+000C on line 3 (1 such unit in all); "
                                                    "XML parsers will reject the document\n";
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
                                    " (1 such unit in all); XML parsers will reject the document\n";
        expect_converts_units("-br", c.input, c.line_breaks + u"</document>\r\n", &warning);
        expect_converts_units("-p", c.input, c.paragraphs + u"</document>\r\n", &warning);
        expect_converts_units("-csv", c.input, c.table + u"</table>\r\n", &warning);
    }
}

TEST(CommandLine, UnitsXmlForbidsAreNamedFirstAndCounted)
{
    const auto warning = [](const char* first, int line, const char* count) {
        return not_well_formed + first + " on line " + std::to_string(line) + " (" + count +
               " in all); XML parsers will reject the document\n";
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
    // The option line first, then the failures, input before output, then the
    // warnings: XML first, then the table's.
    run_options options;
    options.arguments = {"-csv", "more"};
    options.input = le(u"\"x\f\" y,\"open");
    options.output_to = output_kind::full_device;
    // A terminal that hangs up makes the read fail; wine makes a console of it.
    const bool read_fails = !target_is_windows();
    if (read_fails) {
        options.input_from = input_kind::pty_then_hangup;
    }
    run_result result = run_quillet(options);
    EXPECT_EQ(result.status, 2);
    const std::string option_line = as_reported(
        "quillet: warning: ignored after -csv: more: quillet takes no file names, it reads standard input: "
        "quillet -csv < FILE\n");
    const std::string warnings =
        as_reported(not_well_formed + "U+000C on line 1 (1 such unit in all); XML parsers will reject the document\n" +
                    "quillet: warning: text after a closing quote dropped: first on line 1, on 1 line in all\n"
                    "quillet: warning: quoted cell not closed: first on line 1, on 1 line in all\n");
    ASSERT_GT(result.err.size(), option_line.size() + warnings.size()) << result.err;
    EXPECT_EQ(result.err.substr(0, option_line.size()), option_line);
    EXPECT_EQ(result.err.substr(result.err.size() - warnings.size()), warnings);
    std::string reports =
        result.err.substr(option_line.size(), result.err.size() - option_line.size() - warnings.size());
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
        std::string warnings;  // after the option line and the report of the failed write
    };
    const std::string hint = ": quillet takes no file names, it reads standard input: quillet ";
    const std::vector<order_case> cases = {
        // UTF-8 of an odd length read as UTF-16LE: its last pair is a lone low
        // surrogate (61 DC), and its last byte is left over.
        {{"-br", "more"}, "UTF-8 text of 27 bytes: a\xDC\x80",
         "quillet: warning: input looks like UTF-8, not UTF-16LE: give -UTF8 to read it as UTF-8\n"
         "quillet: warning: odd last byte dropped: 80 (UTF-16 text has an even number of bytes)\n" +
             not_well_formed + "U+DC61 on line 1 (1 such unit in all); XML parsers will reject the document\n"},
        // Bytes 00, a quarter of them, and a byte that is no UTF-8.
        {{"-UTF8", "-csv", "more"}, "\"x\f" + std::string(12, '\0') + "\xC0\" y,\"open",
         "quillet: warning: input looks like UTF-16, not UTF-8: leave out -UTF8 for UTF-16LE text\n"
         "quillet: warning: not UTF-8: replaced by U+FFFD, first on line 1 (1 U+FFFD in all)\n" +
             not_well_formed + "U+000C on line 1 (13 such units in all); XML parsers will reject the document\n" +
             "quillet: warning: text after a closing quote dropped: first on line 1, on 1 line in all\n"
             "quillet: warning: quoted cell not closed: first on line 1, on 1 line in all\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(bracketed(c.arguments));
        run_options options;
        options.arguments = c.arguments;
        options.input = c.input;
        options.output_to = output_kind::full_device;
        run_result result = run_quillet(options);
        EXPECT_EQ(result.status, 2);
        const std::string& mode = c.arguments[c.arguments.size() - 2];
        const std::string option_line =
            as_reported("quillet: warning: ignored after " + mode + ": more" + hint + mode + " < FILE\n");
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
        ASSERT_EQ(lines.size(), 2 + warnings.size()) << result.err;
        EXPECT_EQ(lines[0], option_line);
        expect_report(lines[1], "stdout", ENOSPC);
        for (std::size_t i = 0; i < warnings.size(); ++i) {
            EXPECT_EQ(lines[2 + i], warnings[i]);
        }
    }
}

TEST(CommandLine, NoDtdWithoutModeFailsWithoutOutputAndWithoutReading)
{
    struct options_only_case {
        std::vector<std::string> arguments;
        std::string named;
    };
    for (const auto& c : std::vector<options_only_case>{
             {{"-NoDTD"}, "-NoDTD"},
             {{"-nodtd", "-NODTD"}, "-NoDTD"},
             {{"-UTF8"}, "-UTF8"},
             {{"-NoDTD", "-utf-8"}, "-UTF8"},
             {{"-WellFormed"}, "-WellFormed"},
             {{"-UTF8", "-wellformed", "-NoDTD"}, "-NoDTD"},
         }) {
        SCOPED_TRACE(bracketed(c.arguments));
        run_options options;
        options.arguments = c.arguments;
        options.input = le(u"a");
        options.input_from = input_kind::file;
        run_result result = run_quillet(options);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "quillet: " + c.named + " must be followed by -p, -br or -csv" + line_end_of_reports());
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
