// UTF-16LE code units on the standard streams, markup lines, escaping and the
// document prologue. Every converter reads and writes through these and nothing else.
//
// The hot operations are defined here, inline, so that a converter's loop compiles
// down to the stream's own buffer handling. The program has a single thread, so the
// unlocked byte functions are safe and save a lock round trip per byte.
#pragma once

#include <cstdio>
#include <initializer_list>

// Nonzero: converters write the XML declaration and internal DTD. Set by main.
extern int dtd_enabled;

namespace markup_detail {
#if defined(_WIN32)
inline int get_byte() { return _fgetc_nolock(stdin); }
inline int put_byte(int byte) { return _fputc_nolock(byte, stdout); }
#else
inline int get_byte() { return getc_unlocked(stdin); }
inline int put_byte(int byte) { return putc_unlocked(byte, stdout); }
#endif
}  // namespace markup_detail

// Reads one little-endian code unit. Returns 1 and stores it, or 0 at the end of the
// input, on a read error, or when a lone final byte is left (that byte is dropped).
// The stream's indicators tell those cases apart afterwards.
inline int read_unit(char16_t* unit)
{
    const int low = markup_detail::get_byte();
    if (low == EOF) {
        return 0;
    }
    const int high = markup_detail::get_byte();
    if (high == EOF) {
        return 0;
    }
    *unit = static_cast<char16_t>(low | (high << 8));
    return 1;
}

// Writes one code unit, low byte first. 0 if the library refused a byte; the high
// byte is not tried after a refused low byte.
inline int write_unit(char16_t unit)
{
    if (markup_detail::put_byte(unit & 0xFF) == EOF) {
        return 0;
    }
    return markup_detail::put_byte(unit >> 8) != EOF;
}

// Writes the units of a zero-ended string up to the terminator, unescaped.
// Returns the result of the last unit written (1 for an empty string).
inline int write_units(const char16_t* text)
{
    int result = 1;
    for (; *text != u'\0'; ++text) {
        result = write_unit(*text);
    }
    return result;
}

// Writes a unit of text: the five markup characters as entity references, every
// other value (control characters, U+0000, lone surrogates included) as itself.
inline int write_escaped(char16_t unit)
{
    switch (unit) {
    case u'"':
        return write_units(u"&quot;");
    case u'&':
        return write_units(u"&amp;");
    case u'\'':
        return write_units(u"&apos;");
    case u'<':
        return write_units(u"&lt;");
    case u'>':
        return write_units(u"&gt;");
    default:
        return write_unit(unit);
    }
}

// Writes the string unescaped and then CR LF; returns the result of the LF.
int write_markup_line(const char16_t* line);

// The declarations of the five predefined entities, one markup line each.
int write_entity_declarations();

// FF FE: the first two bytes of every document.
void write_byte_order_mark();

// The XML declaration, the given DOCTYPE line, the entity declarations, the given
// element declarations in order, and "]>".
void write_prologue(const char16_t* doctype_line,
                    std::initializer_list<const char16_t*> element_declarations);
