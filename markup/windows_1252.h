// Windows-1252 bytes into units: every byte is one character, so nothing is ever
// replaced and no byte waits for the next read.
#pragma once

#include "markup/scan.h"

// The units of the bytes [from, stop) at `to`, one a byte; returns where the next
// unit goes.
char16_t* decode_windows_1252(const unsigned char* from, const unsigned char* stop, char16_t* to);

// Puts the given form in place of the widest, as choose_scan_form does for the
// scan; false, and nothing changed, where this build or processor lacks it.
bool choose_windows_1252_form(scan_form form);

// Every form of the decoding this build and processor have, against the portable
// one: whether all give the same units. `units` and `other` have room for one a
// byte. For the fuzz target.
bool decode_windows_1252_in_each_form(const unsigned char* from, const unsigned char* stop, char16_t* units,
                                      char16_t* other);
