// The scans that let plain text move in blocks. Most units of a text need nothing
// but copying; the converters hand each run of those to the output in one move and
// look at the units between the runs one at a time. A scan finds where a run ends:
// at the first unit that needs care. It may skip no unit that a converter or the
// XML check must see.
//
// Units that need care everywhere: U+0000 to U+001F (line ends, tab and the
// controls XML forbids), the five markup characters, surrogate halves (a pair is
// checked as a pair), U+FEFF (dropped by the text modes) and U+FFFE/U+FFFF. In a
// table cell the comma needs care as well. Tab is among them only because that
// makes the test cheap; it is written as text.
#pragma once

#include <cstddef>
#include <cstdint>

// The SSE2 forms, unless the build asks for the portable ones (QUILLET_PORTABLE):
// those are what every other processor runs, so the tests build them on x86 too.
#if defined(__SSE2__) && !defined(QUILLET_PORTABLE)
#define QUILLET_SSE2 1
#include <emmintrin.h>
#endif

namespace scan_detail {
// Bits of the units below U+0040 that need care: every control, " & ' < >, and
// for a cell the comma as well.
constexpr std::uint64_t controls = 0xFFFFFFFFull;
constexpr std::uint64_t markup = (1ull << 0x22) | (1ull << 0x26) | (1ull << 0x27) | (1ull << 0x3C) | (1ull << 0x3E);
constexpr std::uint64_t text_set = controls | markup;
constexpr std::uint64_t cell_set = text_set | (1ull << 0x2C);

template <std::uint64_t low_set>
inline bool needs_care(char16_t unit)
{
    if (unit < 0x40) {
        return (low_set >> unit) & 1;
    }
    return unit >= 0xD800 && (unit < 0xE000 || unit == 0xFEFF || unit >= 0xFFFE);
}

#if defined(QUILLET_SSE2)
// One bit a unit, for the sixteen units given: surrogate halves, U+FEFF, U+FFFE and U+FFFF.
inline unsigned high_units_needing_care(__m128i first, __m128i second)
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

// Two vectors of units are packed into one of bytes with signed saturation, so
// that each unit below U+0080 keeps its value, U+0080 to U+7FFF becomes 7F and
// anything above 7FFF becomes 80: none of those looks like a unit that needs care,
// and the tests below U+0040 then cover sixteen units at once. Units from U+D800 on
// are looked at as units, and only where there is one.
//
// Measured on the benchmark's inputs, against the same program with the portable
// form below: 2.94 / 3.11 / 7.84 instructions per input byte (-br, -p, -csv)
// against 4.85 / 5.07 / 11.3, and 119 ms against 319 ms for 200 MB of prose to
// /dev/null. A first SSE2 form that compared eight units a step as units took
// about 45 % more instructions in the scan than this one.
template <bool with_comma>
inline unsigned sixteen_needing_care(const char16_t* units)
{
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 8));
    const __m128i bytes = _mm_packs_epi16(first, second);
    const __m128i zero = _mm_setzero_si128();
    // Saturating subtraction leaves zero exactly for the bytes up to 1F.
    __m128i care = _mm_cmpeq_epi8(_mm_subs_epu8(bytes, _mm_set1_epi8(0x1F)), zero);
    care = _mm_or_si128(care, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x22)));
    // & and ' are 26 and 27, so 27 once the lowest bit is set; < and > likewise 3E.
    care = _mm_or_si128(care, _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(1)), _mm_set1_epi8(0x27)));
    care = _mm_or_si128(care, _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(2)), _mm_set1_epi8(0x3E)));
    if (with_comma) {
        care = _mm_or_si128(care, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x2C)));
    }
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(care));
    const __m128i below_surrogates = _mm_set1_epi16(static_cast<short>(0xD7FF));
    const __m128i high = _mm_or_si128(_mm_subs_epu16(first, below_surrogates), _mm_subs_epu16(second, below_surrogates));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(high, zero)) != 0xFFFF) {
        mask |= high_units_needing_care(first, second);
    }
    return mask;
}
#else
template <bool with_comma>
inline unsigned sixteen_needing_care(const char16_t* units)
{
    unsigned mask = 0;
    for (unsigned at = 0; at < 16; ++at) {
        mask |= static_cast<unsigned>(needs_care<with_comma ? cell_set : text_set>(units[at])) << at;
    }
    return mask;
}
#endif

// Where the last 32 units tested start, and which of them need care, for text and
// for a table cell, whose sets differ. The units between two that need care are
// mostly fewer than 32, so the next run usually ends within the same 32 and needs
// no test of its own. 32 units a step rather than sixteen: the step's end is then
// rarely where a run ends, and a guess the processor gets wrong there cost more
// than the second half of the test.
extern const char16_t* tested_from[2];
extern std::uint32_t tested_care[2];
}  // namespace scan_detail

// Whether one unit needs care (in a table cell, with_comma): the plain statement of
// what every scan must answer, one unit at a time.
template <bool with_comma>
inline bool needs_care(char16_t unit)
{
    using namespace scan_detail;
    return scan_detail::needs_care<with_comma ? cell_set : text_set>(unit);
}

// The run finder the converters use, through markup.h: the length of the run of
// units from `from` on, before `stop`, that need no care. `stop` is the end of the
// block the units are in; the units tested are kept for the next call, so a new
// block (new units at the same addresses) must call forget_tested_units first.
template <bool with_comma>
inline std::size_t run_length(const char16_t* from, const char16_t* stop)
{
    const char16_t*& tested = scan_detail::tested_from[with_comma];
    std::uint32_t& care_of_tested = scan_detail::tested_care[with_comma];
    const char16_t* block = from;
    const auto offset = reinterpret_cast<std::uintptr_t>(from) - reinterpret_cast<std::uintptr_t>(tested);
    if (offset < 32 * sizeof(char16_t)) {
        if (const std::uint32_t care = care_of_tested >> (offset / sizeof(char16_t))) {
            return static_cast<std::size_t>(__builtin_ctz(care));
        }
        block = tested + 32;
    }
    for (; stop - block >= 32; block += 32) {
        const std::uint32_t care =
            scan_detail::sixteen_needing_care<with_comma>(block) |
            (static_cast<std::uint32_t>(scan_detail::sixteen_needing_care<with_comma>(block + 16)) << 16);
        if (care != 0) {
            tested = block;
            care_of_tested = care;
            return static_cast<std::size_t>(block - from) + static_cast<std::size_t>(__builtin_ctz(care));
        }
    }
    while (block != stop && !needs_care<with_comma>(*block)) {
        ++block;
    }
    return static_cast<std::size_t>(block - from);
}

// Forgets the units tested: their addresses now hold other units.
inline void forget_tested_units()
{
    scan_detail::tested_from[0] = scan_detail::tested_from[1] = nullptr;
}

// What run_length must answer, unit by unit: the reference the checks compare it with.
template <bool with_comma>
inline std::size_t run_length_unit_by_unit(const char16_t* from, const char16_t* stop)
{
    const char16_t* at = from;
    while (at != stop && !needs_care<with_comma>(*at)) {
        ++at;
    }
    return static_cast<std::size_t>(at - from);
}
