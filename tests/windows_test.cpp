// What only the Windows program shows: it splits the wide command line itself,
// removing quotes, the program's own name is whatever the line starts with, and a
// file name may be in any script while messages are in the ANSI code page.
#include <gtest/gtest.h>

#include "checks.h"

namespace {
const std::string no_mode = "quillet: no mode given: -p, -br, -csv, -sheet, -sheet:tab or -sheet:semicolon\n";

// A letter's name in Cyrillic and one in Chinese, as UTF-8.
const std::string cyrillic_name = "\xD0\xBF\xD0\xB8\xD1\x81\xD1\x8C\xD0\xBC\xD0\xBE.txt";  // письмо.txt
const std::string cjk_name = "\xE4\xBF\xA1\xE4\xBB\xB6.txt";                                // 信件.txt
}  // namespace

TEST(WindowsCommandLine, QuotesAreRemovedAndTheProgramNameIgnored)
{
    if (!target_is_windows()) {
        GTEST_SKIP() << "the native start-up takes its arguments already split";
    }
    enum class outcome { document, usage, line_alone };
    struct line_case {
        std::string line;
        outcome result;
        std::string mode = "";
        bool with_dtd = true;
        std::string err = "";
    };
    const line_case cases[] = {
        {"quillet \"-p\"", outcome::document, "-p"},
        {"quillet \"-NoDTD\" \"-Br\"", outcome::document, "-br", false},
        {"quillet \"-nOdTd\" -\"CSV\"", outcome::document, "-csv", false},
        {"quillet -\"p\"", outcome::document, "-p"},
        {"quillet -p \"-NoDTD\"", outcome::document, "-p", false},
        {"quillet\t-BR\t-x", outcome::usage, "", true, "quillet: unknown option '-x'\n"},
        {"\"C:\\Program Files\\Quillet\\QUILLET.EXE\" -p", outcome::document, "-p"},
        {"-csv -br", outcome::document, "-br"},
        {"\"-NoDTD\" -csv", outcome::document, "-csv"},
        {"quillet", outcome::usage},
        {"-p", outcome::usage},
        {"quillet \"-p q\"", outcome::usage, "", true, "quillet: unknown option '-p q'\n"},
        // A quotation mark kept by its backslash starts a file name, not an option.
        {"quillet \\\"-p\\\"", outcome::line_alone, "", true, no_mode},
        {"quillet \"a b\" -p c", outcome::usage, "", true, "quillet: more than one input file: 'a b' and 'c'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        run_options options;
        options.windows_command_line = c.line;
        options.input = le(u"a");
        run_result result = run_quillet(options);
        EXPECT_EQ(result.err, as_reported(c.err));
        switch (c.result) {
        case outcome::document:
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.out.substr(0, head_of(c.mode, c.with_dtd).size()), head_of(c.mode, c.with_dtd));
            break;
        case outcome::usage:
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.out, usage_text);
            break;
        case outcome::line_alone:
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.out, "");
            break;
        }
    }
}

TEST(WindowsCommandLine, AFileNameInAnyScriptOpens)
{
    if (!target_is_windows()) {
        GTEST_SKIP() << "the native program takes a file name as the bytes it is given";
    }
    const std::string letter = le(u"Dear \u0410\u043D\u043D\u0430, \u4F60\u597D");
    const std::string document = head_of("-p", false) + le(u"<p>Dear \u0410\u043D\u043D\u0430, \u4F60\u597D</p>\n"
                                                           u"</document>\r\n");
    // Through the vector wine builds from these arguments, and through an exact
    // command line as cmd.exe would hand it over.
    for (const std::string& name : {cyrillic_name, cjk_name}) {
        SCOPED_TRACE(name);
        run_options options;
        options.files = {{name, letter}};
        // So that wine reads the UTF-8 of the arguments and the file names as UTF-8.
        options.environment = {"LC_ALL=C.UTF-8"};
        options.arguments = {"-NoDTD", "-p", name};
        run_result result = run_quillet(options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(same_bytes(result.out, document));

        options.arguments.clear();
        options.windows_command_line = "quillet -p \"" + name + "\" -NoDTD";
        result = run_quillet(options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(same_bytes(result.out, document));
    }
}

TEST(WindowsCommandLine, AnArgumentInAnotherScriptIsNoOption)
{
    if (!target_is_windows()) {
        GTEST_SKIP() << "only the Windows code page turns characters into ASCII";
    }
    // A Cyrillic er after the hyphen, which the ANSI code page shows as '?': no
    // help request, but an unknown option, named in the code page. And a name no
    // file has, in the same script: named too, and nothing written.
    run_options options;
    options.environment = {"LC_ALL=C.UTF-8"};
    options.arguments = {"-\xD1\x80"};
    run_result result = run_quillet(options);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, usage_text);
    EXPECT_EQ(result.err.rfind("quillet: unknown option '-", 0), 0u) << result.err;
    EXPECT_EQ(result.err.substr(result.err.size() - 3), "'\r\n") << result.err;

    options.arguments = {"-p", cyrillic_name};
    result = run_quillet(options);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.find(".txt: "), 6u) << result.err;
}
