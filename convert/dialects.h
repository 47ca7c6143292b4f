// The table dialects, each stated once: -csv, and the -sheet modes with a comma, a
// tab or a semicolon between cells. A converter's state table reads its rules
// from here, and so do the copies of its cells (markup/copy.h), which take some of
// the converter's steps themselves: so that what a rule says lives in one place.
//
// A new separator is a new description here, listed in sheet_dialects, and the
// scan's stop set for it (markup/scan.h): its run kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "convert/cells.h"
#include "markup/markup.h"

// Which quotes open a quoted cell, as a field's first unit.
enum class opening_quotes { quotation_mark, quotation_mark_or_apostrophe };
// What a quote does that would open a cell right before a line end or the end of
// the input: nothing (no cell, and the line is noted as holding a quoted cell not
// closed), or it opens a quoted cell that goes on past the line end.
enum class lone_quote { opens_nothing, opens_cell };
// Where two quotation marks in a row stand for one of the text: in every quoted
// cell, whatever quote opened it, and in unquoted cells too or not.
enum class doubled_quotes { in_quoted_cells, in_every_cell };
// What becomes of the text after a closing quote, up to the next separator: left
// out of the document, or kept in the cell; the lines are noted either way.
enum class text_after_closing_quote { dropped, kept };
// A line end inside a quoted cell: it ends the row (the cell is noted as not
// closed), or it is text of the cell, a CR written as a reference (a parser
// would read a CR as it stands as an LF).
enum class quoted_line_end { ends_row, is_text };
// Whether a line end at the very end of the input starts another row, empty.
enum class final_line_end { starts_row, starts_nothing };
// What a field that holds nothing before its line end is after a separator that
// follows a closing quote: no cell, or an empty one. (After an unquoted cell
// the separator stands for one more, empty, cell in every dialect.)
enum class field_before_line_end { no_cell, empty_cell };

struct table_dialect {
    char16_t separator;
    // The runs of the scan that stop at the separator (a tab stops every run).
    run_kind cell_run;
    opening_quotes opening;
    lone_quote lone;
    doubled_quotes doubled;
    text_after_closing_quote after_closing_quote;
    quoted_line_end line_end_in_quotes;
    final_line_end last_line_end;
    field_before_line_end empty_last_field;
};

// -csv: a quotation mark or an apostrophe opens a cell, a quoted cell ends with its
// line, and the text after a closing quote is dropped.
inline constexpr table_dialect csv_dialect = {
    u',',
    comma_cell_run,
    opening_quotes::quotation_mark_or_apostrophe,
    lone_quote::opens_nothing,
    doubled_quotes::in_every_cell,
    text_after_closing_quote::dropped,
    quoted_line_end::ends_row,
    final_line_end::starts_row,
    field_before_line_end::no_cell,
};

// A table as spreadsheets save it: the reading of Python's csv module with its
// excel dialect. Only a quotation mark opens a cell, a quoted cell runs to its
// closing quote over any number of lines, text after the closing quote stays in
// the cell, and only line ends outside quotes end a row.
constexpr table_dialect sheet_dialect(char16_t separator, run_kind cell_run)
{
    return {separator,
            cell_run,
            opening_quotes::quotation_mark,
            lone_quote::opens_cell,
            doubled_quotes::in_quoted_cells,
            text_after_closing_quote::kept,
            quoted_line_end::is_text,
            final_line_end::starts_nothing,
            field_before_line_end::empty_cell};
}
inline constexpr table_dialect sheet_tab_dialect = sheet_dialect(u'\t', text_run);
inline constexpr table_dialect sheet_semicolon_dialect = sheet_dialect(u';', semicolon_cell_run);
inline constexpr table_dialect sheet_comma_dialect = sheet_dialect(u',', comma_cell_run);

// The -sheet modes' dialects, in the order in which the first row's hint names
// another mode's separator (see convert_sheet).
inline constexpr const table_dialect* sheet_dialects[] = {&sheet_tab_dialect, &sheet_semicolon_dialect,
                                                          &sheet_comma_dialect};
constexpr std::size_t sheet_dialect_count = sizeof sheet_dialects / sizeof sheet_dialects[0];

// Whether the unit opens a quoted cell as a field's first unit.
template <const table_dialect& dialect>
constexpr bool opens_quoted_cell(char16_t unit)
{
    return unit == u'"' || (dialect.opening == opening_quotes::quotation_mark_or_apostrophe && unit == u'\'');
}

// Units below U+0040, one bit each.
constexpr std::uint64_t low_bits(std::initializer_list<char16_t> units)
{
    std::uint64_t bits = 0;
    for (const char16_t unit : units) {
        bits |= std::uint64_t{1} << unit;
    }
    return bits;
}

// The units after a separator that open no unquoted cell: a quote that opens a
// quoted one, and a line end, which ends the row. The converters and the copies
// both ask opens_unquoted_cell, which reads this set.
template <const table_dialect& dialect>
constexpr std::uint64_t not_unquoted_cell_starts =
    low_bits({u'"', u'\r', u'\n'}) | (opens_quoted_cell<dialect>(u'\'') ? low_bits({u'\''}) : 0);

template <const table_dialect& dialect>
inline bool opens_unquoted_cell(char16_t next)
{
    return markup_detail::opens_unquoted_cell<not_unquoted_cell_starts<dialect>>(next);
}

// ---- The copies of a dialect's cells

namespace table_copies {
using markup_detail::all_markup;
using markup_detail::entity_bit;

// What every copy of a table's cells shares: where a separator opens an unquoted
// cell, it ends the cell and starts the next in one write; where a line end
// outside quotes ends the row, it ends the cell and the row and starts the next
// row and its first cell in one write.
template <const table_dialect& dialect>
struct cell_rules : markup_detail::copy_rules {
    static constexpr std::uint64_t ends_cell_copy = not_unquoted_cell_starts<dialect>;
    static constexpr const char16_t* cell_boundary = cell_boundary_markup.units;
    static constexpr std::size_t cell_boundary_bytes = sizeof cell_boundary_markup.units;
    static constexpr const char16_t* row_boundary = row_boundary_markup.units;
    static constexpr std::size_t row_boundary_bytes = sizeof row_boundary_markup.units;
};

template <const table_dialect& dialect, char16_t open_quote>
struct quoted_rules;

// The copy of a row's unquoted cells: its runs stop at the separator too, which
// it takes where an unquoted cell follows; a quotation mark stays for the
// converter where two stand for one in these cells. It steps into a quoted cell
// at a separator before a quote that opens one, and takes a line end. Most cells
// of a table are short and unquoted: taking their separators here, and the step
// into a quoted cell (with the step out of one, below), spare the converter a
// round for each: on the benchmark's table -csv takes 4.03 instructions a byte
// with these copies and 5.84 with their plain forms (the reference build), and
// -sheet 3.93 and 5.94.
template <const table_dialect& dialect>
struct unquoted_rules : cell_rules<dialect> {
    static constexpr run_kind kind = dialect.cell_run;
    static constexpr std::uint32_t escaped =
        dialect.doubled == doubled_quotes::in_every_cell ? all_markup & ~entity_bit(u'"') : all_markup;
    static constexpr char16_t separator = dialect.separator;
    static constexpr bool opens_quoted_cells = true;
    static constexpr bool apostrophes_open = opens_quoted_cell<dialect>(u'\'');
    static constexpr bool quotes_before_line_ends_open = dialect.lone == lone_quote::opens_cell;
    static constexpr bool takes_line_ends = true;
    using cells = markup_detail::cell_pair<unquoted_rules, quoted_rules<dialect, u'"'>>;
    static constexpr bool empty_cell_after_closing_separator =
        dialect.empty_last_field == field_before_line_end::empty_cell;
};

// The copy of a quoted cell that the given quote opened: separators are text
// there, and the run stops at the quotation mark and at the opening quote; two
// quotation marks in a row are one of the text. It steps out of the cell at the
// closing quote where a separator and then an unquoted cell follow.
template <const table_dialect& dialect, char16_t open_quote>
struct quoted_rules : cell_rules<dialect> {
    static constexpr std::uint32_t escaped = all_markup & ~entity_bit(u'"') & ~entity_bit(open_quote);
    static constexpr bool quotation_mark_pairs = true;
    static constexpr char16_t closing_quote = open_quote;
    static constexpr char16_t closing_separator = dialect.separator;
    // The cell that an apostrophe opens, far rarer, is taken a unit at a time.
    using cells =
        std::conditional_t<open_quote == u'"', markup_detail::cell_pair<unquoted_rules<dialect>, quoted_rules>, void>;
    static constexpr bool in_quotes = true;
};
}  // namespace table_copies

// The copies, with whole steps of cells first or without them (see
// markup_detail::with_cell_steps): the converter's choice for the whole run.
template <typename rules, bool cell_steps>
using cell_copy_rules = std::conditional_t<cell_steps, markup_detail::with_cell_steps<rules>, rules>;

template <const table_dialect& dialect, bool cell_steps>
inline copy_end copy_unquoted_cells()
{
    return markup_detail::copy_run<cell_copy_rules<table_copies::unquoted_rules<dialect>, cell_steps>>();
}

template <const table_dialect& dialect, char16_t open_quote, bool cell_steps>
inline copy_end copy_quoted_cell()
{
    return markup_detail::copy_run<
        cell_copy_rules<table_copies::quoted_rules<dialect, open_quote>, cell_steps && open_quote == u'"'>>();
}
