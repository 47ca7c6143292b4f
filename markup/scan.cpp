// The forms of the step finder (see scan.h): the portable one, the statement of
// what the others must answer; SSE2, sixteen units a test; AVX2, thirty-two.
// Each tests a step's units as so many sixteens or thirty-twos.
#include "markup/scan.h"

#include <cstddef>
#include <initializer_list>
#include <utility>

#if defined(QUILLET_AVX2)
#include <immintrin.h>
#endif

namespace scan_detail {
namespace {
// Sixteen units a test, as the SSE2 form: compilers turn this loop into vector
// code of their own where they can, more readily than one loop over a step.
template <run_kind kind>
unsigned sixteen_needing_care_portable(const char16_t* units)
{
    unsigned mask = 0;
    for (unsigned at = 0; at < 16; ++at) {
        mask |= static_cast<unsigned>(::needs_care<kind>(units[at])) << at;
    }
    return mask;
}

// A step's bits, from the masks of its sixteens.
template <typename sixteen_mask>
care_bits step_bits(const char16_t* units, sixteen_mask sixteen)
{
    care_bits care = 0;
    for (std::ptrdiff_t at = 0; at < step_units; at += 16) {
        care |= static_cast<care_bits>(sixteen(units + at)) << at;
    }
    return care;
}

template <run_kind kind>
care_bits needing_care_portable(const char16_t* units)
{
    return step_bits(units, sixteen_needing_care_portable<kind>);
}

template <std::size_t... kinds>
tested_step portable_step(const char16_t* from, std::index_sequence<kinds...>)
{
    return {from, {needing_care_portable<static_cast<run_kind>(kinds)>(from)...}};
}

template <run_kind kind>
step find_step_portable(const char16_t* from, const char16_t* stop)
{
    for (; stop - from >= step_units; from += step_units) {
        const care_bits care = needing_care_portable<kind>(from);
        if (care != 0) {
            tested = portable_step(from, std::make_index_sequence<run_kinds>{});
            return {from, care};
        }
    }
    return {from, 0};
}

// One bit a unit of a step for the separator of each kind (none for text).
struct separator_bits {
    care_bits of[run_kinds];
};

// Keeps the step that a finder of `kind` found, with its bits for every kind: a
// separator is the only unit that needs care in one kind of run and not another.
template <run_kind kind>
void keep_step(const char16_t* from, care_bits care, const separator_bits& separators)
{
    const care_bits text = care & ~separators.of[kind];
    tested.from = from;
    for (unsigned other = 0; other < run_kinds; ++other) {
        tested.care[other] = text | separators.of[other];
    }
}

#if defined(QUILLET_SSE2)
// One bit a unit, for the sixteen units given: surrogate halves, U+FEFF, U+FFFE and U+FFFF.
unsigned high_units_needing_care(__m128i first, __m128i second)
{
    // Accented letters, Greek, Cyrillic and CJK all lie below U+D800, where no unit
    // needs care: most steps that hold units from U+0080 on need no more than this.
    const __m128i below_surrogates = _mm_set1_epi16(static_cast<short>(0xD7FF));
    const __m128i above = _mm_or_si128(_mm_subs_epu16(first, below_surrogates), _mm_subs_epu16(second, below_surrogates));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(above, _mm_setzero_si128())) == 0xFFFF) {
        return 0;
    }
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
// Measured on the benchmark's prose and table, against the same program with the
// portable form chosen: 2.54 / 2.65 / 5.15 instructions per input byte (-br, -p,
// -csv) against 13.4 / 13.5 / 18.4. A first SSE2 form that compared eight units a
// step as units took more instructions in the scan than this one.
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
    if constexpr (separator_of[kind] != 0) {
        care = _mm_or_si128(care, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(separator_of[kind]))));
    }
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(care));
    if (high_units_may_need_care && _mm_movemask_epi8(bytes) != 0) {
        mask |= high_units_needing_care(first, second);
    }
    return mask;
}

// One bit a unit of the sixteen given that is the separator.
unsigned sixteen_separators(const char16_t* units, char separator)
{
    const __m128i bytes = _mm_packs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(units)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 8)));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(separator))));
}

template <run_kind kind>
unsigned sixteen_separators_of(const char16_t* units)
{
    return sixteen_separators(units, static_cast<char>(separator_of[kind]));
}

template <std::size_t... kinds>
separator_bits separators_sse2(const char16_t* from, std::index_sequence<kinds...>)
{
    return {{(separator_of[kinds] == 0 ? 0 : step_bits(from, sixteen_separators_of<static_cast<run_kind>(kinds)>))...}};
}

template <run_kind kind>
step find_step_sse2(const char16_t* from, const char16_t* stop)
{
    for (; stop - from >= step_units; from += step_units) {
        const care_bits care = step_bits(from, sixteen_needing_care<kind>);
        if (care != 0) {
            keep_step<kind>(from, care, separators_sse2(from, std::make_index_sequence<run_kinds>{}));
            return {from, care};
        }
    }
    return {from, 0};
}
#endif

#if defined(QUILLET_AVX2)
// The SSE2 form's tests of units from U+D800 on, on 32 units at once. Out of line:
// text seldom holds such units, and inline its constants, set up on every call of
// the finder, cost more than the call where one is met.
__attribute__((target("avx2"), noinline)) std::uint32_t high_units_needing_care_avx2(const char16_t* units)
{
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(units));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(units + 16));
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

}  // namespace

// The units below U+0040 that need care, looked up by their two halves: a byte
// needs care where the bits of its low and its high half have one in common. Bit
// 0: U+0000 to U+001F; bit 1: " & ' and, in a comma cell, the comma (U+002x);
// bit 2: < > and, in a semicolon cell, the semicolon (U+003x); a separator's bit
// is that of its high half, in its kind's table only. The bytes that
// stand for units from U+0080 on have no bit (their high half is 7 or 8). Two
// lookups and an AND in place of five comparisons, and no constant but the tables:
// the finder is called about once a step in a table, and setting up the
// comparisons' constants cost instructions on every call. The tables are a
// variable that other files could change, so that the compiler loads them as they
// are rather than building each vector of equal bytes anew in every call.
struct alignas(32) nibble_tables {
    unsigned char low[run_kinds][32];
    unsigned char high[32];
    unsigned char low_half[32];
    unsigned char separator[run_kinds][32];  // each kind's separator (none for text)
    unsigned char below_surrogates[32];      // U+D7FF, low byte first
};

// The bit of a high half: 1 for U+0000 to U+001F, 2 for U+002x, 4 for U+003x.
constexpr unsigned char high_bit_of(unsigned high)
{
    return static_cast<unsigned char>(high < 2 ? 1 : high == 2 ? 2 : high == 3 ? 4 : 0);
}

constexpr unsigned char low_bits_of(unsigned kind, unsigned low)
{
    const unsigned separator = separator_of[kind];
    return static_cast<unsigned char>(1 | ((low == 0x2 || low == 0x6 || low == 0x7) ? 2 : 0) |
                                      ((low == 0xC || low == 0xE) ? 4 : 0) |
                                      (separator != 0 && low == (separator & 0xF) ? high_bit_of(separator >> 4) : 0));
}

constexpr nibble_tables make_nibble_tables()
{
    nibble_tables tables = {};
    for (unsigned at = 0; at < 32; ++at) {
        for (unsigned kind = 0; kind < run_kinds; ++kind) {
            tables.low[kind][at] = low_bits_of(kind, at % 16);
            tables.separator[kind][at] = static_cast<unsigned char>(separator_of[kind]);
        }
        tables.high[at] = high_bit_of(at % 16);
        tables.low_half[at] = 0x0F;
        tables.below_surrogates[at] = at % 2 == 0 ? 0xFF : 0xD7;
    }
    return tables;
}

nibble_tables nibbles = make_nibble_tables();

namespace {

__attribute__((target("avx2"))) inline __m256i table(const unsigned char (&bytes)[32])
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
}

// The bytes of 32 units, packed as the SSE2 form packs them.
__attribute__((target("avx2"))) inline __m256i packed_bytes(const char16_t* units)
{
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(units));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(units + 16));
    // The pack works within each half of the register: swapping the middle
    // quarters puts the 32 bytes back in the order of the units.
    return _mm256_permute4x64_epi64(_mm256_packs_epi16(first, second), 0xD8);
}

// The AVX2 form takes a step as halves of 32 units (one, on a 32-bit machine).
constexpr int halves = static_cast<int>(step_units / 32);

template <run_kind kind>
__attribute__((target("avx2"))) inline void keep_step_avx2(const char16_t* from, care_bits care,
                                                           const __m256i (&bytes)[halves])
{
    separator_bits separators = {};
    for (unsigned other = 0; other < run_kinds; ++other) {
        if (separator_of[other] == 0) {
            continue;
        }
        for (int half = 0; half < halves; ++half) {
            separators.of[other] |= static_cast<care_bits>(static_cast<std::uint32_t>(_mm256_movemask_epi8(
                                        _mm256_cmpeq_epi8(bytes[half], table(nibbles.separator[other])))))
                                    << (32 * half);
        }
    }
    keep_step<kind>(from, care, separators);
}

// Whether a step holds a unit from U+D800 on. Accented letters, Greek, Cyrillic
// and CJK all lie below, where no unit needs care: most steps that hold units from
// U+0080 on need no more than this test.
__attribute__((target("avx2"))) inline bool has_units_from_d800(const char16_t* from)
{
    __m256i top = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    for (std::ptrdiff_t at = 16; at < step_units; at += 16) {
        top = _mm256_max_epu16(top, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at)));
    }
    const __m256i above = _mm256_subs_epu16(top, table(nibbles.below_surrogates));
    return !_mm256_testz_si256(above, above);
}

template <run_kind kind>
__attribute__((target("avx2"), noinline)) step step_with_high_units_avx2(const char16_t* from, const char16_t* stop,
                                                                         care_bits care);

template <run_kind kind>
__attribute__((target("avx2"))) step find_step_avx2(const char16_t* from, const char16_t* stop)
{
    const __m256i low_table = table(nibbles.low[kind]);
    const __m256i high_table = table(nibbles.high);
    const __m256i low_half = table(nibbles.low_half);
    const bool high_units_tested = high_units_may_need_care;
    for (; stop - from >= step_units; from += step_units) {
        __m256i bytes[halves];
        care_bits mask = 0;
        int signs = 0;
        for (int half = 0; half < halves; ++half) {
            bytes[half] = packed_bytes(from + 32 * half);
            const __m256i low = _mm256_shuffle_epi8(low_table, _mm256_and_si256(bytes[half], low_half));
            const __m256i high =
                _mm256_shuffle_epi8(high_table, _mm256_and_si256(_mm256_srli_epi16(bytes[half], 4), low_half));
            const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(low, high), _mm256_setzero_si256());
            mask |= static_cast<care_bits>(~static_cast<std::uint32_t>(_mm256_movemask_epi8(none))) << (32 * half);
            signs |= _mm256_movemask_epi8(bytes[half]);
        }
        if (signs != 0 && high_units_tested && has_units_from_d800(from)) {
            // Out of line, and the search goes on from there: no vector stays live
            // across a call, which would cost every call of the finder a frame of
            // its own.
            return step_with_high_units_avx2<kind>(from, stop, mask);
        }
        if (mask != 0) {
            keep_step_avx2<kind>(from, mask, bytes);
            return {from, mask};
        }
    }
    return {from, 0};
}

// The step from `from` on, which holds units from U+D800 on: its units below
// U+0040 that need care are `care`.
template <run_kind kind>
__attribute__((target("avx2"), noinline)) step step_with_high_units_avx2(const char16_t* from, const char16_t* stop,
                                                                         care_bits care)
{
    __m256i bytes[halves];
    for (int half = 0; half < halves; ++half) {
        care |= static_cast<care_bits>(high_units_needing_care_avx2(from + 32 * half)) << (32 * half);
        bytes[half] = packed_bytes(from + 32 * half);
    }
    if (care == 0) {
        return find_step_avx2<kind>(from + step_units, stop);
    }
    keep_step_avx2<kind>(from, care, bytes);
    return {from, care};
}

#endif

template <run_kind kind>
step_finder finder_of(scan_form form)
{
    return step_form(step_forms<step_finder>{find_step_portable<kind>, QUILLET_SSE2_FORM(find_step_sse2<kind>),
                                             QUILLET_AVX2_FORM(find_step_avx2<kind>)},
                     form);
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

template <std::size_t... kinds>
void choose_finders(scan_form form, std::index_sequence<kinds...>)
{
    ((find_step[kinds] = finder_of<static_cast<run_kind>(kinds)>(form)), ...);
#if defined(QUILLET_CELL_STEPS)
    cell_steps_on = form == scan_form::avx2 && processor_has_avx512_compress();
#endif
}
}  // namespace

step_finder find_step[run_kinds] = {};
tested_step tested = {nullptr, {}};
bool high_units_may_need_care = true;
#if defined(QUILLET_CELL_STEPS)
bool cell_steps_on = false;
#endif

namespace {
// The widest form, before the first conversion.
[[maybe_unused]] const bool widest_chosen =
    (choose_finders(widest_form(), std::make_index_sequence<run_kinds>{}), true);
}  // namespace
}  // namespace scan_detail

bool choose_scan_form(scan_form form)
{
    using namespace scan_detail;
    const step_finder text = finder_of<text_run>(form);
    if (text == nullptr) {
        return false;
    }
    choose_finders(form, std::make_index_sequence<run_kinds>{});
    forget_tested_units();
    return true;
}

#if defined(QUILLET_AVX2)
bool processor_has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool processor_has_avx512_compress()
{
    __builtin_cpu_init();
    return processor_has_avx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("pclmul");
}
#endif
