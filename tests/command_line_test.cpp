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

TEST(CommandLine, UsageErrorsPrintUsageAndLeaveInputUnread)
{
    const std::vector<std::vector<std::string>> cases = {
        {},         {"-x"},     {"p"},           {"--p"},          {"/p"},    {"-pp"},
        {"-brr"},   {"-cs"},    {"-NoDTD", "-x"}, {"-NoDTDx", "-p"}, {""},      {"-p "},
        {"-\xD0p"}, {"-NoDTD", "-NoDTD", "csv"},
    };
    for (const auto& arguments : cases) {
        std::string shown;
        for (const auto& argument : arguments) {
            shown += "[" + argument + "]";
        }
        SCOPED_TRACE("arguments " + shown);
        run_options options;
        options.arguments = arguments;
        options.input = le(u"text that must not be read\r\n");
        options.input_from = input_kind::file;
        run_result result = run_quillet(options);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, usage_text);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.input_read, 0);
    }
}

TEST(CommandLine, OptionsMatchWithoutRegardToCaseAndOnlyUpToTheMode)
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
        // Nothing after the mode option is looked at.
        {{"-p", "-NoDTD"}, "-p", true},
        {{"-p", "-br"}, "-p", true},
        {{"-br", "anything"}, "-br", true},
        {{"-csv", "-x", "-NoDTD"}, "-csv", true},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& argument : c.arguments) {
            shown += "[" + argument + "]";
        }
        SCOPED_TRACE("arguments " + shown);
        run_result result = run_quillet(c.arguments, le(u"a"));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(same_bytes(result.out, head_of(c.mode, c.with_dtd) + le(body_of_a(c.mode))));
    }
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
