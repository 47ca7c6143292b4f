// -OutUTF8 beyond what every case-table row checks (checks.cpp runs each again with
// it): the document's first bytes, the lines on standard error where lone
// surrogates meet other units XML does not allow, and long text in every script
// through each form of the conversion (the native suite's groups run each).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "checks.h"
#include "utf8_output.h"

namespace {
TEST(OutputUtf8, DocumentStartsWithItsFirstCharacterAndHasNoByteOrderMark)
{
    const std::string input = "Tom & Jerry\r\n";
    const run_result with_dtd = run_quillet({"-UTF8", "-OutUTF8", "-p"}, input);
    EXPECT_EQ(with_dtd.status, 0);
    EXPECT_EQ(with_dtd.err, "");
    EXPECT_EQ(with_dtd.out.rfind("<?xml version='1.0'?>\r\n<!DOCTYPE document [\r\n", 0), 0u) << with_dtd.out;
    const run_result without = run_quillet({"-UTF8", "-OutUTF8", "-NoDTD", "-p"}, input);
    EXPECT_EQ(without.out, "<document>\r\n<p>Tom &amp; Jerry</p>\n</document>\r\n");
    EXPECT_EQ(xml_text_of(with_dtd.out), "\nTom & Jerry\n");
}

// A lone surrogate cannot be written in UTF-8: U+FFFD, counted in the replaced
// line, which comes before the not-well-formed line of the other units; with
// -WellFormed every one of them is in the replaced line.
TEST(OutputUtf8, LoneSurrogatesAreReplacedAndCountedApart)
{
    const std::string replaced = "quillet: warning: not allowed in XML, replaced by U+FFFD: ";
    const std::string rejected = " XML parsers will reject the document";
    const struct {
        std::vector<std::string> options;
        std::u16string input;
        std::string body;
        std::string err;
    } cases[] = {
        {{}, u"a\xD800" "b", "a\xEF\xBF\xBD" "b", replaced + "U+D800 on line 1 (1 such unit in all)\n"},
        {{}, u"\r\n\r\n\xDC01\xDBFF\r\n", "<br/>\r\n<br/>\r\n\xEF\xBF\xBD\xEF\xBF\xBD<br/>\r\n",
         replaced + "U+DC01 on line 3 (2 such units in all)\n"},
        {{}, u"\x01\r\n\xD800\x02", "\x01<br/>\r\n\xEF\xBF\xBD\x02",
         replaced + "U+D800 on line 2 (1 such unit in all)\n" + not_well_formed +
             "U+0001 on line 1 (2 such units in all);" + rejected + "\n"},
        {{"-WellFormed"}, u"\x01\r\n\xD800\x02", "\xEF\xBF\xBD<br/>\r\n\xEF\xBF\xBD\xEF\xBF\xBD",
         replaced + "U+0001 on line 1 (3 such units in all)\n"},
        // A pair is one character, four bytes.
        {{}, u"\xD83D\xDE00", "\xF0\x9F\x98\x80", ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"-OutUTF8", "-NoDTD", "-br"});
        SCOPED_TRACE(bracketed(arguments) + " < " + short_form(le(c.input)));
        const run_result result = run_quillet(arguments, le(c.input));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "<document>\r\n" + c.body + "</document>\r\n");
        // The not-well-formed line's own ending, whatever else it says of the cure.
        const std::string err = result.err;
        const std::size_t cut = err.find(rejected);
        const std::string compared =
            cut == std::string::npos ? err : err.substr(0, cut + rejected.size()) + line_end_of_reports();
        EXPECT_EQ(compared, as_reported(c.err));
    }
}

// Long text whose runs of ASCII, of two-byte and three-byte characters, of pairs
// and of lone halves fall at every place of the conversion's steps, with markup
// characters and line ends between: the tests' own UTF-8 of the UTF-16LE document.
TEST(OutputUtf8, TextInEveryScriptBecomesItsUtf8)
{
    std::mt19937 random(29);
    const std::u16string pieces[] = {u"plain ascii text ", u"é", u"naïve ", u"москва ", u"αβγ", u"東京", u"文字 ",
                                     u"\xD83D\xDE00", u"\xD800", u"\xDC00", u"&", u"<", u"\r\n", u"\x7F\x80",
                                     u"\x07FF\x0800", u"\xFFFD", u"\xFEFF"};
    std::u16string text;
    while (text.size() < 300000) {
        text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
    }
    for (const std::string mode : {"-br", "-p", "-sheet"}) {
        SCOPED_TRACE(mode);
        if (running_with_small_blocks() && mode != "-br") {
            continue;
        }
        const std::u16string& input = running_with_small_blocks() ? text.substr(0, 3000) : text;
        const run_result utf16 = run_quillet({"-NoDTD", mode}, le(input));
        const run_result utf8 = run_quillet({"-NoDTD", "-OutUTF8", mode}, le(input));
        EXPECT_EQ(utf8.status, 0);
        EXPECT_TRUE(utf8.out == utf8_document_of(utf16.out))
            << "output " << utf8.out.size() << " bytes, expected " << utf8_document_of(utf16.out).size();
        EXPECT_TRUE(matches_reported(utf8.err, utf8_output_err(utf16.err, utf16.out))) << utf8.err;
    }
}
}  // namespace
