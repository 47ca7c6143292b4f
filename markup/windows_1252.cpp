// Windows-1252: the code point of each byte, as the WHATWG Encoding Standard's
// index gives it; the portable form, SSE2 and AVX2, the widest the processor runs
// chosen before the first conversion.
#include "markup/windows_1252.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "markup/scan.h"

#if defined(QUILLET_AVX2)
#include <immintrin.h>
#endif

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

// The bytes of a step from 0x80 to 0x9F (one bit each), which widening got wrong.
inline void put_right(const unsigned char* from, char16_t* to, std::uint32_t differ)
{
    while (differ != 0) {
        const unsigned at = static_cast<unsigned>(__builtin_ctz(differ));
        to[at] = from_0x80[from[at] - 0x80u];
        differ &= differ - 1;
    }
}

char16_t* decode_portable(const unsigned char* from, const unsigned char* stop, char16_t* to)
{
    for (; from != stop; ++from, ++to) {
        *to = unit_of(*from);
    }
    return to;
}

#if defined(QUILLET_SSE2)
// Thirty-two bytes a step, widened; the few in 0x80 to 0x9F (typographic quotes,
// dashes, the euro sign) are put right after, one by one. Taken as signed, they
// are the bytes below 0xA0's -96.
char16_t* decode_sse2(const unsigned char* from, const unsigned char* stop, char16_t* to)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i first_same = _mm_set1_epi8(static_cast<char>(0xA0));
    for (; stop - from >= 32; from += 32, to += 32) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(low, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), _mm_unpackhi_epi8(low, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), _mm_unpacklo_epi8(high, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 24), _mm_unpackhi_epi8(high, zero));
        put_right(from, to,
                  static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(low, first_same))) |
                      static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(high, first_same))) << 16);
    }
    return decode_portable(from, stop, to);
}
#endif

#if defined(QUILLET_AVX2)
// The same, each sixteen bytes widened by one instruction.
__attribute__((target("avx2"))) char16_t* decode_avx2(const unsigned char* from, const unsigned char* stop,
                                                       char16_t* to)
{
    const __m256i first_same = _mm256_set1_epi8(static_cast<char>(0xA0));
    for (; stop - from >= 32; from += 32, to += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(bytes)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 16),
                            _mm256_cvtepu8_epi16(_mm256_extracti128_si256(bytes, 1)));
        put_right(from, to, static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(first_same, bytes))));
    }
    return decode_portable(from, stop, to);
}
#endif

using decoder_form = char16_t* (*)(const unsigned char*, const unsigned char*, char16_t*);

constexpr step_forms<decoder_form> forms = {decode_portable, QUILLET_SSE2_FORM(decode_sse2),
                                            QUILLET_AVX2_FORM(decode_avx2)};

decoder_form chosen_form = widest_step_form(forms);
}  // namespace

char16_t* decode_windows_1252(const unsigned char* from, const unsigned char* stop, char16_t* to)
{
    return chosen_form(from, stop, to);
}

bool choose_windows_1252_form(scan_form form)
{
    const decoder_form decode = step_form(forms, form);
    if (decode != nullptr) {
        chosen_form = decode;
    }
    return decode != nullptr;
}

bool decode_windows_1252_in_each_form(const unsigned char* from, const unsigned char* stop, char16_t* units,
                                      char16_t* other)
{
    char16_t* const end = decode_portable(from, stop, units);
    for (const scan_form form : {scan_form::sse2, scan_form::avx2}) {
        const decoder_form decode = step_form(forms, form);
        if (decode != nullptr && (decode(from, stop, other) != other + (end - units) || !std::equal(units, end, other))) {
            return false;
        }
    }
    return true;
}
