// -sheet, -sheet:tab, -sheet:semicolon: tables as spreadsheets save them, read
// as Python's csv module reads them.
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "checks.h"
#include "convert/convert.h"
#include "markup/markup.h"

using namespace std::literals;

#ifndef QUILLET_SOURCE_DIR
#error "QUILLET_SOURCE_DIR must name the source tree, for the peer's script"
#endif
#ifndef QUILLET_PYTHON
#error "QUILLET_PYTHON must name the Python interpreter, the peer"
#endif

namespace {
std::string kept_on(int first, int lines)
{
    return "quillet: warning: text after a closing quote kept: first on line " + std::to_string(first) + ", on " +
           std::to_string(lines) + (lines == 1 ? " line" : " lines") + " in all\n";
}

std::string unclosed_on(int line)
{
    return "quillet: warning: quoted cell not closed: first on line " + std::to_string(line) + ", on 1 line in all\n";
}

// Bodies in the tables below stop before the closing line, which every table shares.
void expect_sheet_cases(const std::string& mode, std::vector<conversion_case> cases)
{
    for (auto& c : cases) {
        c.body += table_end;
    }
    expect_cases(mode, cases);
}

const std::vector<std::string> sheet_modes = {"-sheet", "-sheet:tab", "-sheet:semicolon"};

// ---- Reading the cells back from a document

using rows_of_cells = std::vector<std::vector<std::u16string>>;

std::u16string units_of(std::string_view bytes)
{
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return units;
}

// The rows as the document's own lines give them: text between <td> and the next
// '<', its references resolved. Nothing when the lines are not a table's.
std::optional<rows_of_cells> cells_in(const std::string& document, const std::string& head)
{
    if (document.compare(0, head.size(), head) != 0) {
        return std::nullopt;
    }
    const std::u16string body = units_of(std::string_view(document).substr(head.size()));
    static const std::pair<std::u16string_view, char16_t> references[] = {
        {u"&quot;", u'"'}, {u"&amp;", u'&'}, {u"&apos;", u'\''}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&#13;", u'\r'},
    };
    rows_of_cells rows;
    std::size_t at = 0;
    const auto take = [&](std::u16string_view what) {
        if (body.compare(at, what.size(), what) != 0) {
            return false;
        }
        at += what.size();
        return true;
    };
    while (take(u"<tr>\r\n")) {
        rows.emplace_back();
        while (take(u"<td>")) {
            std::u16string cell;
            while (at < body.size() && body[at] != u'<') {
                bool referenced = false;
                for (const auto& [reference, unit] : references) {
                    if (take(reference)) {
                        cell += unit;
                        referenced = true;
                        break;
                    }
                }
                if (!referenced) {
                    cell += body[at++];
                }
            }
            if (!take(u"</td>\r\n")) {
                return std::nullopt;
            }
            rows.back().push_back(cell);
        }
        if (!take(u"</tr>\r\n")) {
            return std::nullopt;
        }
    }
    if (!take(table_end) || at != body.size()) {
        return std::nullopt;
    }
    return rows;
}

using utf8_rows = std::vector<std::vector<std::string>>;

utf8_rows utf8_rows_of(const rows_of_cells& rows)
{
    utf8_rows converted;
    for (const auto& cells : rows) {
        converted.emplace_back();
        for (const auto& cell : cells) {
            converted.back().push_back(utf8_of(cell));
        }
    }
    return converted;
}

// The rows as libxml2 reads them (UTF-8): every td of every tr of the root.
std::optional<utf8_rows> cells_parsed(const std::string& document)
{
    xmlDocPtr doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), "sheet.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == nullptr) {
        return std::nullopt;
    }
    utf8_rows rows;
    for (xmlNodePtr tr = xmlDocGetRootElement(doc)->children; tr != nullptr; tr = tr->next) {
        if (tr->type != XML_ELEMENT_NODE) {
            continue;
        }
        rows.emplace_back();
        for (xmlNodePtr td = tr->children; td != nullptr; td = td->next) {
            if (td->type == XML_ELEMENT_NODE) {
                xmlChar* content = xmlNodeGetContent(td);
                rows.back().emplace_back(reinterpret_cast<const char*>(content));
                xmlFree(content);
            }
        }
    }
    xmlFreeDoc(doc);
    return rows;
}

// The rows in a line short enough to read: [{cell}{cell}][...], cut at 300 characters.
std::string shown(const rows_of_cells& rows)
{
    std::string text;
    for (const auto& cells : rows) {
        text += "[";
        for (const auto& cell : cells) {
            text += "{" + short_form(le(cell)) + "}";
        }
        text += "]";
    }
    return text.size() <= 300 ? text : text.substr(0, 300) + "...";
}
}  // namespace

TEST(Sheet, FieldsAndQuotes)
{
    expect_sheet_cases("-sheet", {
        {u"a,b\r\nc", row({u"a", u"b"}) + row({u"c"})},
        {u"\"x,y\",z", row({u"x,y", u"z"})},
        {u"\"a\"\"b\"", row({u"a&quot;b"})},
        {u"\"\"\"a\"", row({u"&quot;a"})},
        {u"\"a\"\"\"", row({u"a&quot;"})},
        {u"\"\"", row({u""})},
        // Past a field's first unit a quote is text, doubled or not.
        {u"a\"b", row({u"a&quot;b"})},
        {u"a\"\"b", row({u"a&quot;&quot;b"})},
        {u" \"a\",b", row({u" &quot;a&quot;", u"b"})},
        // The apostrophe is text, wherever it stands.
        {u"'70s hits,1980", row({u"&apos;70s hits", u"1980"})},
        {u"'Tis the season", row({u"&apos;Tis the season"})},
        {u"'a,b',c", row({u"&apos;a", u"b&apos;", u"c"})},
        {u"\"it's\",'", row({u"it&apos;s", u"&apos;"})},
        // Empty fields, and a separator at the end of the line.
        {u"a,", row({u"a", u""})},
        {u"\"ab\",", row({u"ab", u""})},
        {u",", row({u"", u""})},
        {u",,", row({u"", u"", u""})},
        {u"a,,b", row({u"a", u"", u"b"})},
        {u"\"a\",,\"\"", row({u"a", u"", u""})},
        // Text after a closing quote stays in the cell, quotes in it included.
        {u"\"ab\"c,d", row({u"abc", u"d"}), kept_on(1, 1)},
        {u"\"ab\"c\"d\"", row({u"abc&quot;d&quot;"}), kept_on(1, 1)},
        {u"\"a\" ,b", row({u"a ", u"b"}), kept_on(1, 1)},
        {u"\"a\"b,\"c\"d", row({u"ab", u"cd"}), kept_on(1, 1)},
        {u"a<b&c>d", row({u"a&lt;b&amp;c&gt;d"})},
        {u"\"<,>\",&", row({u"&lt;,&gt;", u"&amp;"})},
        {u"\u00E9t\u00E9,\u4E2D\u6587,\U0001F600", row({u"\u00E9t\u00E9", u"\u4E2D\u6587", u"\U0001F600"})},
        // Unquoted fields after a quoted one, close enough to be scanned together.
        {u"\"a,b\",c,d,\"e,f\",g,h", row({u"a,b", u"c", u"d", u"e,f", u"g", u"h"})},
    });
}

TEST(Sheet, QuotedCellsSpanLines)
{
    // A CR in a cell is a reference, since a parser would turn it into an LF; an
    // LF and a tab stand as they are.
    expect_sheet_cases("-sheet", {
        {u"\"Apt 4\r\n12 Main St\",x\r\ny", row({u"Apt 4&#13;\n12 Main St", u"x"}) + row({u"y"})},
        {u"\"a\nb\"", row({u"a\nb"})},
        {u"\"a\rb\"\r", row({u"a&#13;b"})},
        {u"\"\r\n\r\n\"", row({u"&#13;\n&#13;\n"})},
        {u"\"\n\r\"", row({u"\n&#13;"})},
        {u"\"a,\nb\"\"c\"\"\"\n", row({u"a,\nb&quot;c&quot;"})},
        {u"\"a\tb\"\tc", row({u"a\tb\tc"}), kept_on(1, 1)},
        {u"\"x\r\n\"y\r\nz", row({u"x&#13;\ny"}) + row({u"z"}), kept_on(2, 1)},
    });
}

TEST(Sheet, LinesAndTheEndOfTheInput)
{
    expect_sheet_cases("-sheet", {
        // A line end at the very end starts no row; an empty input has none.
        {u"", u""},
        {u"a", row({u"a"})},
        {u"a\r\n", row({u"a"})},
        {u"a\n", row({u"a"})},
        {u"a\r", row({u"a"})},
        {u"a,\r\n", row({u"a", u""})},
        {u"a\rb\nc\r\n", row({u"a"}) + row({u"b"}) + row({u"c"})},
        // An empty line is a row without cells.
        {u"\r\n", row({})},
        {u"\n", row({})},
        {u"\r", row({})},
        {u"a\r\n\r\n", row({u"a"}) + row({})},
        {u"\n\r", row({}) + row({})},
        {u"\r\r\n", row({}) + row({})},
        {u"a\r\n\r\nb", row({u"a"}) + row({}) + row({u"b"})},
        // The end of the input inside a quoted cell ends the cell and its row.
        {u"\"", row({u""}), unclosed_on(1)},
        {u"\"abc", row({u"abc"}), unclosed_on(1)},
        {u"a,\"b\r\nc\r\n", row({u"a", u"b&#13;\nc&#13;\n"}), unclosed_on(1)},
        {u"x\r\n\"a\"\"", row({u"x"}) + row({u"a&quot;"}), unclosed_on(2)},
        {u"x\n\"\n\n", row({u"x"}) + row({u"\n\n"}), unclosed_on(2)},
    });
}

TEST(Sheet, EachSeparator)
{
    struct separator_case {
        std::string mode;
        std::u16string separator;
        std::u16string other_separators;
    };
    for (const auto& s : std::vector<separator_case>{
             {"-sheet", u",", u";\t"}, {"-sheet:tab", u"\t", u",;"}, {"-sheet:semicolon", u";", u",\t"}}) {
        SCOPED_TRACE(s.mode);
        const std::u16string sep = s.separator;
        const std::u16string others = s.other_separators;
        expect_sheet_cases(s.mode, {
            {u"n" + sep + u"\"a" + sep + u"b\"" + sep + u"\"c\"\"d\"\r\n'x" + sep + u"y\r\n",
             row({u"n", u"a" + sep + u"b", u"c&quot;d"}) + row({u"&apos;x", u"y"})},
            // The other separators are text.
            {u"a" + others + u"b" + sep + u"c", row({u"a" + others + u"b", u"c"})},
            {sep + sep + u"\r\n" + sep, row({u"", u"", u""}) + row({u"", u""})},
            {u"\"a" + sep + u"\r\nb\"c" + sep + u"d", row({u"a" + sep + u"&#13;\nbc", u"d"}), kept_on(2, 1)},
        });
    }
}

TEST(Sheet, UnicodeTextExportOfASpreadsheet)
{
    // UTF-16LE with its mark, tabs, CR LF rows, an address over two lines in its cell.
    expect_sheet_cases("-sheet:tab", {
        {u"\uFEFFName\tAddress\tNote\r\nAnn\t\"12 Main St\nApt 4\"\t'70s hits\r\nBo\t\"\"\"Rose\"\" Lane\"\t\r\n",
         row({u"Name", u"Address", u"Note"}) + row({u"Ann", u"12 Main St\nApt 4", u"&apos;70s hits"}) +
             row({u"Bo", u"&quot;Rose&quot; Lane", u""})},
    });
}

TEST(Sheet, ByteOrderMarkNullAndSurrogates)
{
    expect_sheet_cases("-sheet", {
        // The mark that opens the input is not text, so a quote after it opens a field.
        {u"\uFEFFa,b", row({u"a", u"b"})},
        {u"\uFEFF\"a,b\"", row({u"a,b"})},
        {u"\uFEFF", u""},
        {u"\uFEFF\r\n", row({})},
        {u"\uFEFF\uFEFFa", row({u"\uFEFFa"})},
        {u"a\uFEFF,\uFEFF\"b\"", row({u"a\uFEFF", u"\uFEFF&quot;b&quot;"})},
        // U+0000 and lone surrogates are text like any other unit.
        {u"a\0b,\"\0\"\r\n\0"sv, row({u"a\0b"sv, u"\0"sv}) + row({u"\0"sv})},
        {u"\"\xD800\",\xDC00", row({u"\xD800", u"\xDC00"})},
        {u"\"\xD800\r\n\xDC00\"", row({u"\xD800&#13;\n\xDC00"})},
        // A lone high half before a line end in a quoted cell is of its own line.
        {u"x\r\n\"a\xD800\nb\"", row({u"x"}) + row({u"a\xD800\nb"}),
         not_well_formed + "U+D800 on line 2 (1 such unit in all); XML parsers will reject the document; -WellFormed writes U+FFFD in their place\n"},
        // A closing quote between the halves of a pair drops out: they stand as a pair.
        {u"\"\xD83D\"\xDE00", row({u"\U0001F600"}), kept_on(1, 1)},
    });
}

TEST(Sheet, WarningsNameTheirLines)
{
    // Lines are the input's, line ends in quoted cells counted as any others.
    expect_sheet_cases("-sheet", {
        {u"a\r\n\"x\" y,z\n\"p\nq\"r\r\"b\"c\"d\"e\r\n\"open\r\nmore",
         row({u"a"}) + row({u"x y", u"z"}) + row({u"p\nqr"}) + row({u"bc&quot;d&quot;e"}) +
             row({u"open&#13;\nmore"}),
         kept_on(2, 3) + unclosed_on(6)},
        // The XML warning comes first; a line with kept text twice counts once.
        {u"\r\n\"a\"b,\"c\"d,\"\f", row({}) + row({u"ab", u"cd", u"\f"}),
         "quillet: warning: not well-formed XML: U+000C on line 2 (1 such unit in all); "
         "XML parsers will reject the document; -WellFormed writes U+FFFD in their place\n" +
             kept_on(2, 1) + unclosed_on(2)},
        // Nothing kept: a closing quote right before the separator or the line end.
        {u"\"a\",\"b\"\r\n\"\"", row({u"a", u"b"}) + row({u""}), ""},
        // A quoted cell that the copy of a row's cells opens, long enough for the
        // copy to take the separator and the quote itself: named by its own line.
        {u"x\r\na,\"" + std::u16string(100, u'b'), row({u"x"}) + row({u"a", std::u16string(100, u'b')}),
         unclosed_on(2)},
    });
}

namespace {
// The notes of the -sheet converter itself, run in this process on the input's
// units with the blocks given (0, 0: the program's own), its document thrown away.
table_notes notes_of_sheet(char16_t separator, std::u16string_view input, block_sizes blocks)
{
    char name[] = "/tmp/quillet-first-row-XXXXXX";
    const int file = mkstemp(name);
    EXPECT_GE(file, 0);
    const std::string bytes = le(input);
    EXPECT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    lseek(file, 0, SEEK_SET);
    unlink(name);
    const int nowhere = open("/dev/null", O_WRONLY);
    std::fflush(stdout);
    const int saved_in = dup(0);
    const int saved_out = dup(1);
    dup2(file, 0);
    dup2(nowhere, 1);
    const run_mode mode = separator == u'\t' ? run_mode::sheet_tab
                          : separator == u';' ? run_mode::sheet_semicolon
                                              : run_mode::sheet;
    start_streams({mode, false, input_encoding::utf16le, false, blocks});
    const table_notes notes = convert_sheet(separator);
    flush_output();
    dup2(saved_in, 0);
    dup2(saved_out, 1);
    for (const int fd : {saved_in, saved_out, file, nowhere}) {
        close(fd);
    }
    return notes;
}
}  // namespace

TEST(Sheet, FirstRowOfOneCellNamesTheSeparatorItHolds)
{
    // The converter's note of another -sheet mode's separator in a first row that
    // is one unquoted cell: a tab before a semicolon before a comma, the mode's own
    // never. (Its warning is the run's to print.)
    const std::u16string long_text(100, u'x');
    struct hint_case {
        char16_t separator;
        std::u16string input;
        char16_t holds;
    };
    const std::vector<hint_case> cases = {
        {u',', u"a\tb\r\nc,d", u'\t'},
        {u',', u"a;b", u';'},
        {u',', u"a;b\tc", u'\t'},
        {u',', u"a\"b;c\"", u';'},
        {u',', long_text + u";" + long_text + u"\n" + long_text, u';'},
        {u'\t', u"a,b;c", u';'},
        {u'\t', u"a,b", u','},
        {u';', u"a\tb,c", u'\t'},
        {u';', u"a,b", u','},
        // Two cells, a quoted cell, an empty first row, or no other separator: none.
        {u',', u"a,b;c\td", 0},
        {u',', u";,", 0},
        {u',', u",a;b", 0},
        {u',', u"\"a;b\tc\"", 0},
        {u',', u"\r\na;b", 0},
        {u',', u"abc\r\na;b", 0},
        {u',', long_text + u"\n" + long_text + u";", 0},
        {u'\t', u"a\tb,c", 0},
        {u';', u"a;b\tc", 0},
        {u',', u"", 0},
    };
    for (const hint_case& c : cases) {
        for (const block_sizes blocks : {block_sizes{0, 0}, block_sizes{1, 1}, block_sizes{3, 7}}) {
            SCOPED_TRACE(short_form(le(c.input)) + ", separator " + short_form(le(std::u16string(1, c.separator))) +
                         ", blocks of " + std::to_string(blocks.input_bytes));
            EXPECT_EQ(static_cast<int>(notes_of_sheet(c.separator, c.input, blocks).first_row_holds),
                      static_cast<int>(c.holds));
        }
    }
}

TEST(Sheet, CarriageReturnInACellComesBackFromTheParser)
{
    run_result result = run_quillet({"-sheet:tab"}, le(u"\"a\rb\r\nc\n\"\td\r\n"));
    ASSERT_EQ(result.status, 0);
    ASSERT_EQ(xml_problems(result.out, true), "");
    const std::optional<utf8_rows> rows = cells_parsed(result.out);
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(*rows, (utf8_rows{{"a\rb\r\nc\n", "d"}}));
}

TEST(Sheet, OptionsIgnoreCaseAndOtherSpellingsAreUnknown)
{
    for (const std::string spelling : {"-SHEET", "-Sheet:Tab", "-SHEET:SEMICOLON", "-sheet:TAB"}) {
        SCOPED_TRACE(spelling);
        run_result result = run_quillet({"-NoDTD", spelling}, le(u"a\tb;c,d"));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        const std::string lower = spelling == "-SHEET" ? "," : spelling == "-SHEET:SEMICOLON" ? ";" : "\t";
        const std::u16string body = lower == "," ? row({u"a\tb;c", u"d"}) : lower == ";" ? row({u"a\tb", u"c,d"})
                                                                                         : row({u"a", u"b;c,d"});
        EXPECT_TRUE(same_bytes(result.out, table_head(false) + le(body) + le(table_end)));
    }
    for (const std::string spelling : {"-sheet:", "-sheet:comma", "-sheets", "-sheet:tabs", "-sheet:",
                                       "-sheet;semicolon", "-sheet:semi"}) {
        SCOPED_TRACE(spelling);
        run_result result = run_quillet({spelling}, le(u"a,b"));
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, usage_text);
        EXPECT_EQ(result.err.rfind(as_reported("quillet: unknown option '" + spelling + "'"), 0), 0u) << result.err;
    }
}

TEST(Sheet, InputInPiecesGivesTheSameDocument)
{
    // Cuts between CR and LF, between two quotes, after a closing quote and after
    // a separator, in each mode.
    struct cut_case {
        std::u16string input;
        std::u16string body;
        std::string err;
    };
    for (const std::string& mode : sheet_modes) {
        const char16_t sep = mode == "-sheet" ? u',' : mode == "-sheet:tab" ? u'\t' : u';';
        const std::u16string s(1, sep);
        for (const auto& c : std::vector<cut_case>{
                 {u"\"a\"\"b\"" + s + u"\"\"\r\n\"x\r\ny\"" + s + u"\r\n\r\n",
                  row({u"a&quot;b", u""}) + row({u"x&#13;\ny", u""}) + row({}), ""},
                 {u"\"a\"b" + s + u"c\r\"\r", row({u"ab", u"c"}) + row({u"&#13;"}), kept_on(1, 1) + unclosed_on(2)},
                 {u"\uFEFF\"\U0001F600" + s + u"\"\U0001F600" + s + u"\u00E9",
                  row({u"\U0001F600" + s + u"\U0001F600", u"\u00E9"}), kept_on(1, 1)},
             }) {
            expect_same_in_pieces(mode, le(c.input), table_head(false) + le(c.body) + le(table_end), c.err);
        }
    }
}

TEST(Sheet, QuotedCellsAtEveryPlaceOfAStep)
{
    // The copy of the cells opens a quoted cell after a separator, closes one
    // before a separator and takes a line end itself where the units it must see
    // lie in its block; the converter does where they do not. Each line a long
    // first cell and then one way into or out of a quoted cell, the first cell's
    // length putting them at each place of a step (32 or 64 units for the scan,
    // 61 for the steps of cells that AVX-512 takes).
    struct line_case {
        std::u16string after;
        std::vector<std::u16string> cells;
    };
    for (const std::string& mode : sheet_modes) {
        const std::u16string sep = mode == "-sheet" ? u"," : mode == "-sheet:tab" ? u"\t" : u";";
        const std::u16string other = mode == "-sheet" ? u";" : u",";
        const std::vector<line_case> lines = {
            {sep + u"\"x\"" + sep + u"y", {u"x", u"y"}},
            {sep + u"\"x\"" + sep + u"\"y\"", {u"x", u"y"}},
            {sep + u"\"a\"\"b\"" + sep + u"c", {u"a&quot;b", u"c"}},
            {sep + u"\"x\"\"\"" + sep + u"y", {u"x&quot;", u"y"}},
            {sep + u"\"x\"" + sep, {u"x", u""}},
            {sep + u"'x'" + sep + u"y", {u"&apos;x&apos;", u"y"}},
            {sep + u"\"x\"y" + sep + u"z", {u"xy", u"z"}},
            // Another separator after the closing quote is text kept in the cell.
            {sep + u"\"x\"" + other + u"y" + sep + u"z", {u"x" + other + u"y", u"z"}},
            // A quotation mark at the end of a line opens a cell over the next.
            {sep + u"\"\r\nz\"" + sep + u"w", {u"&#13;\nz", u"w"}},
        };
        for (std::size_t before = 0; before < 130; ++before) {
            const std::u16string lead(before, u'a');
            std::u16string input;
            std::u16string body;
            for (const line_case& line : lines) {
                input += lead + line.after + u"\r\n";
                body += u"<tr>\r\n<td>" + lead + u"</td>\r\n";
                for (const std::u16string& cell : line.cells) {
                    body += u"<td>" + cell + u"</td>\r\n";
                }
                body += u"</tr>\r\n";
            }
            SCOPED_TRACE(mode + ", " + std::to_string(before));
            expect_sheet_cases(mode, {{input, body, kept_on(7, 2)}});
            if (HasFailure()) {
                // One failing place shows the fault: a corrupted document fails them all.
                break;
            }
        }
    }
}

TEST(Sheet, LongCellsOverManyLinesAreConvertedWhole)
{
    for (std::size_t lines : {1u, 130u, 20000u}) {
        std::u16string text;
        for (std::size_t i = 0; i < lines; ++i) {
            text += u"line " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u", \"\"more\"\"\r\n";
        }
        std::u16string written;
        for (std::size_t i = 0; i < lines; ++i) {
            written += u"line " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
                       u", &quot;more&quot;&#13;\n";
        }
        SCOPED_TRACE(lines);
        expect_sheet_cases("-sheet", {
            {u"x,\"" + text + u"\",y\r\nz", row({u"x", written, u"y"}) + row({u"z"})},
        });
    }
}

TEST(Sheet, CellLargerThanTheAddressSpaceIsConvertedWhole)
{
    if (running_with_small_blocks()) {
        GTEST_SKIP() << "96 MiB of input, which takes minutes at a few bytes a read";
    }
    if (running_under_wrapper()) {
        GTEST_SKIP() << "the memory limit is for the program itself, not a wrapper";
    }
    run_options options;
    options.arguments = {"-NoDTD", "-sheet"};
    // 96 MiB in one quoted cell over a million lines: the bytes "yy" are the unit
    // U+7979, written back as they are, and an LF every hundred bytes.
    std::string line(98, 'y');
    line += le(u"\n");
    std::string cell;
    cell.reserve(96u << 20);
    while (cell.size() + line.size() <= (96u << 20)) {
        cell += line;
    }
    options.input = le(u"x,\"") + cell + le(u"\"\r\n");
#if !defined(QUILLET_SANITIZED)
    options.address_space_limit = 64ull << 20;
#endif
    run_result result = run_quillet(options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(same_bytes(result.out, table_head(false) + le(u"<tr>\r\n<td>x</td>\r\n<td>") + cell +
                                           le(u"</td>\r\n</tr>\r\n</table>\r\n")));
}

// ---- Python's csv module as the peer

namespace {
struct peer_table {
    std::string mode;
    std::string input;
    std::string warnings;
    rows_of_cells rows;
};

// The peer's tables: tests/sheet_peer.py run once, its items read back.
std::vector<peer_table> peer_tables(unsigned seed, unsigned per_separator)
{
    const std::string command = std::string(QUILLET_PYTHON) + " '" + QUILLET_SOURCE_DIR + "/tests/sheet_peer.py' " +
                                std::to_string(seed) + " " + std::to_string(per_separator);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "could not run " << command;
        return {};
    }
    std::string bytes;
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
        bytes.append(chunk, n);
    }
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command;
    std::size_t at = 0;
    bool broken = false;
    const auto item = [&]() {
        const std::size_t blank = bytes.find(' ', at);
        if (blank == std::string::npos) {
            broken = true;
            return std::string();
        }
        const std::size_t length = std::stoul(bytes.substr(at, blank - at));
        std::string data = bytes.substr(blank + 1, length);
        at = blank + 1 + length;
        return data;
    };
    std::vector<peer_table> tables;
    while (at < bytes.size() && !broken) {
        peer_table table;
        table.mode = item();
        table.input = item();
        table.warnings = item();
        const std::size_t rows = std::stoul(item());
        for (std::size_t r = 0; r < rows && !broken; ++r) {
            table.rows.emplace_back();
            const std::size_t cells = std::stoul(item());
            for (std::size_t c = 0; c < cells && !broken; ++c) {
                table.rows.back().push_back(units_of(item()));
            }
        }
        tables.push_back(std::move(table));
    }
    EXPECT_FALSE(broken) << "the peer's items end early";
    return tables;
}

bool all_legal_in_xml(const rows_of_cells& rows)
{
    for (const auto& cells : rows) {
        for (const auto& cell : cells) {
            if (!legal_in_xml(cell)) {
                return false;
            }
        }
    }
    return true;
}
}  // namespace

TEST(SheetPeer, ReadsTheCellsPythonsCsvModuleReads)
{
    const std::vector<peer_table> tables = peer_tables(20261219, running_under_wrapper() ? 60 : 200);
    ASSERT_GT(tables.size(), 0u);
    std::size_t rows = 0, cells = 0, parsed = 0, warned = 0;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const peer_table& table = tables[i];
        const bool with_dtd = i % 2 == 0;
        std::vector<std::string> arguments = {table.mode};
        if (!with_dtd) {
            arguments.insert(arguments.begin(), "-NoDTD");
        }
        SCOPED_TRACE("table " + std::to_string(i) + ": quillet " + bracketed(arguments) + " < " +
                     short_form(table.input, 120));
        // A table whose bytes begin with FE FF (U+FFFE first) would be read as
        // UTF-16BE by that mark: the UTF-16LE mark before it, which the table
        // drops, keeps it UTF-16LE.
        const bool begins_as_utf16be = table.input.compare(0, 2, "\xFE\xFF") == 0;
        const run_result result = run_quillet(arguments, begins_as_utf16be ? "\xFF\xFE" + table.input : table.input);
        EXPECT_EQ(result.status, 0);
        const std::optional<rows_of_cells> read = cells_in(result.out, table_head(with_dtd));
        ASSERT_TRUE(read.has_value()) << "not a table document: " << short_form(result.out, 120);
        EXPECT_EQ(*read, table.rows) << "quillet: " << shown(*read) << "\npeer:    " << shown(table.rows);

        // The table's warnings exactly where the peer met their cases, and the XML
        // warning exactly when a cell holds what XML does not allow.
        // A generated table may begin with U+FFFE, whose bytes are UTF-16BE's mark:
        // what the input looks like is no matter of the peer's.
        const bool legal = all_legal_in_xml(table.rows);
        std::string err = without_input_warnings(result.err);
        const std::size_t xml_line = err.find(not_well_formed);
        if (xml_line != std::string::npos) {
            err.erase(xml_line, err.find('\n', xml_line) + 1 - xml_line);
        }
        EXPECT_EQ(xml_line == std::string::npos, legal) << result.err;
        EXPECT_EQ(err, as_reported(table.warnings));
        if (legal) {
            EXPECT_EQ(xml_problems(result.out, with_dtd), "");
            const std::optional<utf8_rows> from_parser = cells_parsed(result.out);
            ASSERT_TRUE(from_parser.has_value());
            EXPECT_EQ(*from_parser, utf8_rows_of(table.rows));
            ++parsed;
        }
        rows += table.rows.size();
        for (const auto& r : table.rows) {
            cells += r.size();
        }
        warned += !table.warnings.empty();
    }
    std::printf("peer: %zu tables, %zu rows, %zu cells; %zu parsed by libxml2, %zu with the table's warnings\n",
                tables.size(), rows, cells, parsed, warned);
}
