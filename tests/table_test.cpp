// -csv: every line a <tr>, every comma-separated field a <td>.
#include <gtest/gtest.h>

#include <cerrno>

#include "checks.h"

using namespace std::literals;

namespace {
const std::string dropped_on_line_1 =
    "quillet: warning: text after a closing quote dropped: first on line 1, on 1 line in all\n";
const std::string unclosed_on_line_1 = "quillet: warning: quoted cell not closed: first on line 1, on 1 line in all; -sheet reads a table saved by a spreadsheet, quoted cells across lines\n";

// Bodies in the tables below stop before the closing line, which every table shares.
void expect_table_cases(std::vector<conversion_case> cases)
{
    for (auto& c : cases) {
        c.body += table_end;
    }
    expect_cases("-csv", cases);
}
}  // namespace

TEST(Table, FieldsQuotesAndCommas)
{
    expect_table_cases({
        {u"a,b\r\nc", row({u"a", u"b"}) + row({u"c"})},
        {u"\"x,y\",z", row({u"x,y", u"z"})},
        {u"'a,b',c", row({u"a,b", u"c"})},
        {u"\"a\"\"b\"", row({u"a&quot;b"})},
        {u"a\"\"b", row({u"a&quot;b"})},
        {u"a\"b", row({u"a&quot;b"})},
        {u"'a\"b'", row({u"a&quot;b"})},
        {u"'a\"\"b'", row({u"a&quot;b"})},
        {u"\"\"\"a\"", row({u"&quot;a"})},
        {u"'it''s'", row({u"it"}), dropped_on_line_1},
        {u"\"it's\"", row({u"it&apos;s"})},
        {u"a'b", row({u"a&apos;b"})},
        // Only two quotation marks stand for one, not an apostrophe and a quotation mark.
        {u"a'\"", row({u"a&apos;&quot;"})},
        {u"a'\"b,c", row({u"a&apos;&quot;b", u"c"})},
        {u"a,", row({u"a", u""})},
        {u"\"ab\",", row({u"ab"})},
        {u",", row({u"", u""})},
        {u",,", row({u"", u"", u""})},
        {u"a,,b", row({u"a", u"", u"b"})},
        {u"\"\"", row({u""})},
        {u"''", row({u""})},
        {u"\"", row({}), unclosed_on_line_1},
        {u"'", row({}), unclosed_on_line_1},
        {u"a,\"", row({u"a"}), unclosed_on_line_1},
        {u"\"abc", row({u"abc"}), unclosed_on_line_1},
        {u"\"a,b", row({u"a,b"}), unclosed_on_line_1},
        {u"\"ab\"cd,e", row({u"ab", u"e"}), dropped_on_line_1},
        {u"\"ab\"cd", row({u"ab"}), dropped_on_line_1},
        {u"\"ab\"c\"d,e", row({u"ab", u"e"}), dropped_on_line_1},
        {u" \"a\",b", row({u" &quot;a&quot;", u"b"})},
        {u"\"a\" ,b", row({u"a", u"b"}), dropped_on_line_1},
        {u"a<b&c>d", row({u"a&lt;b&amp;c&gt;d"})},
        {u"\"<,>\",'&'", row({u"&lt;,&gt;", u"&amp;"})},
        // Unquoted fields after a quoted one, close enough to be scanned together.
        {u"\"a,b\",c,d,'e,f',g,h", row({u"a,b", u"c", u"d", u"e,f", u"g", u"h"})},
        {u"\"a\r\nb\"", row({u"a"}) + row({u"b&quot;"}), unclosed_on_line_1},
        {u"\u00E9t\u00E9,\u4E2D\u6587", row({u"\u00E9t\u00E9", u"\u4E2D\u6587"})},
    });
}

TEST(Table, CommasAndMarkupAroundTheScansSteps)
{
    // As in -br, for the cell's own scan, which stops at commas too: a comma at p,
    // then a comma or a markup character at q, around the end of the scan's step.
    std::vector<conversion_case> cases;
    for (std::size_t p : {0u, 5u, 30u, 31u}) {
        for (std::size_t q : {31u, 32u, 33u, 34u, 63u, 64u, 65u}) {
            for (char16_t second : {u',', u'>'}) {
                if (q <= p) {
                    continue;
                }
                std::u16string input;
                std::u16string body = u"<tr>\r\n<td>";
                for (std::size_t i = 0; i < 100; ++i) {
                    const char16_t unit = i == p ? u',' : i == q ? second : static_cast<char16_t>(u'a' + i % 26);
                    input += unit;
                    body += unit == u',' ? u"</td>\r\n<td>" : unit == u'>' ? u"&gt;" : std::u16string(1, unit);
                }
                cases.push_back({input, body + u"</td>\r\n</tr>\r\n"});
            }
        }
    }
    expect_table_cases(cases);
}

TEST(Table, LinesAndTheirEnds)
{
    expect_table_cases({
        {u"", row({})},
        {u"\r\n", row({}) + row({})},
        {u"\n", row({}) + row({})},
        {u"a\r\n", row({u"a"}) + row({})},
        {u"a\n", row({u"a"}) + row({})},
        {u"a\r", row({u"a"}) + row({})},
        {u"a\rb\nc\r\n", row({u"a"}) + row({u"b"}) + row({u"c"}) + row({})},
        {u"\n\r", row({}) + row({}) + row({})},
        {u"\r\r\n", row({}) + row({}) + row({})},
        {u"\r\n\n", row({}) + row({}) + row({})},
        {u"a\r\n\r\nb", row({u"a"}) + row({}) + row({u"b"})},
    });
}

TEST(Table, LeadingByteOrderMarkIsDroppedAndEveryOtherIsText)
{
    // The mark that opens the input is not text, so a quote after it opens a field.
    expect_table_cases({
        {u"\uFEFFa,b", row({u"a", u"b"})},
        {u"\uFEFF\"a,b\"", row({u"a,b"})},
        {u"\uFEFF\"Name, first\",x", row({u"Name, first", u"x"})},
        {u"\uFEFF", row({})},
        {u"\uFEFF\uFEFFa", row({u"\uFEFFa"})},
        {u"x\r\n\uFEFF\r\n", row({u"x"}) + row({u"\uFEFF"}) + row({})},
        {u"a\uFEFF,\uFEFF\"b\"", row({u"a\uFEFF", u"\uFEFF&quot;b&quot;"})},
    });
}

TEST(Table, DroppedTextAndOpenQuotesAreReportedByLine)
{
    // Lines are counted as the table reads them: CR, LF and CR LF end one each.
    expect_table_cases({
        {u"a\r\n\"x\" y,z\n'open\r\"b\"c\r\n\"d",
         row({u"a"}) + row({u"x", u"z"}) + row({u"open"}) + row({u"b"}) + row({u"d"}),
         "quillet: warning: text after a closing quote dropped: first on line 2, on 2 lines in all\n"
         "quillet: warning: quoted cell not closed: first on line 3, on 2 lines in all; -sheet reads a table saved by a spreadsheet, quoted cells across lines\n"},
        // One line with both, counted once each; and the XML warning comes first.
        {u"\r\n\"a\"b,\"c\f", row({}) + row({u"a", u"c\f"}),
         "quillet: warning: not well-formed XML: U+000C on line 2 (1 such unit in all); "
         "XML parsers will reject the document; -WellFormed writes U+FFFD in their place\n"
         "quillet: warning: text after a closing quote dropped: first on line 2, on 1 line in all\n"
         "quillet: warning: quoted cell not closed: first on line 2, on 1 line in all; -sheet reads a table saved by a spreadsheet, quoted cells across lines\n"},
        // Nothing dropped: a closing quote right before the comma or the line end.
        {u"\"a\",'b'\r\n\"\"", row({u"a", u"b"}) + row({u""}), ""},
        // A quoted cell that the copy of a line's cells opens, long enough for the
        // copy to take the comma and the quote itself: named by its own line.
        {u"x\r\na,\"" + std::u16string(100, u'b') + u"\r\n",
         row({u"x"}) + row({u"a", std::u16string(100, u'b')}) + row({}),
         "quillet: warning: quoted cell not closed: first on line 2, on 1 line in all; -sheet reads a table saved by a spreadsheet, quoted cells across lines\n"},
    });
}

TEST(Table, NullUnitIsTextAndCutsNothing)
{
    expect_table_cases({
        {u"a\0b,c\r\nd"sv, row({u"a\0b"sv, u"c"}) + row({u"d"})},
        {u"\0"sv, row({u"\0"sv})},
        {u"\"\0,\",\0"sv, row({u"\0,"sv, u"\0"sv})},
    });
}

namespace {
// One line of the given length, as the first field, alone and before a second one.
void expect_line_converted_whole(std::size_t length)
{
    std::u16string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += static_cast<char16_t>(u'a' + i % 26);
    }
    SCOPED_TRACE(length);
    // With and without a line end after the line, and as the first field of two.
    expect_table_cases({
        {text, row({text})},
        {text + u"\r\n", row({text}) + row({})},
        {text + u",z\r\nq", row({text, u"z"}) + row({u"q"})},
    });
}
}  // namespace

TEST(Table, LongLinesAreConvertedWhole)
{
    // Lengths on either side of the edges in the run's own way: the scan's tests of
    // sixteen and of 32 units and its steps of 32 or 64, and put_run's short copy
    // of up to 512 bytes (256 units), beyond which the output's own copy takes the run.
    for (std::size_t length : {15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 127u, 128u, 129u, 255u, 256u, 257u}) {
        expect_line_converted_whole(length);
    }
}

TEST(Table, DoubledQuotationMarksAtEveryPlaceOfAStep)
{
    // The copy of a quoted cell writes a pair itself when both marks lie in the
    // scan's step (32 or 64 units) and leaves it to the converter when they
    // straddle two: each place of a pair in a long cell, in both kinds of quoted
    // cell and right before the closing quote, one line each.
    for (std::size_t before = 0; before < 140; ++before) {
        const std::u16string lead(before, u'a');
        const std::u16string tail(140 - before, u'b');
        SCOPED_TRACE(before);
        expect_table_cases({{u"\"" + lead + u"\"\"" + tail + u"\",z\r\n'" + lead + u"\"\"" + tail + u"',z\r\nx,\"" + lead +
                                 u"\"\"\"\r\n",
                             row({lead + u"&quot;" + tail, u"z"}) + row({lead + u"&quot;" + tail, u"z"}) +
                                 row({u"x", lead + u"&quot;"}) + row({})}});
    }
}

TEST(Table, UnitsWhoseLowByteIsMarkupAtEveryPlaceOfAStep)
{
    // The steps of cells look at units as bytes, and a unit beyond U+00FF must not
    // read as the byte of its low half: a comma, a quotation mark, a line end,
    // a markup character. Each in an unquoted and in a quoted cell, at each place
    // of a step.
    const std::u16string_view alike = u"\u012C\u0122\u010A\u010D\u0126\u013C\u013E\u0127\u0109\u4E2C\uFF0C";
    for (std::size_t before = 0; before < 130; ++before) {
        const std::u16string lead(before, u'a');
        const std::u16string cell = lead + std::u16string(alike);
        SCOPED_TRACE(before);
        expect_table_cases(
            {{cell + u",z\r\n\"" + cell + u"\",z\r\n", row({cell, u"z"}) + row({cell, u"z"}) + row({})}});
        if (HasFailure()) {
            break;
        }
    }
}

TEST(Table, QuotedCellsAtEveryPlaceOfAStep)
{
    // The copy of the cells opens a quoted cell after a comma, and closes one
    // before a comma, itself where the units it must see lie in its block; the
    // converter does where they do not, or where the quote ends the line. Each
    // line a long first cell and then one way into or out of a quoted cell, the
    // first cell's length putting them at each place of a step (32 or 64 units
    // for the scan, 61 for the steps of cells that AVX-512 takes).
    struct line_case {
        std::u16string_view after;
        std::initializer_list<std::u16string_view> cells;
    };
    const line_case lines[] = {
        {u",\"x\",y", {u"x", u"y"}},
        {u",'x',y", {u"x", u"y"}},
        {u",\"x\",\"y\"", {u"x", u"y"}},
        {u",\"x\",'y',z", {u"x", u"y", u"z"}},
        {u",\"a\"\"b\",c", {u"a&quot;b", u"c"}},
        {u",\"x\"\"\",y", {u"x&quot;", u"y"}},
        {u",\"x\",", {u"x"}},
        {u",'x'y,z", {u"x", u"z"}},
        {u",\"", {}},
    };
    const std::string warnings =
        "quillet: warning: text after a closing quote dropped: first on line 8, on 1 line in all\n"
        "quillet: warning: quoted cell not closed: first on line 9, on 1 line in all; -sheet reads a table saved by a spreadsheet, quoted cells across lines\n";
    for (std::size_t before = 0; before < 130; ++before) {
        const std::u16string lead(before, u'a');
        std::u16string input;
        std::u16string body;
        for (const line_case& line : lines) {
            input += lead + std::u16string(line.after) + u"\r\n";
            std::u16string cells = u"<tr>\r\n<td>" + lead + u"</td>\r\n";
            for (const std::u16string_view cell : line.cells) {
                cells += u"<td>" + std::u16string(cell) + u"</td>\r\n";
            }
            body += cells + u"</tr>\r\n";
        }
        SCOPED_TRACE(before);
        expect_table_cases({{input, body + row({}), warnings}});
        if (HasFailure()) {
            // One failing place shows the fault: a corrupted document fails them all.
            break;
        }
    }
}

TEST(Table, RowsMeetAtEveryPlaceOfAStep)
{
    // The copy of the cells goes on from one row into the next itself where the
    // next row's first units lie in its step: into an unquoted cell, or into a
    // quoted one as after a comma; the converter takes every other start of a
    // row. Rows that end in an unquoted and in a quoted cell, at each place of a
    // step (32 or 64 units for the scan, 61 for the steps of cells that AVX-512
    // takes), before each way a row can start, after each line end.
    struct start_case {
        std::u16string_view units;
        std::initializer_list<std::u16string_view> cells;
        bool unclosed;
    };
    const start_case starts[] = {
        {u"b,c", {u"b", u"c"}, false},
        {u",c", {u"", u"c"}, false},
        {u"\"x\",c", {u"x", u"c"}, false},
        {u"'x',c", {u"x", u"c"}, false},
        {u"\"x\"\"y\"", {u"x&quot;y"}, false},
        {u"\"", {}, true},
        {u"'", {}, true},
        {u"", {}, false},
        {u"\uFEFFb", {u"\uFEFFb"}, false},
        {u"<b", {u"&lt;b"}, false},
    };
    for (std::size_t before = 0; before < 130; ++before) {
        const std::u16string lead(before, u'a');
        std::u16string input;
        std::u16string body;
        unsigned long long line = 1;
        unsigned long long first_unclosed = 0;
        unsigned unclosed = 0;
        for (const std::u16string_view line_end : {u"\r\n"sv, u"\n"sv, u"\r"sv}) {
            for (const bool quoted : {false, true}) {
                for (const start_case& start : starts) {
                    input += (quoted ? u"\"" + lead + u"\"" : lead) + std::u16string(line_end) +
                             std::u16string(start.units) + u"\r\n";
                    // (An empty line is a row of no cells.)
                    body += (quoted || before != 0 ? row({lead}) : row({})) + row(start.cells);
                    if (start.unclosed && unclosed++ == 0) {
                        first_unclosed = line + 1;
                    }
                    line += 2;
                }
            }
        }
        const std::string warning = "quillet: warning: quoted cell not closed: first on line " +
                                    std::to_string(first_unclosed) + ", on " + std::to_string(unclosed) +
                                    " lines in all; -sheet reads a table saved by a spreadsheet, quoted cells "
                                    "across lines\n";
        SCOPED_TRACE(before);
        expect_table_cases({{input, body + row({}), warning}});
        if (HasFailure()) {
            // One failing place shows the fault: a corrupted document fails them all.
            break;
        }
    }
}

TEST(Table, LineEndsAfterLongCells)
{
    // Rows of long cells, which the copy takes a step at a time and whose line
    // ends it takes itself where it can: the first cell's length puts the line
    // end at each place of a step (32 or 64 units).
    const std::u16string second(130, u'y');
    const std::string unclosed_on_line_1 =
        "quillet: warning: quoted cell not closed: first on line 1, on 1 line in all; -sheet reads a table saved by a spreadsheet, quoted cells across lines\n";
    for (std::size_t length : {1u, 31u, 32u, 62u, 63u, 64u, 127u}) {
        const std::u16string first(length, u'x');
        SCOPED_TRACE(length);
        expect_table_cases({
            {first + u"\r\n" + second, row({first}) + row({second})},
            {first + u"\r" + second, row({first}) + row({second})},
            {first + u"\n" + second, row({first}) + row({second})},
            {first + u",z\r\n" + second, row({first, u"z"}) + row({second})},
            {first + u"\n\r" + second, row({first}) + row({}) + row({second})},
            // A lone quote before a line end opens no cell, before an LF as before a CR.
            {first + u",\"\n" + second, row({first}) + row({second}), unclosed_on_line_1},
            {first + u",\"\r" + second, row({first}) + row({second}), unclosed_on_line_1},
            // A U+FEFF after a CR is text of the next row.
            {first + u"\r\uFEFF\n" + second, row({first}) + row({u"\uFEFF"}) + row({second})},
        });
    }
}

TEST(Table, LinesAcrossTheProgramsBlocksAreConvertedWhole)
{
    if (running_with_small_blocks()) {
        GTEST_SKIP() << "about the program's own blocks, which small blocks replace; and too large for them";
    }
    // A cell as long as one output block of 16 KiB (8192 units), and as one input
    // block of 64 KiB (32768 units), give or take a unit; and a line of several blocks.
    for (std::size_t length : {8191u, 8192u, 8193u, 32767u, 32768u, 32769u, 200000u}) {
        expect_line_converted_whole(length);
    }
}

TEST(Table, CellStepsAtTheEndOfARead)
{
    if (running_with_small_blocks()) {
        GTEST_SKIP() << "about the end of the program's own reads of a file";
    }
    // The copy of cells looks two units past a comma, and past a closing quote,
    // before it takes a step, and one past a CR before it takes the line end; here
    // those are the last units of the first read of a file (64 KiB, 32768 units),
    // and the units that decide are in the next. Short cells before them, so that
    // the copy of cells within a block is the one that meets them (a long run may
    // leave them to the copy across blocks, where the output has no room for it).
    const std::size_t read_units = 32768;
    const std::string unclosed_on_line_1 =
        "quillet: warning: quoted cell not closed: first on line 1, on 1 line in all; -sheet reads a table saved by a spreadsheet, quoted cells across lines\n";
    struct step_case {
        std::u16string last_units;  // of the first read
        std::u16string next_read;
        std::vector<std::u16string> cells;  // after the first read's last cell
        std::u16string rows_after;
        std::string err;
    };
    const std::vector<step_case> cases = {
        // A comma, then a quote that the next read shows to end the line.
        {u",\"", u"\r\nq", {}, row({u"q"}), unclosed_on_line_1},
        {u",'", u"\nq", {}, row({u"q"}), unclosed_on_line_1},
        {u",\"", u"x\",y", {u"x", u"y"}, u"", ""},
        // A closing quote, then a comma, then a quoted cell or text dropped after one.
        {u"\",", u"\"x\"z,w", {u"x", u"w"}, u"", dropped_on_line_1},
        {u"\",", u"'x',w", {u"x", u"w"}, u"", ""},
        {u"\",", u"\r\nq", {}, row({u"q"}), ""},
        // A CR last, its LF first in the next read: one line end.
        {u"\r", u"\nq", {}, row({u"q"}), ""},
    };
    const std::u16string short_cell = u"abcdefg";
    const std::size_t short_cells = 4090;
    for (const step_case& c : cases) {
        std::u16string first;
        std::vector<std::u16string> cells(short_cells, short_cell);
        for (std::size_t i = 0; i < short_cells; ++i) {
            first += short_cell + u",";
        }
        const bool quoted = c.last_units[0] == u'"' && c.last_units[1] == u',';
        const std::u16string last_cell(read_units - first.size() - (quoted ? 1 : 0) - c.last_units.size(), u'h');
        first += (quoted ? u"\"" : u"") + last_cell + c.last_units;
        ASSERT_EQ(first.size(), read_units);
        SCOPED_TRACE(short_form(le(c.last_units)) + " | " + short_form(le(c.next_read)));
        cells.push_back(last_cell);
        cells.insert(cells.end(), c.cells.begin(), c.cells.end());
        std::u16string body;
        for (const std::u16string& text : cells) {
            body += u"<td>" + text + u"</td>\r\n";
        }
        body = u"<tr>\r\n" + body + u"</tr>\r\n" + c.rows_after + std::u16string(table_end);
        run_options options;
        options.arguments = {"-NoDTD", "-csv"};
        options.input = le(first + c.next_read);
        options.input_from = input_kind::file;
        const run_result result = run_quillet(options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, as_reported(c.err));
        EXPECT_TRUE(same_bytes(result.out, head_of("-csv", false) + le(body)));
    }
}

TEST(Table, ManyLineEnds)
{
    if (running_with_small_blocks() && running_under_wrapper()) {
        GTEST_SKIP() << "too slow for blocks of a few bytes under a wrapper: 20000 rows, a call a byte, through wine";
    }
    std::u16string input;
    std::u16string body;
    for (int i = 0; i < 20000; ++i) {
        input += i % 2 ? u"\r\n" : u"\n";
        body += row({});
    }
    expect_table_cases({{input, body + row({})}});
}

TEST(Table, FrameSizes)
{
    EXPECT_EQ(table_head(true).size(), 528u);
    EXPECT_EQ(table_head(false).size(), 20u);
    run_result bare = run_quillet({"-NoDTD", "-csv"});
    EXPECT_EQ(bare.out.size(), 66u);
    EXPECT_TRUE(same_bytes(bare.out, "\xFF\xFE" + le(u"<table>\r\n<tr>\r\n</tr>\r\n</table>\r\n")));
    EXPECT_EQ(run_quillet({"-csv"}).out.size(), 574u);
    EXPECT_TRUE(same_bytes(run_quillet({"-NoDTD", "-csv"}, le(u"a,b")).out,
                           "\xFF\xFE" + le(u"<table>\r\n<tr>\r\n<td>a</td>\r\n<td>b</td>\r\n</tr>\r\n</table>\r\n")));
}

TEST(Table, LoneLastByteIsDropped)
{
    const std::string odd = "quillet: warning: odd last byte dropped: F0 (UTF-16 text has an even number of bytes)\n";
    expect_converts("-csv", le(u"ab,c") + "\xF0", row({u"ab", u"c"}) + std::u16string(table_end), &odd);
}

TEST(Table, FailedReadInALineMakesItTheLastRow)
{
    if (target_is_windows()) {
        GTEST_SKIP() << "wine turns a terminal into a console with line editing of its own";
    }
    struct failing_case {
        std::u16string input;
        std::u16string body;
        std::string warnings;  // after the report of the failed read
    };
    for (const auto& c : std::vector<failing_case>{
             {u"a,b", row({u"a", u"b"}), ""},
             {u"x,y\r\na,\"b", row({u"x", u"y"}) + row({u"a", u"b"}),
              "quillet: warning: quoted cell not closed: first on line 2, on 1 line in all; -sheet reads a table saved by a spreadsheet, quoted cells across lines\n"},
             {u"x\r\n", row({u"x"}) + row({}), ""},
         }) {
        SCOPED_TRACE(short_form(le(c.input)));
        run_options options;
        options.arguments = {"-csv"};
        options.input = le(c.input);
        options.input_from = input_kind::pty_then_hangup;
        run_result result = run_quillet(options);
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(same_bytes(result.out, table_head(true) + le(c.body) + le(table_end)));
        const std::size_t report_end = result.err.find(line_end_of_reports()) + line_end_of_reports().size();
        expect_report(result.err.substr(0, report_end), "stdin", EIO);
        EXPECT_EQ(result.err.substr(report_end), as_reported(c.warnings));
    }
}

TEST(Table, LineLongerThanTheAddressSpaceIsConvertedWhole)
{
    if (running_with_small_blocks()) {
        GTEST_SKIP() << "too large for blocks of a few bytes: 96 MiB at one byte a call takes hours";
    }
    if (running_under_wrapper()) {
        GTEST_SKIP() << "the memory limit is for the program itself, not a wrapper";
    }
    run_options options;
    options.arguments = {"-NoDTD", "-csv"};
    // 96 MiB of input in one line; the bytes "yy" are the unit U+7979, written back
    // as the same two bytes.
    const std::string cell(96u << 20, 'y');
    options.input = le(u"x,") + cell;
#if !defined(QUILLET_SANITIZED)
    // The sanitizers reserve far more address space than such a limit leaves.
    options.address_space_limit = 64ull << 20;
#endif
    run_result result = run_quillet(options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(same_bytes(result.out, table_head(false) + le(u"<tr>\r\n<td>x</td>\r\n<td>") + cell +
                                           le(u"</td>\r\n</tr>\r\n</table>\r\n")));
}
