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
    // ends find nothing to close. They are paired only to count the input's lines.
    bool open = false;
    bool after_cr = false;
    char16_t unit;
    for (;;) {
        // Plain text is copied in runs, inside a paragraph: a line's first text
        // opens one.
        if (!open && next_is_plain_text()) {
            write_units(u"<p>");
            open = true;
        }
        if (open && copy_text()) {
            after_cr = false;
        }
        if (!read_unit(&unit)) {
            break;
        }
        if (unit == u'\uFEFF') {
            continue;
        }
        if (unit == u'\r' || unit == u'\n') {
            if (unit == u'\r' || !after_cr) {
                count_line_end();
            }
            // Most line ends are CR LF: the LF is taken here, in the same step.
            after_cr = unit == u'\r' && !skip_next_if(u'\n');
            if (open) {
                write_paragraph_end();
                open = false;
            }
            continue;
        }
        after_cr = false;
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
