#include "markup/output_utf8.h"


#include "markup/scan.h"

#if defined(QUILLET_AVX2)
#include <immintrin.h>
#endif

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
inline __attribute__((always_inline)) unsigned char* put_character(const char16_t*& from, const char16_t* end,
                                                                  unsigned char* to)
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

namespace {
using converter = unsigned char* (*)(const char16_t*& from, const char16_t* end, unsigned char* to);

// Four units at a time where they are ASCII, else one character.
unsigned char* convert_portable(const char16_t*& from, const char16_t* end, unsigned char* to)
{
    const char16_t* in = from;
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
    from = in;
    return to;
}

#if defined(QUILLET_SSE2)
// Sixteen units a step: all ASCII, sixteen bytes in one store; else the ASCII
// before the first unit that is not (the store of all sixteen, then a step of
// only those), and that unit's character.
unsigned char* convert_sse2(const char16_t*& from, const char16_t* end, unsigned char* to)
{
    const char16_t* in = from;
    const __m128i not_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
    while (end - in >= 16) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
        const __m128i ascii_first = _mm_cmpeq_epi16(_mm_and_si128(first, not_ascii), _mm_setzero_si128());
        const __m128i ascii_second = _mm_cmpeq_epi16(_mm_and_si128(second, not_ascii), _mm_setzero_si128());
        const unsigned ascii = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ascii_first, ascii_second)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(first, second));
        if (ascii == 0xFFFF) {
            in += 16;
            to += 16;
            continue;
        }
        const unsigned leading = static_cast<unsigned>(__builtin_ctz(~ascii));
        in += leading;
        to += leading;
        to = put_character(in, end, to);
    }
    from = in;
    return to;
}
#endif

#if defined(QUILLET_AVX2)
// The byte shuffles that squeeze the UTF-8 of a few units together: each unit's
// bytes lie at the start of a lane of its own, and for each pattern of 8 bits
// (one of a unit's classes, which tell how many bytes it has) the shuffle keeps
// those bytes, lane after lane, and says how many it kept.
struct byte_shuffles {
    unsigned char order[256][16];
    unsigned char length[256];
};

template <typename bytes_of_unit>
constexpr byte_shuffles make_shuffles(unsigned units, unsigned lane_bytes, bytes_of_unit bytes_of)
{
    byte_shuffles table{};
    for (unsigned pattern = 0; pattern < 256; ++pattern) {
        unsigned kept = 0;
        for (unsigned unit = 0; unit < units; ++unit) {
            for (unsigned byte = 0; byte < bytes_of(pattern, unit); ++byte) {
                table.order[pattern][kept++] = static_cast<unsigned char>(lane_bytes * unit + byte);
            }
        }
        table.length[pattern] = static_cast<unsigned char>(kept);
        while (kept < 16) {
            table.order[pattern][kept++] = 0x80;
        }
    }
    return table;
}

// Eight units all below U+0800, a lane of two bytes each, by which of them are
// beyond ASCII (one bit each): the lead byte of each, and the second of each that is.
constexpr byte_shuffles two_byte =
    make_shuffles(8, 2, [](unsigned beyond, unsigned unit) { return 1 + ((beyond >> unit) & 1); });

// Four units of the Basic Multilingual Plane, each with its one to three bytes at
// the start of a lane of four: by which are beyond ASCII (bits 0 to 3) and which
// beyond U+07FF (bits 4 to 7, where the first are set too).
constexpr byte_shuffles any_length = make_shuffles(4, 4, [](unsigned classes, unsigned unit) {
    return 1 + ((classes >> unit) & 1) + ((classes >> (unit + 4)) & 1);
});

// Eight units, none a surrogate half: each unit's bytes made in a lane of 32 bits,
// its three-byte form, from which the two-byte form is a shift away, or the unit
// itself, then shuffled together four lanes at a time. Room for 28 bytes.
__attribute__((target("avx2"))) inline unsigned char* put_eight_units(__m128i eight, unsigned char* to)
{
    const __m256i units = _mm256_cvtepu16_epi32(eight);
    const __m256i low_six = _mm256_set1_epi32(0x3F);
    const __m256i three = _mm256_or_si256(
        _mm256_or_si256(_mm256_srli_epi32(units, 12), _mm256_slli_epi32(_mm256_and_si256(units, low_six), 16)),
        _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(units, 6), low_six), 8),
                        _mm256_set1_epi32(0x8080E0)));
    // Below U+0800 the three-byte form's middle byte holds all the unit's upper
    // bits: one more bit makes it the lead byte of two.
    const __m256i two = _mm256_or_si256(_mm256_srli_epi32(three, 8), _mm256_set1_epi32(0x40));
    const __m256i beyond_one = _mm256_cmpgt_epi32(units, _mm256_set1_epi32(0x7F));
    const __m256i beyond_two = _mm256_cmpgt_epi32(units, _mm256_set1_epi32(0x7FF));
    const __m256i bytes = _mm256_blendv_epi8(_mm256_blendv_epi8(units, two, beyond_one), three, beyond_two);
    const unsigned ones = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(beyond_one)));
    const unsigned twos = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(beyond_two)));
    const unsigned low = (ones & 0xF) | (twos & 0xF) << 4;
    const unsigned high = ones >> 4 | (twos & 0xF0);
    const __m256i order = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(any_length.order[low]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(any_length.order[high])), 1);
    const __m256i shuffled = _mm256_shuffle_epi8(bytes, order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(shuffled));
    to += any_length.length[low];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_extracti128_si256(shuffled, 1));
    return to + any_length.length[high];
}

// Sixteen units a step where all are below U+0800 (ASCII, Latin, Greek,
// Cyrillic, Hebrew, Arabic): each unit's lead and continuation byte made in its
// lane, then the ASCII units' empty second byte shuffled out. That step has a
// loop of its own, so that its constants stay in registers from one step to the
// next, where the other steps' would push them out. No step of its own for
// sixteen ASCII units: in text with a letter beyond ASCII every dozen units or
// so, the branch between the two was mispredicted so often that -br on the
// benchmark's prose took 48 ms with it and 42 ms without (50 MB, to /dev/null),
// though it ran more instructions. Else sixteen units of any length but surrogate
// halves, eight at a time, and else one character at a time up to the half.
__attribute__((target("avx2"))) unsigned char* convert_avx2(const char16_t*& from, const char16_t* end,
                                                              unsigned char* to)
{
    const char16_t* in = from;
    while (end - in >= 16) {
        const __m256i beyond_two_bytes = _mm256_set1_epi16(static_cast<short>(0xF800));
        const __m256i last_ascii = _mm256_set1_epi16(0x7F);
        const __m256i low_six = _mm256_set1_epi16(0x3F);
        const __m256i pair_marks = _mm256_set1_epi16(static_cast<short>(0x80C0));
        __m256i units = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        while (_mm256_testz_si256(units, beyond_two_bytes)) {
            const __m256i beyond_ascii = _mm256_cmpgt_epi16(units, last_ascii);
            const unsigned classes = static_cast<unsigned>(
                _mm256_movemask_epi8(_mm256_packs_epi16(beyond_ascii, _mm256_setzero_si256())));
            const unsigned low = classes & 0xFF;
            const unsigned high = (classes >> 16) & 0xFF;
            const __m256i pairs = _mm256_or_si256(
                _mm256_or_si256(_mm256_srli_epi16(units, 6), _mm256_slli_epi16(_mm256_and_si256(units, low_six), 8)),
                pair_marks);
            const __m256i bytes = _mm256_blendv_epi8(units, pairs, beyond_ascii);
            const __m256i order = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(two_byte.order[low]))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(two_byte.order[high])), 1);
            const __m256i shuffled = _mm256_shuffle_epi8(bytes, order);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(shuffled));
            to += two_byte.length[low];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_extracti128_si256(shuffled, 1));
            to += two_byte.length[high];
            in += 16;
            if (end - in < 16) {
                from = in;
                return to;
            }
            units = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        }
        const __m256i halves = _mm256_cmpeq_epi16(_mm256_and_si256(units, beyond_two_bytes),
                                                  _mm256_set1_epi16(static_cast<short>(0xD800)));
        if (_mm256_testz_si256(halves, halves)) {
            to = put_eight_units(_mm256_castsi256_si128(units), to);
            to = put_eight_units(_mm256_extracti128_si256(units, 1), to);
            in += 16;
            continue;
        }
        const unsigned before = static_cast<unsigned>(__builtin_ctz(
                                    static_cast<unsigned>(_mm256_movemask_epi8(halves)))) / 2;
        for (unsigned unit = 0; unit < before; ++unit) {
            to = put_character(in, end, to);
        }
        to = put_character(in, end, to);
    }
    from = in;
    return to;
}
#endif

#if defined(QUILLET_AVX2)
// Where each byte of a unit's UTF-8 lies after the step below has made them,
// for sixteen units: lane by lane of four bytes, the unit's first two bytes (from
// the first register), then its third (the second byte of the second register's
// lane) and a byte that the spread leaves empty.
struct unit_lanes {
    unsigned char index[64];
};
constexpr unit_lanes spread_units(unsigned first)
{
    unit_lanes lanes{};
    for (unsigned unit = 0; unit < 16; ++unit) {
        const unsigned from = 2 * (first + unit);
        lanes.index[4 * unit] = static_cast<unsigned char>(from);
        lanes.index[4 * unit + 1] = static_cast<unsigned char>(from + 1);
        lanes.index[4 * unit + 2] = static_cast<unsigned char>(64 + from + 1);
        lanes.index[4 * unit + 3] = 0;
    }
    return lanes;
}
alignas(64) constexpr unit_lanes first_sixteen = spread_units(0);
alignas(64) constexpr unit_lanes last_sixteen = spread_units(16);

// The count of bytes a mask keeps: in one move where a mask of 64 bits reaches a
// register of the processor's own, else from the lengths' masks.
QUILLET_AVX512_TARGET inline unsigned kept_bytes(__mmask64 kept, unsigned ones, unsigned twos)
{
#if defined(__x86_64__)
    (void)ones;
    (void)twos;
    return static_cast<unsigned>(_mm_popcnt_u64(_cvtmask64_u64(kept)));
#else
    (void)kept;
    return 16 + static_cast<unsigned>(_mm_popcnt_u32(ones & 0xFFFF) + _mm_popcnt_u32(twos & 0xFFFF));
#endif
}

// Thirty-two units of the Basic Multilingual Plane a step, of any length, with no
// branch between the lengths: in text that mixes them a branch was mispredicted
// too often. In lanes of sixteen bits, each unit's first two bytes (the unit
// itself where it is ASCII) and its third (zero where it has none); these spread
// to lanes of four bytes, sixteen units at a time, and the bytes kept (every lead
// byte, and every other that is not zero) squeezed together by one compress. A
// step with a surrogate half goes one character at a time up to it. Each store is
// of 64 bytes: at most 48 past what it counts, with at least sixteen units left,
// so in the room that three bytes a unit and sixteen more leave.
//
// Where no unit is beyond U+07FF, a step of its own makes each unit's one or two
// bytes in its lane of sixteen bits and squeezes them by one compress, in half the
// instructions. The branch between the two pays only where steps with a
// three-byte unit are rare: in the benchmark's tables (one output step in eleven
// has one) -csv went faster with it, in its prose (one in five) slower than
// without, as the branch was mispredicted. So a call takes that branch only where
// the last call's text had one such step in eight or fewer, which Cyrillic, Greek,
// Arabic and most tables have, and prose with typographic quotes and CJK text do
// not.
bool two_byte_steps_pay = true;

QUILLET_AVX512_TARGET unsigned char* convert_avx512(const char16_t*& from, const char16_t* end, unsigned char* to)
{
    const bool two_byte_steps = two_byte_steps_pay;
    std::size_t steps = 0;
    std::size_t three_byte_steps = 0;
    const char16_t* in = from;
    const __m512i top_five = held(_mm512_set1_epi16(static_cast<short>(0xF800)));
    const __m512i first_half = held(_mm512_set1_epi16(static_cast<short>(0xD800)));
    const __m512i last_ascii = held(_mm512_set1_epi16(0x7F));
    const __m512i last_of_two = held(_mm512_set1_epi16(0x7FF));
    // Each byte of a unit's two- and three-byte forms is eight of its bits from
    // where that byte's payload starts (a multishift takes them, four units to a
    // quadword), its payload bits kept and its marks set.
    const __m512i two_bits = held(_mm512_set1_epi64(0x3036202610160006));
    const __m512i two_payload = held(_mm512_set1_epi16(0x3F1F));
    const __m512i two_marks = held(_mm512_set1_epi16(static_cast<short>(0x80C0)));
    const __m512i three_bits = held(_mm512_set1_epi64(0x363C262C161C060C));
    const __m512i three_payload = held(_mm512_set1_epi16(0x3F0F));
    const __m512i three_marks = held(_mm512_set1_epi16(static_cast<short>(0x80E0)));
    // A byte is kept where it differs from this: the lead byte, never 0xFF in
    // UTF-8, always (U+0000 is one); the others where they are not zero.
    const __m512i dropped = held(_mm512_set1_epi32(0xFF));
    const __m512i first_lanes = _mm512_load_si512(first_sixteen.index);
    const __m512i last_lanes = _mm512_load_si512(last_sixteen.index);
    // The fourth byte of every lane is left empty by the spread itself.
    const __mmask64 three_of_four = _cvtu64_mask64(0x7777777777777777);
    // (The zeroing forms with every lane: GCC 12 warns of the others' undefined start.)
    const __mmask64 every_byte = _cvtu64_mask64(~0ULL);
    // The lead byte of each lane of two, and the second where its top bit is set.
    const __mmask64 lead_bytes = _cvtu64_mask64(0x5555555555555555);
    while (end - in >= 32) {
        const __m512i units = _mm512_loadu_si512(in);
        const __mmask32 beyond_two = _mm512_cmpgt_epu16_mask(units, last_of_two);
        const __mmask32 beyond_one = _mm512_cmpgt_epu16_mask(units, last_ascii);
        // 0xEA: the first operand's bits where the second's are set, or the third's.
        const __m512i two = _mm512_ternarylogic_epi32(
            _mm512_maskz_multishift_epi64_epi8(every_byte, two_bits, units), two_payload, two_marks, 0xEA);
        ++steps;
        if (two_byte_steps && _cvtmask32_u32(beyond_two) == 0) {
            const __m512i pairs = _mm512_mask_mov_epi16(units, beyond_one, two);
            const __mmask64 kept = _kor_mask64(_mm512_movepi8_mask(pairs), lead_bytes);
            _mm512_storeu_si512(to, _mm512_maskz_compress_epi8(kept, pairs));
            to += 32 + _mm_popcnt_u32(_cvtmask32_u32(beyond_one));
            in += 32;
            continue;
        }
        three_byte_steps += _cvtmask32_u32(beyond_two) != 0;
        const __mmask32 halves = _mm512_cmpeq_epi16_mask(_mm512_and_si512(units, top_five), first_half);
        if (halves != 0) {
            const unsigned before = static_cast<unsigned>(__builtin_ctz(_cvtmask32_u32(halves)));
            for (unsigned unit = 0; unit < before; ++unit) {
                to = put_character(in, end, to);
            }
            to = put_character(in, end, to);
            continue;
        }
        const __m512i three = _mm512_ternarylogic_epi32(
            _mm512_maskz_multishift_epi64_epi8(every_byte, three_bits, units), three_payload, three_marks, 0xEA);
        const __m512i first_two =
            _mm512_mask_mov_epi16(_mm512_mask_mov_epi16(units, beyond_one, two), beyond_two, three);
        // A three-byte unit's last byte is the second of its two-byte form.
        const __m512i third = _mm512_maskz_mov_epi16(beyond_two, two);
        const unsigned ones = _cvtmask32_u32(beyond_one);
        const unsigned twos = _cvtmask32_u32(beyond_two);
        const __m512i low = _mm512_maskz_permutex2var_epi8(three_of_four, first_two, first_lanes, third);
        const __mmask64 low_kept = _mm512_cmpneq_epi8_mask(low, dropped);
        _mm512_storeu_si512(to, _mm512_maskz_compress_epi8(low_kept, low));
        to += kept_bytes(low_kept, ones, twos);
        const __m512i high = _mm512_maskz_permutex2var_epi8(three_of_four, first_two, last_lanes, third);
        const __mmask64 high_kept = _mm512_cmpneq_epi8_mask(high, dropped);
        _mm512_storeu_si512(to, _mm512_maskz_compress_epi8(high_kept, high));
        to += kept_bytes(high_kept, ones >> 16, twos >> 16);
        in += 32;
    }
    if (steps != 0) {
        two_byte_steps_pay = seldom_enough(three_byte_steps, steps);
    }
    from = in;
    return convert_avx2(from, end, to);
}
#endif

constexpr step_forms<converter> forms = {convert_portable, QUILLET_SSE2_FORM(convert_sse2),
                                         QUILLET_AVX2_FORM(convert_avx2)};

// The form asked for, or nullptr where this build or this processor lacks it.
converter output_form(utf8_output_form form)
{
    switch (form) {
    case utf8_output_form::portable:
        return step_form(forms, scan_form::portable);
    case utf8_output_form::sse2:
        return step_form(forms, scan_form::sse2);
    case utf8_output_form::avx2:
        return step_form(forms, scan_form::avx2);
    case utf8_output_form::avx512:
        return QUILLET_AVX512_FORM(convert_avx512);
    }
    return nullptr;
}

converter widest_output_form()
{
    const converter widest = output_form(utf8_output_form::avx512);
    return widest != nullptr ? widest : widest_step_form(forms);
}

converter convert_units = widest_output_form();
}  // namespace

bool choose_utf8_output_form(utf8_output_form form)
{
    const converter chosen = output_form(form);
    if (chosen == nullptr) {
        return false;
    }
    convert_units = chosen;
    return true;
}

unsigned char* utf8_of_units(const char16_t*& from, const char16_t* end, unsigned char* to, bool at_end)
{
    if (!at_end && from != end && is_high_surrogate(end[-1])) {
        --end;
    }
    to = convert_units(from, end, to);
    while (from != end) {
        to = put_character(from, end, to);
    }
    return to;
}
