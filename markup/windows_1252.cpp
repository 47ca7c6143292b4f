// Windows-1252: the code point of each byte, as the WHATWG Encoding Standard's
// index gives it.
#include "markup/windows_1252.h"

#include <cstdint>

#include "markup/scan.h"

namespace {
// 0x80 to 0x9F, where the code page differs from Latin-1. The five bytes it leaves
// undefined (0x81, 0x8D, 0x8F, 0x90 and 0x9D) stand for the C1 controls of the
// same value, as the index has them; every other byte is its own code point.
constexpr char16_t from_0x80[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

inline char16_t unit_of(unsigned char byte)
{
    return byte - 0x80u < 0x20u ? from_0x80[byte - 0x80u] : static_cast<char16_t>(byte);
}
}  // namespace

char16_t* decode_windows_1252(const unsigned char* from, const unsigned char* stop, char16_t* to)
{
#if defined(QUILLET_SSE2)
    // Thirty-two bytes a step, widened; the few in 0x80 to 0x9F (typographic
    // quotes, dashes, the euro sign) are looked up after, one by one. Taken as
    // signed, they are the bytes below 0xA0's -96.
    const __m128i zero = _mm_setzero_si128();
    const __m128i first_same = _mm_set1_epi8(static_cast<char>(0xA0));
    for (; stop - from >= 32; from += 32, to += 32) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(low, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), _mm_unpackhi_epi8(low, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), _mm_unpacklo_epi8(high, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 24), _mm_unpackhi_epi8(high, zero));
        std::uint32_t differ = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(low, first_same))) |
                               static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(high, first_same))) << 16;
        while (differ != 0) {
            const unsigned at = static_cast<unsigned>(__builtin_ctz(differ));
            to[at] = from_0x80[from[at] - 0x80u];
            differ &= differ - 1;
        }
    }
#endif
    for (; from != stop; ++from, ++to) {
        *to = unit_of(*from);
    }
    return to;
}
