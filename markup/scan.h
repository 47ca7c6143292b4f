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
// is a control already; see separator_of). Tab is among them only because that makes the test
// cheap; it is written as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

// The SSE2 forms, unless the build asks for the portable ones (QUILLET_PORTABLE):
// those are what every other processor runs, so the tests build them on x86 too.
#if defined(__SSE2__) && !defined(QUILLET_PORTABLE)
#define QUILLET_SSE2 1
#include <emmintrin.h>
// And AVX2 beside them where the compiler can build it for one function: it is
// chosen at run time, on processors that have it.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QUILLET_AVX2 1
#endif
#endif

// Which units end a run: those of text, or those and a table cell's separator
// (run_kinds counts them).
enum run_kind : unsigned { text_run, comma_cell_run, semicolon_cell_run, run_kinds };

namespace scan_detail {
// The separator that the runs of each kind stop at beside the units of text (0:
// none; a tab needs care in every run already). Every form of the scan tests
// the separators from this table: a separator below U+0040 is an entry here and
// its run kind above.
constexpr char16_t separator_of[run_kinds] = {0, u',', u';'};

// Bits of the units below U+0040 that need care: every control, " & ' < >, and
// for a cell its separator as well.
constexpr std::uint64_t controls = 0xFFFFFFFFull;
constexpr std::uint64_t markup = (1ull << 0x22) | (1ull << 0x26) | (1ull << 0x27) | (1ull << 0x3C) | (1ull << 0x3E);
constexpr std::uint64_t text_set = controls | markup;
constexpr std::uint64_t low_set(run_kind kind)
{
    return separator_of[kind] == 0 ? text_set : text_set | (std::uint64_t{1} << separator_of[kind]);
}
constexpr bool separators_below_0040()
{
    for (const char16_t separator : separator_of) {
        if (separator >= 0x40) {
            return false;
        }
    }
    return true;
}
static_assert(separators_below_0040(), "separators below U+0040, where a low set's bits and the finders' tests lie");

template <std::uint64_t set>
inline bool needs_care(char16_t unit)
{
    if (unit < 0x40) {
        return (set >> unit) & 1;
    }
    return unit >= 0xD800 && (unit < 0xE000 || unit == 0xFEFF || unit >= 0xFFFE);
}

// The units of a step: one bit a unit, as many as a machine word has bits, so
// that a step's mask is one word: 64 units on 64-bit machines, 32 on 32-bit ones
// (the Windows program). Steps of 64 units take a call of the finder half as
// often as steps of 32 where most steps hold a unit that needs care: instructions
// per input byte with -br 3.96 against 3.72 on the benchmark's dense markup, 1.89
// against 1.80 on its prose, and with -csv 4.60 against 4.35 on its table
// (before the copies of cells took the ends of rows).
using care_bits = std::uintptr_t;
constexpr std::ptrdiff_t step_units = sizeof(care_bits) * 8;

// The place of the lowest bit set (there is one), as wide as a pointer so that
// it moves one with no widening of its own.
inline std::size_t lowest_bit(care_bits care)
{
    if constexpr (sizeof(care_bits) == sizeof(unsigned long long)) {
        return static_cast<std::size_t>(__builtin_ctzll(care));
    } else {
        return static_cast<std::size_t>(__builtin_ctz(care));
    }
}

// The first step, from `from` on while a step's units are left before the
// block's end, that holds a unit needing care: where it starts, and one bit a
// unit for those that do. No such step: care is 0 and `from` is where fewer than
// a step's units are left.
struct step {
    const char16_t* from;
    care_bits care;
};
using step_finder = step (*)(const char16_t* from, const char16_t* stop);

// The finder of each kind of run, the widest form that this build and this
// processor have, chosen before the first conversion.
extern step_finder find_step[run_kinds];

// The last step found, by a finder of any kind: where it starts, and the bits of
// its units that need care in a run of each kind, which every finder stores for
// the step it returns. The units between two that need care are mostly fewer than
// a step's, so the next run usually ends within the same step and needs no test
// of its own; and a table goes from cell runs to text runs (a quoted cell) and
// back within a step, which one step for all kinds then serves: -csv took fewer
// instructions than with a step kept for each kind. 32 units a step or more
// rather than sixteen: the step's end is then rarely where a run ends, and a
// guess the processor gets wrong there cost more than the second half of the test.
struct tested_step {
    const char16_t* from;
    care_bits care[run_kinds];
};
extern tested_step tested;

// Whether the block's units may hold one from U+D800 on that needs care. Where
// they hold none, the finders leave out their test of such units, which Chinese
// text, whose full-width punctuation puts a unit that high in nearly every step,
// paid in every step: about a tenth of a -UTF8 -br run on the benchmark's
// Chinese prose (18.03 instructions a character with it, 16.85 without). The
// stream layer says so for each block it reads, as the decoder tells it
// (markup/decode.h); true for any other caller, as a run starts.
extern bool high_units_may_need_care;
}  // namespace scan_detail

// Whether one unit needs care in a run of that kind: the plain statement of what
// every scan must answer, one unit at a time.
template <run_kind kind>
inline bool needs_care(char16_t unit)
{
    return scan_detail::needs_care<scan_detail::low_set(kind)>(unit);
}

// The run finder the converters use, through markup.h: the length of the run of
// units from `from` on, before `stop`, that need no care. `stop` is the end of the
// block the units are in; the units tested are kept for the next call, so a new
// block (new units at the same addresses) must call forget_tested_units first.
template <run_kind kind>
inline std::size_t run_length(const char16_t* from, const char16_t* stop)
{
    using scan_detail::step_units;
    const scan_detail::tested_step& tested = scan_detail::tested;
    const char16_t* block = from;
    const auto offset = reinterpret_cast<std::uintptr_t>(from) - reinterpret_cast<std::uintptr_t>(tested.from);
    if (offset < step_units * sizeof(char16_t)) {
        if (const scan_detail::care_bits care = tested.care[kind] >> (offset / sizeof(char16_t))) {
            return scan_detail::lowest_bit(care);
        }
        block = tested.from + step_units;
    }
    if (stop - block >= step_units) {
        const scan_detail::step found = scan_detail::find_step[kind](block, stop);
        if (found.care != 0) {
            return static_cast<std::size_t>(found.from - from) + scan_detail::lowest_bit(found.care);
        }
        block = found.from;
    }
    while (block != stop && !needs_care<kind>(*block)) {
        ++block;
    }
    return static_cast<std::size_t>(block - from);
}

// Where the processor has AVX-512 and the scan is its widest form, a table's
// copies take whole steps of cells (see copy_cell_steps in markup/copy.h); with
// another form they take a table's units one at a time.
#if defined(QUILLET_AVX2) && defined(__x86_64__)
#define QUILLET_CELL_STEPS 1
namespace scan_detail {
extern bool cell_steps_on;
}  // namespace scan_detail
#endif

// Forgets the units tested: their addresses now hold other units.
inline void forget_tested_units()
{
    scan_detail::tested.from = nullptr;
}

// What run_length must answer, unit by unit: the reference the checks compare it with.
template <run_kind kind>
inline std::size_t run_length_unit_by_unit(const char16_t* from, const char16_t* stop)
{
    const char16_t* at = from;
    while (at != stop && !needs_care<kind>(*at)) {
        ++at;
    }
    return static_cast<std::size_t>(at - from);
}

// The forms of the step finder. Every build has the portable one; x86 builds the
// SSE2 one too, and the AVX2 one where the compiler can. The widest that the
// processor runs is used; the checks choose each in turn, and the tests' build of
// the program can be told which (QUILLET_SCAN).
enum class scan_form { portable, sse2, avx2 };
// False, and nothing changed, when this build or this processor lacks the form.
bool choose_scan_form(scan_form form);

#if defined(QUILLET_AVX2)
// Whether this processor runs AVX2: asked by the scan and by every other step
// that has an AVX2 form (the decoders, the UTF-8 output).
bool processor_has_avx2();
// And AVX-512 with the byte and word steps and the compress of bytes and words
// (BW, VL, VBMI, VBMI2), which the UTF-8 decoder and output have forms for; and
// the bit steps that every such processor has (BMI1, BMI2, PCLMULQDQ).
bool processor_has_avx512_compress();

// What the AVX-512 forms need beyond AVX2. (With BMI the compiler takes a mask's
// lowest bit off in one step and shifts by a count without the flags: the steps
// of cells took about 9 % less time on the benchmark's table.)
#define QUILLET_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,popcnt,bmi,bmi2,pclmul")))

// A vector as it is, for a loop to hold in a register: GCC makes a broadcast
// constant anew at each use inside a loop, taking that for cheaper than keeping
// it, which in the AVX-512 loops, with 32 registers, it is not. The empty
// statement hides the value, so the one made before the loop stays. For the
// AVX-512 forms only.
template <typename vector>
__attribute__((always_inline)) QUILLET_AVX512_TARGET inline vector held(vector value)
{
    __asm__("" : "+v"(value));
    return value;
}
#endif

// The forms of a step that has the scan's three, so that the scan, the
// Windows-1252 decoder and the UTF-8 output choose theirs one way. A form this
// build lacks is named through QUILLET_SSE2_FORM or QUILLET_AVX2_FORM, which
// leave nullptr in its place.
template <typename step>
struct step_forms {
    step portable;
    step sse2;
    step avx2;
};

#if defined(QUILLET_SSE2)
#define QUILLET_SSE2_FORM(form) (form)
#else
#define QUILLET_SSE2_FORM(form) nullptr
#endif
#if defined(QUILLET_AVX2)
#define QUILLET_AVX2_FORM(form) (form)
#else
#define QUILLET_AVX2_FORM(form) nullptr
#endif

// An AVX-512 form, which the scan has not: itself where this build and this
// processor have it, else nullptr.
#if defined(QUILLET_AVX2)
#define QUILLET_AVX512_FORM(form) (processor_has_avx512_compress() ? (form) : nullptr)
#else
#define QUILLET_AVX512_FORM(form) nullptr
#endif

// The AVX-512 forms of the UTF-8 output and decoder each have a cheaper step for
// text of one- and two-byte characters, behind a branch that is mispredicted
// where longer ones are common; a call takes it where the call before met them
// in one of its steps in eight or fewer.
inline bool seldom_enough(std::size_t steps_with_longer, std::size_t steps)
{
    return steps_with_longer * 8 <= steps;
}

// The form asked for, or nullptr where this build or this processor lacks it.
template <typename step>
step step_form(const step_forms<step>& forms, scan_form form)
{
    switch (form) {
    case scan_form::portable:
        return forms.portable;
    case scan_form::sse2:
        return forms.sse2;
    case scan_form::avx2:
#if defined(QUILLET_AVX2)
        return forms.avx2 != nullptr && processor_has_avx2() ? forms.avx2 : nullptr;
#else
        return nullptr;
#endif
    }
    return nullptr;
}

// The widest form that this build and this processor have.
template <typename step>
step widest_step_form(const step_forms<step>& forms)
{
    for (const scan_form form : {scan_form::avx2, scan_form::sse2}) {
        if (const step chosen = step_form(forms, form)) {
            return chosen;
        }
    }
    return forms.portable;
}
