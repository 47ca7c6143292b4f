// The scans that let plain text move in blocks. Most units of a text need nothing
// but copying; the converters hand each run of those to the output in one move and
// look at the units between the runs one at a time. A scan finds where a run ends:
// at the first unit that needs care. It may skip no unit that a converter or the
// XML check must see.
//
// Units that need care everywhere: U+0000 to U+001F (line ends, tab and the
// controls XML forbids), the five markup characters, surrogate halves (a pair is
// checked as a pair), U+FEFF (dropped by the text modes) and U+FFFE/U+FFFF. In a
// table cell its separator needs care as well: the comma, or the semicolon (a tab
// is a control already). Tab is among them only because that makes the test
// cheap; it is written as text.
#pragma once

#include <cstddef>
#include <cstdint>

// The SSE2 forms, unless the build asks for the portable ones (QUILLET_PORTABLE):
// those are what every other processor runs, so the tests build them on x86 too.
#if defined(__SSE2__) && !defined(QUILLET_PORTABLE)
#define QUILLET_SSE2 1
#include <emmintrin.h>
#endif

// Which units end a run: those of text, or those and a cell's separator.
enum run_kind : unsigned { text_run, comma_cell_run, semicolon_cell_run };

namespace scan_detail {
// Bits of the units below U+0040 that need care: every control, " & ' < >, and
// for a cell the comma or the semicolon as well.
constexpr std::uint64_t controls = 0xFFFFFFFFull;
constexpr std::uint64_t markup = (1ull << 0x22) | (1ull << 0x26) | (1ull << 0x27) | (1ull << 0x3C) | (1ull << 0x3E);
constexpr std::uint64_t text_set = controls | markup;
constexpr std::uint64_t cell_set = text_set | (1ull << 0x2C);
constexpr std::uint64_t semicolon_cell_set = text_set | (1ull << 0x3B);
constexpr std::uint64_t low_set_of[] = {text_set, cell_set, semicolon_cell_set};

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
template <run_kind kind>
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
    if (kind == comma_cell_run) {
        care = _mm_or_si128(care, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x2C)));
    } else if (kind == semicolon_cell_run) {
        care = _mm_or_si128(care, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x3B)));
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
template <run_kind kind>
inline unsigned sixteen_needing_care(const char16_t* units)
{
    unsigned mask = 0;
    for (unsigned at = 0; at < 16; ++at) {
        mask |= static_cast<unsigned>(needs_care<low_set_of[kind]>(units[at])) << at;
    }
    return mask;
}
#endif
}  // namespace scan_detail

// One bit a unit for the sixteen units from `units` on, set for each unit that
// needs care in a run of that kind.
template <run_kind kind>
inline unsigned sixteen_needing_care(const char16_t* units)
{
    return scan_detail::sixteen_needing_care<kind>(units);
}

// Whether one unit needs care, one unit at a time.
template <run_kind kind>
inline bool needs_care(char16_t unit)
{
    return scan_detail::needs_care<scan_detail::low_set_of[kind]>(unit);
}

// The length of the run at the start of the units given: with the sixteen-unit
// test, and unit by unit, the plain statement of what the fast form must answer.
std::size_t span_text(const char16_t* units, std::size_t count);
std::size_t span_cell_text(const char16_t* units, std::size_t count);
std::size_t span_semicolon_cell_text(const char16_t* units, std::size_t count);
std::size_t span_text_portable(const char16_t* units, std::size_t count);
std::size_t span_cell_text_portable(const char16_t* units, std::size_t count);
std::size_t span_semicolon_cell_text_portable(const char16_t* units, std::size_t count);
