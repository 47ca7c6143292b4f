// What the two table readers (-csv and -sheet) write alike: the frame of the
// table document, and cells and rows. Each reader keeps its own rules for what
// makes a field.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "markup/markup.h"

// How a row ended: at the end of the input, or at a line end (taken whole).
enum class row_end { input_over, line_end };

// Takes the rest of the line end just read, CR LF whole. Out of line: it runs once
// a row, where the call costs nothing measurable, and keeps read_in_cell small
// where the cell loops inline it.
row_end end_line(char16_t line_end);

// A cell's markup and a row's, written here and nowhere else: the start tags,
// the end tags on lines of their own, and the two where a cell ends and the next
// begins, or a row and the next (with their first cell), which the copies of
// cells write in one move.
inline constexpr char16_t cell_start_tag[] = u"<td>";
inline constexpr char16_t cell_end_tag[] = u"</td>";
inline constexpr char16_t row_start_tag[] = u"<tr>";
inline constexpr char16_t row_end_tag[] = u"</tr>";

constexpr std::size_t tag_units(const char16_t* tag)
{
    std::size_t units = 0;
    while (tag[units] != u'\0') {
        ++units;
    }
    return units;
}

// Units of markup joined: each piece is a tag, and each but the last has CR LF
// after it.
template <std::size_t count>
struct boundary_units {
    char16_t units[count];
};
template <std::size_t count>
constexpr boundary_units<count> join_tags(std::initializer_list<const char16_t*> tags)
{
    boundary_units<count> boundary = {};
    std::size_t at = 0;
    std::size_t left = tags.size();
    for (const char16_t* tag : tags) {
        for (std::size_t from = 0; tag[from] != u'\0'; ++from) {
            boundary.units[at++] = tag[from];
        }
        if (--left != 0) {
            boundary.units[at++] = u'\r';
            boundary.units[at++] = u'\n';
        }
    }
    return boundary;
}

// "</td>", its line end and "<td>".
inline constexpr auto cell_boundary_markup =
    join_tags<tag_units(cell_end_tag) + 2 + tag_units(cell_start_tag)>({cell_end_tag, cell_start_tag});
// "</td>", "</tr>" and "<tr>" on lines of their own, then "<td>".
inline constexpr auto row_boundary_markup =
    join_tags<tag_units(cell_end_tag) + 2 + tag_units(row_end_tag) + 2 + tag_units(row_start_tag) + 2 +
              tag_units(cell_start_tag)>({cell_end_tag, row_end_tag, row_start_tag, cell_start_tag});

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
