#include "markup/markup.h"

#include <cstring>

int dtd_enabled = 0;

namespace markup_detail {
bool high_surrogate_waiting = false;
unsigned long long line = 1;
void forget_disallowed_units();
}  // namespace markup_detail

using namespace markup_detail;

namespace {
disallowed_units disallowed = {0, 0, 0};
// A high surrogate is legal only with a low one right after it in the document, so
// it waits for what is written next.
char16_t waiting_high = 0;
unsigned long long waiting_line = 0;

// The entity references of the markup characters, from U+0022 to U+003E: each
// padded to eight units so that it is copied by one fixed move, and its length
// in bytes, 0 for the units between that stand for themselves.
constexpr char16_t entities[][8] = {
    u"&quot;", u"", u"", u"", u"&amp;", u"&apos;", u"", u"", u"", u"", u"", u"", u"", u"", u"",
    u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"&lt;", u"", u"&gt;",
};
constexpr unsigned char entity_bytes[] = {
    12, 0, 0, 0, 10, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 8,
};
static_assert(sizeof entity_bytes == u'>' - u'"' + 1 && sizeof entities / sizeof entities[0] == sizeof entity_bytes,
              "one entry for each unit from U+0022 to U+003E");

void note_disallowed(char16_t unit, unsigned long long on_line)
{
    if (disallowed.count++ == 0) {
        disallowed.first = unit;
        disallowed.first_line = on_line;
    }
}

bool is_high_surrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Tab, LF and CR, U+0020 to U+FFFD but for the surrogates, which come in pairs.
bool stands_alone_in_xml(char16_t unit)
{
    if (unit < 0x20) {
        return unit == u'\t' || unit == u'\n' || unit == u'\r';
    }
    return (unit < 0xD800 || unit > 0xDFFF) && unit < 0xFFFE;
}

template <std::size_t length>
void put_units(const char16_t (&text)[length])
{
    put_bytes(text, (length - 1) * sizeof(char16_t));
}

// The prologue's lines, given as pointers.
void write_line_of(const char16_t* line)
{
    std::size_t length = 0;
    while (line[length] != u'\0') {
        ++length;
    }
    put_bytes(line, length * sizeof(char16_t));
    put_units(u"\r\n");
}
}  // namespace

void markup_detail::forget_disallowed_units()
{
    line = 1;
    disallowed = {0, 0, 0};
    high_surrogate_waiting = false;
}

void markup_detail::settle_high_surrogate()
{
    high_surrogate_waiting = false;
    open_room();
    note_disallowed(waiting_high, waiting_line);
}

void write_escaped(char16_t unit)
{
    if (high_surrogate_waiting) {
        if (is_low_surrogate(unit)) {
            high_surrogate_waiting = false;
            open_room();
            write_unit(unit);
            return;
        }
        settle_high_surrogate();
    }
    // The five references by table rather than by a switch, whose jump the
    // processor guesses wrong about every second time in prose.
    const unsigned slot = static_cast<unsigned>(unit) - u'"';
    if (slot < sizeof entity_bytes && entity_bytes[slot] != 0) {
        if (static_cast<std::size_t>(output_stop - output_next) >= sizeof entities[slot]) {
            std::memcpy(output_next, entities[slot], sizeof entities[slot]);
            output_next += entity_bytes[slot];
        } else {
            put_bytes(entities[slot], entity_bytes[slot]);
        }
        return;
    }
    write_unit(unit);
    if (is_high_surrogate(unit)) {
        high_surrogate_waiting = true;
        waiting_high = unit;
        waiting_line = line;
        close_room();
    } else if (!stands_alone_in_xml(unit)) {
        note_disallowed(unit, line);
    }
}

void write_entity_declarations()
{
    // lt and amp are escaped twice so that the replacement text is itself well-formed.
    write_markup_line(u"<!ENTITY lt     \"&#38;#60;\">");
    write_markup_line(u"<!ENTITY gt     \"&#62;\">");
    write_markup_line(u"<!ENTITY amp    \"&#38;#38;\">");
    write_markup_line(u"<!ENTITY apos   \"&#39;\">");
    write_markup_line(u"<!ENTITY quot   \"&#34;\">");
}

void write_byte_order_mark()
{
    write_unit(u'\uFEFF');
}

void write_prologue(const char16_t* doctype_line,
                    std::initializer_list<const char16_t*> element_declarations)
{
    write_markup_line(u"<?xml version='1.0'?>");
    write_line_of(doctype_line);
    write_entity_declarations();
    for (const char16_t* declaration : element_declarations) {
        write_line_of(declaration);
    }
    write_markup_line(u"]>");
}

disallowed_units units_xml_disallows()
{
    if (high_surrogate_waiting) {
        settle_high_surrogate();
    }
    return disallowed;
}
