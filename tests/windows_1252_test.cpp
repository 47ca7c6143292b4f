// -CP1252: every byte one character, by Python's cp1252 codec where it defines
// one and by the WHATWG index where it does not; at every place of a step.
#include <gtest/gtest.h>

#include "checks.h"
#include "windows_1252_python.h"

namespace {
// The character of each byte: Python's, and the WHATWG Encoding Standard's C1
// control of the same value for the five bytes Python leaves undefined.
char16_t character_of(unsigned char byte)
{
    const char16_t python = python_cp1252[byte];
    if (python != 0xFFFF) {
        return python;
    }
    EXPECT_TRUE(byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D) << int{byte};
    return byte;
}

// What -br writes of a character that is not a line end.
std::u16string written(char16_t unit)
{
    switch (unit) {
    case u'"':
        return u"&quot;";
    case u'&':
        return u"&amp;";
    case u'\'':
        return u"&apos;";
    case u'<':
        return u"&lt;";
    case u'>':
        return u"&gt;";
    default:
        return std::u16string(1, unit);
    }
}
}  // namespace

TEST(Windows1252, EveryByteIsItsCharacter)
{
    // Every byte but CR and LF, after 0 to 15 others, so that each byte from 0x80 to
    // 0x9F stands at each place of a sixteen-byte step; then a line end.
    for (std::size_t shift = 0; shift < 16; ++shift) {
        std::string input(shift, 'x');
        std::u16string body(shift, u'x');
        for (int byte = 0; byte < 256; ++byte) {
            if (byte != '\r' && byte != '\n') {
                input += static_cast<char>(byte);
                body += written(character_of(static_cast<unsigned char>(byte)));
            }
        }
        input += "\r\nz";
        body += u"<br/>\r\nz</document>\r\n";
        SCOPED_TRACE("quillet -NoDTD -CP1252 -br < " + std::to_string(shift) + " x and every byte");
        const run_result result = run_quillet({"-NoDTD", "-CP1252", "-br"}, input);
        EXPECT_EQ(result.status, 0);
        // The C0 controls but tab, LF and CR: nothing else is replaced or named.
        EXPECT_EQ(result.err, as_reported(not_well_formed +
                                          "U+0000 on line 1 (29 such units in all); XML parsers will reject the "
                                          "document; -WellFormed writes U+FFFD in their place\n"));
        EXPECT_TRUE(same_bytes(result.out, head_of("-br", false) + le(body)));
    }
}

TEST(Windows1252, AnExcelTableInEveryMode)
{
    // A table as a spreadsheet saves it in the ANSI code page, past one read of the
    // program's: the same document as its UTF-16LE form, and no word.
    const std::string line = "Caf\xE9,\"\x93Na\xEFve\x94 \x80 5\",Stra\xDF" "e;\x85\r\n";
    const std::u16string units = u"Caf\u00E9,\"\u201CNa\u00EFve\u201D \u20AC 5\",Stra\u00DFe;\u2026\r\n";
    std::string input;
    std::u16string text;
    while (input.size() < 70000) {
        input += line;
        text += units;
    }
    for (const std::string mode : {"-br", "-p", "-csv", "-sheet", "-sheet:semicolon"}) {
        for (const input_kind from : {input_kind::pipe, input_kind::file}) {
            SCOPED_TRACE("quillet -CP1252 " + mode + (from == input_kind::file ? " < file" : " < pipe"));
            run_options ansi;
            ansi.arguments = {"-CP1252", mode};
            ansi.input = input;
            ansi.input_from = from;
            const run_result result = run_quillet(ansi);
            const run_result expected = run_quillet({mode}, le(text));
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.err, expected.err);
            EXPECT_TRUE(same_bytes(result.out, expected.out));
        }
    }
}
