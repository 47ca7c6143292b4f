// The documents the cases expect, written apart from the program: the bytes of code
// units, and the head of each kind of document.
#pragma once

#include <string>
#include <string_view>

// Little-endian bytes of code units.
std::string le(std::u16string_view units);

// The prologue bytes of each kind of document, BOM first; without the prologue
// just the BOM. Used to build whole expected documents from a body.
std::string line_break_head(bool with_dtd);
std::string paragraph_head(bool with_dtd);
std::string table_head(bool with_dtd);

