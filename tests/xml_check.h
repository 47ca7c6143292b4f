// The documents as an XML parser sees them: libxml2, with the DTD when they carry one.
#pragma once

#include <string>

// Empty when the document parses (and, with a DTD, is valid against it);
// otherwise libxml2's complaint.
std::string xml_problems(const std::string& document, bool with_dtd);

// The text the document holds, as libxml2 reads it (its root element's content,
// in UTF-8); empty when it does not parse.
std::string xml_text_of(const std::string& document);
