// -p: every line that holds text becomes a <p> element.
#include <gtest/gtest.h>

#include "checks.h"

using namespace std::literals;

TEST(Paragraphs, LinesBlankLinesAndByteOrderMarks)
{
    expect_cases("-p", {
        {u"a\r\nb", u"<p>a</p>\n<p>b</p>\n</document>\r\n"},
        {u"a\rb", u"<p>a</p>\n<p>b</p>\n</document>\r\n"},
        {u"a\nb", u"<p>a</p>\n<p>b</p>\n</document>\r\n"},
        {u"a\n\nb\r\n", u"<p>a</p>\n<p>b</p>\n</document>\r\n"},
        {u"x\n\ry", u"<p>x</p>\n<p>y</p>\n</document>\r\n"},
        {u"a\r\r\n\n\r\rb", u"<p>a</p>\n<p>b</p>\n</document>\r\n"},
        {u"\r\n", u"</document>\r\n"},
        {u"\r\nabc\r\n\r\n", u"<p>abc</p>\n</document>\r\n"},
        {u"abc", u"<p>abc</p>\n</document>\r\n"},
        {u"", u"</document>\r\n"},
        // Blanks are text.
        {u" \r\n", u"<p> </p>\n</document>\r\n"},
        {u"\t\n  \n", u"<p>\t</p>\n<p>  </p>\n</document>\r\n"},
        // U+FEFF is dropped and a line of nothing else is no paragraph.
        {u"\uFEFFa\r\nb", u"<p>a</p>\n<p>b</p>\n</document>\r\n"},
        {u"\uFEFF\r\n", u"</document>\r\n"},
        {u"a\uFEFFb", u"<p>ab</p>\n</document>\r\n"},
        {u"a\n\uFEFF\uFEFF\nb\uFEFF", u"<p>a</p>\n<p>b</p>\n</document>\r\n"},
        {u"\uFEFF", u"</document>\r\n"},
        {u"<&>'\"", u"<p>&lt;&amp;&gt;&apos;&quot;</p>\n</document>\r\n"},
        {u"\u013C\u3C00=;#\U0001F600", u"<p>\u013C\u3C00=;#\U0001F600</p>\n</document>\r\n"},
        {u"a\0\uFFFE\xDC00"sv, u"<p>a\0\uFFFE\xDC00</p>\n</document>\r\n"sv},
    });
}

TEST(Paragraphs, LineEndsBetweenLongLines)
{
    // Long lines, which the copy takes a step at a time and whose line ends it
    // takes itself where it can: the first line's length puts the line end at
    // each place of a step (32 or 64 units).
    const std::u16string second(130, u'y');
    for (std::size_t length : {1u, 31u, 32u, 62u, 63u, 64u, 127u}) {
        const std::u16string first(length, u'x');
        const std::u16string paragraphs = u"<p>" + first + u"</p>\n<p>" + second + u"</p>\n</document>\r\n";
        std::vector<conversion_case> cases;
        for (std::u16string_view line_end :
             {u"\r\n"sv, u"\r"sv, u"\n"sv, u"\n\r"sv, u"\r\n\r\n"sv, u"\r\uFEFF\n"sv, u"\r\uFEFF\uFEFF\n"sv}) {
            cases.push_back({first + std::u16string(line_end) + second, paragraphs});
            cases.push_back({first + std::u16string(line_end) + second + std::u16string(line_end), paragraphs});
        }
        SCOPED_TRACE(length);
        expect_cases("-p", cases);
    }
}

TEST(Paragraphs, LoneLastByteIsDroppedAndTheParagraphClosed)
{
    const std::string odd = "quillet: warning: odd last byte dropped: 42 (UTF-16 text has an even number of bytes)\n";
    expect_converts("-p", le(u"ab") + "\x42", u"<p>ab</p>\n</document>\r\n", &odd);
}

TEST(Paragraphs, FrameSizes)
{
    EXPECT_EQ(paragraph_head(true).size(), 500u);
    EXPECT_EQ(paragraph_head(false).size(), 26u);
    run_result result = run_quillet({"-NoDTD", "-p"}, le(u"a"));
    EXPECT_EQ(result.out.size(), 70u);
    EXPECT_TRUE(same_bytes(result.out, "\xFF\xFE" + le(u"<document>\r\n<p>a</p>\n</document>\r\n")));
}

TEST(Paragraphs, FailedReadClosesTheOpenParagraph)
{
    if (target_is_windows()) {
        GTEST_SKIP() << "wine turns a terminal into a console with line editing of its own";
    }
    run_options options;
    options.arguments = {"-p"};
    options.input = le(u"one\r\ntwo");
    options.input_from = input_kind::pty_then_hangup;
    run_result result = run_quillet(options);
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(
        same_bytes(result.out, paragraph_head(true) + le(u"<p>one</p>\n<p>two</p>\n</document>\r\n")));
    expect_report(result.err, "stdin", EIO);
}
