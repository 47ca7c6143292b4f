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
}  // namespace

TEST(CommandLine, UsageErrorsPrintUsageNameTheOptionAndLeaveInputUnread)
{
    const std::string hint = ": quillet takes no file names, it reads standard input: quillet -p < FILE\n";
    struct usage_case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const std::vector<usage_case> cases = {
        // Nothing at all, and requests for help: the usage alone.
        {{}, ""},
        {{"-h"}, ""},
        {{"-?"}, ""},
        {{"/?"}, ""},
        {{"-HELP"}, ""},
        {{"--help"}, ""},
        {{"--Version"}, ""},
        {{"-NoDTD", "-h"}, ""},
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
        {{"-help", "-p"}, ""},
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
        {{"-br", "anything"}, "-br", true, "quillet: warning: ignored after -br: anything\n"},
        {{"-csv", "-x", "-NoDTD"}, "-csv", true, "quillet: warning: ignored after -csv: -x -NoDTD\n"},
        {{"-NoDTD", "-p", "letter.txt"}, "-p", false, "quillet: warning: ignored after -p: letter.txt\n"},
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

TEST(CommandLine, UnitsXmlForbidsAreNamedFirstAndCounted)
{
    const auto warning = [](const char* first, int line, const char* count) {
        return not_well_formed + first + " on line " + std::to_string(line) + " (" + count +
               " in all); XML parsers will reject the document\n";
    };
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
        // A UTF-16BE file fed by mistake: its mark reads as U+FFFE.
        {"-p", u"\uFFFE\u6100\u6200", warning("U+FFFE", 1, "1 such unit")},
        {"-csv", std::u16string(u"ok\r\n\u0001,\uFFFF,\0"sv), warning("U+0001", 2, "3 such units")},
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
    const std::string option_line = as_reported("quillet: warning: ignored after -csv: more\n");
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

TEST(CommandLine, NoDtdWithoutModeFailsWithoutOutputAndWithoutReading)
{
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-NoDTD"}, std::vector<std::string>{"-nodtd", "-NODTD"}}) {
        SCOPED_TRACE(arguments.size());
        run_options options;
        options.arguments = arguments;
        options.input = le(u"a");
        options.input_from = input_kind::file;
        run_result result = run_quillet(options);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "quillet: -NoDTD must be followed by -p, -br or -csv" + line_end_of_reports());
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
    // Small enough to sit in the stream's buffer until the end, and large enough
    // to fail while the conversion is still running.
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
