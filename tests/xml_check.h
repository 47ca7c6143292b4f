// The documents as an XML parser sees them: libxml2, with the DTD when they carry one.
#pragma once

#include <string>

// Empty when the document parses (and, with a DTD, is valid against it);
// otherwise libxml2's complaint.
std::string xml_problems(const std::string& document, bool with_dtd);
