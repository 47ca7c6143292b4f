// What only the Windows program shows: its C runtime splits the command line
// itself, removing quotes, and the program's own name is whatever the line starts with.
#include <gtest/gtest.h>

#include "checks.h"

TEST(WindowsCommandLine, QuotesAreRemovedAndTheProgramNameIgnored)
{
    if (!target_is_windows()) {
        GTEST_SKIP() << "the native start-up takes its arguments already split";
    }
    struct line_case {
        std::string line;
        std::string mode;  // empty: a usage error
        bool with_dtd;
        std::string err = "";
    };
    const line_case cases[] = {
        {"quillet \"-p\"", "-p", true},
        {"quillet \"-NoDTD\" \"-Br\"", "-br", false},
        {"quillet \"-nOdTd\" -\"CSV\"", "-csv", false},
        {"quillet -\"p\"", "-p", true},
        {"quillet\t-BR\t-x", "-br", true, "quillet: warning: ignored after -BR: -x\n"},
        {"\"C:\\Program Files\\Quillet\\QUILLET.EXE\" -p", "-p", true},
        {"-csv -br", "-br", true},
        {"\"-NoDTD\" -csv", "-csv", true},
        {"quillet", "", true},
        {"-p", "", true},
        {"quillet \"-p q\"", "", true, "quillet: unknown option '-p q'\n"},
        {"quillet \\\"-p\\\"", "", true,
         "quillet: unknown option '\"-p\"': quillet takes no file names, it reads standard input: quillet -p < FILE\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        run_options options;
        options.windows_command_line = c.line;
        options.input = le(u"a");
        run_result result = run_quillet(options);
        EXPECT_EQ(result.err, as_reported(c.err));
        if (c.mode.empty()) {
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.out, usage_text);
        } else {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.out.substr(0, head_of(c.mode, c.with_dtd).size()), head_of(c.mode, c.with_dtd));
        }
    }
}
