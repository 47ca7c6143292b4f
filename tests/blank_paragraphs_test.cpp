// -p:blank: paragraphs separated by blank lines, their lines joined by the line
// ends that stood between them.
#include <gtest/gtest.h>

#include "checks.h"

using namespace std::literals;

namespace {
const std::vector<conversion_case> blank_line_cases = {
    // The line end between two lines of a paragraph, as it was.
    {u"a\r\nb", u"<p>a\r\nb</p>\n</document>\r\n"},
    {u"a\rb", u"<p>a\rb</p>\n</document>\r\n"},
    {u"a\nb", u"<p>a\nb</p>\n</document>\r\n"},
    {u"a\nb\r\nc\rd", u"<p>a\nb\r\nc\rd</p>\n</document>\r\n"},
    // A blank line in every form, and the line ends around it, write nothing.
    {u"a\r\n\r\nb", u"<p>a</p>\n<p>b</p>\n</document>\r\n"},
    {u"a\r\rb", u"<p>a</p>\n<p>b</p>\n</document>\r\n"},
    {u"a\n\nb", u"<p>a</p>\n<p>b</p>\n</document>\r\n"},
    {u"a\n\rb", u"<p>a</p>\n<p>b</p>\n</document>\r\n"},
    {u"a\r\r\nb", u"<p>a</p>\n<p>b</p>\n</document>\r\n"},
    {u"a\r\n\nb", u"<p>a</p>\n<p>b</p>\n</document>\r\n"},
    {u"a\n\r\nb", u"<p>a</p>\n<p>b</p>\n</document>\r\n"},
    {u"a\r\n\r\n\n\r\r\nb\nc", u"<p>a</p>\n<p>b\nc</p>\n</document>\r\n"},
    // Lines of blanks and a form feed line are blank.
    {u"a\r\n \t \r\nb", u"<p>a</p>\n<p>b</p>\n</document>\r\n"},
    {u"a\n\f\nb", u"<p>a</p>\n<p>b</p>\n</document>\r\n"},
    {u"a\r\n\f\r\n\t\f \r\nb", u"<p>a</p>\n<p>b</p>\n</document>\r\n"},
    {u" \r\n\t\n\f\r", u"</document>\r\n"},
    // Leading blanks go, trailing spaces and tabs stay; within a line, blanks are text.
    {u"  a  \r\n\tb\t", u"<p>a  \r\nb\t</p>\n</document>\r\n"},
    {u"\f \tone two\n \f three", u"<p>one two\nthree</p>\n</document>\r\n"},
    {u"a \n\n  b", u"<p>a </p>\n<p>b</p>\n</document>\r\n"},
    // A form feed after the line's text is written as -p writes it.
    {u"a\f\nb", u"<p>a\f\nb</p>\n</document>\r\n"},
    // U+FEFF is dropped wherever it stands: at a line's start, among its leading
    // blanks, as all a line holds, between CR and LF.
    {u"\uFEFFa\n\uFEFF b", u"<p>a\nb</p>\n</document>\r\n"},
    {u"a\n \uFEFF\t\nb", u"<p>a</p>\n<p>b</p>\n</document>\r\n"},
    {u"a\n\uFEFF\nb", u"<p>a</p>\n<p>b</p>\n</document>\r\n"},
    {u"a\r\uFEFF\nb", u"<p>a\r\nb</p>\n</document>\r\n"},
    {u"a\r\uFEFF\uFEFF\nb", u"<p>a\r\nb</p>\n</document>\r\n"},
    {u"a\r\uFEFFb", u"<p>a\rb</p>\n</document>\r\n"},
    {u"a\r\uFEFF\n\r\uFEFF\nb", u"<p>a</p>\n<p>b</p>\n</document>\r\n"},
    {u"a\uFEFFb\uFEFF\nc", u"<p>ab\nc</p>\n</document>\r\n"},
    {u"\uFEFF", u"</document>\r\n"},
    // The input ends inside a paragraph, after its line end, in a blank line.
    {u"abc", u"<p>abc</p>\n</document>\r\n"},
    {u"a\r\n", u"<p>a</p>\n</document>\r\n"},
    {u"a\r", u"<p>a</p>\n</document>\r\n"},
    {u"a\n", u"<p>a</p>\n</document>\r\n"},
    {u"a\nb\r\n\r\n", u"<p>a\nb</p>\n</document>\r\n"},
    {u"a\r\n  ", u"<p>a</p>\n</document>\r\n"},
    {u"a\n\t\f", u"<p>a</p>\n</document>\r\n"},
    {u"", u"</document>\r\n"},
    {u"\r\n\r\nabc", u"<p>abc</p>\n</document>\r\n"},
    // Every other unit as -p writes it, through the same escaping.
    {u"<&>'\"", u"<p>&lt;&amp;&gt;&apos;&quot;</p>\n</document>\r\n"},
    {u"x <y\n&z", u"<p>x &lt;y\n&amp;z</p>\n</document>\r\n"},
    {u"\u013C\u3C00=;#\n\U0001F600", u"<p>\u013C\u3C00=;#\n\U0001F600</p>\n</document>\r\n"},
    {u"a\0\uFFFE\n\xDC00"sv, u"<p>a\0\uFFFE\n\xDC00</p>\n</document>\r\n"sv},
};

const std::u16string_view wrapped_text =
    u"Plain text is wrapped at seventy-two characters, with a blank line\r\n"
    u"between paragraphs.\r\n"
    u"\r\n"
    u"    An indented line & its <neighbour>\r\n"
    u"\tjoin one paragraph.\r\n"
    u"\f\r\n"
    u"The last one ends the file.\r\n";
const std::u16string_view wrapped_body =
    u"<p>Plain text is wrapped at seventy-two characters, with a blank line\r\n"
    u"between paragraphs.</p>\n"
    u"<p>An indented line &amp; its &lt;neighbour&gt;\r\n"
    u"join one paragraph.</p>\n"
    u"<p>The last one ends the file.</p>\n"
    u"</document>\r\n";

// Cases where a block end may fall between the units that decide each other: a
// CR and its LF, U+FEFF between them, leading blanks and the unit after them.
const std::vector<conversion_case> cut_cases = {
    {u"a\r\nb\r\n\r\nc", u"<p>a\r\nb</p>\n<p>c</p>\n</document>\r\n"},
    {u"a\r\uFEFF\n  b\r\r  \nc\r", u"<p>a\r\nb</p>\n<p>c</p>\n</document>\r\n"},
    {u"\t\f x\n \n\U0001F600&\r\uFEFF\r", u"<p>x</p>\n<p>\U0001F600&amp;</p>\n</document>\r\n"},
};
}  // namespace

TEST(BlankParagraphs, LineEndsBlankLinesAndByteOrderMarks)
{
    expect_cases("-p:blank", blank_line_cases);
    expect_cases("-p:blank", {{wrapped_text, wrapped_body}});
}

TEST(BlankParagraphs, LineEndsBetweenLongLines)
{
    // Long lines, which the copy takes a step at a time: the first line's length
    // puts its line end at each place of a step (32 or 64 units).
    const std::u16string second(130, u'y');
    for (std::size_t length : {1u, 31u, 32u, 62u, 63u, 64u, 127u}) {
        const std::u16string first(length, u'x');
        std::vector<conversion_case> cases;
        for (std::u16string_view line_end : {u"\r\n"sv, u"\r"sv, u"\n"sv, u"\r\uFEFF\n"sv}) {
            const std::u16string end(line_end);
            const std::u16string joined = u"<p>" + first + end.substr(0, 1) + (end.size() > 1 ? u"\n" : u"") +
                                          second + u"</p>\n</document>\r\n";
            cases.push_back({first + end + second, joined});
            cases.push_back({first + end + u" \t" + second + end, joined});
        }
        const std::u16string apart = u"<p>" + first + u"</p>\n<p>" + second + u"</p>\n</document>\r\n";
        for (std::u16string_view blank : {u"\r\n\r\n"sv, u"\n\n"sv, u"\r\r"sv, u"\n\r"sv, u"\r\n  \t\r\n"sv,
                                          u"\n\f\n"sv, u"\r\uFEFF\n\r\uFEFF\n"sv}) {
            cases.push_back({first + std::u16string(blank) + second, apart});
        }
        SCOPED_TRACE(length);
        expect_cases("-p:blank", cases);
    }
}

TEST(BlankParagraphs, InputInPiecesGivesTheSameDocument)
{
    for (const auto& c : cut_cases) {
        expect_same_in_pieces("-p:blank", le(c.input), head_of("-p:blank", false) + le(c.body), "");
    }
    expect_same_in_pieces("-p:blank", le(wrapped_text), head_of("-p:blank", false) + le(wrapped_body), "");
}

TEST(BlankParagraphs, WarningsCountLinesAsParagraphsDo)
{
    // Five lines, ended by LF, CR LF, CR U+FEFF LF and CR. The leading form feed
    // is dropped, never written, so the only unit XML does not allow is the last.
    const std::u16string input = u"a\n\r\n  b\r\uFEFF\n\r\f\x01";
    const std::string rejected =
        " in all); XML parsers will reject the document; -WellFormed writes U+FFFD in their place\n";
    const std::string warning = not_well_formed + "U+0001 on line 5 (1 such unit" + rejected;
    expect_cases("-p:blank", {{input, u"<p>a</p>\n<p>b</p>\n<p>\x01</p>\n</document>\r\n", warning}});
    expect_cases("-p", {{input, u"<p>a</p>\n<p>  b</p>\n<p>\f\x01</p>\n</document>\r\n",
                         not_well_formed + "U+000C on line 5 (2 such units" + rejected}});
}

TEST(BlankParagraphs, WellFormedReplacesWhatXmlDoesNotAllow)
{
    // A NEWS file's page breaks are blank lines; a form feed after text is replaced.
    const std::string input = le(u"\fa\f\r\n\f\r\n\tb\x01\r\nc");
    for (const char* encoding : {"", "-UTF8"}) {
        std::vector<std::string> arguments = {"-WellFormed", "-NoDTD", "-p:blank"};
        std::string bytes = input;
        if (*encoding != '\0') {
            arguments.insert(arguments.begin(), encoding);
            bytes = utf8_of(u"\fa\f\r\n\f\r\n\tb\x01\r\nc");
        }
        SCOPED_TRACE(bracketed(arguments));
        const run_result result = run_quillet(arguments, bytes);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, as_reported("quillet: warning: not allowed in XML, replaced by U+FFFD: U+000C on line 1 "
                                          "(2 such units in all)\n"));
        EXPECT_TRUE(same_bytes(result.out, head_of("-p:blank", false) +
                                               le(u"<p>a\uFFFD</p>\n<p>b\uFFFD\r\nc</p>\n</document>\r\n")));
        EXPECT_EQ(xml_problems(result.out, false), "");
    }
}

TEST(BlankParagraphs, FailedReadClosesTheOpenParagraph)
{
    if (target_is_windows()) {
        GTEST_SKIP() << "wine turns a terminal into a console with line editing of its own";
    }
    run_options options;
    options.arguments = {"-p:blank"};
    options.input = le(u"one\r\n  two");
    options.input_from = input_kind::pty_then_hangup;
    run_result result = run_quillet(options);
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(same_bytes(result.out, paragraph_head(true) + le(u"<p>one\r\ntwo</p>\n</document>\r\n")));
    expect_report(result.err, "stdin", EIO);
}
