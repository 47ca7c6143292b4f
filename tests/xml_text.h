// Whether code units may stand in an XML 1.0 document as they are.
#pragma once

#include <string_view>

// True when every unit is an XML Char: tab, LF, CR, U+0020 to U+D7FF, U+E000 to
// U+FFFD, or a high surrogate directly followed by a low one.
inline bool legal_in_xml(std::u16string_view units)
{
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                ++i;
                continue;
            }
            return false;
        }
        const bool legal = unit == 0x9 || unit == 0xA || unit == 0xD || (unit >= 0x20 && unit <= 0xD7FF) ||
                           (unit >= 0xE000 && unit <= 0xFFFD);
        if (!legal) {
            return false;
        }
    }
    return true;
}
