// The input as bytes, before it is code units: read through the system layer and
// decoded from the run's encoding into units in the machine's order, with the
// first bytes kept for the watch and a lone last byte noted (markup/watch.h).
// The converters never see any of this: the stream layer hands them units
// whatever the encoding.
#pragma once

#include <cstddef>

#include "markup/settings.h"
#include "markup/watch.h"

// Forgets what an earlier run decoded and saw; the input is read as the
// encoding given. Called before the first read of a run.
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

// A read of UTF-8 takes at most this many bytes, so that its units (one a byte at
// most, and one more for a sequence that the last read began) fit where half as
// many UTF-16 units would.
constexpr std::size_t utf8_read_bytes = 32 * 1024;

// What the UTF-8 input held that is not UTF-8: how many U+FFFD were put in its
// place, and on which line the first was (the first line is 1).
struct utf8_replacements {
    unsigned long long count;
    unsigned long long first_line;
};
utf8_replacements utf8_replaced();
