// Reads that end anywhere: the input through a pipe a few bytes at a time, so
// that the program's reads end inside units, between CR and LF, between two
// quotes and after a quote or a comma that the next unit decides.
#include <gtest/gtest.h>

#include "checks.h"
#include "utf8_output.h"

namespace {
// Inputs whose meaning hangs on the unit after a cut, with their bodies in each mode.
struct cut_case {
    std::u16string input;
    std::u16string line_breaks;
    std::u16string paragraphs;
    std::u16string table;
    std::string table_err = "";
};

const std::vector<cut_case> cut_cases = {
    {u"a\r\nb\r\n\r\nc", u"a<br/>\r\nb<br/>\r\n<br/>\r\nc</document>\r\n",
     u"<p>a</p>\n<p>b</p>\n<p>c</p>\n</document>\r\n",
     u"<tr>\r\n<td>a</td>\r\n</tr>\r\n<tr>\r\n<td>b</td>\r\n</tr>\r\n<tr>\r\n</tr>\r\n<tr>\r\n<td>c</td>\r\n</tr>\r\n"},
    {u"\"a\"\"b\",\"\"\r\nx\"\"y", u"&quot;a&quot;&quot;b&quot;,&quot;&quot;<br/>\r\nx&quot;&quot;y</document>\r\n",
     u"<p>&quot;a&quot;&quot;b&quot;,&quot;&quot;</p>\n<p>x&quot;&quot;y</p>\n</document>\r\n",
     u"<tr>\r\n<td>a&quot;b</td>\r\n<td></td>\r\n</tr>\r\n<tr>\r\n<td>x&quot;y</td>\r\n</tr>\r\n"},
    {u"a,\"\r\n\"\n\"x\"\r", u"a,&quot;<br/>\r\n&quot;<br/>\r\n&quot;x&quot;<br/>\r\n</document>\r\n",
     u"<p>a,&quot;</p>\n<p>&quot;</p>\n<p>&quot;x&quot;</p>\n</document>\r\n",
     u"<tr>\r\n<td>a</td>\r\n</tr>\r\n<tr>\r\n</tr>\r\n<tr>\r\n<td>x</td>\r\n</tr>\r\n<tr>\r\n</tr>\r\n",
     "quillet: warning: quoted cell not closed: first on line 1, on 2 lines in all; -sheet reads a table saved by a spreadsheet, quoted cells across lines\n"},
    {u"a,\r\nb,\nc,", u"a,<br/>\r\nb,<br/>\r\nc,</document>\r\n", u"<p>a,</p>\n<p>b,</p>\n<p>c,</p>\n</document>\r\n",
     u"<tr>\r\n<td>a</td>\r\n<td></td>\r\n</tr>\r\n<tr>\r\n<td>b</td>\r\n<td></td>\r\n</tr>\r\n<tr>\r\n<td>c</td>\r\n"
     u"<td></td>\r\n</tr>\r\n"},
    {u"a\r\uFEFF\nb\uFEFF", u"a<br/>\r\nb</document>\r\n", u"<p>a</p>\n<p>b</p>\n</document>\r\n",
     u"<tr>\r\n<td>a</td>\r\n</tr>\r\n<tr>\r\n<td>\uFEFF</td>\r\n</tr>\r\n<tr>\r\n<td>b\uFEFF</td>\r\n</tr>\r\n"},
    {u"\U0001F600x\U0001F600,\u00E9\U0001F600", u"\U0001F600x\U0001F600,\u00E9\U0001F600</document>\r\n",
     u"<p>\U0001F600x\U0001F600,\u00E9\U0001F600</p>\n</document>\r\n",
     u"<tr>\r\n<td>\U0001F600x\U0001F600</td>\r\n<td>\u00E9\U0001F600</td>\r\n</tr>\r\n"},
};

std::u16string body_in(const std::string& mode, const cut_case& c)
{
    if (mode == "-br") {
        return c.line_breaks;
    }
    if (mode == "-p") {
        return c.paragraphs;
    }
    return c.table + u"</table>\r\n";
}
}  // namespace

TEST(Blocks, InputInPiecesGivesTheSameDocument)
{
    for (const std::string mode : {"-br", "-p", "-csv"}) {
        for (const auto& c : cut_cases) {
            expect_same_in_pieces(mode, le(c.input), head_of(mode, false) + le(body_in(mode, c)),
                                  mode == "-csv" ? c.table_err : "");
        }
    }
}

TEST(Blocks, TableCasesRunWholeToo)
{
    // The same bodies from a plain pipe, with and without the prologue.
    for (const std::string mode : {"-br", "-p", "-csv"}) {
        for (const auto& c : cut_cases) {
            const std::string err = mode == "-csv" ? c.table_err : "";
            expect_converts_units(mode, c.input, body_in(mode, c), &err);
        }
    }
}

namespace {
// The body each mode makes of one line of text that needs no markup but its escapes.
std::u16string body_of_line(const std::string& mode, std::u16string_view escaped)
{
    if (mode == "-br") {
        return std::u16string(escaped) + u"</document>\r\n";
    }
    if (mode == "-p") {
        return u"<p>" + std::u16string(escaped) + u"</p>\n</document>\r\n";
    }
    return u"<tr>\r\n<td>" + std::u16string(escaped) + u"</td>\r\n</tr>\r\n</table>\r\n";
}

run_result run_in_pieces(const std::string& mode, const std::string& input, std::size_t piece)
{
    run_options options;
    options.arguments = {"-NoDTD", mode};
    options.input = input;
    options.input_from = input_kind::pipe_in_pieces;
    options.piece_bytes = piece;
    return run_quillet(options);
}
}  // namespace

TEST(Blocks, MarkupRightAfterACutIsSeen)
{
    // Pieces of a step of the scan (32 units on a 32-bit machine, 64 on a 64-bit
    // one), so that each read is one step: the first piece needs care only at its
    // last unit, the next only at its first. What the scan kept of the first block
    // must not stand for the second.
    for (const std::size_t step : {32u, 64u}) {
        const std::u16string x(step - 1, u'x');
        const std::u16string input = x + u"<" + u"&" + x + x + u">" + u"'" + x;
        const std::u16string escaped = x + u"&lt;&amp;" + x + x + u"&gt;&apos;" + x;
        for (const std::string mode : {"-br", "-p", "-csv"}) {
            SCOPED_TRACE("quillet -NoDTD " + mode + " < " + short_form(le(input)) + ", in pieces of " +
                         std::to_string(2 * step) + " bytes");
            const run_result result = run_in_pieces(mode, le(input), 2 * step);
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_TRUE(same_bytes(result.out, head_of(mode, false) + le(body_of_line(mode, escaped))));
        }
    }
}

TEST(Blocks, HighSurrogateAtACutWaitsForWhatComesNext)
{
    // A lone high surrogate that ends a read, then text and a lone low surrogate:
    // two units XML does not allow, on line 1. And a pair that a cut parts is a pair.
    const std::u16string input = u"ab\xD800" u"cd\xDC00" u"e\xD83D\xDE00";
    const std::string warning = as_reported(
        not_well_formed + "U+D800 on line 1 (2 such units in all); XML parsers will reject the document; -WellFormed writes U+FFFD in their place\n");
    for (const std::string mode : {"-br", "-p", "-csv"}) {
        for (std::size_t piece : {2u, 6u, 8u}) {
            SCOPED_TRACE("quillet -NoDTD " + mode + ", in pieces of " + std::to_string(piece) + " bytes");
            const run_result result = run_in_pieces(mode, le(input), piece);
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, warning);
            EXPECT_TRUE(same_bytes(result.out, head_of(mode, false) + le(body_of_line(mode, input))));
        }
    }
}

TEST(Blocks, WhatIsConvertedGoesOutBeforeTheNextRead)
{
    // A slow producer, a line at a time: each line's document comes out before
    // quillet waits for the next, and the head before the first. Into a file too,
    // whose writes are otherwise kept whole: what a read may wait on is the input.
    // With -p:blank only the next line tells whether a line end joins or a blank
    // line closes the paragraph, and what comes before it must not wait for that.
    struct slow_case {
        std::string mode;
        std::u16string input;
        std::u16string body;
    };
    const slow_case cases[] = {
        {"-br", u"a\r\nb\r\nc", u"a<br/>\r\nb<br/>\r\nc</document>\r\n"},
        {"-p", u"a\r\nb\r\nc", u"<p>a</p>\n<p>b</p>\n<p>c</p>\n</document>\r\n"},
        {"-csv", u"a\r\nb\r\nc",
         u"<tr>\r\n<td>a</td>\r\n</tr>\r\n<tr>\r\n<td>b</td>\r\n</tr>\r\n<tr>\r\n<td>c</td>\r\n</tr>\r\n</table>\r\n"},
        {"-p:blank", u"a\r\nb\r\n\r\nc", u"<p>a\r\nb</p>\n<p>c</p>\n</document>\r\n"},
    };
    // In UTF-8 a file's writes may also wait for the next block's, but never for
    // a read that may wait.
    for (const output_kind to : {output_kind::pipe, output_kind::file}) {
        for (const bool utf8 : {false, true}) {
            for (const slow_case& each : cases) {
                SCOPED_TRACE("quillet -NoDTD " + std::string(utf8 ? "-OutUTF8 " : "") + each.mode +
                             ", a line a piece" + (to == output_kind::file ? ", to a file" : ""));
                run_options options;
                options.arguments = {"-NoDTD", each.mode};
                if (utf8) {
                    options.arguments.insert(options.arguments.begin(), "-OutUTF8");
                }
                options.input = le(each.input);
                options.input_from = input_kind::pipe_answered;
                options.piece_bytes = 6;
                options.output_to = to;
                const run_result result = run_quillet(options);
                EXPECT_EQ(result.status, 0);
                EXPECT_EQ(result.pieces_unanswered, 0);
                const std::string document = head_of(each.mode, false) + le(each.body);
                EXPECT_TRUE(same_bytes(result.out, utf8 ? utf8_document_of(document) : document));
                if (HasFailure()) {
                    return;  // each wait costs 10 s; one mode's is enough to go on
                }
            }
        }
    }
}

TEST(Blocks, TheOddLastByteIsNamedInTwoHexDigits)
{
    for (const auto& [byte, named] : {std::pair{'\n', "0A"}, std::pair{'\xB7', "B7"}}) {
        SCOPED_TRACE(named);
        const run_result result = run_quillet({"-NoDTD", "-br"}, le(u"ab") + byte);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, as_reported("quillet: warning: odd last byte dropped: " + std::string(named) +
                                          " (UTF-16 text has an even number of bytes)\n"));
        EXPECT_TRUE(same_bytes(result.out, head_of("-br", false) + le(u"ab</document>\r\n")));
    }
}

TEST(Blocks, UnitsXmlForbidsAtTheEndOfAnInputBlock)
{
    if (running_with_small_blocks()) {
        GTEST_SKIP() << "about the program's own 64 KiB input block, which small blocks replace";
    }
    // The input from a regular file, so that the first read is one whole block of
    // 32768 units. A leading U+FEFF moves the scan's steps one unit on, so that the
    // block's last 31 units are tested one by one.
    const std::size_t block_units = 32768;
    struct end_case {
        std::u16string first_block;  // block_units units
        std::string warning;
    };
    const auto at = [&](std::size_t from_end, char16_t unit, bool byte_order_mark) {
        std::u16string units(block_units, u'x');
        units[block_units - from_end] = unit;
        if (byte_order_mark) {
            units[0] = u'\uFEFF';
        }
        return units;
    };
    // Each input goes on with text and a lone low surrogate in the next block: the
    // second unit named.
    const auto warned = [](const char* unit) {
        return not_well_formed + unit + " on line 1 (2 such units in all); XML parsers will reject the document; -WellFormed writes U+FFFD in their place\n";
    };
    const std::vector<end_case> cases = {
        {at(1, u'\x1F', true), warned("U+001F")},
        {at(2, u'\x1F', true), warned("U+001F")},
        {at(31, u'\x01', true), warned("U+0001")},
        {at(32, u'\x1F', true), warned("U+001F")},
        {at(1, u'\x1F', false), warned("U+001F")},
        // A high surrogate as the block's last unit waits for the next block, whose
        // text shows it alone.
        {at(1, u'\xD800', false), warned("U+D800")},
        {at(1, u'\xD800', true), warned("U+D800")},
    };
    for (const auto& c : cases) {
        const std::u16string input = c.first_block + u"yz\xDC00\r\nq";
        std::u16string text = c.first_block + u"yz\xDC00";
        if (text[0] == u'\uFEFF') {
            text.erase(0, 1);
        }
        for (const std::string mode : {"-br", "-p", "-csv"}) {
            SCOPED_TRACE("quillet -NoDTD " + mode + " < " + short_form(le(input.substr(block_units - 33)), 48) +
                         ", the last 33 units of the first block and the rest");
            run_options options;
            options.arguments = {"-NoDTD", mode};
            options.input = le(input);
            options.input_from = input_kind::file;
            const run_result result = run_quillet(options);
            std::u16string body;
            if (mode == "-br") {
                body = text + u"<br/>\r\nq</document>\r\n";
            } else if (mode == "-p") {
                body = u"<p>" + text + u"</p>\n<p>q</p>\n</document>\r\n";
            } else {
                body = u"<tr>\r\n<td>" + text + u"</td>\r\n</tr>\r\n<tr>\r\n<td>q</td>\r\n</tr>\r\n</table>\r\n";
            }
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, as_reported(c.warning));
            EXPECT_TRUE(same_bytes(result.out, head_of(mode, false) + le(body)));
        }
    }
}

TEST(Blocks, EndOfFileTypedAtATerminalEndsTheInput)
{
    if (target_is_windows()) {
        GTEST_SKIP() << "wine turns a terminal into a console with line editing of its own";
    }
    // Typed: the units "ab" and the bytes 0A 0A, which the terminal gives as two
    // lines, two reads, and quillet takes as the one unit U+0A0A; then the
    // end-of-file character at the start of a line, an empty read. What is typed
    // after it is for whatever reads the terminal next, not for quillet.
    const std::string typed = le(u"ab") + "\n\n";
    const std::string after = le(u"cd") + "\n";
    for (const std::string mode : {"-br", "-p", "-csv"}) {
        SCOPED_TRACE("quillet -NoDTD " + mode + " at a terminal");
        run_options options;
        options.arguments = {"-NoDTD", mode};
        options.input = typed + "\x04" + after;
        options.input_from = input_kind::pty_typed;
        const run_result result = run_quillet(options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(same_bytes(result.out, head_of(mode, false) + le(body_of_line(mode, u"ab\u0A0A"))));
        EXPECT_EQ(result.input_left, after);
    }
}

TEST(Blocks, OutputToAFileIsTheDocumentAPipeGets)
{
    if (running_with_small_blocks()) {
        GTEST_SKIP() << "over 2 MiB of output, which takes minutes at a few bytes a write";
    }
    // A regular file gets larger writes than a pipe: the same bytes must come out
    // of them, over a document longer than two of the largest writes, whether the
    // input comes through a pipe or from a file. In UTF-8 a file's writes are also
    // cut apart from the blocks: whole pieces of 128 KiB, the rest kept for the
    // next write.
    std::u16string input;
    for (int i = 0; input.size() < 700000; ++i) {
        input += u"R&D <b>\"x\",'y'\r\nplain words, \"a \"\"quoted\"\" cell\"\r\n\r\n\u00E9\U0001F600\u6587," +
                 std::u16string(static_cast<std::size_t>(i % 97), u'w') + u"\n";
    }
    const std::pair<bool, std::string> commands[] = {
        {false, "-br"}, {false, "-p"}, {false, "-csv"}, {true, "-br"}, {true, "-csv"}};
    for (const auto& [utf8, each] : commands) {
        const std::string mode = utf8 ? "-OutUTF8 " + each : each;
        run_options options;
        options.arguments = {each};
        if (utf8) {
            options.arguments.insert(options.arguments.begin(), "-OutUTF8");
        }
        options.input = le(input);
        const run_result through_pipe = run_quillet(options);
        ASSERT_GT(through_pipe.out.size(), (utf8 ? 1u : 2u) * 1024 * 1024);
        for (const input_kind from : {input_kind::pipe, input_kind::file}) {
            SCOPED_TRACE("quillet " + mode + (from == input_kind::file ? " < file" : " < pipe") + " > file");
            options.input_from = from;
            options.output_to = output_kind::file;
            const run_result to_file = run_quillet(options);
            EXPECT_EQ(to_file.status, through_pipe.status);
            EXPECT_EQ(to_file.err, through_pipe.err);
            EXPECT_TRUE(same_bytes(to_file.out, through_pipe.out));
        }
    }
}

namespace {
std::string utf16be(std::u16string_view units)
{
    std::string bytes;
    for (const char16_t unit : units) {
        bytes += static_cast<char>(unit >> 8);
        bytes += static_cast<char>(unit & 0xFF);
    }
    return bytes;
}
}  // namespace

TEST(Blocks, AByteOrderMarkDecidesWhereverReadsEnd)
{
    struct mark_case {
        std::vector<std::string> options;
        std::string mode;
        std::string input;
        std::u16string body;  // before the root's closing line
        std::string err;
    };
    const std::string not_utf8 = "quillet: warning: not UTF-8: replaced by U+FFFD, first on line 1 (1 U+FFFD in all)\n";
    std::vector<mark_case> cases;
    // Each mark, whatever the command line names; the mark reads as U+FEFF, which
    // -br drops wherever it stands and the table drops at the start only.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"-UTF8"}, std::vector<std::string>{"-CP1252"}}) {
        cases.push_back({options, "-br", "\xEF\xBB\xBF" "a\r\nb\xC3\xA9", u"a<br/>\r\nb\u00E9", ""});
        cases.push_back({options, "-br", utf16be(u"\uFEFFa\r\nb\u00E9"), u"a<br/>\r\nb\u00E9", ""});
        cases.push_back({options, "-br", le(u"\uFEFFa\r\nb\u00E9"), u"a<br/>\r\nb\u00E9", ""});
        cases.push_back({options, "-csv", utf16be(u"\uFEFF\uFEFFa,b"), row({u"\uFEFFa", u"b"}), ""});
        cases.push_back({options, "-br", "\xEF\xBB\xBF", u"", ""});
        cases.push_back({options, "-br", "\xFE\xFF", u"", ""});
        cases.push_back({options, "-br", "\xFF\xFE", u"", ""});
        // After a mark, what the mark's encoding says of the bytes.
        cases.push_back({options, "-br", "\xEF\xBB\xBF\x80", u"\uFFFD", not_utf8});
        cases.push_back({options, "-br", utf16be(u"\uFEFFa") + "b", u"a",
                         "quillet: warning: odd last byte dropped: 62 (UTF-16 text has an even number of bytes)\n"});
    }
    // The first bytes of a mark and then others: no mark, and the command line decides.
    cases.push_back({{}, "-br", std::string("\xEF\xBB" "a\x00", 4), u"\uBBEFa", ""});
    cases.push_back({{"-UTF8"}, "-br", "\xEF\xBB" "a", u"\uFFFDa", not_utf8});
    cases.push_back({{"-CP1252"}, "-br", "\xEF\xBB" "a", u"\u00EF\u00BBa", ""});
    cases.push_back({{"-CP1252"}, "-br", "\xFE" "a\xFF", u"\u00FEa\u00FF", ""});
    cases.push_back({{}, "-br", "\xFE" "a", u"\u61FE", ""});
    cases.push_back({{}, "-br", "\xFF",  u"",
                     "quillet: warning: odd last byte dropped: FF (UTF-16 text has an even number of bytes)\n"});
    for (const mark_case& c : cases) {
        const std::u16string closing(c.mode == "-br" ? u"</document>\r\n" : table_end);
        for (const std::size_t piece : {0u, 1u, 2u, 3u, 7u}) {
            std::vector<std::string> arguments = c.options;
            arguments.push_back("-NoDTD");
            arguments.push_back(c.mode);
            SCOPED_TRACE("quillet " + bracketed(arguments) + " < " + short_form(c.input) +
                         (piece != 0 ? ", in pieces of " + std::to_string(piece) + " bytes" : ""));
            run_options options;
            options.arguments = arguments;
            options.input = c.input;
            if (piece != 0) {
                options.input_from = input_kind::pipe_in_pieces;
                options.piece_bytes = piece;
            }
            const run_result result = run_quillet(options);
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, as_reported(c.err));
            EXPECT_TRUE(same_bytes(result.out, head_of(c.mode, false) + le(c.body + closing)));
        }
    }
}

TEST(Blocks, AMarkBeforeAnInputOfManyBlocks)
{
    // The first read is a whole block of the program's, moved where the mark's
    // decoding reads when the command line named another.
    std::u16string text;
    while (text.size() < 100000) {
        text += u"Caf\u00E9 & cr\u00E8me, \u4E2D\u6587 \U0001F600\r\n";
    }
    const run_result expected = run_quillet({"-br"}, le(text));
    ASSERT_EQ(expected.err, "");
    struct long_case {
        std::vector<std::string> options;
        std::string input;
    };
    const std::vector<long_case> cases = {
        {{}, "\xEF\xBB\xBF" + utf8_of(text)},
        {{"-CP1252"}, "\xEF\xBB\xBF" + utf8_of(text)},
        {{"-UTF8"}, le(u"\uFEFF" + text)},
        {{"-CP1252"}, utf16be(u"\uFEFF" + text)},
        {{}, utf16be(u"\uFEFF" + text)},
    };
    for (const long_case& c : cases) {
        for (const input_kind from : {input_kind::pipe, input_kind::file}) {
            SCOPED_TRACE("quillet " + bracketed(c.options) + " -br < " + short_form(c.input) +
                         (from == input_kind::file ? " from a file" : " from a pipe"));
            run_options options;
            options.arguments = c.options;
            options.arguments.push_back("-br");
            options.input = c.input;
            options.input_from = from;
            const run_result result = run_quillet(options);
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_TRUE(same_bytes(result.out, expected.out));
        }
    }
}
