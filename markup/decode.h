// The input as bytes, before it is code units: read through the system layer and
// decoded into units in the machine's order, with the first bytes kept for the
// watch and a lone last byte noted (markup/watch.h). The encoding is the run's,
// unless the input starts with a byte order mark, which decides whatever the
// run says: EF BB BF for UTF-8, FE FF for UTF-16BE, FF FE for UTF-16LE. The
// mark reads as U+FEFF, which the converters drop.
// The converters never see any of this: the stream layer hands them units
// whatever the encoding.
#pragma once

#include <cstddef>

#include "markup/settings.h"
#include "markup/watch.h"

// Forgets what an earlier run decoded and saw; the input is read as the
// encoding given where no mark decides. Called before the first read of a run.
void start_decoding(input_encoding encoding);

// Reads the input, at most `block` bytes a read, and stores the units its bytes
// decode to at `units`, which has room for the bytes of a read and one more, and
// for utf8_read_bytes + 1 units.
// Returns the count of units (at least 1), 0 at the end of the input, or -1 when
// a read failed, with errno set. A unit or sequence that a read cuts in two waits
// for the rest; one that the end of the input cuts short is dropped (UTF-16) or
// becomes U+FFFD (UTF-8). `line` is the converter's line when it asks, which the
// first U+FFFD of a run needs (see decode.cpp).
long read_units(char16_t* units, std::size_t block, unsigned long long line);

// Whether the units of the last read_units may hold one from U+D800 on that
// needs care (see high_units_may_need_care in markup/scan.h): always in UTF-16,
// where any unit may stand; in UTF-8 only where the decoder says so; never in
// Windows-1252, whose units all lie below U+2200.
bool units_may_need_high_care();

// A read of UTF-8 or Windows-1252 takes at most this many bytes, so that its
// units (one a byte at most, and one more for a sequence that the last read began)
// fit where half as many UTF-16 units would.
constexpr std::size_t utf8_read_bytes = 32 * 1024;

// What the UTF-8 input held that is not UTF-8: how many U+FFFD were put in its
// place, and on which line the first was (the first line is 1).
struct utf8_replacements {
    unsigned long long count;
    unsigned long long first_line;
};
utf8_replacements utf8_replaced();
