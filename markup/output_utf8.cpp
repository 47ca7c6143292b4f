#include "markup/output_utf8.h"

#include <cstring>

#include "markup/scan.h"

namespace {
bool utf8_output = false;

bool is_high_surrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// One unit or pair that is not ASCII; `from` is at it, and its end is in reach
// unless it is a high surrogate last (which the caller has dealt with).
unsigned char* put_character(const char16_t*& from, const char16_t* end, unsigned char* to)
{
    const char32_t unit = *from++;
    if (unit < 0x80) {
        *to++ = static_cast<unsigned char>(unit);
    } else if (unit < 0x800) {
        to[0] = static_cast<unsigned char>(0xC0 | unit >> 6);
        to[1] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        to += 2;
    } else if (unit < 0xD800 || unit > 0xDFFF) {
        to[0] = static_cast<unsigned char>(0xE0 | unit >> 12);
        to[1] = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
        to[2] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        to += 3;
    } else if (is_high_surrogate(static_cast<char16_t>(unit)) && from != end && is_low_surrogate(*from)) {
        const char32_t value = 0x10000 + ((unit - 0xD800) << 10) + (*from++ - 0xDC00u);
        to[0] = static_cast<unsigned char>(0xF0 | value >> 18);
        to[1] = static_cast<unsigned char>(0x80 | ((value >> 12) & 0x3F));
        to[2] = static_cast<unsigned char>(0x80 | ((value >> 6) & 0x3F));
        to[3] = static_cast<unsigned char>(0x80 | (value & 0x3F));
        to += 4;
    } else {
        // A half out of a pair: UTF-8 has no form for it.
        to[0] = 0xEF;
        to[1] = 0xBF;
        to[2] = 0xBD;
        to += 3;
    }
    return to;
}
}  // namespace

bool output_is_utf8()
{
    return utf8_output;
}

void write_output_as_utf8(bool utf8)
{
    utf8_output = utf8;
}

unsigned char* utf8_of_units(const char16_t*& from, const char16_t* end, unsigned char* to, bool at_end)
{
    const char16_t* in = from;
    if (!at_end && in != end && is_high_surrogate(end[-1])) {
        --end;
    }
    // Most of a document is ASCII, markup and Latin text alike: sixteen units at a
    // time become sixteen bytes where they all are.
#if defined(QUILLET_SSE2)
    const __m128i not_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
    while (end - in >= 16) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
        const __m128i high_bits = _mm_and_si128(_mm_or_si128(first, second), not_ascii);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(high_bits, _mm_setzero_si128())) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(first, second));
            in += 16;
            to += 16;
            continue;
        }
        // The ASCII before the first unit that is not, then that unit's character.
        while (*in < 0x80) {
            *to++ = static_cast<unsigned char>(*in++);
        }
        to = put_character(in, end, to);
    }
#else
    while (end - in >= 4) {
        if ((in[0] | in[1] | in[2] | in[3]) < 0x80) {
            to[0] = static_cast<unsigned char>(in[0]);
            to[1] = static_cast<unsigned char>(in[1]);
            to[2] = static_cast<unsigned char>(in[2]);
            to[3] = static_cast<unsigned char>(in[3]);
            in += 4;
            to += 4;
            continue;
        }
        while (*in < 0x80) {
            *to++ = static_cast<unsigned char>(*in++);
        }
        to = put_character(in, end, to);
    }
#endif
    while (in != end) {
        to = put_character(in, end, to);
    }
    from = in;
    return to;
}
