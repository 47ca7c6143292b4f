// Windows-1252 bytes into units: every byte is one character, so nothing is ever
// replaced and no byte waits for the next read.
#pragma once

// The units of the bytes [from, stop) at `to`, one a byte; returns where the next
// unit goes.
char16_t* decode_windows_1252(const unsigned char* from, const unsigned char* stop, char16_t* to);
