// -csv: every line a <tr>, every comma-separated field a <td>.
#include <gtest/gtest.h>

#include <cstdlib>

#include "checks.h"

using namespace std::literals;

namespace {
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

const std::u16string_view table_end = u"</table>\r\n";

// Bodies in the tables below stop before the closing line, which every table shares.
void expect_table_cases(std::vector<conversion_case> cases)
{
    for (auto& c : cases) {
        c.body += table_end;
    }
    expect_cases("-csv", cases);
}
}  // namespace

TEST(Table, FieldsQuotesAndCommas)
{
    expect_table_cases({
        {u"a,b\r\nc", row({u"a", u"b"}) + row({u"c"})},
        {u"\"x,y\",z", row({u"x,y", u"z"})},
        {u"'a,b',c", row({u"a,b", u"c"})},
        {u"\"a\"\"b\"", row({u"a&quot;b"})},
        {u"a\"\"b", row({u"a&quot;b"})},
        {u"a\"b", row({u"a&quot;b"})},
        {u"'a\"b'", row({u"a&quot;b"})},
        {u"'a\"\"b'", row({u"a&quot;b"})},
        {u"\"\"\"a\"", row({u"&quot;a"})},
        {u"'it''s'", row({u"it"})},
        {u"\"it's\"", row({u"it&apos;s"})},
        {u"a'b", row({u"a&apos;b"})},
        {u"a,", row({u"a", u""})},
        {u"\"ab\",", row({u"ab"})},
        {u",", row({u"", u""})},
        {u",,", row({u"", u"", u""})},
        {u"a,,b", row({u"a", u"", u"b"})},
        {u"\"\"", row({u""})},
        {u"''", row({u""})},
        {u"\"", row({})},
        {u"'", row({})},
        {u"a,\"", row({u"a"})},
        {u"\"abc", row({u"abc"})},
        {u"\"a,b", row({u"a,b"})},
        {u"\"ab\"cd,e", row({u"ab", u"e"})},
        {u"\"ab\"cd", row({u"ab"})},
        {u"\"ab\"c\"d,e", row({u"ab", u"e"})},
        {u" \"a\",b", row({u" &quot;a&quot;", u"b"})},
        {u"\"a\" ,b", row({u"a", u"b"})},
        {u"a<b&c>d", row({u"a&lt;b&amp;c&gt;d"})},
        {u"\"<,>\",'&'", row({u"&lt;,&gt;", u"&amp;"})},
        {u"\"a\r\nb\"", row({u"a"}) + row({u"b&quot;"})},
        {u"\u00E9t\u00E9,\u4E2D\u6587", row({u"\u00E9t\u00E9", u"\u4E2D\u6587"})},
    });
}

TEST(Table, LinesAndTheirEnds)
{
    expect_table_cases({
        {u"", row({})},
        {u"\r\n", row({}) + row({})},
        {u"\n", row({}) + row({})},
        {u"a\r\n", row({u"a"}) + row({})},
        {u"a\n", row({u"a"}) + row({})},
        {u"a\r", row({u"a"}) + row({})},
        {u"a\rb\nc\r\n", row({u"a"}) + row({u"b"}) + row({u"c"}) + row({})},
        {u"\n\r", row({}) + row({}) + row({})},
        {u"\r\r\n", row({}) + row({}) + row({})},
        {u"\r\n\n", row({}) + row({}) + row({})},
        {u"a\r\n\r\nb", row({u"a"}) + row({}) + row({u"b"})},
    });
}

TEST(Table, ByteOrderMarkIsText)
{
    // Kept as a unit of its cell, so a quote after it opens nothing.
    expect_table_cases({
        {u"\uFEFFa,b", row({u"\uFEFFa", u"b"})},
        {u"\uFEFF\"a,b\"", row({u"\uFEFF&quot;a", u"b&quot;"})},
        {u"x\r\n\uFEFF\r\n", row({u"x"}) + row({u"\uFEFF"}) + row({})},
    });
    run_result result = run_quillet({"-NoDTD", "-csv"}, le(u"\uFEFFa"));
    EXPECT_EQ(result.out.substr(20 + 12 + 8, 4), "\xFF\xFE\x61\x00"s);
}

TEST(Table, NullUnitIsTextAndCutsNothing)
{
    expect_table_cases({
        {u"a\0b,c\r\nd"sv, row({u"a\0b"sv, u"c"}) + row({u"d"})},
        {u"\0"sv, row({u"\0"sv})},
        {u"\"\0,\",\0"sv, row({u"\0,"sv, u"\0"sv})},
    });
}

TEST(Table, LongLinesAreConvertedWhole)
{
    for (std::size_t length : {259u, 260u, 261u, 519u, 520u, 521u, 1040u, 1041u, 200000u}) {
        std::u16string text;
        for (std::size_t i = 0; i < length; ++i) {
            text += static_cast<char16_t>(u'a' + i % 26);
        }
        SCOPED_TRACE(length);
        // With and without a line end after the line, and as the first field of two.
        expect_table_cases({
            {text, row({text})},
            {text + u"\r\n", row({text}) + row({})},
            {text + u",z\r\nq", row({text, u"z"}) + row({u"q"})},
        });
    }
}

TEST(Table, ManyLineEnds)
{
    std::u16string input;
    std::u16string body;
    for (int i = 0; i < 20000; ++i) {
        input += i % 2 ? u"\r\n" : u"\n";
        body += row({});
    }
    expect_table_cases({{input, body + row({})}});
}

TEST(Table, FrameSizes)
{
    EXPECT_EQ(table_head(true).size(), 528u);
    EXPECT_EQ(table_head(false).size(), 20u);
    run_result bare = run_quillet({"-NoDTD", "-csv"});
    EXPECT_EQ(bare.out.size(), 66u);
    EXPECT_TRUE(same_bytes(bare.out, "\xFF\xFE" + le(u"<table>\r\n<tr>\r\n</tr>\r\n</table>\r\n")));
    EXPECT_EQ(run_quillet({"-csv"}).out.size(), 574u);
    EXPECT_TRUE(same_bytes(run_quillet({"-NoDTD", "-csv"}, le(u"a,b")).out,
                           "\xFF\xFE" + le(u"<table>\r\n<tr>\r\n<td>a</td>\r\n<td>b</td>\r\n</tr>\r\n</table>\r\n")));
}

TEST(Table, LoneLastByteIsDropped)
{
    expect_converts("-csv", le(u"ab,c") + "\x42", row({u"ab", u"c"}) + std::u16string(table_end));
}

TEST(Table, FailedReadInALineMakesItTheLastRow)
{
    if (running_under_wrapper()) {
        GTEST_SKIP() << "wine turns a terminal into a console with line editing of its own";
    }
    for (const auto& c : std::vector<conversion_case>{
             {u"a,b", row({u"a", u"b"})},
             {u"x,y\r\na,\"b", row({u"x", u"y"}) + row({u"a", u"b"})},
             {u"x\r\n", row({u"x"}) + row({})},
         }) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        run_options options;
        options.arguments = {"-csv"};
        options.input = le(c.input);
        options.input_from = input_kind::pty_then_hangup;
        run_result result = run_quillet(options);
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(same_bytes(result.out, table_head(true) + le(c.body) + le(table_end)));
        expect_report(result.err, "stdin", EIO);
    }
}

TEST(Table, LineLongerThanMemoryEndsTheTableWithWhatWasRead)
{
    if (running_under_wrapper()) {
        GTEST_SKIP() << "the memory limit is for the program itself, not a wrapper";
    }
    run_options options;
    options.arguments = {"-NoDTD", "-csv"};
    // 96 MiB of input in one line; the bytes "yy" are the unit U+7979, written back
    // as the same two bytes.
    options.input = le(u"x,") + std::string(96u << 20, 'y');
#if defined(QUILLET_SANITIZED)
    // The sanitizers reserve far more address space than a limit on it would leave;
    // their allocator refuses large blocks instead, and says so on standard error.
    const char* inherited = std::getenv("ASAN_OPTIONS");
    options.environment = {std::string("ASAN_OPTIONS=") + (inherited != nullptr ? inherited : "") +
                           ":allocator_may_return_null=1:max_allocation_size_mb=16"};
    const std::size_t most_stored = 16u << 20;
#else
    options.address_space_limit = 64ull << 20;
    const std::size_t most_stored = options.input.size();
#endif
    run_result result = run_quillet(options);
    EXPECT_EQ(result.status, 2);
    const std::string report = "quillet: out of memory: a table line is too long to hold\n";
#if defined(QUILLET_SANITIZED)
    ASSERT_GE(result.err.size(), report.size()) << result.err;
    EXPECT_EQ(result.err.substr(result.err.size() - report.size()), report) << result.err;
#else
    EXPECT_EQ(result.err, report);
#endif

    const std::string start = table_head(false) + le(u"<tr>\r\n<td>x</td>\r\n<td>");
    const std::string end = le(u"</td>\r\n</tr>\r\n</table>\r\n");
    ASSERT_GT(result.out.size(), start.size() + end.size());
    EXPECT_EQ(result.out.compare(0, start.size(), start), 0);
    EXPECT_EQ(result.out.compare(result.out.size() - end.size(), end.size(), end), 0);
    const std::string cell = result.out.substr(start.size(), result.out.size() - start.size() - end.size());
    EXPECT_GT(cell.size(), 1u << 20);
    EXPECT_LT(cell.size(), most_stored);
    EXPECT_EQ(cell.find_first_not_of('y'), std::string::npos);
}
