// The forms of the step finder (see scan.h): the portable one, the statement of
// what the others must answer; SSE2, sixteen units a test; AVX2, thirty-two.
#include "markup/scan.h"

#include <initializer_list>

#if defined(QUILLET_AVX2)
#include <immintrin.h>
#endif

namespace scan_detail {
namespace {
// Sixteen units a test, as the SSE2 form: compilers turn this loop into vector
// code of their own where they can (on x86, 4.91 instructions a byte of prose
// with -br, against 6.94 for one loop over 32 units).
template <run_kind kind>
unsigned sixteen_needing_care_portable(const char16_t* units)
{
    unsigned mask = 0;
    for (unsigned at = 0; at < 16; ++at) {
        mask |= static_cast<unsigned>(::needs_care<kind>(units[at])) << at;
    }
    return mask;
}

template <run_kind kind>
step find_step_portable(const char16_t* from, const char16_t* stop)
{
    for (; stop - from >= 32; from += 32) {
        const std::uint32_t care =
            sixteen_needing_care_portable<kind>(from) |
            (static_cast<std::uint32_t>(sixteen_needing_care_portable<kind>(from + 16)) << 16);
        if (care != 0) {
            return {from, care};
        }
    }
    return {from, 0};
}

#if defined(QUILLET_SSE2)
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

// Two vectors of units are packed into one of bytes with signed saturation, so
// that each unit below U+0080 keeps its value, U+0080 to U+7FFF becomes 7F and
// anything above 7FFF becomes 80: none of those looks like a unit that needs care,
// and the tests below U+0040 then cover sixteen units at once. The bytes that are
// 80, the sign bits, show where units from U+8000 on stand, and only there are the
// units looked at as units.
//
// Measured on the benchmark's inputs, against the same program with the portable
// form: 2.94 / 3.11 / 7.84 instructions per input byte (-br, -p, -csv) against
// 4.85 / 5.07 / 11.3, and 119 ms against 319 ms for 200 MB of prose to /dev/null.
// A first SSE2 form that compared eight units a step as units took about 45 % more
// instructions in the scan than this one.
template <run_kind kind>
unsigned sixteen_needing_care(const char16_t* units)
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
    if (_mm_movemask_epi8(bytes) != 0) {
        mask |= high_units_needing_care(first, second);
    }
    return mask;
}

template <run_kind kind>
step find_step_sse2(const char16_t* from, const char16_t* stop)
{
    for (; stop - from >= 32; from += 32) {
        const std::uint32_t care = sixteen_needing_care<kind>(from) |
                                   (static_cast<std::uint32_t>(sixteen_needing_care<kind>(from + 16)) << 16);
        if (care != 0) {
            return {from, care};
        }
    }
    return {from, 0};
}
#endif

#if defined(QUILLET_AVX2)
// The SSE2 form's tests, on 32 units at once.
__attribute__((target("avx2"))) std::uint32_t high_units_needing_care_avx2(__m256i first, __m256i second)
{
    const __m256i surrogate_bits = _mm256_set1_epi16(static_cast<short>(0xF800));
    const __m256i surrogate = _mm256_set1_epi16(static_cast<short>(0xD800));
    const __m256i byte_order_mark = _mm256_set1_epi16(static_cast<short>(0xFEFF));
    const __m256i all_ones = _mm256_set1_epi16(-1);
    const __m256i one = _mm256_set1_epi16(1);
    __m256i a = _mm256_cmpeq_epi16(_mm256_and_si256(first, surrogate_bits), surrogate);
    a = _mm256_or_si256(a, _mm256_cmpeq_epi16(first, byte_order_mark));
    a = _mm256_or_si256(a, _mm256_cmpeq_epi16(_mm256_or_si256(first, one), all_ones));
    __m256i b = _mm256_cmpeq_epi16(_mm256_and_si256(second, surrogate_bits), surrogate);
    b = _mm256_or_si256(b, _mm256_cmpeq_epi16(second, byte_order_mark));
    b = _mm256_or_si256(b, _mm256_cmpeq_epi16(_mm256_or_si256(second, one), all_ones));
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_permute4x64_epi64(_mm256_packs_epi16(a, b), 0xD8)));
}

template <run_kind kind>
__attribute__((target("avx2"))) step find_step_avx2(const char16_t* from, const char16_t* stop)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i controls_end = _mm256_set1_epi8(0x1F);
    const __m256i quotation_mark = _mm256_set1_epi8(0x22);
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i apostrophe = _mm256_set1_epi8(0x27);
    const __m256i two = _mm256_set1_epi8(2);
    const __m256i greater_than = _mm256_set1_epi8(0x3E);
    const __m256i separator = _mm256_set1_epi8(kind == comma_cell_run ? 0x2C : 0x3B);
    for (; stop - from >= 32; from += 32) {
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 16));
        // The pack works within each half of the register: swapping the middle
        // quarters puts the 32 bytes back in the order of the units.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packs_epi16(first, second), 0xD8);
        __m256i care = _mm256_cmpeq_epi8(_mm256_subs_epu8(bytes, controls_end), zero);
        care = _mm256_or_si256(care, _mm256_cmpeq_epi8(bytes, quotation_mark));
        care = _mm256_or_si256(care, _mm256_cmpeq_epi8(_mm256_or_si256(bytes, one), apostrophe));
        care = _mm256_or_si256(care, _mm256_cmpeq_epi8(_mm256_or_si256(bytes, two), greater_than));
        if (kind != text_run) {
            care = _mm256_or_si256(care, _mm256_cmpeq_epi8(bytes, separator));
        }
        std::uint32_t mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(care));
        if (_mm256_movemask_epi8(bytes) != 0) {
            mask |= high_units_needing_care_avx2(first, second);
        }
        if (mask != 0) {
            return {from, mask};
        }
    }
    return {from, 0};
}

bool processor_has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#endif

template <run_kind kind>
step_finder finder_of(scan_form form)
{
    switch (form) {
    case scan_form::portable:
        return find_step_portable<kind>;
    case scan_form::sse2:
#if defined(QUILLET_SSE2)
        return find_step_sse2<kind>;
#else
        return nullptr;
#endif
    case scan_form::avx2:
#if defined(QUILLET_AVX2)
        return processor_has_avx2() ? find_step_avx2<kind> : nullptr;
#else
        return nullptr;
#endif
    }
    return nullptr;
}

scan_form widest_form()
{
    for (scan_form form : {scan_form::avx2, scan_form::sse2}) {
        if (finder_of<text_run>(form) != nullptr) {
            return form;
        }
    }
    return scan_form::portable;
}
}  // namespace

step_finder find_step[3] = {finder_of<text_run>(widest_form()), finder_of<comma_cell_run>(widest_form()),
                            finder_of<semicolon_cell_run>(widest_form())};
const char16_t* tested_from[3] = {nullptr, nullptr, nullptr};
std::uint32_t tested_care[3] = {0, 0, 0};
}  // namespace scan_detail

bool choose_scan_form(scan_form form)
{
    using namespace scan_detail;
    const step_finder text = finder_of<text_run>(form);
    if (text == nullptr) {
        return false;
    }
    find_step[0] = text;
    find_step[1] = finder_of<comma_cell_run>(form);
    find_step[2] = finder_of<semicolon_cell_run>(form);
    forget_tested_units();
    return true;
}
