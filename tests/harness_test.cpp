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
