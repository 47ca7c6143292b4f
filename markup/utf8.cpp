// UTF-8 decoding: the step, and the blocks of a read many bytes a step.
#include "markup/utf8.h"

#include "markup/scan.h"
#include "markup/utf8_vector.h"

namespace {
constexpr char16_t replacement = u'\uFFFD';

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

char16_t* put_replacement(utf8_decoder& decoder, char16_t* to)
{
    if (decoder.replaced++ == 0) {
        decoder.first_replacement = to;
    }
    *to = replacement;
    return to + 1;
}
}  // namespace

char16_t* utf8_decoder::step(unsigned char byte, char16_t* to)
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
            return put_replacement(*this, to);
        }
        return to;
    }
    if (byte < lower_boundary || byte > upper_boundary) {
        // The sequence so far is one maximal subpart; the byte that ended it
        // starts afresh.
        bytes_needed = 0;
        lower_boundary = 0x80;
        upper_boundary = 0xBF;
        return step(byte, put_replacement(*this, to));
    }
    lower_boundary = 0x80;
    upper_boundary = 0xBF;
    code_point = code_point << 6 | (byte & 0x3Fu);
    if (--bytes_needed == 0) {
        return put_code_point(to, code_point);
    }
    return to;
}

char16_t* utf8_decoder::finish(char16_t* to)
{
    if (bytes_needed == 0) {
        return to;
    }
    bytes_needed = 0;
    lower_boundary = 0x80;
    upper_boundary = 0xBF;
    return put_replacement(*this, to);
}

namespace {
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
// the step. The bounds are the step's, tested on the value: at least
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
//
// The runs say whether they may hold a unit from U+D800 on that needs care; the
// units decoded between them, few in text, are looked at one by one.
char16_t* decode_block(utf8_decoder& decoder, const unsigned char* from, const unsigned char* stop, char16_t* to)
{
    const auto note_high_units = [&decoder](const char16_t* unit, const char16_t* end) {
        for (; unit != end; ++unit) {
            decoder.high_units |= *unit >= 0xD800 && needs_care<text_run>(*unit);
        }
    };
    char16_t* stepped = to;
    while (decoder.bytes_needed != 0 && from != stop) {
        to = decoder.step(*from++, to);
    }
    note_high_units(stepped, to);
    while (from != stop) {
        const decoded_run run = decode_whole_sequences(from, stop, to);
        from += run.bytes;
        to += run.units;
        decoder.high_units |= run.specials;
        if (from == stop) {
            break;
        }
        stepped = to;
        if (stop - from >= 4) {
            if (const unsigned taken = decode_sequence(from, to)) {
                from += taken;
                note_high_units(stepped, to);
                continue;
            }
        }
        do {
            to = decoder.step(*from++, to);
        } while (decoder.bytes_needed != 0 && from != stop);
        note_high_units(stepped, to);
    }
    return to;
}

}  // namespace

char16_t* decode_utf8_block(utf8_decoder& decoder, const unsigned char* from, const unsigned char* stop,
                            char16_t* to)
{
    return decode_block(decoder, from, stop, to);
}

std::size_t decode_utf8_one_by_one(const unsigned char* bytes, std::size_t count, char16_t* units)
{
    utf8_decoder decoder;
    char16_t* to = units;
    for (std::size_t at = 0; at < count; ++at) {
        to = decoder.step(bytes[at], to);
    }
    to = decoder.finish(to);
    return static_cast<std::size_t>(to - units);
}

std::size_t decode_utf8_in_blocks(const unsigned char* bytes, std::size_t count, std::size_t block,
                                  char16_t* units)
{
    utf8_decoder decoder;
    char16_t* to = units;
    for (std::size_t at = 0; at < count; at += block) {
        const std::size_t size = count - at < block ? count - at : block;
        to = decode_block(decoder, bytes + at, bytes + at + size, to);
    }
    to = decoder.finish(to);
    return static_cast<std::size_t>(to - units);
}

utf8_form utf8_form_of(const unsigned char* bytes, std::size_t count)
{
    // In pieces through the blocks' decoding, which leaves a sequence that the end
    // cuts short waiting: a step a byte over the watched bytes cost more than
    // decoding the whole first read.
    constexpr std::size_t piece = 1024;
    char16_t units[piece + 32];
    utf8_decoder decoder;
    utf8_form form = {true, false};
    for (std::size_t at = 0; at < count; at += piece) {
        const std::size_t size = count - at < piece ? count - at : piece;
        const char16_t* const end = decode_block(decoder, bytes + at, bytes + at + size, units);
        if (decoder.replaced != 0) {
            return {false, false};
        }
        for (const char16_t* unit = units; unit != end && !form.has_long_sequence; ++unit) {
            form.has_long_sequence = *unit >= 0x80;
        }
    }
    return form;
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
