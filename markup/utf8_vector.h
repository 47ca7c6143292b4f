// UTF-8 decoded many bytes a step: the runs of whole, well-formed sequences of one
// to three bytes, which is all that text in Latin, Greek, Cyrillic, Hebrew,
// Arabic and the CJK scripts is made of. Anything else (a four-byte sequence, a
// byte that is not UTF-8, a sequence the end of the bytes cuts) is where a run
// ends: the decoder's own state machine takes it from there, so that what it
// replaces, and where, is decided in one place only.
#pragma once

#include <cstddef>

#include "markup/scan.h"

// What a run decoded: the bytes it took and the units it wrote for them, and
// whether it took a sequence of three bytes that starts EF BB or EF BF (a unit
// from U+FEC0 to U+FEFF or from U+FFC0 on). Those are where U+FEFF, U+FFFE and
// U+FFFF lie, the only units from U+D800 on that a run may hold and that need
// care (see high_units_may_need_care in markup/scan.h): a byte of each
// sequence's lead and second tells, where a look at each unit would cost a pass.
struct decoded_run {
    std::size_t bytes;
    std::size_t units;
    bool specials;
};

// Decodes the longest run of whole well-formed sequences of one, two and three
// bytes from `from` on, before `stop`, into units at `to`: the bounds are the
// decoder's (no overlong form, no encoded surrogate). It writes nothing past
// `to + (stop - from)`, so room for one unit a byte is room enough, but it may
// write past the units it counts. The run ends before a four-byte lead, before
// any byte that starts no such sequence or does not continue one, and before a
// sequence that `stop` cuts.
using run_decoder = decoded_run (*)(const unsigned char* from, const unsigned char* stop, char16_t* to);

namespace utf8_vector_detail {
// The widest form that this build and this processor have, chosen before the
// first conversion.
extern run_decoder decode_run;
}  // namespace utf8_vector_detail

inline decoded_run decode_whole_sequences(const unsigned char* from, const unsigned char* stop, char16_t* to)
{
    return utf8_vector_detail::decode_run(from, stop, to);
}

// The plain statement of what every form must answer, a sequence at a time.
decoded_run decode_whole_sequences_portable(const unsigned char* from, const unsigned char* stop, char16_t* to);

// The forms: portable; SSE2, which widens ASCII sixteen bytes a step and decodes
// the other sequences one by one; SSSE3, sixteen bytes of any of the three
// lengths a step; AVX2, thirty-two; AVX-512 with VBMI2, sixty-four. The widest
// that the processor runs is used; the checks choose each in turn, and the tests'
// build of the program can be told which (QUILLET_UTF8).
enum class utf8_run_form { portable, sse2, ssse3, avx2, avx512 };
// False, and nothing changed, when this build or this processor lacks the form.
bool choose_utf8_run_form(utf8_run_form form);
// The decoder of a form, or nullptr where choose_utf8_run_form would refuse it.
run_decoder utf8_run_form_decoder(utf8_run_form form);
