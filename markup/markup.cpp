#include "markup/markup.h"

#include <cstring>

#include "markup/decode.h"
#include "markup/streams.h"

int dtd_enabled = 0;

using namespace markup_detail;

void start_streams(const run_settings& settings)
{
    dtd_enabled = settings.dtd ? 1 : 0;
    start_buffers(settings.blocks);
    start_decoding(settings.encoding);
    forget_disallowed_units();
    replace_disallowed_units(settings.well_formed);
}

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

namespace {
// What each kind of document declares of its elements, and its root element, in
// the order of document_kind.
struct document_shape {
    const char16_t* doctype_line;
    const char16_t* element_declarations[4];  // up to the first null
    const char16_t* root_line;
};

constexpr document_shape document_shapes[] = {
    {u"<!DOCTYPE document [", {u"<!ELEMENT p (#PCDATA)>", u"<!ELEMENT document (p)*>"}, u"<document>"},
    {u"<!DOCTYPE document [", {u"<!ELEMENT br EMPTY>", u"<!ELEMENT document (#PCDATA|br)*>"}, u"<document>"},
    {u"<!DOCTYPE table [", {u"<!ELEMENT td (#PCDATA)>", u"<!ELEMENT tr (td)*>", u"<!ELEMENT table (tr)*>"},
     u"<table>"},
};
static_assert(sizeof document_shapes / sizeof document_shapes[0] == static_cast<std::size_t>(document_kind::table) + 1,
              "a shape for each kind of document");
}  // namespace

void write_document_start(document_kind kind)
{
    const document_shape& shape = document_shapes[static_cast<std::size_t>(kind)];
    write_unit(u'\uFEFF');
    if (dtd_enabled) {
        write_markup_line(u"<?xml version='1.0'?>");
        write_line_of(shape.doctype_line);
        write_entity_declarations();
        for (const char16_t* declaration : shape.element_declarations) {
            if (declaration == nullptr) {
                break;
            }
            write_line_of(declaration);
        }
        write_markup_line(u"]>");
    }
    write_line_of(shape.root_line);

    // A U+FEFF that opens the input is its byte order mark, not text.
    char16_t first;
    if (peek_unit(&first) && first == u'\uFEFF') {
        skip_unit();
    }
}
