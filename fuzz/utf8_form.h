// The UTF-8 form of UTF-16 code units, for the checks that give the program a
// text in both encodings and compare the documents: the fuzz target and the test
// suite both take it from here. A pair of surrogate halves becomes the four bytes
// of its character, a half on its own the three bytes of its value (which no
// UTF-8 decoder accepts).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Appends the UTF-8 form of the units to `bytes`; whether every surrogate half
// stood in a pair, that is whether the units are well-formed UTF-16.
inline bool append_utf8(std::u16string_view units, std::string& bytes)
{
    bool well_formed = true;
    for (std::size_t at = 0; at < units.size(); ++at) {
        char32_t value = units[at];
        if (value >= 0xD800 && value <= 0xDBFF && at + 1 < units.size() && units[at + 1] >= 0xDC00 &&
            units[at + 1] <= 0xDFFF) {
            value = 0x10000 + ((value - 0xD800) << 10) + (units[++at] - 0xDC00u);
        } else if (value >= 0xD800 && value <= 0xDFFF) {
            well_formed = false;
        }
        if (value < 0x80) {
            bytes += static_cast<char>(value);
        } else if (value < 0x800) {
            bytes += static_cast<char>(0xC0 | value >> 6);
            bytes += static_cast<char>(0x80 | (value & 0x3F));
        } else if (value < 0x10000) {
            bytes += static_cast<char>(0xE0 | value >> 12);
            bytes += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (value & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | value >> 18);
            bytes += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
            bytes += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (value & 0x3F));
        }
    }
    return well_formed;
}

// The UTF-8 a document holds where the UTF-16 one holds these units: UTF-8 has no
// form for a surrogate half on its own, so each such half becomes U+FFFD.
inline std::string utf8_replacing_lone_halves(std::u16string units)
{
    for (std::size_t at = 0; at < units.size(); ++at) {
        const bool high = units[at] >= 0xD800 && units[at] <= 0xDBFF;
        if (high && at + 1 < units.size() && units[at + 1] >= 0xDC00 && units[at + 1] <= 0xDFFF) {
            ++at;
        } else if (units[at] >= 0xD800 && units[at] <= 0xDFFF) {
            units[at] = u'\uFFFD';
        }
    }
    std::string bytes;
    append_utf8(units, bytes);
    return bytes;
}
