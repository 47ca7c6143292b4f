// The checks the tables lean on must be able to fail.
#include <gtest/gtest.h>

#include "checks.h"

TEST(Harness, XmlCheckTellsValidFromInvalidAndMalformed)
{
    const std::string valid = table_head(true) + le(u"<tr>\r\n<td>a</td>\r\n</tr>\r\n</table>\r\n");
    EXPECT_EQ(xml_problems(valid, true), "");
    // Well-formed, but a td outside any tr breaks the DTD.
    const std::string invalid = table_head(true) + le(u"<td>a</td>\r\n</table>\r\n");
    EXPECT_EQ(xml_problems(invalid, false), "");
    EXPECT_NE(xml_problems(invalid, true), "");
    const std::string malformed = table_head(false) + le(u"<tr>\r\n</table>\r\n");
    EXPECT_NE(xml_problems(malformed, false), "");
}

TEST(Harness, LegalXmlUnits)
{
    EXPECT_TRUE(legal_in_xml(u"a\t\r\n\uFEFF\U0001F600\uFFFD"));
    for (std::u16string_view bad : {std::u16string_view(u"\0", 1), std::u16string_view(u"\x1A"),
                                    std::u16string_view(u"\uFFFE"), std::u16string_view(u"\xD800"),
                                    std::u16string_view(u"\xDC00" u"a")}) {
        EXPECT_FALSE(legal_in_xml(bad)) << testing::PrintToString(std::u16string(bad));
    }
}

TEST(Harness, ByteMismatchIsReportedBrieflyAtItsOffset)
{
    const std::string expected = le(std::u16string(100000, u'a') + u"<b>\r\n");
    std::string actual = expected;
    actual[150001] ^= 0x10;
    EXPECT_TRUE(same_bytes(expected, expected));
    const testing::AssertionResult differs = same_bytes(actual, expected);
    ASSERT_FALSE(differs);
    const std::string report = differs.message();
    EXPECT_NE(report.find("at byte 150001 (output 200010 bytes, expected 200010)"), std::string::npos) << report;
    EXPECT_NE(report.find("units, output:   aaaaaaaaaaaaaaaaU+1061aaaa"), std::string::npos) << report;
    EXPECT_LT(report.size(), 1000u);
    // A shorter output differs where it ends.
    EXPECT_NE(std::string(same_bytes(expected.substr(0, 10), expected).message()).find("at byte 10 "),
              std::string::npos);
    EXPECT_EQ(short_form(le(u"a\r\n\u00E9") + "\x42"), "a\\r\\nU+00E9+42");
}
