// What the input's bytes say of themselves, apart from their decoding: the look
// at the first bytes that tells a user when the input is most likely not in the
// encoding it is read as, and the lone last byte that UTF-16 input may end with.
// The decoding feeds both; the run control reports them.
#pragma once

#include <cstddef>

#include "markup/settings.h"

// Forgets an earlier run's bytes; the input is read as the encoding given.
void start_watch(input_encoding read_as);

// ---- The first bytes of the input, whatever the sizes of the reads that bring them

constexpr std::size_t watched_bytes = 4096;

namespace watch_detail {
extern std::size_t watched;
void keep_watched(const unsigned char* bytes, std::size_t count);
}  // namespace watch_detail

// Called with the bytes of every read; keeps the first watched_bytes of them.
inline void watch_input(const unsigned char* bytes, std::size_t count)
{
    if (watch_detail::watched < watched_bytes) {
        watch_detail::keep_watched(bytes, count);
    }
}

// After the input: the words that follow "input looks like " in the warning when
// the first bytes look like another encoding than the one read, else nullptr.
const char* input_looks_like();

// ---- The odd last byte

// UTF-16 input of an odd number of bytes: the decoding drops the lone last byte
// and says so here, so that the run control can name it.
void note_dropped_byte(unsigned char byte);
bool dropped_last_byte(unsigned char* byte);
