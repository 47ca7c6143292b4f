// The input as bytes, before it is code units: UTF-8 decoded into the units the
// same text has in UTF-16, and the look at the input's first bytes that tells a
// user when the input is most likely not in the encoding it is read as. The
// converters never see any of this: the stream layer hands them units either way.
#pragma once

#include <cstddef>

#include "markup/scan.h"

// Reads standard input as UTF-8 rather than UTF-16LE. Set by the run control
// before start_streams; the default is UTF-16LE.
void read_input_as_utf8(bool utf8);
bool input_is_utf8();

// Forgets what an earlier run decoded and saw; called by start_streams.
void start_decoding();

// Reads standard input as UTF-8, `block` bytes at most a read (at most
// utf8_read_bytes), and stores the units that the bytes decode to: one unit for
// each byte at most, and one more for a sequence carried over from the last read.
// Returns the count of units (at least 1), 0 at the end of the input, or -1 when a
// read failed, with errno set. A sequence that a read cuts in two waits for the
// rest; one that the end of the input cuts short becomes U+FFFD. The units from
// the first U+FFFD of a run on come in a call of their own, so that the line the
// converter has counted by then is that U+FFFD's.
constexpr std::size_t utf8_read_bytes = 32 * 1024;
long read_utf8_units(char16_t* units, std::size_t block);

// What the UTF-8 input held that is not UTF-8: how many U+FFFD were put in its
// place, and on which line the first was (the first line is 1).
struct utf8_replacements {
    unsigned long long count;
    unsigned long long first_line;
};
utf8_replacements utf8_replaced();

// Widens the leading ASCII bytes (below 80) of the bytes given into units: how many
// it widened. The SSE2 form takes sixteen bytes a step and may write up to sixteen
// units past those it counts; the portable form is the plain statement of what it
// must answer.
std::size_t widen_ascii(const unsigned char* bytes, std::size_t count, char16_t* units);
std::size_t widen_ascii_portable(const unsigned char* bytes, std::size_t count, char16_t* units);

// Decodes a whole input as UTF-8 unit by unit, without the ASCII step: what the
// blocks must add up to (the fuzz target compares the two).
std::size_t decode_utf8_one_by_one(const unsigned char* bytes, std::size_t count, char16_t* units);

// ---- The first bytes of the input, whatever the sizes of the reads that bring them

constexpr std::size_t watched_bytes = 4096;

namespace decode_detail {
extern std::size_t watched;
void keep_watched(const unsigned char* bytes, std::size_t count);
}  // namespace decode_detail

// Called with the bytes of every read; keeps the first watched_bytes of them.
inline void watch_input(const unsigned char* bytes, std::size_t count)
{
    if (decode_detail::watched < watched_bytes) {
        decode_detail::keep_watched(bytes, count);
    }
}

// After the input: the words that follow "input looks like " in the warning when
// the first bytes look like another encoding than the one read, else nullptr.
const char* input_looks_like();

// UTF-16LE input of an odd number of bytes: the streams drop the lone last byte
// and say so here, so that the run control can name it.
void note_dropped_byte(unsigned char byte);
bool dropped_last_byte(unsigned char* byte);
