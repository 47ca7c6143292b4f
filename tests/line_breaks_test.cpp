// -br: the text copied, with a <br/> line for every line end.
#include <gtest/gtest.h>

#include "checks.h"

using namespace std::literals;

namespace {
const std::vector<conversion_case> line_end_cases = {
        {u"a\r\nb", u"a<br/>\r\nb</document>\r\n"},
        {u"a\rb", u"a<br/>\r\nb</document>\r\n"},
        {u"a\nb", u"a<br/>\r\nb</document>\r\n"},
        {u"a\n\nb\r\n", u"a<br/>\r\n<br/>\r\nb<br/>\r\n</document>\r\n"},
        {u"x\n\ry", u"x<br/>\r\n<br/>\r\ny</document>\r\n"},
        // A CR alone, and an LF after the text or markup that follows it: two line ends.
        {u"\ra\n", u"<br/>\r\na<br/>\r\n</document>\r\n"},
        {u"\r<\n", u"<br/>\r\n&lt;<br/>\r\n</document>\r\n"},
        {u"a\r\r\nb", u"a<br/>\r\n<br/>\r\nb</document>\r\n"},
        {u"a\r\n\nb", u"a<br/>\r\n<br/>\r\nb</document>\r\n"},
        {u"\r\n", u"<br/>\r\n</document>\r\n"},
        {u"\n", u"<br/>\r\n</document>\r\n"},
        {u"\r", u"<br/>\r\n</document>\r\n"},
        {u"abc", u"abc</document>\r\n"},
        {u"a\r\n", u"a<br/>\r\n</document>\r\n"},
        {u"", u"</document>\r\n"},
        // U+FEFF is dropped everywhere and never parts a CR from its LF.
        {u"\uFEFFa\r\nb", u"a<br/>\r\nb</document>\r\n"},
        {u"a\r\uFEFF\nb", u"a<br/>\r\nb</document>\r\n"},
        {u"a\r\uFEFF\uFEFF\nb", u"a<br/>\r\nb</document>\r\n"},
        {u"a\uFEFFb", u"ab</document>\r\n"},
        {u"\uFEFF", u"</document>\r\n"},
        {u"\uFEFF\n", u"<br/>\r\n</document>\r\n"},
        {u"<&>'\"", u"&lt;&amp;&gt;&apos;&quot;</document>\r\n"},
        {u"x<\"y'&z>", u"x&lt;&quot;y&apos;&amp;z&gt;</document>\r\n"},
        // Only the five characters are escaped, compared as whole units.
        {u"#;=?@\u013C\u3C00\u00E9\u4E2D", u"#;=?@\u013C\u3C00\u00E9\u4E2D</document>\r\n"},
        {u"\U0001F600\t", u"\U0001F600\t</document>\r\n"},
        // Units XML does not allow still pass unchanged.
        {u"a\0b\uFFFE\xD800\x1A"sv, u"a\0b\uFFFE\xD800\x1A</document>\r\n"sv},
};
}  // namespace

TEST(LineBreaks, LineEndsMarkupAndByteOrderMarks)
{
    expect_cases("-br", line_end_cases);
}

TEST(LineBreaks, LineEndsAndMarkupInLongText)
{
    // The same cases inside long text, which the copy takes a step at a time and
    // where it takes line ends itself; the text before them puts them at each
    // place of a step (32 or 64 units).
    const std::u16string_view closing = u"</document>\r\n";
    const std::u16string after(130, u'y');
    for (std::size_t length : {1u, 31u, 32u, 62u, 63u, 64u, 127u}) {
        const std::u16string before(length, u'x');
        std::vector<conversion_case> cases;
        for (const conversion_case& c : line_end_cases) {
            const std::u16string body = c.body.substr(0, c.body.size() - closing.size());
            cases.push_back({before + c.input + after, before + body + after + std::u16string(closing)});
        }
        SCOPED_TRACE(length);
        expect_cases("-br", cases);
    }
}

TEST(LineBreaks, MarkupAroundTheScansStepsIsEscaped)
{
    // The scan tests a step of units at once (32 or 64) and keeps what it found
    // for the runs that follow. A markup character at p, then another at q: at the
    // last unit of a step, at the first of the next one, and around them.
    std::vector<conversion_case> cases;
    for (std::size_t p : {0u, 5u, 30u, 31u, 62u, 63u}) {
        for (std::size_t q : {31u, 32u, 33u, 34u, 63u, 64u, 65u, 127u, 128u, 129u}) {
            if (q <= p) {
                continue;
            }
            std::u16string input;
            std::u16string body;
            for (std::size_t i = 0; i < 200; ++i) {
                const char16_t unit = i == p ? u'&' : i == q ? u'<' : static_cast<char16_t>(u'a' + i % 26);
                input += unit;
                body += unit == u'&' ? u"&amp;" : unit == u'<' ? u"&lt;" : std::u16string(1, unit);
            }
            cases.push_back({input, body + u"</document>\r\n"});
        }
    }
    expect_cases("-br", cases);
}

TEST(LineBreaks, BytesAreReadPairwiseAndUntranslated)
{
    // 0D 0A and 1A 00 are the units U+0A0D and U+001A, not a line end or an end mark;
    // FE FF is U+FFFE, not a byte order mark; a lone last byte is dropped.
    expect_converts("-br", "\x0D\x0A\x1A\x00z\x00"s, u"\u0A0D\x1Az</document>\r\n"sv);
    const std::string big_endian =
        "quillet: warning: input looks like UTF-16BE, not UTF-16LE: turn it into UTF-16LE first "
        "(iconv -f UTF-16BE -t UTF-16LE)\n" +
        not_well_formed + "U+FFFE on line 1 (1 such unit in all); XML parsers will reject the document\n";
    expect_converts("-br", "\xFE\xFFz\x00"s, u"\uFFFEz</document>\r\n", &big_endian);
    const std::string odd = "quillet: warning: odd last byte dropped: 42 (UTF-16 text has an even number of bytes)\n";
    expect_converts("-br", le(u"ab") + "\x42", u"ab</document>\r\n", &odd);
    expect_converts("-br", "\x42", u"</document>\r\n", &odd);
}

TEST(LineBreaks, FrameSizes)
{
    EXPECT_EQ(line_break_head(true).size(), 512u);
    EXPECT_EQ(line_break_head(false).size(), 26u);
    run_result result = run_quillet({"-NoDTD", "-br"});
    EXPECT_EQ(result.out.size(), 52u);
    EXPECT_TRUE(same_bytes(result.out, "\xFF\xFE" + le(u"<document>\r\n</document>\r\n")));
}

TEST(LineBreaks, LongInputStreamsWhole)
{
    if (running_with_small_blocks()) {
        GTEST_SKIP() << "too large for blocks of a few bytes: 1 MB of input at one byte a call takes minutes";
    }
    // Many short lines and one long line: nothing is held back or lost.
    std::u16string input;
    std::u16string body;
    for (int i = 0; i < 50000; ++i) {
        input += u"l<\r\n";
        body += u"l&lt;<br/>\r\n";
    }
    input += std::u16string(300000, u'\u00E9');
    body += std::u16string(300000, u'\u00E9') + u"</document>\r\n";
    expect_converts_units("-br", input, body);
}

TEST(LineBreaks, EveryCodeUnitValuePassesAsItselfOrItsEntity)
{
    if (running_with_small_blocks() && running_under_wrapper()) {
        GTEST_SKIP() << "too slow for blocks of a few bytes under a wrapper: 64 Ki units, a call each, through wine";
    }
    std::u16string input;
    std::u16string body;
    for (unsigned value = 0; value <= 0xFFFF; ++value) {
        const auto unit = static_cast<char16_t>(value);
        input += unit;
        switch (unit) {
        case u'\n':  // follows U+0009, so a line end of its own
        case u'\r':
            body += u"<br/>\r\n";
            break;
        case u'\uFEFF':
            break;
        case u'"':
            body += u"&quot;";
            break;
        case u'&':
            body += u"&amp;";
            break;
        case u'\'':
            body += u"&apos;";
            break;
        case u'<':
            body += u"&lt;";
            break;
        case u'>':
            body += u"&gt;";
            break;
        default:
            body += unit;
        }
    }
    expect_converts_units("-br", input, body + u"</document>\r\n");
}
