// -UTF8: the decoding of well-formed and ill-formed bytes, sequences cut by reads,
// the warnings on what the input's first bytes look like, and -WellFormed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "checks.h"

using namespace std::literals;

namespace {
// The program's largest read of UTF-8, in bytes.
constexpr std::size_t utf8_read_size = 32 * 1024;

std::string not_utf8(int line, int count)
{
    return "quillet: warning: not UTF-8: replaced by U+FFFD, first on line " + std::to_string(line) + " (" +
           std::to_string(count) + " U+FFFD in all)\n";
}

const std::string looks_like_utf8 =
    "quillet: warning: input looks like UTF-8, not UTF-16LE: give -UTF8 to read it as UTF-8\n";
const std::string looks_like_utf16be =
    "quillet: warning: input looks like UTF-16BE, not UTF-16LE: turn it into UTF-16LE first "
    "(iconv -f UTF-16BE -t UTF-16LE)\n";
const std::string looks_like_utf16 =
    "quillet: warning: input looks like UTF-16, not UTF-8: leave out -UTF8 for UTF-16LE text\n";
const std::string looks_like_8_bit =
    "quillet: warning: input looks like 8-bit text, not UTF-16LE: give -CP1252 for Windows-1252 (ANSI) text\n";
const std::string looks_like_8_bit_not_utf8 =
    "quillet: warning: input looks like 8-bit text, not UTF-8: give -CP1252 for Windows-1252 (ANSI) text\n";
const std::string looks_like_utf16_not_1252 =
    "quillet: warning: input looks like UTF-16, not Windows-1252: leave out -CP1252 for UTF-16LE text\n";
const std::string looks_like_utf8_not_1252 =
    "quillet: warning: input looks like UTF-8, not Windows-1252: give -UTF8 instead\n";

// The first bytes as hex, and the count when there are more.
std::string hex_of(const std::string& bytes)
{
    std::string text;
    for (unsigned char byte : bytes.substr(0, 48)) {
        static const char digits[] = "0123456789ABCDEF";
        text += digits[byte >> 4];
        text += digits[byte & 15];
        text += ' ';
    }
    return bytes.size() <= 48 ? text : text + "... (" + std::to_string(bytes.size()) + " bytes)";
}

struct decoding_case {
    std::string bytes;
    std::u16string units;  // what -br writes of them, before </document>
    std::string err;
};

// Bytes read with -UTF8 -br: the units written, and standard error exactly.
void expect_decodes(const std::vector<decoding_case>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE("quillet -NoDTD -UTF8 -br < bytes " + hex_of(c.bytes));
        const run_result result = run_quillet({"-NoDTD", "-UTF8", "-br"}, c.bytes);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, as_reported(c.err));
        EXPECT_TRUE(same_bytes(result.out, head_of("-br", false) + le(c.units) + le(u"</document>\r\n")));
    }
}

std::string disallowed(const char* unit, int count)
{
    return not_well_formed + unit + " on line 1 (" + std::to_string(count) + (count == 1 ? " such unit" : " such units") +
           " in all); XML parsers will reject the document; -WellFormed writes U+FFFD in their place\n";
}

// Text of several scripts, as people write it: each must read without a warning
// in its own encoding and give the same document in both.
const std::vector<std::u16string> texts = {
    u"Le cœur a ses raisons que la raison ne connaît point.\r\nÀ bientôt, Zoë !\r\n",
    u"Съешь же ещё этих мягких французских булок, да выпей чаю.\n",
    u"Ξεσκεπάζω την ψυχοφθόρα βδελυγμία.\r\n",
    u"東京都の天気は晴れ。明日は雨が降るでしょう。\r\n",
    u"天地玄黄宇宙洪荒日月盈昃辰宿列张",
    u"다람쥐 헌 쳇바퀴에 타고파. 키스의 고유조건은 입술끼리 만나야 하고\r\n",
    u"\U0001F600\U0001F680\U0001F44D\U0001F389 \U0001F1EB\U0001F1F7 ok\n",
    u"Résumé,Preis,Город\r\n\"Zürich, CH\",12,Αθήνα\r\n",
    u"सभी मनुष्यों को गौरव और अधिकारों के मामले में जन्मजात स्वतन्त्रता और समानता प्राप्त है।\n",
    u"すべての人間は、生まれながらにして自由であり、かつ、尊厳と権利とについて平等である。\r\n",
    u"人人生而自由，在尊严和权利上一律平等。\n",
};
}  // namespace

TEST(Utf8, DecodingCases)
{
    expect_decodes({
        // The Unicode Standard's example of maximal subparts.
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd", not_utf8(1, 6)},
        // The smallest and largest value of each length.
        {"\x00"s, u"\0"s, disallowed("U+0000", 1)},
        {"\x7F", u"\x7F", ""},
        {"\xC2\x80", u"\u0080", ""},
        {"\xDF\xBF", u"\u07FF", ""},
        {"\xE0\xA0\x80", u"\u0800", ""},
        {"\xEF\xBF\xBF", u"\uFFFF", disallowed("U+FFFF", 1)},
        {"\xF0\x90\x80\x80", u"\U00010000", ""},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF", ""},
        // Around the surrogates, and the byte order mark, which -br drops.
        {"\xED\x9F\xBF\xEE\x80\x80", u"\uD7FF\uE000", ""},
        {"\xEF\xBB\xBF" "a\xEF\xBB\xBF", u"a", ""},
        {"\xEF\xBF\xBD", u"\uFFFD", ""},
        // Overlong forms: the lead byte C0 or C1 is never UTF-8; E0 and F0 need a
        // second byte high enough. With text after them too, where the blocks take
        // whole sequences at once (short of the bytes the watch judges).
        {"\xC0\x80", u"\uFFFD\uFFFD", not_utf8(1, 2)},
        {"\xC1\xBF", u"\uFFFD\uFFFD", not_utf8(1, 2)},
        {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD", not_utf8(1, 3)},
        {"\xE0\x9F\xBF", u"\uFFFD\uFFFD\uFFFD", not_utf8(1, 3)},
        {"\xC0\x80" "0123456789abcdef", u"\uFFFD\uFFFD" "0123456789abcdef", not_utf8(1, 2)},
        {"wxyz" "\xC1\xBF" "0123456789abcdef", u"wxyz" "\uFFFD\uFFFD" "0123456789abcdef", not_utf8(1, 2)},
        {"\xE0\x80\x80" "0123456789abcdef", u"\uFFFD\uFFFD\uFFFD" "0123456789abcdef", not_utf8(1, 3)},
        {"wxyz" "\xE0\x9F\xBF" "0123456789abcdef", u"wxyz" "\uFFFD\uFFFD\uFFFD" "0123456789abcdef", not_utf8(1, 3)},
        {"\xF0\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", not_utf8(1, 4)},
        {"\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD", not_utf8(1, 4)},
        // Encoded surrogates; with sixteen bytes after them, and four from the end,
        // where the blocks take whole sequences at once.
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", not_utf8(1, 3)},
        {"\xED\xBF\xBF", u"\uFFFD\uFFFD\uFFFD", not_utf8(1, 3)},
        {"\xED\xBF\xBF" "0123456789abcdef", u"\uFFFD\uFFFD\uFFFD" "0123456789abcdef", not_utf8(1, 3)},
        {"0123456789abcdef" "\xED\xBF\xBF" "z", u"0123456789abcdef" "\uFFFD\uFFFD\uFFFD" "z", not_utf8(1, 3)},
        {"\xED\xA0\xBD\xED\xB8\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", not_utf8(1, 6)},
        // Above U+10FFFF, and bytes that begin nothing.
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", not_utf8(1, 4)},
        {"\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", not_utf8(1, 4)},
        {"\xF8\xFC\xFE\xFF", u"\uFFFD\uFFFD\uFFFD\uFFFD", not_utf8(1, 4)},
        {"\xF8\x90\x80\x80" "0123456789abcdef", u"\uFFFD\uFFFD\uFFFD\uFFFD" "0123456789abcdef", not_utf8(1, 4)},
        {"0123456789abcdef" "\xF8\x90\x80\x80", u"0123456789abcdef" "\uFFFD\uFFFD\uFFFD\uFFFD", not_utf8(1, 4)},
        // Stray continuation bytes.
        {"\x80", u"\uFFFD", not_utf8(1, 1)},
        {"a\xBF\x80z", u"a\uFFFD\uFFFDz", not_utf8(1, 2)},
        {"\xC3\xA9\xA9", u"\u00E9\uFFFD", not_utf8(1, 1)},
        // Sequences cut short by the next byte, and by the end of the input: the
        // bytes so far are one U+FFFD, and the byte that cut them starts afresh.
        {"\xE2\x82z", u"\uFFFDz", not_utf8(1, 1)},
        {"\xF0\x9F\x98z", u"\uFFFDz", not_utf8(1, 1)},
        {"\xF0\x9F\xC3\xA9", u"\uFFFD\u00E9", not_utf8(1, 1)},
        {"\xC3", u"\uFFFD", not_utf8(1, 1)},
        {"z\xE2\x82", u"z\uFFFD", not_utf8(1, 1)},
        {"\xF0\x9F\x98", u"\uFFFD", not_utf8(1, 1)},
        // The line of the first replacement: CR LF, CR and LF are one line end each.
        {"a\r\nb\rc\nd\xFF\n\xFF", u"a<br/>\r\nb<br/>\r\nc<br/>\r\nd\uFFFD<br/>\r\n\uFFFD", not_utf8(4, 2)},
        {"\n\r\n\r\r\xE0\x80", u"<br/>\r\n<br/>\r\n<br/>\r\n<br/>\r\n\uFFFD\uFFFD", not_utf8(5, 2)},
        // A U+FFFD in the input is text, not a replacement.
        {"\xEF\xBF\xBD\n\xC0", u"\uFFFD<br/>\r\n\uFFFD", not_utf8(2, 1)},
    });
}

TEST(Utf8, TheLineOfTheFirstReplacementIsTheModes)
{
    // A stray byte and a control right after a CR inside a quoted cell: each mode
    // counts its lines, and both warnings name the same line, whatever the reads.
    for (const std::string mode : {"-br", "-p", "-csv", "-sheet"}) {
        SCOPED_TRACE(mode);
        const run_result result = run_quillet({"-NoDTD", "-UTF8", mode}, "\"x\r\ny\r\x80\x01\"");
        EXPECT_EQ(result.status, 0);
        // The table's open quote may follow; the first two lines are these.
        const std::string expected =
            as_reported(not_utf8(3, 1) + not_well_formed +
                        "U+0001 on line 3 (1 such unit in all); XML parsers will reject the document; -WellFormed writes U+FFFD in their place\n");
        EXPECT_EQ(result.err.substr(0, expected.size()), expected) << result.err;
    }
}

TEST(Utf8, SequencesCutByReadsWaitForTheirRest)
{
    // U+1F600 after 0 to 6 bytes: reads of 1, 2, 3 and 7 bytes (the suite's block
    // runs) and pipes in pieces cut it after each of its bytes.
    for (std::size_t before = 0; before < 7; ++before) {
        const std::string text = std::string(before, 'a') + "\xF0\x9F\x98\x80" + "z\xC3\xA9";
        const std::u16string body = std::u16string(before, u'a') + u"\U0001F600z\u00E9</document>\r\n";
        expect_decodes({{text, body.substr(0, body.size() - 13), ""}});
        for (std::size_t piece : {1u, 3u, 5u, 7u}) {
            SCOPED_TRACE(std::to_string(before) + " bytes before it, in pieces of " + std::to_string(piece));
            run_options options;
            options.arguments = {"-NoDTD", "-UTF8", "-br"};
            options.input = text + "\xF0\x9F\x98";
            options.input_from = input_kind::pipe_in_pieces;
            options.piece_bytes = piece;
            const run_result result = run_quillet(options);
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, as_reported(not_utf8(1, 1)));
            EXPECT_TRUE(same_bytes(result.out, head_of("-br", false) +
                                                   le(body.substr(0, body.size() - 13) + u"\uFFFD</document>\r\n")));
        }
    }
}

TEST(Utf8, TheEndOfAReadIsWhereItsBytesEnd)
{
    // A first read of the program's own size whose bytes at each place hold a
    // euro sign, then a last read with the sign cut short there: what the first
    // read left in memory must not complete it.
    std::string first;
    while (first.size() < utf8_read_size) {
        first += std::string(15, 'x') + "\xE2\x82\xAC";
    }
    first.resize(utf8_read_size);
    std::u16string body;
    for (std::size_t at = 0; at + 18 <= first.size(); at += 18) {
        body += std::u16string(15, u'x') + u"\u20AC";
    }
    body += std::u16string(first.size() % 18, u'x');
    body += std::u16string(15, u'y') + u"\uFFFD";
    expect_decodes({{first + std::string(15, 'y') + "\xE2\x82", body, not_utf8(1, 1)}});
}

TEST(Utf8, AFourByteSequenceCutByAShorterReadWaitsForItsLastByte)
{
    // Pieces of 40000 bytes through a pipe, each once the last has been answered,
    // come as reads of 32768 bytes and of the rest: a shorter read whose end cuts
    // U+1F600 after its third byte, where the longer read before it left a
    // continuation byte of the run of U+00E9.
    std::string input;
    std::u16string body;
    for (int piece = 0; piece < 4; ++piece) {
        input += piece == 0 ? "x" : "\x80";
        body += piece == 0 ? u"x" : u"\U0001F600";
        for (int pair = 0; pair < 19998; ++pair) {
            input += "\xC3\xA9";
            body += u"\u00E9";
        }
        input += "\xF0\x9F\x98";
    }
    run_options options;
    options.arguments = {"-NoDTD", "-UTF8", "-br"};
    options.input = input + "\x80z";
    options.input_from = input_kind::pipe_answered;
    options.piece_bytes = 40000;
    const run_result result = run_quillet(options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(same_bytes(result.out, head_of("-br", false) + le(body + u"\U0001F600z</document>\r\n")));
}

TEST(Utf8, AFailedReadIsAFailure)
{
    run_options options;
    options.arguments = {"-UTF8", "-p"};
    options.input_from = input_kind::directory;
    const run_result result = run_quillet(options);
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(same_bytes(result.out, head_of("-p", true) + le(u"</document>\r\n")));
    expect_report(result.err, "stdin", EISDIR);
}

TEST(Utf8, LongInputInEveryMode)
{
    // Past one read of the program's own size, with sequences across its ends.
    std::u16string input;
    for (int i = 0; i < 12000; ++i) {
        input += u"\u00E9t\u00E9, \u6771\u4EAC \U0001F600 & <b>\r\n";
    }
    std::u16string line_breaks;
    std::u16string paragraphs;
    std::u16string table;
    for (int i = 0; i < 12000; ++i) {
        line_breaks += u"\u00E9t\u00E9, \u6771\u4EAC \U0001F600 &amp; &lt;b&gt;<br/>\r\n";
        paragraphs += u"<p>\u00E9t\u00E9, \u6771\u4EAC \U0001F600 &amp; &lt;b&gt;</p>\n";
        table += u"<tr>\r\n<td>\u00E9t\u00E9</td>\r\n<td> \u6771\u4EAC \U0001F600 &amp; &lt;b&gt;</td>\r\n</tr>\r\n";
    }
    expect_converts_units("-br", input, line_breaks + u"</document>\r\n");
    expect_converts_units("-p", input, paragraphs + u"</document>\r\n");
    expect_converts_units("-csv", input, table + u"<tr>\r\n</tr>\r\n</table>\r\n");
}

TEST(Utf8, UnitsFromD800ThatNeedCareInTextWhoseStepsHaveUnitsThatHigh)
{
    if (running_with_small_blocks()) {
        GTEST_SKIP() << "about the program's own reads and the scans' steps, which blocks of a few bytes never fill";
    }
    // Chinese whose full-width comma (U+FF0C) puts a unit from U+D800 on in every
    // step, over three reads of the program's size, with one unit from U+D800 on
    // that needs care in one read only (near the start, in the middle of the
    // second, near the end of the third): a read without one lets the scans pass
    // over such units, and the next read must not.
    const std::u16string line = u"\u4EBA\u4EBA\u751F\u800C\u81EA\u7531\uFF0C\u5728,\u5C0A\u4E25\u548C"
                                u"\u6743\u5229\u4E0A\u4E00\u5F8B\u5E73\u7B49\u3002 &\r\n";
    std::u16string text;
    while (utf8_of(text).size() < 3 * utf8_read_size) {
        text += line;
    }
    // And U+FFFF across the end of the first read, which the decoder's state
    // completes.
    std::size_t across = 0;
    while (utf8_of(text.substr(0, across + 1)).size() < utf8_read_size - 1) {
        ++across;
    }
    const auto at = [&text](double share) { return static_cast<std::size_t>(share * static_cast<double>(text.size())); };
    const std::pair<std::u16string, std::size_t> placed[] = {
        {u"\uFEFF", at(0.01)}, {u"\uFFFE", at(0.5)}, {u"\uFFFF", at(0.99)}, {u"\U0001F600", at(0.5)}, {u"\uFFFF", across}};
    for (const auto& [unit, where] : placed) {
        std::u16string units = text;
        units.insert(where, unit);
        for (const std::string mode : {"-br", "-p", "-csv", "-sheet"}) {
            SCOPED_TRACE(mode + " with " + short_form(le(unit)) + " at " + std::to_string(where));
            const run_result utf16 = run_quillet({mode}, le(units));
            const run_result utf8 = run_quillet({"-UTF8", mode}, utf8_of(units));
            EXPECT_EQ(utf8.status, utf16.status);
            EXPECT_EQ(utf8.err, utf16.err);
            EXPECT_TRUE(same_bytes(utf8.out, utf16.out));
        }
    }
    // The units after the first U+FFFD of a run go to the converter in a later
    // read than their own (see the warning's line): a U+FEFF among them too.
    const std::size_t stray = at(0.4);
    std::u16string units = text;
    units.insert(at(0.45), 1, u'\uFEFF');
    std::string bytes = utf8_of(units.substr(0, stray));
    bytes.push_back('\x80');
    bytes.append(utf8_of(units.substr(stray)));
    units.insert(stray, 1, u'\uFFFD');
    const int stray_line = 1 + static_cast<int>(std::count(units.begin(), units.begin() + stray, u'\n'));
    for (const std::string mode : {"-br", "-csv"}) {
        SCOPED_TRACE(mode + " with U+FEFF after the first U+FFFD");
        const run_result utf16 = run_quillet({mode}, le(units));
        const run_result utf8 = run_quillet({"-UTF8", mode}, bytes);
        EXPECT_EQ(utf8.err, as_reported(not_utf8(stray_line, 1)) + utf16.err);
        EXPECT_TRUE(same_bytes(utf8.out, utf16.out));
    }
}

TEST(Utf8, InputThatLooksLikeAnotherEncodingIsNamed)
{
    struct look_case {
        std::vector<std::string> arguments;
        std::string bytes;
        std::string warning;  // "" for none
    };
    const std::string ascii_24 = "Hello world\nSecond line\n";
    const std::string big_endian_24 = le(u"\u4800\u6500\u6C00\u6C00\u6F00\u2000\u7700\u6F00\u7200\u6C00\u6400\u2100");
    std::string long_utf8(4094, 'x');
    long_utf8 += "\xE2\x82\xAC";  // the window's end cuts the euro sign
    const std::vector<look_case> cases = {
        // Read as UTF-16LE: 24 bytes and more without byte 00 and without C0
        // controls other than tab, LF, FF and CR, or fewer that end with LF, as a
        // typed or echoed line does: UTF-8 when they are well-formed UTF-8, else
        // 8-bit text.
        {{"-br"}, ascii_24, looks_like_utf8},
        {{"-br"}, ascii_24.substr(1), looks_like_utf8},
        {{"-br"}, ascii_24.substr(0, 23), ""},
        {{"-br"}, "Tom & Jerry\n<cartoon>\n", looks_like_utf8},
        {{"-br"}, "\n", looks_like_utf8},
        {{"-br"}, "Tab\tform feed\f\r\nend of text", looks_like_utf8},
        {{"-br"}, "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e, s'il vous pla\xC3\xAEt", looks_like_utf8},
        {{"-br"}, ascii_24 + "\x01", ""},
        {{"-br"}, ascii_24 + "\x1B", ""},
        {{"-br"}, ascii_24 + "\xC3", looks_like_utf8},
        {{"-br"}, ascii_24 + "\xC3z", looks_like_8_bit},
        {{"-br"}, ascii_24 + "\xFF", looks_like_8_bit},
        {{"-br"}, "caf\xE9\n", looks_like_8_bit},
        {{"-br"}, "caf\xE9 \x93" "cr\xE8me\x94\x01\n", ""},
        {{"-br"}, long_utf8, looks_like_utf8},
        {{"-br"}, std::string(4096, 'x') + "\x00\x01"s, looks_like_utf8},
        {{"-br"}, std::string(4095, 'x') + "\x00\x01"s, ""},
        // A surrogate encoded, which UTF-8 never holds.
        {{"-br"}, std::string(27, 'a') + "\xED\xA0\x80", looks_like_8_bit},
        // Read as UTF-16LE: 24 bytes and more in which at least half of the pairs
        // are 00 and then not 00.
        {{"-br"}, big_endian_24, looks_like_utf16be},
        {{"-br"}, big_endian_24.substr(2), ""},
        {{"-br"}, big_endian_24.substr(0, 12) + le(u"\x0430\x0431\x0432\x0433\x0434\x0435"), looks_like_utf16be},
        {{"-br"}, big_endian_24.substr(0, 10) + le(u"\x0430\x0431\x0432\x0433\x0434\x0435\x0436"), ""},
        // Read with -UTF8: 24 bytes and more of which at least a quarter are 00;
        // or 24 bytes and more of text bytes that are not well-formed UTF-8.
        {{"-UTF8", "-br"}, le(u"Hello world!"), looks_like_utf16},
        {{"-UTF8", "-br"}, std::string(18, 'a') + std::string(6, '\0'), looks_like_utf16},
        {{"-UTF8", "-br"}, std::string(19, 'a') + std::string(5, '\0'), ""},
        {{"-UTF8", "-br"}, le(u"Hello world") , ""},
        {{"-UTF8", "-br"}, "Caf\xE9 cr\xE8me, s'il vous pla\xEEt", looks_like_8_bit_not_utf8},
        {{"-UTF8", "-br"}, "Caf\xE9 cr\xE8me, pla\xEEt", ""},
        {{"-UTF8", "-br"}, "Caf\xE9 cr\xE8me, s'il vous pla\xEEt\x01", ""},
        // Read with -CP1252: the same zeros; or text bytes of any length that are
        // well-formed UTF-8 with a whole sequence of two bytes or more.
        {{"-CP1252", "-br"}, le(u"Hello world!"), looks_like_utf16_not_1252},
        {{"-CP1252", "-br"}, le(u"Hello world"), ""},
        {{"-CP1252", "-br"}, "caf\xC3\xA9", looks_like_utf8_not_1252},
        {{"-CP1252", "-br"}, "\xE2\x82\xAC\n", looks_like_utf8_not_1252},
        {{"-CP1252", "-br"}, "caf\xC3", ""},
        {{"-CP1252", "-br"}, "caf\xC3\xA9\x01", ""},
        {{"-CP1252", "-br"}, "caf\xE9 cr\xE8me", ""},
        {{"-CP1252", "-br"}, ascii_24, ""},
        // A byte order mark decides, whatever the bytes after it look like.
        {{"-br"}, "\xEF\xBB\xBF", ""},
        {{"-br"}, "\xEF\xBB\xBF" "ab", ""},
        {{"-br"}, "\xEF\xBB\xBF" + ascii_24, ""},
        {{"-br"}, "\xFE\xFF", ""},
        {{"-br"}, "\xFE\xFF" + big_endian_24, ""},
        {{"-UTF8", "-br"}, "\xFF\xFE", ""},
        {{"-UTF8", "-br"}, "\xFE\xFF", ""},
        {{"-UTF8", "-br"}, "\xFF\xFE" + le(u"Hello world!"), ""},
        {{"-UTF8", "-br"}, "\xEF\xBB\xBF" + ascii_24, ""},
        {{"-CP1252", "-br"}, "\xEF\xBB\xBF" "caf\xC3\xA9", ""},
        {{"-CP1252", "-br"}, "\xFF\xFE" + le(u"Hello world!"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(bracketed(c.arguments) + " < " + short_form(c.bytes));
        const run_result result = run_quillet(c.arguments, c.bytes);
        EXPECT_EQ(result.status, 0);
        const std::string first_line = result.err.substr(0, result.err.find('\n') + 1);
        if (c.warning.empty()) {
            EXPECT_EQ(result.err.find("input looks like"), std::string::npos) << result.err;
        } else {
            EXPECT_EQ(first_line, as_reported(c.warning)) << result.err;
        }
    }
}

TEST(Utf8, TextOfManyScriptsReadsWithoutWarningInEitherEncoding)
{
    for (const auto& text : texts) {
        // Once as it is, and once long enough to fill the window.
        std::u16string long_text;
        while (long_text.size() < 3000) {
            long_text += text;
        }
        for (const std::u16string& units : {text, long_text}) {
            for (const std::string mode : {"-br", "-p", "-csv"}) {
                SCOPED_TRACE(mode + " < " + short_form(le(units)));
                const run_result utf16 = run_quillet({mode}, le(units));
                const run_result utf8 = run_quillet({"-UTF8", mode}, utf8_of(units));
                EXPECT_EQ(utf16.status, 0);
                EXPECT_EQ(utf16.err, "");
                EXPECT_EQ(utf8.err, "");
                EXPECT_TRUE(same_bytes(utf8.out, utf16.out));
                EXPECT_EQ(xml_problems(utf16.out, true), "");
                // And the UTF-8 read as UTF-16LE is named for what it is.
                const run_result crossed = run_quillet({mode}, utf8_of(units));
                EXPECT_EQ(crossed.err.rfind(as_reported(looks_like_utf8), 0), 0u) << crossed.err;
            }
        }
    }
}

TEST(Utf8, TheStartOfRealTextDrawsNoWarningAtAnyLength)
{
    // Fewer than 24 bytes are judged only when the last is 0A, as a typed line's
    // LF: in UTF-16LE that byte ends no unit of these scripts.
    for (const auto& text : texts) {
        for (std::size_t units = 1; units < 12 && units <= text.size(); ++units) {
            SCOPED_TRACE("-br < " + short_form(le(text.substr(0, units))));
            const run_result result = run_quillet({"-br"}, le(text.substr(0, units)));
            EXPECT_EQ(result.err.find("input looks like"), std::string::npos) << result.err;
        }
    }
}

TEST(Utf8, WellFormedReplacesWhatXmlDoesNotAllow)
{
    const auto replaced = [](const char* first, int line, int count) {
        return "quillet: warning: not allowed in XML, replaced by U+FFFD: " + std::string(first) + " on line " +
               std::to_string(line) + " (" + std::to_string(count) + (count == 1 ? " such unit" : " such units") +
               " in all)\n";
    };
    struct well_formed_case {
        std::vector<std::string> arguments;
        std::string input;
        std::u16string body;
        std::string err;
    };
    const std::vector<well_formed_case> cases = {
        // A NEWS file's form feeds, in each mode.
        {{"-WellFormed", "-br"}, le(u"a\r\n\fb\f\n"), u"a<br/>\r\n\uFFFDb\uFFFD<br/>\r\n</document>\r\n",
         replaced("U+000C", 2, 2)},
        {{"-wellformed", "-NoDTD", "-p"}, le(u"a\r\n\fb\f\n"), u"<p>a</p>\n<p>\uFFFDb\uFFFD</p>\n</document>\r\n",
         replaced("U+000C", 2, 2)},
        {{"-NoDTD", "-WELLFORMED", "-csv"}, le(u"a,\f\r\n"), u"<tr>\r\n<td>a</td>\r\n<td>\uFFFD</td>\r\n</tr>\r\n"
                                                             u"<tr>\r\n</tr>\r\n</table>\r\n",
         replaced("U+000C", 1, 1)},
        // Lone surrogates, U+FFFE and U+FFFF and U+0000; a pair stays a pair.
        {{"-WellFormed", "-NoDTD", "-br"}, le(u"\xD83D\U0001F600\xDE00\uFFFE\uFFFF\0x"sv),
         u"\uFFFD\U0001F600\uFFFD\uFFFD\uFFFD\uFFFDx</document>\r\n", replaced("U+D83D", 1, 5)},
        // With -UTF8, after what the decoder put in.
        {{"-UTF8", "-WellFormed", "-NoDTD", "-br"}, "\xC0\x01\x1B\xEF\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD</document>\r\n",
         not_utf8(1, 1) + replaced("U+0001", 1, 3)},
        // Nothing to replace: the document as without the option, and no word.
        {{"-WellFormed", "-NoDTD", "-p"}, le(u"a & b\r\n\U0001F600"), u"<p>a &amp; b</p>\n<p>\U0001F600</p>\n</document>\r\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(bracketed(c.arguments) + " < " + short_form(c.input));
        const run_result result = run_quillet(c.arguments, c.input);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, as_reported(c.err));
        const std::string& mode = c.arguments.back();
        const bool with_dtd = std::find(c.arguments.begin(), c.arguments.end(), "-NoDTD") == c.arguments.end();
        EXPECT_TRUE(same_bytes(result.out, head_of(mode, with_dtd) + le(c.body)));
        EXPECT_EQ(xml_problems(result.out, with_dtd), "");
    }
}
