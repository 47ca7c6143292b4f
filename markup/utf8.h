// UTF-8 bytes into the units the same text has in UTF-16: the decoder's state and
// its one step, the block decoding that the reads use, and the plain statements of
// both that the tests and the fuzz target hold the blocks to.
#pragma once

#include <cstddef>
#include <cstdint>

// The decoder's state between bytes, as the WHATWG Encoding Standard keeps it: the
// bits of the code point so far, how many continuation bytes it still needs, and
// the range the next one must lie in. That range is what rejects overlong forms,
// encoded surrogates and values above U+10FFFF at the first byte that shows them,
// so that each maximal subpart of an ill-formed sequence becomes one U+FFFD. The
// decoder also counts the U+FFFD it puts in and keeps where the first went, so
// that the reader can give that one to the converter alone.
struct utf8_decoder {
    std::uint32_t code_point = 0;
    unsigned bytes_needed = 0;
    unsigned char lower_boundary = 0x80;
    unsigned char upper_boundary = 0xBF;
    unsigned long long replaced = 0;
    char16_t* first_replacement = nullptr;
    // Whether the units decoded since the reader last cleared this may hold one
    // from U+D800 on that needs care (see high_units_may_need_care in
    // markup/scan.h): a run took a sequence where decoded_run says such a unit
    // may stand, or the state decoded one.
    bool high_units = false;

    // One byte: stores the units it completes at `to` and returns where the next
    // unit goes.
    char16_t* step(unsigned char byte, char16_t* to);
    // The end of the input: a sequence that it cuts short becomes U+FFFD.
    char16_t* finish(char16_t* to);
};

// The bytes of one read through the decoder, many a step where they allow it:
// the same units as a step for each byte, at most one unit a byte and one more
// for a sequence that an earlier read began. Returns where the next unit goes.
char16_t* decode_utf8_block(utf8_decoder& decoder, const unsigned char* from, const unsigned char* stop,
                            char16_t* to);

// Decodes a whole input a step a byte, with a decoder of its own: what the blocks
// must add up to.
std::size_t decode_utf8_one_by_one(const unsigned char* bytes, std::size_t count, char16_t* units);

// The same input through decode_utf8_block in reads of `block` bytes, as the
// program reads it, with a decoder of its own.
std::size_t decode_utf8_in_blocks(const unsigned char* bytes, std::size_t count, std::size_t block,
                                  char16_t* units);

// What the bytes are as UTF-8, read through the decoder: well-formed, where a
// sequence that the end cuts short counts as well-formed; and whether they hold a
// whole sequence of two bytes or more.
struct utf8_form {
    bool well_formed;
    bool has_long_sequence;
};
utf8_form utf8_form_of(const unsigned char* bytes, std::size_t count);

// Widens the leading ASCII bytes (below 0x80) of the bytes given into units: how
// many it widened. The SSE2 form takes sixteen bytes a step and may write up to
// sixteen units past those it counts; the portable form is the plain statement of
// what it must answer.
std::size_t widen_ascii(const unsigned char* bytes, std::size_t count, char16_t* units);
std::size_t widen_ascii_portable(const unsigned char* bytes, std::size_t count, char16_t* units);
