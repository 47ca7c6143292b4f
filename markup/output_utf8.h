// The document in UTF-8 (-OutUTF8): the converters write units as always, and the
// output buffer's units become UTF-8 as a block goes out, so that no converter
// and no fast path knows of the output's encoding. Lone surrogates never reach
// this far: the XML check writes them as U+FFFD (markup/well_formed.cpp), since
// UTF-8 cannot hold them.
#pragma once

#include <cstddef>

#include "markup/scan.h"

// Whether the run writes UTF-8; set by start_streams from the run's settings.
bool output_is_utf8();
void write_output_as_utf8(bool utf8);

// The UTF-8 of units in the machine's order, from `from` up to `end`, into `to`,
// which must have room for three bytes a unit and sixteen more (a store of a
// whole register goes past what it counts). A high surrogate last stays
// unconverted for the next call, which may bring its low half, unless `at_end`:
// then, like any half out of a pair, it becomes U+FFFD. Returns the end of the
// bytes written and leaves `from` at the first unit not taken.
unsigned char* utf8_of_units(const char16_t*& from, const char16_t* end, unsigned char* to, bool at_end);

// The conversion's forms: the scan's three, and beyond them one for processors
// with AVX-512's byte steps and its compress of bytes (VBMI2).
enum class utf8_output_form { portable, sse2, avx2, avx512 };

// The form the tests ask for; the widest that the processor runs otherwise.
// False, and nothing changed, when this build or this processor lacks it.
bool choose_utf8_output_form(utf8_output_form form);
