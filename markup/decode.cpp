// UTF-8 decoding, the watch over the input's first bytes, and the odd last byte.
#include "markup/decode.h"

#include <cstdint>
#include <cstring>

#include "markup/markup.h"
#include "markup/utf8_vector.h"
#include "system/platform.h"

namespace decode_detail {
std::size_t watched = 0;
}  // namespace decode_detail

using namespace decode_detail;

namespace {
bool utf8_input = false;

// The decoder's state between bytes, as the WHATWG Encoding Standard keeps it: the
// bits of the code point so far, how many continuation bytes it still needs, and
// the range the next one must lie in. That range is what rejects overlong forms,
// encoded surrogates and values above U+10FFFF at the first byte that shows them,
// so that each maximal subpart of an ill-formed sequence becomes one U+FFFD.
std::uint32_t code_point = 0;
unsigned bytes_needed = 0;
unsigned char lower_boundary = 0x80;
unsigned char upper_boundary = 0xBF;

unsigned char read_bytes[utf8_read_bytes];
bool input_over = false;

utf8_replacements replaced = {0, 0};
// Where the run's first U+FFFD went, while its line is not yet known.
const char16_t* first_replacement = nullptr;
// That U+FFFD goes to the converter alone, the units after it held back: once the
// converter asks for more, it has taken the U+FFFD and counted every line end
// before it, and its line is the U+FFFD's, as each mode counts lines and whatever
// the sizes of the reads. held_back units wait at held_from, the U+FFFD first
// while replacement_held; line_due says the U+FFFD has gone out.
const char16_t* held_from = nullptr;
std::size_t held_back = 0;
bool replacement_held = false;
bool line_due = false;

// The held U+FFFD, now at units[0], goes out alone; what follows it waits.
long hand_out_replacement(char16_t* units)
{
    replacement_held = false;
    line_due = true;
    held_from = units + 1;
    held_back -= 1;
    return 1;
}

unsigned char window[watched_bytes];

bool dropped = false;
unsigned char dropped_byte = 0;

constexpr char16_t replacement = u'\uFFFD';

char16_t* put_replacement(char16_t* to)
{
    if (replaced.count++ == 0) {
        first_replacement = to;
    }
    *to = replacement;
    return to + 1;
}

char16_t* put_code_point(char16_t* to, std::uint32_t value)
{
    if (value < 0x10000) {
        *to = static_cast<char16_t>(value);
        return to + 1;
    }
    to[0] = static_cast<char16_t>(0xD7C0 + (value >> 10));
    to[1] = static_cast<char16_t>(0xDC00 | (value & 0x3FF));
    return to + 2;
}

// One byte through the decoder's state; returns where the next unit goes.
char16_t* decode_byte(unsigned char byte, char16_t* to)
{
    if (bytes_needed == 0) {
        if (byte < 0x80) {
            *to = byte;
            return to + 1;
        }
        if (byte >= 0xC2 && byte <= 0xDF) {
            bytes_needed = 1;
            code_point = byte & 0x1Fu;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            lower_boundary = byte == 0xE0 ? 0xA0 : 0x80;
            upper_boundary = byte == 0xED ? 0x9F : 0xBF;
            bytes_needed = 2;
            code_point = byte & 0x0Fu;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            lower_boundary = byte == 0xF0 ? 0x90 : 0x80;
            upper_boundary = byte == 0xF4 ? 0x8F : 0xBF;
            bytes_needed = 3;
            code_point = byte & 0x07u;
        } else {
            return put_replacement(to);
        }
        return to;
    }
    if (byte < lower_boundary || byte > upper_boundary) {
        // The sequence so far is one maximal subpart; the byte that ended it
        // starts afresh.
        bytes_needed = 0;
        lower_boundary = 0x80;
        upper_boundary = 0xBF;
        return decode_byte(byte, put_replacement(to));
    }
    lower_boundary = 0x80;
    upper_boundary = 0xBF;
    code_point = code_point << 6 | (byte & 0x3Fu);
    if (--bytes_needed == 0) {
        return put_code_point(to, code_point);
    }
    return to;
}

char16_t* finish_sequence(char16_t* to)
{
    if (bytes_needed == 0) {
        return to;
    }
    bytes_needed = 0;
    lower_boundary = 0x80;
    upper_boundary = 0xBF;
    return put_replacement(to);
}

bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

#if defined(QUILLET_SSE2)
// Sixteen bytes a step: a step whose bytes are all ASCII is widened by two
// unpacks; in one that is not, the units before the first other byte are kept and
// the rest of the step's stores are overwritten later.
inline std::size_t widen_run(const unsigned char* bytes, std::size_t count, char16_t* units)
{
    const __m128i zero = _mm_setzero_si128();
    std::size_t at = 0;
    for (; at + 16 <= count; at += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(units + at), _mm_unpacklo_epi8(chunk, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(units + at + 8), _mm_unpackhi_epi8(chunk, zero));
        if (const unsigned other = static_cast<unsigned>(_mm_movemask_epi8(chunk))) {
            return at + static_cast<std::size_t>(__builtin_ctz(other));
        }
    }
    while (at < count && bytes[at] < 0x80) {
        units[at] = bytes[at];
        ++at;
    }
    return at;
}
#else
inline std::size_t widen_run(const unsigned char* bytes, std::size_t count, char16_t* units)
{
    std::size_t at = 0;
    while (at < count && bytes[at] < 0x80) {
        units[at] = bytes[at];
        ++at;
    }
    return at;
}
#endif

// A whole well-formed sequence of two to four bytes at `from`, which has four
// bytes at least: the bytes it took, or 0 for anything else, which is left to
// decode_byte. The bounds are decode_byte's, tested on the value: at least
// U+0800 for three bytes and no surrogate, U+10000 to U+10FFFF for four. Most
// text outside ASCII comes as whole sequences, so each length is a few
// arithmetic steps; range tests as one unsigned comparison each.
inline unsigned decode_sequence(const unsigned char* from, char16_t*& to)
{
    const std::uint32_t lead = from[0];
    const std::uint32_t second = from[1] ^ 0x80u;
    if (second >= 0x40) {
        return 0;
    }
    if (lead - 0xC2 < 0x1E) {
        *to++ = static_cast<char16_t>((lead & 0x1F) << 6 | second);
        return 2;
    }
    const std::uint32_t third = from[2] ^ 0x80u;
    if (third >= 0x40) {
        return 0;
    }
    if (lead - 0xE0 < 0x10) {
        const std::uint32_t value = (lead & 0x0F) << 12 | second << 6 | third;
        if (value < 0x800 || value - 0xD800 < 0x800) {
            return 0;
        }
        *to++ = static_cast<char16_t>(value);
        return 3;
    }
    const std::uint32_t fourth = from[3] ^ 0x80u;
    if (lead - 0xF0 < 0x05 && fourth < 0x40) {
        const std::uint32_t value = (lead & 0x07) << 18 | second << 12 | third << 6 | fourth;
        if (value - 0x10000 < 0x100000) {
            to[0] = static_cast<char16_t>(0xD7C0 + (value >> 10));
            to[1] = static_cast<char16_t>(0xDC00 | (value & 0x3FF));
            to += 2;
            return 4;
        }
    }
    return 0;
}

// Plain text comes as runs of whole sequences of one to three bytes, which the
// run decoder takes many bytes a step. What is left between them (a four-byte
// sequence, a sequence cut by the end of the read, bytes that are not UTF-8) goes
// through the state a byte at a time, so that every U+FFFD is put in here.
char16_t* decode_block(const unsigned char* from, const unsigned char* stop, char16_t* to)
{
    while (bytes_needed != 0 && from != stop) {
        to = decode_byte(*from++, to);
    }
    while (from != stop) {
        const decoded_run run = decode_whole_sequences(from, stop, to);
        from += run.bytes;
        to += run.units;
        if (from == stop) {
            break;
        }
        if (stop - from >= 4) {
            if (const unsigned taken = decode_sequence(from, to)) {
                from += taken;
                continue;
            }
        }
        do {
            to = decode_byte(*from++, to);
        } while (bytes_needed != 0 && from != stop);
    }
    return to;
}

// Well-formed UTF-8, where a sequence that the end cuts short counts as well-formed.
bool is_utf8(const unsigned char* bytes, std::size_t count)
{
    std::size_t at = 0;
    while (at < count) {
        const unsigned char lead = bytes[at];
        std::size_t length;
        unsigned char lower = 0x80;
        unsigned char upper = 0xBF;
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            lower = lead == 0xE0 ? 0xA0 : 0x80;
            upper = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            lower = lead == 0xF0 ? 0x90 : 0x80;
            upper = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        for (std::size_t next = 1; next < length; ++next) {
            if (at + next == count) {
                return true;
            }
            const unsigned char byte = bytes[at + next];
            if (next == 1 ? byte < lower || byte > upper : !is_continuation(byte)) {
                return false;
            }
        }
        at += length;
    }
    return true;
}

// UTF-16LE text of any script holds byte 00 or C0 controls within a few units
// (the high bytes of Latin, Greek and Cyrillic letters are 00 to 04; tab and line
// ends pair with 00), or is not well-formed UTF-8: a window of 24 bytes and more
// that holds neither is UTF-8.
bool looks_like_utf8(const unsigned char* bytes, std::size_t count)
{
    if (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        return true;
    }
    if (count < 24) {
        return false;
    }
    for (std::size_t at = 0; at < count; ++at) {
        const unsigned char byte = bytes[at];
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\f' && byte != '\r') {
            return false;
        }
    }
    return is_utf8(bytes, count);
}

// Text in UTF-16BE of the scripts below U+0100 puts 00 first in each pair.
bool looks_like_utf16be(const unsigned char* bytes, std::size_t count)
{
    if (count >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        return true;
    }
    if (count < 24) {
        return false;
    }
    std::size_t big_endian = 0;
    for (std::size_t at = 0; at + 1 < count; at += 2) {
        big_endian += bytes[at] == 0 && bytes[at + 1] != 0;
    }
    return 2 * big_endian >= count / 2;
}

// UTF-8 text holds no byte 00 at all.
bool looks_like_utf16(const unsigned char* bytes, std::size_t count)
{
    if (count >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        return true;
    }
    if (count < 24) {
        return false;
    }
    std::size_t zeros = 0;
    for (std::size_t at = 0; at < count; ++at) {
        zeros += bytes[at] == 0;
    }
    return 4 * zeros >= count;
}
}  // namespace

void read_input_as_utf8(bool utf8)
{
    utf8_input = utf8;
}

bool input_is_utf8()
{
    return utf8_input;
}

void start_decoding()
{
    code_point = 0;
    bytes_needed = 0;
    lower_boundary = 0x80;
    upper_boundary = 0xBF;
    input_over = false;
    replaced = {0, 0};
    first_replacement = nullptr;
    held_back = 0;
    replacement_held = false;
    line_due = false;
    watched = 0;
    dropped = false;
}

long read_utf8_units(char16_t* units, std::size_t block)
{
    if (line_due) {
        replaced.first_line = current_line();
        line_due = false;
    }
    if (held_back != 0) {
        std::memmove(units, held_from, held_back * sizeof(char16_t));
        if (replacement_held) {
            return hand_out_replacement(units);
        }
        const long count = static_cast<long>(held_back);
        held_back = 0;
        return count;
    }
    if (input_over) {
        return 0;
    }
    if (block > utf8_read_bytes) {
        block = utf8_read_bytes;
    }
    const bool none_replaced = replaced.count == 0;
    char16_t* end = units;
    while (end == units) {
        const long count = read_standard_input(read_bytes, block);
        if (count < 0) {
            return -1;
        }
        if (count == 0) {
            input_over = true;
            end = finish_sequence(units);
            break;
        }
        watch_input(read_bytes, static_cast<std::size_t>(count));
        end = decode_block(read_bytes, read_bytes + count, units);
    }
    if (none_replaced && replaced.count != 0) {
        // The units before the first U+FFFD go out now, the rest waits.
        held_from = first_replacement;
        held_back = static_cast<std::size_t>(end - first_replacement);
        replacement_held = true;
        if (first_replacement != units) {
            return first_replacement - units;
        }
        return hand_out_replacement(units);
    }
    return end - units;
}

utf8_replacements utf8_replaced()
{
    return replaced;
}

std::size_t widen_ascii(const unsigned char* bytes, std::size_t count, char16_t* units)
{
    return widen_run(bytes, count, units);
}

std::size_t widen_ascii_portable(const unsigned char* bytes, std::size_t count, char16_t* units)
{
    std::size_t at = 0;
    while (at < count && bytes[at] < 0x80) {
        units[at] = bytes[at];
        ++at;
    }
    return at;
}

std::size_t decode_utf8_one_by_one(const unsigned char* bytes, std::size_t count, char16_t* units)
{
    start_decoding();
    char16_t* to = units;
    for (std::size_t at = 0; at < count; ++at) {
        to = decode_byte(bytes[at], to);
    }
    to = finish_sequence(to);
    start_decoding();
    return static_cast<std::size_t>(to - units);
}

void decode_detail::keep_watched(const unsigned char* bytes, std::size_t count)
{
    const std::size_t room = watched_bytes - watched;
    const std::size_t kept = count < room ? count : room;
    std::memcpy(window + watched, bytes, kept);
    watched += kept;
}

const char* input_looks_like()
{
    if (utf8_input) {
        return looks_like_utf16(window, watched) ? "UTF-16, not UTF-8: leave out -UTF8 for UTF-16LE text" : nullptr;
    }
    if (looks_like_utf8(window, watched)) {
        return "UTF-8, not UTF-16LE: give -UTF8 to read it as UTF-8";
    }
    if (looks_like_utf16be(window, watched)) {
        return "UTF-16BE, not UTF-16LE: turn it into UTF-16LE first (iconv -f UTF-16BE -t UTF-16LE)";
    }
    return nullptr;
}

void note_dropped_byte(unsigned char byte)
{
    dropped = true;
    dropped_byte = byte;
}

bool dropped_last_byte(unsigned char* byte)
{
    if (dropped) {
        *byte = dropped_byte;
    }
    return dropped;
}
