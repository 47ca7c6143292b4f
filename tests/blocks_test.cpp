// Reads that end anywhere: the input through a pipe a few bytes at a time, so
// that the program's reads end inside units, between CR and LF, between two
// quotes and after a quote or a comma that the next unit decides.
#include <gtest/gtest.h>

#include "checks.h"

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
     "quillet: warning: quoted cell not closed: first on line 1, on 2 lines in all\n"},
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
            // And once with a lone last byte, which only the very end drops.
            for (const std::string& input : {le(c.input), le(c.input) + "\x42"}) {
                for (std::size_t piece : {1u, 3u, 5u, 7u}) {
                    SCOPED_TRACE("quillet -NoDTD " + mode + " < " + short_form(input) + ", in pieces of " +
                                 std::to_string(piece) + " bytes");
                    run_options options;
                    options.arguments = {"-NoDTD", mode};
                    options.input = input;
                    options.input_from = input_kind::pipe_in_pieces;
                    options.piece_bytes = piece;
                    const run_result result = run_quillet(options);
                    EXPECT_EQ(result.status, 0);
                    EXPECT_EQ(result.err, as_reported(mode == "-csv" ? c.table_err : ""));
                    EXPECT_TRUE(same_bytes(result.out, head_of(mode, false) + le(body_in(mode, c))));
                }
            }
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

TEST(Blocks, OutputToAFileIsTheDocumentAPipeGets)
{
    // A regular file gets larger writes than a pipe: the same bytes must come out
    // of them, over a document longer than two of the largest writes, whether the
    // input comes through a pipe or from a file.
    std::u16string input;
    for (int i = 0; input.size() < 700000; ++i) {
        input += u"R&D <b>\"x\",'y'\r\nplain words, \"a \"\"quoted\"\" cell\"\r\n\r\n\u00E9\U0001F600\u6587," +
                 std::u16string(static_cast<std::size_t>(i % 97), u'w') + u"\n";
    }
    for (const std::string mode : {"-br", "-p", "-csv"}) {
        run_options options;
        options.arguments = {mode};
        options.input = le(input);
        const run_result through_pipe = run_quillet(options);
        ASSERT_GT(through_pipe.out.size(), 2u * 1024 * 1024);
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
