#include "expected_documents.h"

std::string le(std::u16string_view units)
{
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

namespace {
// Written out here on its own, not taken from the program, so that a change to the
// program's prologue shows up as a failure.
std::string head(bool with_dtd, std::u16string_view doctype_and_elements)
{
    std::string bytes = "\xFF\xFE";
    if (with_dtd) {
        bytes += le(u"<?xml version='1.0'?>\r\n");
        std::u16string_view entities =
            u"<!ENTITY lt     \"&#38;#60;\">\r\n"
            u"<!ENTITY gt     \"&#62;\">\r\n"
            u"<!ENTITY amp    \"&#38;#38;\">\r\n"
            u"<!ENTITY apos   \"&#39;\">\r\n"
            u"<!ENTITY quot   \"&#34;\">\r\n";
        std::size_t first_line_end = doctype_and_elements.find(u'\n') + 1;
        bytes += le(doctype_and_elements.substr(0, first_line_end));
        bytes += le(entities);
        bytes += le(doctype_and_elements.substr(first_line_end));
        bytes += le(u"]>\r\n");
    }
    return bytes;
}
}  // namespace

std::string line_break_head(bool with_dtd)
{
    return head(with_dtd,
                u"<!DOCTYPE document [\r\n<!ELEMENT br EMPTY>\r\n<!ELEMENT document (#PCDATA|br)*>\r\n") +
           le(u"<document>\r\n");
}

std::string paragraph_head(bool with_dtd)
{
    return head(with_dtd, u"<!DOCTYPE document [\r\n<!ELEMENT p (#PCDATA)>\r\n<!ELEMENT document (p)*>\r\n") +
           le(u"<document>\r\n");
}

std::string table_head(bool with_dtd)
{
    return head(with_dtd,
                u"<!DOCTYPE table [\r\n<!ELEMENT td (#PCDATA)>\r\n<!ELEMENT tr (td)*>\r\n"
                u"<!ELEMENT table (tr)*>\r\n") +
           le(u"<table>\r\n");
}
