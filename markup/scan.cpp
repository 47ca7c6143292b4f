#include "markup/scan.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// Bits of the units below U+0040 that need care: every control, " & ' < >, and
// for a cell the comma as well.
constexpr std::uint64_t controls = 0xFFFFFFFFull;
constexpr std::uint64_t markup = (1ull << 0x22) | (1ull << 0x26) | (1ull << 0x27) | (1ull << 0x3C) | (1ull << 0x3E);
constexpr std::uint64_t text_set = controls | markup;
constexpr std::uint64_t cell_set = text_set | (1ull << 0x2C);

template <std::uint64_t low_set>
bool needs_care(char16_t unit)
{
    if (unit < 0x40) {
        return (low_set >> unit) & 1;
    }
    return unit >= 0xD800 && (unit < 0xE000 || unit == 0xFEFF || unit >= 0xFFFE);
}

template <std::uint64_t low_set>
std::size_t span_one_by_one(const char16_t* units, std::size_t count)
{
    std::size_t at = 0;
    while (at < count && !needs_care<low_set>(units[at])) {
        ++at;
    }
    return at;
}

#if defined(__SSE2__)
// One bit a unit, for the sixteen units given: surrogate halves, U+FEFF, U+FFFE and U+FFFF.
unsigned high_units_needing_care(__m128i first, __m128i second)
{
    const __m128i surrogate_bits = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
    const __m128i byte_order_mark = _mm_set1_epi16(static_cast<short>(0xFEFF));
    const __m128i all_ones = _mm_set1_epi16(-1);  // U+FFFE | 1 and U+FFFF | 1
    const __m128i one = _mm_set1_epi16(1);
    const auto care = [&](__m128i v) {
        __m128i c = _mm_cmpeq_epi16(_mm_and_si128(v, surrogate_bits), surrogate);
        c = _mm_or_si128(c, _mm_cmpeq_epi16(v, byte_order_mark));
        return _mm_or_si128(c, _mm_cmpeq_epi16(_mm_or_si128(v, one), all_ones));
    };
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(care(first), care(second))));
}

// Sixteen units a step. Two vectors of units are packed into one of bytes with
// signed saturation, so that each unit below U+0080 keeps its value, U+0080 to
// U+7FFF becomes 7F and anything above 7FFF becomes 80: none of those looks like
// a unit that needs care, and the tests below U+0040 then cover sixteen units at
// once. Units from U+D800 on are looked at as units, and only in the steps that
// have one. Measured with callgrind on the benchmark's inputs, the program takes
// 4.0 / 4.4 / 10.6 instructions per input byte with it (-br, -p, -csv) and 6.3 /
// 6.6 / 11.2 with the unit-by-unit form; a first SSE2 form that tested eight units
// a step as units took about 45 % more instructions in the scan than this one.
template <bool with_comma>
std::size_t span_sixteen_at_a_time(const char16_t* units, std::size_t count)
{
    // Two units that need care often stand together (CR LF, "" or "<"): one look
    // at the first saves a step.
    if (count == 0 || needs_care<with_comma ? cell_set : text_set>(units[0])) {
        return 0;
    }
    const __m128i below_space = _mm_set1_epi8(0x1F);
    const __m128i quotation_mark = _mm_set1_epi8(0x22);
    const __m128i ampersand_or_apostrophe = _mm_set1_epi8(0x27);  // 0x26 | 1 and 0x27 | 1
    const __m128i angle_bracket = _mm_set1_epi8(0x3E);            // 0x3C | 2 and 0x3E | 2
    const __m128i comma = _mm_set1_epi8(0x2C);
    const __m128i one = _mm_set1_epi8(1);
    const __m128i two = _mm_set1_epi8(2);
    const __m128i below_surrogates = _mm_set1_epi16(static_cast<short>(0xD7FF));
    const __m128i zero = _mm_setzero_si128();

    std::size_t at = 0;
    for (; at + 16 <= count; at += 16) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at + 8));
        const __m128i bytes = _mm_packs_epi16(first, second);
        // Saturating subtraction leaves zero exactly for the bytes up to 1F.
        __m128i care = _mm_cmpeq_epi8(_mm_subs_epu8(bytes, below_space), zero);
        care = _mm_or_si128(care, _mm_cmpeq_epi8(bytes, quotation_mark));
        care = _mm_or_si128(care, _mm_cmpeq_epi8(_mm_or_si128(bytes, one), ampersand_or_apostrophe));
        care = _mm_or_si128(care, _mm_cmpeq_epi8(_mm_or_si128(bytes, two), angle_bracket));
        if (with_comma) {
            care = _mm_or_si128(care, _mm_cmpeq_epi8(bytes, comma));
        }
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(care));
        const __m128i high = _mm_or_si128(_mm_subs_epu16(first, below_surrogates),
                                          _mm_subs_epu16(second, below_surrogates));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(high, zero)) != 0xFFFF) {
            mask |= high_units_needing_care(first, second);
        }
        if (mask != 0) {
            return at + static_cast<std::size_t>(__builtin_ctz(mask));
        }
    }
    return at + span_one_by_one<with_comma ? cell_set : text_set>(units + at, count - at);
}
#endif
}  // namespace

std::size_t span_text_portable(const char16_t* units, std::size_t count)
{
    return span_one_by_one<text_set>(units, count);
}

std::size_t span_cell_text_portable(const char16_t* units, std::size_t count)
{
    return span_one_by_one<cell_set>(units, count);
}

#if defined(__SSE2__)
std::size_t span_text(const char16_t* units, std::size_t count)
{
    return span_sixteen_at_a_time<false>(units, count);
}

std::size_t span_cell_text(const char16_t* units, std::size_t count)
{
    return span_sixteen_at_a_time<true>(units, count);
}
#else
std::size_t span_text(const char16_t* units, std::size_t count)
{
    return span_text_portable(units, count);
}

std::size_t span_cell_text(const char16_t* units, std::size_t count)
{
    return span_cell_text_portable(units, count);
}
#endif
