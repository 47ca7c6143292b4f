/*
 * Runs a document held in memory through libxml2 and hands back plain strings, an empty one
 * standing for no complaint or no text. The checking path gathers validity messages through a
 * callback and adds parser state afterwards; the text path parses separately and reports no
 * errors.
 */
#include "xml_check.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cstdarg>
#include <cstdio>

namespace {
// Appends rather than assigns, so several calls build up one report; each formatted piece is cut
// at 1023 characters.
void collect_error(void* sink, const char* format, ...)
{
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    *static_cast<std::string*>(sink) += text;
}
}  // namespace

std::string xml_problems(const std::string& document, bool with_dtd)
{
    std::string problems;
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (context == nullptr) {
        return "libxml2 could not make a parser";
    }
    // This handler is process-wide and points at a local string, so it must be reset before
    // returning.
    xmlSetGenericErrorFunc(&problems, collect_error);
    context->vctxt.error = collect_error;
    context->vctxt.warning = collect_error;
    context->vctxt.userData = &problems;
    const int flags = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | (with_dtd ? XML_PARSE_DTDVALID : 0);
    xmlDocPtr doc = xmlCtxtReadMemory(context, document.data(), static_cast<int>(document.size()), "quillet.xml",
                                      nullptr, flags);
    // NOERROR keeps syntax errors from being printed, so the message is fetched from the context,
    // which must still be alive here.
    if (doc == nullptr || !context->wellFormed) {
        const xmlError* error = xmlCtxtGetLastError(context);
        problems += "not well-formed: ";
        problems += error != nullptr && error->message != nullptr ? error->message : "(no message)";
    } else if (with_dtd && !context->valid) {
        // Makes the result non-empty for an invalid document even if no callback wrote anything.
        problems += " (not valid against its DTD)";
    }
    if (doc != nullptr) {
        xmlFreeDoc(doc);
    }
    xmlFreeParserCtxt(context);
    xmlSetGenericErrorFunc(nullptr, nullptr);
    return problems;
}

std::string xml_text_of(const std::string& document)
{
    std::string text;
    xmlDocPtr doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), "quillet.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == nullptr) {
        return text;
    }
    if (xmlNodePtr root = xmlDocGetRootElement(doc)) {
        // Joins the text of all descendants: <a>x<b>y</b></a> gives "xy". The returned buffer is
        // the caller's to free.
        if (xmlChar* content = xmlNodeGetContent(root)) {
            text = reinterpret_cast<const char*>(content);
            xmlFree(content);
        }
    }
    xmlFreeDoc(doc);
    return text;
}
