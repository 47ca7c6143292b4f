#include "markup/markup.h"

int dtd_enabled = 0;

int write_markup_line(const char16_t* line)
{
    write_units(line);
    write_unit(u'\r');
    return write_unit(u'\n');
}

int write_entity_declarations()
{
    // lt and amp are escaped twice so that the replacement text is itself well-formed.
    write_markup_line(u"<!ENTITY lt     \"&#38;#60;\">");
    write_markup_line(u"<!ENTITY gt     \"&#62;\">");
    write_markup_line(u"<!ENTITY amp    \"&#38;#38;\">");
    write_markup_line(u"<!ENTITY apos   \"&#39;\">");
    return write_markup_line(u"<!ENTITY quot   \"&#34;\">");
}

void write_byte_order_mark()
{
    markup_detail::put_byte(0xFF);
    markup_detail::put_byte(0xFE);
}

void write_prologue(const char16_t* doctype_line,
                    std::initializer_list<const char16_t*> element_declarations)
{
    write_markup_line(u"<?xml version='1.0'?>");
    write_markup_line(doctype_line);
    write_entity_declarations();
    for (const char16_t* declaration : element_declarations) {
        write_markup_line(declaration);
    }
    write_markup_line(u"]>");
}
