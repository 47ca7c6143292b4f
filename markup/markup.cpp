#include "markup/markup.h"

#include <cstring>

#include "markup/output_utf8.h"

int dtd_enabled = 0;

using namespace markup_detail;

namespace {
// Tab, LF and CR, U+0020 to U+FFFD but for the surrogates, which come in pairs:
// the units that need no check of their own.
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

void markup_detail::take_rest_of_line_end(bool marks_dropped)
{
    if (marks_dropped) {
        while (skip_next_if(u'\uFEFF')) {
        }
    }
    skip_next_if(u'\n');
}

// Any unit but a markup character (write_escaped writes those).
void markup_detail::write_unit_as_text(char16_t unit)
{
    if (stands_alone_in_xml(unit)) {
        write_unit(unit);
    } else {
        write_unit_needing_check(unit);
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
    // In UTF-8 a mark is not needed, and many of the tools that read UTF-8 would
    // take it for text.
    if (!output_is_utf8()) {
        write_unit(u'\uFEFF');
    }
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
