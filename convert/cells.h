// What the two table readers (-csv and -sheet) write alike: the frame of the
// table document, and cells and rows. Each reader keeps its own rules for what
// makes a field.
#pragma once

#include <cstddef>

#include "markup/markup.h"

// How a row ended: at the end of the input, or at a line end (taken whole).
enum class row_end { input_over, line_end };

// Takes the rest of the line end just read, CR LF whole. Out of line: it runs once
// a row, where the call costs nothing measurable, and keeps read_in_cell small
// where the cell loops inline it.
row_end end_line(char16_t line_end);

// A cell's markup, written here and nowhere else: its start tag, its end tag on
// a line of its own, and the two together where a cell ends and the next begins,
// which the copies of cells write in one move.
inline constexpr char16_t cell_start_tag[] = u"<td>";
inline constexpr char16_t cell_end_tag[] = u"</td>";

struct cell_boundary_units {
    char16_t units[sizeof cell_end_tag / sizeof(char16_t) - 1 + 2 + sizeof cell_start_tag / sizeof(char16_t) - 1];
};
constexpr cell_boundary_units join_cell_boundary()
{
    cell_boundary_units boundary = {};
    std::size_t at = 0;
    for (std::size_t from = 0; cell_end_tag[from] != u'\0'; ++from) {
        boundary.units[at++] = cell_end_tag[from];
    }
    boundary.units[at++] = u'\r';
    boundary.units[at++] = u'\n';
    for (std::size_t from = 0; cell_start_tag[from] != u'\0'; ++from) {
        boundary.units[at++] = cell_start_tag[from];
    }
    return boundary;
}
inline constexpr cell_boundary_units cell_boundary_markup = join_cell_boundary();

inline void write_cell_start()
{
    write_units(cell_start_tag);
}

inline void write_cell_end()
{
    write_markup_line(cell_end_tag);
}

inline void write_cell_boundary()
{
    markup_detail::put_bytes(cell_boundary_markup.units, sizeof cell_boundary_markup.units);
}

// The next unit of an open cell. The end of the input or of the line closes the
// cell and ends the row, whatever state the cell is in: then 0, and *end says how.
inline int read_in_cell(char16_t* unit, row_end* end)
{
    if (!read_unit(unit)) {
        write_cell_end();
        *end = row_end::input_over;
        return 0;
    }
    if (is_line_end(*unit)) {
        write_cell_end();
        *end = end_line(*unit);
        return 0;
    }
    return 1;
}
