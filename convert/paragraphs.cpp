#include "convert/convert.h"
#include "markup/markup.h"

namespace {
// Ends with LF alone, not CR LF: consumers of these documents see one line per paragraph.
void write_paragraph_end()
{
    write_units(u"</p>\n");
}
}  // namespace

void convert_paragraphs()
{
    write_byte_order_mark();
    if (dtd_enabled) {
        write_prologue(u"<!DOCTYPE document [",
                       {u"<!ELEMENT p (#PCDATA)>", u"<!ELEMENT document (p)*>"});
    }
    write_markup_line(u"<document>");

    // Runs of CR and LF need no pairing: once a paragraph is closed, further line
    // ends find nothing to close.
    bool open = false;
    char16_t unit;
    while (read_unit(&unit)) {
        if (unit == u'\uFEFF') {
            continue;
        }
        if (unit == u'\r' || unit == u'\n') {
            if (open) {
                write_paragraph_end();
                open = false;
            }
            continue;
        }
        if (!open) {
            write_units(u"<p>");
            open = true;
        }
        write_escaped(unit);
    }
    if (open) {
        write_paragraph_end();
    }
    write_markup_line(u"</document>");
}
