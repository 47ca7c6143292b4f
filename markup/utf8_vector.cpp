// The forms of the run decoder (see utf8_vector.h). The SSSE3 and AVX2 forms take
// a block of bytes at a time, sixteen or thirty-two, and decide from the block's
// bytes alone where its sequences start and whether each is whole and within the
// decoder's bounds; a block that is all ASCII is only widened. In a block of
// sequences of one to three bytes, the unit of the sequence that starts at each
// byte is worked out in a 16-bit lane of its own from that byte and the two after
// it (a second load, one and two bytes on); the lanes of continuation bytes are
// then squeezed out by a byte shuffle from a table of 256 (one for every pattern
// of eight lanes kept). A block that holds anything else goes one sequence at a
// time up to its end, so that the run stops exactly where the portable form does.
// Both check a block in vectors, lane by lane, and take every block with a
// three-byte sequence the same way: steps of their own for runs of three-byte
// sequences saved instructions on Chinese text but cost more time in branches
// mispredicted, the next block's start waiting on where the run ended.
// The AVX-512 form takes 64 bytes a step and has no branch between the lengths:
// each byte's unit of every length is made, and a compress keeps the right one.
// Each form has a cheaper step for blocks of one- and two-byte sequences alone,
// which a call takes where the text has them block after block (see
// decode_in_blocks).
#include "markup/utf8_vector.h"

#include <cstdint>
#include <initializer_list>

#if defined(QUILLET_SSE2) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QUILLET_SSSE3 1
#include <tmmintrin.h>
#endif
#if defined(QUILLET_AVX2)
#include <immintrin.h>
#endif

namespace {
// Whether a lead of three and the byte after it start EF BB or EF BF (see
// decoded_run): BB and BF, and no other byte, are BF once the bit of 4 is set.
inline bool starts_special(unsigned lead, unsigned second)
{
    return (lead == 0xEF) & ((second | 4) == 0xBF);
}

// The sequence at `from`, before `stop`, when it is whole and well-formed and of
// three bytes at most: its unit goes to `to`, and the bytes it took are
// returned; 0 for anything else. The bounds of the second byte after E0 and ED
// are the decoder's: no overlong form, no encoded surrogate. `specials` is set
// where it starts as decoded_run tells.
inline unsigned decode_one(const unsigned char* from, const unsigned char* stop, char16_t* to, bool& specials)
{
    const unsigned lead = from[0];
    if (lead < 0x80) {
        *to = static_cast<char16_t>(lead);
        return 1;
    }
    const std::ptrdiff_t left = stop - from;
    if (lead - 0xC2 < 0x1E) {
        if (left < 2 || (from[1] ^ 0x80u) >= 0x40) {
            return 0;
        }
        *to = static_cast<char16_t>((lead & 0x1F) << 6 | (from[1] & 0x3F));
        return 2;
    }
    if (lead - 0xE0 < 0x10) {
        if (left < 3) {
            return 0;
        }
        const unsigned lower = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned upper = lead == 0xED ? 0x9F : 0xBF;
        if (from[1] < lower || from[1] > upper || (from[2] ^ 0x80u) >= 0x40) {
            return 0;
        }
        *to = static_cast<char16_t>((lead & 0x0F) << 12 | (from[1] & 0x3F) << 6 | (from[2] & 0x3F));
        specials |= starts_special(lead, from[1]);
        return 3;
    }
    return 0;
}

struct position {
    const unsigned char* from;
    char16_t* to;
};

// The sequences that start before `bound`, one at a time: where it stopped,
// which is before `bound` only where a sequence is not one that runs take.
inline position decode_one_by_one(const unsigned char* from, const unsigned char* bound, const unsigned char* stop,
                                  char16_t* to, bool& specials)
{
    while (from < bound) {
        const unsigned taken = decode_one(from, stop, to, specials);
        if (taken == 0) {
            break;
        }
        from += taken;
        ++to;
    }
    return {from, to};
}

decoded_run run_between(const unsigned char* start, char16_t* first, position end, bool specials)
{
    return {static_cast<std::size_t>(end.from - start), static_cast<std::size_t>(end.to - first), specials};
}

#if defined(QUILLET_SSSE3) || defined(QUILLET_AVX2)
// Where a vector form's loop of blocks stopped, and what its blocks held: how
// many held a byte outside ASCII, and how many of those one from E0 up (a
// three-byte sequence, or a byte that no sequence of three bytes or fewer holds).
struct blocks_decoded {
    position end;
    std::size_t blocks;
    std::size_t three_byte_blocks;
    bool specials;
};

// A loop of blocks of a vector form: from `from`, while a block and the two bytes
// after it are left, up to the first block with anything its steps do not take.
using block_loop = blocks_decoded (*)(const unsigned char* from, const unsigned char* stop, char16_t* to);

// A vector form's run, in blocks of `block` bytes. Each form has a cheaper step
// for blocks with no byte from E0 up, which Cyrillic, Greek, Hebrew and Arabic
// take block after block; Latin prose with typographic quotes has a three-byte
// sequence in two blocks of 64 bytes in five (one of 32 in four), so that the
// branch to that step went either way at random and was mispredicted, at a cost
// that outweighed the step's saving. So
// the call runs the loop with that step (`cheaper`) only where the last call's
// blocks had a byte from E0 up in one in eight or fewer (`pays`, which this call
// sets for the next), and else the loop without it, which takes every block
// alike. The choice is made here, once a call: a loop that tested it block by
// block had the same branch still, where the compiler tested the block first.
// A block that a loop does not take goes one sequence at a time, and the loop
// goes on after it where it held only sequences of the run.
decoded_run decode_in_blocks(block_loop cheaper, block_loop alike, bool& pays, std::ptrdiff_t block,
                             const unsigned char* from, const unsigned char* stop, char16_t* to)
{
    const unsigned char* const start = from;
    char16_t* const first = to;
    const block_loop loop = pays ? cheaper : alike;
    std::size_t blocks = 0;
    std::size_t three_byte_blocks = 0;
    bool specials = false;
    position end = {from, to};
    for (;;) {
        const blocks_decoded taken = loop(end.from, stop, end.to);
        blocks += taken.blocks;
        three_byte_blocks += taken.three_byte_blocks;
        specials |= taken.specials;
        if (stop - taken.end.from < block + 2) {
            end = decode_one_by_one(taken.end.from, stop, stop, taken.end.to, specials);
            break;
        }
        const unsigned char* const bound = taken.end.from + block;
        end = decode_one_by_one(taken.end.from, bound, stop, taken.end.to, specials);
        if (end.from < bound) {
            break;
        }
    }
    if (blocks != 0) {
        pays = seldom_enough(three_byte_blocks, blocks);
    }
    return run_between(start, first, end, specials);
}
#endif

#if defined(QUILLET_SSE2)
// Sixteen bytes a step while they are ASCII; the letters outside ASCII, which
// come in words, one at a time while they last.
decoded_run decode_sse2(const unsigned char* from, const unsigned char* stop, char16_t* to)
{
    const unsigned char* const start = from;
    char16_t* const first = to;
    const __m128i zero = _mm_setzero_si128();
    bool specials = false;
    for (;;) {
        if (stop - from < 16) {
            const position end = decode_one_by_one(from, stop, stop, to, specials);
            return run_between(start, first, end, specials);
        }
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(chunk, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), _mm_unpackhi_epi8(chunk, zero));
        const unsigned other = static_cast<unsigned>(_mm_movemask_epi8(chunk));
        if (other == 0) {
            from += 16;
            to += 16;
            continue;
        }
        const unsigned ascii = static_cast<unsigned>(__builtin_ctz(other));
        from += ascii;
        to += ascii;
        do {
            const unsigned taken = decode_one(from, stop, to, specials);
            if (taken == 0) {
                return run_between(start, first, {from, to}, specials);
            }
            from += taken;
            ++to;
        } while (from != stop && *from >= 0x80);
    }
}
#endif

#if defined(QUILLET_SSSE3)
// For each pattern of eight 16-bit lanes kept, the shuffle that moves the kept
// lanes to the front, in order, and their count.
struct alignas(16) squeeze_tables {
    unsigned char shuffle[256][16];
    unsigned char count[256];
};

constexpr squeeze_tables make_squeeze_tables()
{
    squeeze_tables tables{};
    for (unsigned kept = 0; kept < 256; ++kept) {
        unsigned count = 0;
        for (unsigned lane = 0; lane < 8; ++lane) {
            if ((kept >> lane) & 1) {
                tables.shuffle[kept][2 * count] = static_cast<unsigned char>(2 * lane);
                tables.shuffle[kept][2 * count + 1] = static_cast<unsigned char>(2 * lane + 1);
                ++count;
            }
        }
        tables.count[kept] = static_cast<unsigned char>(count);
        for (unsigned lane = count; lane < 8; ++lane) {
            tables.shuffle[kept][2 * lane] = 0x80;
            tables.shuffle[kept][2 * lane + 1] = 0x80;
        }
    }
    return tables;
}

constexpr squeeze_tables squeeze = make_squeeze_tables();

// The vectors of equal bytes and of equal 16-bit lanes that the forms compare and
// mask with: a variable, which other files could change, so that compilers take
// them from memory as they are rather than build each anew in registers, of
// which the loops then run short. Bytes as signed: 80 to BF are below C0 (-40).
struct alignas(32) repeated {
    unsigned char bytes[32];
};

constexpr repeated repeated_byte(unsigned char byte)
{
    repeated vector{};
    for (unsigned char& each : vector.bytes) {
        each = byte;
    }
    return vector;
}

constexpr repeated repeated_lane(unsigned lane)
{
    repeated vector{};
    for (unsigned at = 0; at < 32; at += 2) {
        vector.bytes[at] = static_cast<unsigned char>(lane & 0xFF);
        vector.bytes[at + 1] = static_cast<unsigned char>(lane >> 8);
    }
    return vector;
}
}  // namespace

namespace utf8_vector_detail {
struct vector_constants {
    repeated c0, fe, df;
    repeated low_five_shifted, low_six, dfff;
    repeated low_nibble, x60, top_bit;
    repeated ef, bf, four;
};
vector_constants constants = {repeated_byte(0xC0),     repeated_byte(0xFE),     repeated_byte(0xDF),
                              repeated_lane(0x07C0),   repeated_lane(0x003F),   repeated_lane(0xDFFF),
                              repeated_byte(0x0F),     repeated_byte(0x60),     repeated_byte(0x80),
                              repeated_byte(0xEF),     repeated_byte(0xBF),     repeated_byte(0x04)};
}  // namespace utf8_vector_detail

namespace {
using utf8_vector_detail::constants;

#if defined(QUILLET_SSSE3) || defined(QUILLET_AVX2)
// What is wrong with a byte and the byte after it, by nibbles: each bit is a
// fault that a pair has where the high nibble of its first byte, the low nibble
// of that byte and the high nibble of the second each allow it, so that the
// three looked up and taken together name the pair's faults. The top bit is
// not a fault but two continuation bytes in a row, which is right exactly where
// the byte before them leads three.
enum pair_fault : unsigned {
    lead_not_continued = 0x01,
    continued_after_ascii = 0x02,
    overlong_two = 0x04,    // C0 or C1
    overlong_three = 0x08,  // E0, then 80 to 9F
    surrogate = 0x10,       // ED, then A0 to BF
    beyond_three = 0x20,    // F0 and up: four bytes, or none
    two_continued = 0x80,
};

struct nibble_table {
    unsigned char faults[64];
};

// A table of 16, once in each lane of 16 bytes (a byte shuffle looks up within
// its lane).
constexpr nibble_table nibble_faults(unsigned (*faults)(unsigned nibble))
{
    nibble_table table{};
    for (unsigned byte = 0; byte < 64; ++byte) {
        table.faults[byte] = static_cast<unsigned char>(faults(byte % 16));
    }
    return table;
}

constexpr unsigned unless(bool allowed, unsigned fault)
{
    return allowed ? fault : 0u;
}

constexpr unsigned faults_of_first_high(unsigned nibble)
{
    if (nibble < 0x8) {
        return continued_after_ascii;
    }
    if (nibble < 0xC) {
        return two_continued;
    }
    return lead_not_continued | unless(nibble == 0xC, overlong_two) |
           unless(nibble == 0xE, overlong_three | surrogate) | unless(nibble == 0xF, beyond_three);
}

constexpr unsigned faults_of_first_low(unsigned nibble)
{
    return lead_not_continued | continued_after_ascii | beyond_three | two_continued |
           unless(nibble < 2, overlong_two) | unless(nibble == 0, overlong_three) | unless(nibble == 0xD, surrogate);
}

constexpr unsigned faults_of_second_high(unsigned nibble)
{
    const bool continuation = nibble >= 0x8 && nibble < 0xC;
    return (continuation ? continued_after_ascii | two_continued : lead_not_continued) | overlong_two | beyond_three |
           unless(nibble == 0x8 || nibble == 0x9, overlong_three) | unless(nibble == 0xA || nibble == 0xB, surrogate);
}

alignas(64) constexpr nibble_table first_high_faults = nibble_faults(faults_of_first_high);
alignas(64) constexpr nibble_table first_low_faults = nibble_faults(faults_of_first_low);
alignas(64) constexpr nibble_table second_high_faults = nibble_faults(faults_of_second_high);
#endif

__attribute__((target("ssse3"))) inline __m128i k128(const repeated& vector)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(vector.bytes));
}

// The comparisons below are of signed bytes, where 80 to BF are below C0 (-40).
// Each but that with C0, which the loops keep in a register, has the bytes
// greater than the constant, the one way round that reads the constant straight
// from memory. A block takes the cheaper steps for sequences of one and two bytes
// when it holds no byte from E0 on, as blocks of Latin, Greek, Cyrillic, Hebrew
// and Arabic text do.

__attribute__((target("ssse3"))) inline __m128i select(__m128i where, __m128i chosen, __m128i otherwise)
{
    return _mm_or_si128(_mm_and_si128(where, chosen), _mm_andnot_si128(where, otherwise));
}

// The units of eight sequences of one or two bytes, one a lane: `pair` holds the
// lane's byte in its high half and the next byte in its low half.
__attribute__((target("ssse3"))) inline __m128i units_of_two(__m128i pair)
{
    const __m128i two = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(pair, 2), k128(constants.low_five_shifted)),
                                     _mm_and_si128(pair, k128(constants.low_six)));
    return select(_mm_cmpgt_epi16(_mm_setzero_si128(), pair), two, _mm_srli_epi16(pair, 8));
}

// The same of sequences up to three bytes, `third` holding the byte after the
// pair's. A three-byte unit is the two-byte one shifted on by six bits, whose
// lead's bit that tells the two apart falls off the top, and the third byte's bits.
__attribute__((target("ssse3"))) inline __m128i units_of_three(__m128i pair, __m128i third)
{
    const __m128i two = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(pair, 2), k128(constants.low_five_shifted)),
                                     _mm_and_si128(pair, k128(constants.low_six)));
    const __m128i three = _mm_or_si128(_mm_slli_epi16(two, 6), _mm_and_si128(third, k128(constants.low_six)));
    // Lanes from E000 on (and those of ASCII, chosen apart): a lead from E0 on.
    const __m128i from_e0 = _mm_cmpgt_epi16(pair, k128(constants.dfff));
    return select(_mm_cmpgt_epi16(_mm_setzero_si128(), pair), select(from_e0, three, two), _mm_srli_epi16(pair, 8));
}

// The first 16 bytes of a table, which hold it whole.
__attribute__((target("ssse3"))) inline __m128i nibble_faults_in(const nibble_table& table)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(table.faults));
}

__attribute__((target("ssse3"))) inline char16_t* put_squeezed(char16_t* to, __m128i units, unsigned kept)
{
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(squeeze.shuffle[kept]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(units, shuffle));
    return to + squeeze.count[kept];
}

__attribute__((target("ssse3"))) inline unsigned mask_of(__m128i bytes)
{
    return static_cast<unsigned>(_mm_movemask_epi8(bytes));
}

template <bool two_byte_step>
__attribute__((target("ssse3"))) blocks_decoded decode_ssse3_blocks(const unsigned char* from,
                                                                   const unsigned char* stop, char16_t* to)
{
    std::size_t blocks = 0;
    std::size_t three_byte_blocks = 0;
    unsigned specials = 0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i c0 = k128(constants.c0);
    // Sixteen bytes and the two after them, which a sequence from the last two may take.
    while (stop - from >= 18) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const unsigned high = mask_of(bytes);
        if (high == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), _mm_unpackhi_epi8(bytes, zero));
            from += 16;
            to += 16;
            continue;
        }
        // Checked as the AVX2 form checks its blocks (see there).
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 1));
        const __m128i continued = _mm_cmpgt_epi8(c0, bytes);
        unsigned size = 16 + (from[15] >= 0xC0);
        const unsigned three = high & mask_of(_mm_cmpgt_epi8(bytes, k128(constants.df)));
        ++blocks;
        three_byte_blocks += three != 0;
        __m128i wrong;
        bool third_missing = false;
        unsigned specials_here = 0;
        __m128i low_units;
        __m128i high_units;
        if (two_byte_step && three == 0) {
            const __m128i leads = _mm_andnot_si128(continued, _mm_cmpgt_epi8(zero, bytes));
            const __m128i next_continued = _mm_cmpgt_epi8(c0, next);
            wrong = _mm_or_si128(_mm_cmpeq_epi8(_mm_and_si128(bytes, k128(constants.fe)), c0),
                                 _mm_xor_si128(next_continued, leads));
            low_units = units_of_two(_mm_unpacklo_epi8(next, bytes));
            high_units = units_of_two(_mm_unpackhi_epi8(next, bytes));
        } else {
            const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2));
            const __m128i low_nibble = k128(constants.low_nibble);
            const __m128i faults = _mm_and_si128(
                _mm_and_si128(
                    _mm_shuffle_epi8(nibble_faults_in(first_high_faults),
                                     _mm_and_si128(_mm_srli_epi16(bytes, 4), low_nibble)),
                    _mm_shuffle_epi8(nibble_faults_in(first_low_faults), _mm_and_si128(bytes, low_nibble))),
                _mm_shuffle_epi8(nibble_faults_in(second_high_faults),
                                 _mm_and_si128(_mm_srli_epi16(next, 4), low_nibble)));
            wrong = _mm_xor_si128(faults, _mm_and_si128(_mm_subs_epu8(_mm_slli_si128(bytes, 1), k128(constants.x60)),
                                                        k128(constants.top_bit)));
            third_missing = (from[15] >= 0xE0) & ((from[17] & 0xC0) != 0x80);
            specials_here = mask_of(_mm_and_si128(_mm_cmpeq_epi8(bytes, k128(constants.ef)),
                                                  _mm_cmpeq_epi8(_mm_or_si128(next, k128(constants.four)),
                                                                 k128(constants.bf))));
            size += (from[15] >= 0xE0) + (from[14] >= 0xE0);
            low_units = units_of_three(_mm_unpacklo_epi8(next, bytes), _mm_unpacklo_epi8(after, zero));
            high_units = units_of_three(_mm_unpackhi_epi8(next, bytes), _mm_unpackhi_epi8(after, zero));
        }
        const unsigned continuation = mask_of(continued);
        // (Any bit of a byte is a fault: SSSE3 has no test of a whole register.)
        if ((continuation & 1) != 0 || mask_of(_mm_cmpeq_epi8(wrong, zero)) != 0xFFFF || third_missing) {
            break;
        }
        const unsigned kept = ~continuation & 0xFFFF;
        to = put_squeezed(to, low_units, kept & 0xFF);
        to = put_squeezed(to, high_units, kept >> 8);
        from += size;
        specials |= specials_here;
    }
    return {{from, to}, blocks, three_byte_blocks, specials != 0};
}

bool ssse3_two_byte_blocks_pay = true;

decoded_run decode_ssse3(const unsigned char* from, const unsigned char* stop, char16_t* to)
{
    return decode_in_blocks(decode_ssse3_blocks<true>, decode_ssse3_blocks<false>, ssse3_two_byte_blocks_pay, 16,
                            from, stop, to);
}

bool processor_has_ssse3()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}
#endif

#if defined(QUILLET_AVX2)
// The first 32 bytes of a table: each lane of 16 has the table whole.
__attribute__((target("avx2"))) inline __m256i nibble_faults_of(const nibble_table& table)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(table.faults));
}

__attribute__((target("avx2"))) inline __m256i k256(const repeated& vector)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(vector.bytes));
}

__attribute__((target("avx2"))) inline __m256i units_of_two_avx2(__m256i pair)
{
    const __m256i two = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(pair, 2), k256(constants.low_five_shifted)),
                                        _mm256_and_si256(pair, k256(constants.low_six)));
    return _mm256_blendv_epi8(_mm256_srli_epi16(pair, 8), two, _mm256_cmpgt_epi16(_mm256_setzero_si256(), pair));
}

__attribute__((target("avx2"))) inline __m256i units_of_three_avx2(__m256i pair, __m256i third)
{
    const __m256i two = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(pair, 2), k256(constants.low_five_shifted)),
                                        _mm256_and_si256(pair, k256(constants.low_six)));
    const __m256i three = _mm256_or_si256(_mm256_slli_epi16(two, 6), _mm256_and_si256(third, k256(constants.low_six)));
    const __m256i units = _mm256_blendv_epi8(two, three, _mm256_cmpgt_epi16(pair, k256(constants.dfff)));
    return _mm256_blendv_epi8(_mm256_srli_epi16(pair, 8), units, _mm256_cmpgt_epi16(_mm256_setzero_si256(), pair));
}

__attribute__((target("avx2"))) inline __m256i two_shuffles(unsigned low, unsigned high)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(squeeze.shuffle[low]))),
        _mm_load_si128(reinterpret_cast<const __m128i*>(squeeze.shuffle[high])), 1);
}

__attribute__((target("avx2"))) inline unsigned mask_of(__m256i bytes)
{
    return static_cast<unsigned>(_mm256_movemask_epi8(bytes));
}

// The SSSE3 form's steps on 32 bytes at once. The unpacks and shuffles work within
// each half of the register: the units of bytes 0 to 7 and 16 to 23 are in one
// register, those of 8 to 15 and 24 to 31 in the other.
template <bool two_byte_step>
__attribute__((target("avx2"))) blocks_decoded decode_avx2_blocks(const unsigned char* from,
                                                                 const unsigned char* stop, char16_t* to)
{
    std::size_t blocks = 0;
    std::size_t three_byte_blocks = 0;
    unsigned specials = 0;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i c0 = k256(constants.c0);
    while (stop - from >= 34) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        const unsigned high = mask_of(bytes);
        if (high == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(bytes)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 16),
                                _mm256_cvtepu8_epi16(_mm256_extracti128_si256(bytes, 1)));
            from += 32;
            to += 32;
            continue;
        }
        const unsigned three = high & mask_of(_mm256_cmpgt_epi8(bytes, k256(constants.df)));
        ++blocks;
        three_byte_blocks += three != 0;
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 1));
        const __m256i continued = _mm256_cmpgt_epi8(c0, bytes);
        const __m256i leads = _mm256_andnot_si256(continued, _mm256_cmpgt_epi8(zero, bytes));
        const __m256i next_continued = _mm256_cmpgt_epi8(c0, next);
        unsigned size = 32 + (from[31] >= 0xC0);
        __m256i wrong;
        bool third_missing = false;
        unsigned specials_here = 0;
        __m256i low_units;
        __m256i high_units;
        if (two_byte_step && three == 0) {
            // Without a lead of three, a byte continues a sequence exactly when
            // the byte before it leads one, so one lane on is the whole check;
            // C0 and C1 start only overlong forms.
            wrong = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_and_si256(bytes, k256(constants.fe)), c0),
                                    _mm256_xor_si256(next_continued, leads));
            low_units = units_of_two_avx2(_mm256_unpacklo_epi8(next, bytes));
            high_units = units_of_two_avx2(_mm256_unpackhi_epi8(next, bytes));
        } else {
            const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 2));
            // Each byte and the one after it, by the faults of the pair, as the
            // AVX-512 form checks them (see pair_fault): the byte before each is
            // the byte one back, and before the first a sequence ends.
            const __m256i low_nibble = k256(constants.low_nibble);
            const __m256i before = _mm256_alignr_epi8(bytes, _mm256_permute2x128_si256(bytes, bytes, 0x08), 15);
            const __m256i faults = _mm256_and_si256(
                _mm256_and_si256(
                    _mm256_shuffle_epi8(nibble_faults_of(first_high_faults),
                                        _mm256_and_si256(_mm256_srli_epi16(bytes, 4), low_nibble)),
                    _mm256_shuffle_epi8(nibble_faults_of(first_low_faults), _mm256_and_si256(bytes, low_nibble))),
                _mm256_shuffle_epi8(nibble_faults_of(second_high_faults),
                                    _mm256_and_si256(_mm256_srli_epi16(next, 4), low_nibble)));
            wrong = _mm256_xor_si256(
                faults, _mm256_and_si256(_mm256_subs_epu8(before, k256(constants.x60)), k256(constants.top_bit)));
            third_missing = (from[31] >= 0xE0) & ((from[33] & 0xC0) != 0x80);
            specials_here = mask_of(_mm256_and_si256(_mm256_cmpeq_epi8(bytes, k256(constants.ef)),
                                                     _mm256_cmpeq_epi8(_mm256_or_si256(next, k256(constants.four)),
                                                                       k256(constants.bf))));
            size += (from[31] >= 0xE0) + (from[30] >= 0xE0);
            low_units = units_of_three_avx2(_mm256_unpacklo_epi8(next, bytes), _mm256_unpacklo_epi8(after, zero));
            high_units = units_of_three_avx2(_mm256_unpackhi_epi8(next, bytes), _mm256_unpackhi_epi8(after, zero));
        }
        const unsigned continuation = mask_of(continued);
        // A block that starts within a sequence, or with anything wrong: a byte
        // that continues none, or a sequence cut short, whatever ends it, even in
        // the byte after the block.
        if ((continuation & 1) != 0 || !_mm256_testz_si256(wrong, wrong) || third_missing) {
            break;
        }
        const unsigned kept = ~continuation;
        const __m256i low = _mm256_shuffle_epi8(low_units, two_shuffles(kept & 0xFF, (kept >> 16) & 0xFF));
        const __m256i high_half = _mm256_shuffle_epi8(high_units, two_shuffles((kept >> 8) & 0xFF, kept >> 24));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(low));
        to += squeeze.count[kept & 0xFF];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(high_half));
        to += squeeze.count[(kept >> 8) & 0xFF];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_extracti128_si256(low, 1));
        to += squeeze.count[(kept >> 16) & 0xFF];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_extracti128_si256(high_half, 1));
        to += squeeze.count[kept >> 24];
        from += size;
        specials |= specials_here;
    }
    return {{from, to}, blocks, three_byte_blocks, specials != 0};
}

bool avx2_two_byte_blocks_pay = true;

decoded_run decode_avx2(const unsigned char* from, const unsigned char* stop, char16_t* to)
{
    return decode_in_blocks(decode_avx2_blocks<true>, decode_avx2_blocks<false>, avx2_two_byte_blocks_pay, 32, from,
                            stop, to);
}

QUILLET_AVX512_TARGET inline __m256i bytes_at(const unsigned char* from)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
}

// The units of the 32 bytes at `from`, one a 16-bit lane, from each byte and the
// two after it: the byte itself, its two-byte unit where it leads two, its
// three-byte one where it leads three (the masks say which); then the lanes of
// bytes that are `kept`, ASCII and leads, squeezed together by one compress.
// Stores 32 units. (Loads of half a register each: GCC 12 warns of the halves of
// a whole one.)
QUILLET_AVX512_TARGET inline char16_t* put_units_avx512(const unsigned char* from, char16_t* to, __mmask32 leads,
                                                        __mmask32 leads_three, __mmask32 kept, __m512i low_five,
                                                        __m512i low_six)
{
    const __m512i own = _mm512_cvtepu8_epi16(bytes_at(from));
    const __m512i second = _mm512_and_si512(_mm512_cvtepu8_epi16(bytes_at(from + 1)), low_six);
    const __m512i third = _mm512_and_si512(_mm512_cvtepu8_epi16(bytes_at(from + 2)), low_six);
    const __m512i two = _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(own, low_five), 6), second);
    // The lead's upper bits fall off the top of the lane.
    const __m512i three =
        _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi16(own, 12), _mm512_slli_epi16(second, 6)), third);
    const __m512i units = _mm512_mask_mov_epi16(_mm512_mask_mov_epi16(own, leads, two), leads_three, three);
    _mm512_storeu_si512(to, _mm512_maskz_compress_epi16(kept, units));
    return to + _mm_popcnt_u32(_cvtmask32_u32(kept));
}

// The units of the 32 bytes at `from`, a block with no sequence longer than two
// bytes: each byte as itself, or its two-byte unit where it leads one; then the
// lanes of the bytes `kept` squeezed together. Stores 32 units.
QUILLET_AVX512_TARGET inline char16_t* put_two_byte_units_avx512(const unsigned char* from, char16_t* to,
                                                                 __mmask32 leads, __mmask32 kept,
                                                                 __m512i lead_bits, __m512i low_six)
{
    const __m512i own = _mm512_cvtepu8_epi16(bytes_at(from));
    const __m512i second = _mm512_and_si512(_mm512_cvtepu8_epi16(bytes_at(from + 1)), low_six);
    // 0xEA: the first operand's bits where the second's are set, or the third's.
    const __m512i two = _mm512_ternarylogic_epi32(_mm512_slli_epi16(own, 6), lead_bits, second, 0xEA);
    _mm512_storeu_si512(to, _mm512_maskz_compress_epi16(kept, _mm512_mask_mov_epi16(own, leads, two)));
    return to + _mm_popcnt_u32(_cvtmask32_u32(kept));
}

// For a permute of bytes: each from the byte before it.
struct byte_places {
    unsigned char index[64];
};

constexpr byte_places places_one_back()
{
    byte_places places{};
    // The first from the last of the second register.
    places.index[0] = 127;
    for (unsigned byte = 1; byte < 64; ++byte) {
        places.index[byte] = static_cast<unsigned char>(byte - 1);
    }
    return places;
}
alignas(64) constexpr byte_places one_byte_back = places_one_back();

// The blocks of 64 bytes from `from`, a block of two-byte sequences checked as the
// AVX2 form checks its 32 but with masks of a bit a byte, any other by the faults
// of its pairs of bytes, and decoded with no branch between the lengths of the
// sequences one to three bytes long: in a block of 64 bytes of text, ASCII alone
// or ASCII with letters beyond it is what the next block will hold too, so the
// branch for a block of ASCII is taken the same way block after block.
template <bool two_byte_step>
QUILLET_AVX512_TARGET inline blocks_decoded decode_avx512_blocks(const unsigned char* from,
                                                                 const unsigned char* stop, char16_t* to)
{
    std::size_t blocks = 0;
    std::size_t three_byte_blocks = 0;
    const __m512i c0 = held(_mm512_set1_epi8(static_cast<char>(0xC0)));
    const __m512i e0 = held(_mm512_set1_epi8(static_cast<char>(0xE0)));
    const __m512i c2 = held(_mm512_set1_epi8(static_cast<char>(0xC2)));
    const __m512i low_five = held(_mm512_set1_epi16(0x1F));
    const __m512i low_six = held(_mm512_set1_epi16(0x3F));
    const __m512i lead_bits = held(_mm512_set1_epi16(0x7C0));
    const __m512i first_high = _mm512_load_si512(first_high_faults.faults);
    const __m512i first_low = _mm512_load_si512(first_low_faults.faults);
    const __m512i second_high = _mm512_load_si512(second_high_faults.faults);
    const __m512i one_back = _mm512_load_si512(one_byte_back.index);
    const __m512i low_nibble = held(_mm512_set1_epi8(0x0F));
    const __m512i x60 = held(_mm512_set1_epi8(0x60));
    const __m512i top_bit = held(_mm512_set1_epi8(static_cast<char>(0x80)));
    // Blocks are taken 64 bytes a step, each sequence with the block its lead is
    // in, so that where a block starts does not wait on the bytes at the end of
    // the one before: a block may start with the last bytes of a sequence that the
    // one before took. Before the first, a sequence ends.
    const unsigned char* const start = from;
    if (stop - from >= 66 && (from[0] & 0xC0) == 0x80) {
        return {{from, to}, 0, 0, false};
    }
    const __m512i ef = held(_mm512_set1_epi8(static_cast<char>(0xEF)));
    const __m512i bf = held(_mm512_set1_epi8(static_cast<char>(0xBF)));
    const __m512i four = held(_mm512_set1_epi8(4));
    __mmask64 specials = 0;
    __m512i before_block = _mm512_setzero_si512();
    // Where the block before ended with a lead of three, the first two bytes here
    // continue it: the first bit, which checks the second byte by the first, is
    // the block before's to check.
    __mmask64 carried = 0;
    while (stop - from >= 66) {
        const __m512i bytes = _mm512_loadu_si512(from);
        const __mmask64 high = _mm512_movepi8_mask(bytes);
        if (high == 0) {
            _mm512_storeu_si512(to, _mm512_cvtepu8_epi16(bytes_at(from)));
            _mm512_storeu_si512(to + 32, _mm512_cvtepu8_epi16(bytes_at(from + 32)));
            from += 64;
            to += 64;
            before_block = bytes;
            carried = 0;
            // No check reached the byte after a block of ASCII.
            if ((from[0] & 0xC0) == 0x80) {
                break;
            }
            continue;
        }
        const __m512i next = _mm512_loadu_si512(from + 1);
        // Signed, 80 to BF are the bytes below C0 (-40).
        const __mmask64 next_continued = _mm512_cmplt_epi8_mask(next, c0);
        const __mmask64 leads = _mm512_cmpge_epu8_mask(bytes, c0);
        const __mmask64 leads_three = _mm512_cmpge_epu8_mask(bytes, e0);
        ++blocks;
        three_byte_blocks += leads_three != 0;
        __mmask64 wrong;
        const bool two_bytes = two_byte_step && leads_three == 0;
        if (two_bytes) {
            // No byte from E0 up (Cyrillic, Greek, Hebrew, Arabic): well-formed,
            // each byte continues a sequence exactly when the byte before it leads
            // one, up to the byte after the block; C0 and C1 start only overlong
            // forms.
            wrong = ((next_continued ^ leads) & ~carried) | _mm512_mask_cmplt_epu8_mask(leads, bytes, c2);
        } else {
            // Each byte and the one after it, by the faults of the pair (see
            // pair_fault), from the block's first byte to the byte after it; two
            // continuation bytes in a row are right where the byte before them
            // leads three, which from E0 (F0 and up are faults already) keeps its
            // top bit less 0x60.
            const __m512i before = _mm512_permutex2var_epi8(bytes, one_back, before_block);
            const __m512i faults = _mm512_ternarylogic_epi32(
                _mm512_shuffle_epi8(first_high, _mm512_and_si512(_mm512_srli_epi16(bytes, 4), low_nibble)),
                _mm512_shuffle_epi8(first_low, _mm512_and_si512(bytes, low_nibble)),
                _mm512_shuffle_epi8(second_high, _mm512_and_si512(_mm512_srli_epi16(next, 4), low_nibble)), 0x80);
            // 0x78: the first operand's bits, flipped where the second's and the third's are set.
            const __m512i found =
                _mm512_ternarylogic_epi32(faults, _mm512_subs_epu8(before, x60), top_bit, 0x78);
            // And the third byte of a sequence that the last byte leads, in no pair
            // of the block: tested without a branch, which in CJK text would go
            // either way at random.
            const bool third_missing = (from[63] >= 0xE0) & ((from[65] & 0xC0) != 0x80);
            wrong = _mm512_test_epi8_mask(found, found) | static_cast<__mmask64>(third_missing);
        }
        // A block that starts within a sequence, or with anything wrong: a byte
        // that continues none, or a sequence cut short, whatever ends it, even in
        // the bytes after the block.
        if (wrong != 0) {
            break;
        }
        before_block = bytes;
        // Signed, the bytes from C0 (-40) up are ASCII and leads: all but continuations.
        const __mmask64 kept = _mm512_cmpge_epi8_mask(bytes, c0);
        if (two_bytes) {
            to = put_two_byte_units_avx512(from, to, static_cast<__mmask32>(leads), static_cast<__mmask32>(kept),
                                           lead_bits, low_six);
            to = put_two_byte_units_avx512(from + 32, to, static_cast<__mmask32>(leads >> 32),
                                           static_cast<__mmask32>(kept >> 32), lead_bits, low_six);
            from += 64;
            carried = 0;
            continue;
        }
        specials |= _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(bytes, ef), _mm512_or_si512(next, four), bf);
        to = put_units_avx512(from, to, static_cast<__mmask32>(leads), static_cast<__mmask32>(leads_three),
                              static_cast<__mmask32>(kept), low_five, low_six);
        to = put_units_avx512(from + 32, to, static_cast<__mmask32>(leads >> 32),
                              static_cast<__mmask32>(leads_three >> 32), static_cast<__mmask32>(kept >> 32), low_five,
                              low_six);
        from += 64;
        carried = leads_three >> 63;
    }
    if (from != start) {
        from += (from[-1] >= 0xC0) + (from[-1] >= 0xE0) + (from[-2] >= 0xE0);
    }
    return {{from, to}, blocks, three_byte_blocks, specials != 0};
}

bool avx512_two_byte_blocks_pay = true;

decoded_run decode_avx512(const unsigned char* from, const unsigned char* stop, char16_t* to)
{
    return decode_in_blocks(decode_avx512_blocks<true>, decode_avx512_blocks<false>, avx512_two_byte_blocks_pay, 64,
                            from, stop, to);
}
#endif

run_decoder widest_decoder()
{
    for (utf8_run_form form :
         {utf8_run_form::avx512, utf8_run_form::avx2, utf8_run_form::ssse3, utf8_run_form::sse2}) {
        if (const run_decoder decoder = utf8_run_form_decoder(form)) {
            return decoder;
        }
    }
    return decode_whole_sequences_portable;
}
}  // namespace

namespace utf8_vector_detail {
run_decoder decode_run = widest_decoder();
}  // namespace utf8_vector_detail

decoded_run decode_whole_sequences_portable(const unsigned char* from, const unsigned char* stop, char16_t* to)
{
    bool specials = false;
    const position end = decode_one_by_one(from, stop, stop, to, specials);
    return run_between(from, to, end, specials);
}

run_decoder utf8_run_form_decoder(utf8_run_form form)
{
    switch (form) {
    case utf8_run_form::portable:
        return decode_whole_sequences_portable;
    case utf8_run_form::sse2:
#if defined(QUILLET_SSE2)
        return decode_sse2;
#else
        return nullptr;
#endif
    case utf8_run_form::ssse3:
#if defined(QUILLET_SSSE3)
        return processor_has_ssse3() ? decode_ssse3 : nullptr;
#else
        return nullptr;
#endif
    case utf8_run_form::avx2:
#if defined(QUILLET_AVX2)
        return processor_has_avx2() ? decode_avx2 : nullptr;
#else
        return nullptr;
#endif
    case utf8_run_form::avx512:
        return QUILLET_AVX512_FORM(decode_avx512);
    }
    return nullptr;
}

bool choose_utf8_run_form(utf8_run_form form)
{
    const run_decoder decoder = utf8_run_form_decoder(form);
    if (decoder == nullptr) {
        return false;
    }
    utf8_vector_detail::decode_run = decoder;
    return true;
}
