// The scans that let plain text move in blocks. Most units of a text need nothing
// but copying; the converters hand each run of those to the output in one move and
// look at the units between the runs one at a time. A scan returns the length of
// the run at the start of the units given: it stops at the first unit that needs
// care, and may skip no unit that a converter or the XML check must see.
//
// Units that need care everywhere: U+0000 to U+001F (line ends, tab and the
// controls XML forbids), the five markup characters, surrogate halves (a pair is
// checked as a pair), U+FEFF (dropped by the text modes) and U+FFFE/U+FFFF. In a
// table cell the comma needs care as well. Tab is among them only because that
// makes the test cheap; it is written as text.
#pragma once

#include <cstddef>

std::size_t span_text(const char16_t* units, std::size_t count);
std::size_t span_cell_text(const char16_t* units, std::size_t count);

// The same scans one unit at a time: the plain statement of what the fast forms
// must answer, and the form used where SSE2 is not available.
std::size_t span_text_portable(const char16_t* units, std::size_t count);
std::size_t span_cell_text_portable(const char16_t* units, std::size_t count);
