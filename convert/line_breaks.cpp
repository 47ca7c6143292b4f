#include "convert/convert.h"
#include "markup/markup.h"

void convert_line_breaks()
{
    write_byte_order_mark();
    if (dtd_enabled) {
        write_prologue(u"<!DOCTYPE document [",
                       {u"<!ELEMENT br EMPTY>", u"<!ELEMENT document (#PCDATA|br)*>"});
    }
    write_markup_line(u"<document>");

    // Only CR matters here: an LF right after a CR belongs to that CR's line end.
    char16_t previous = u'\uFFFE';
    char16_t unit;
    for (;;) {
        if (copy_text()) {
            previous = u'\uFFFE';  // plain text, and so no CR
        }
        if (!read_unit(&unit)) {
            break;
        }
        if (unit == u'\uFEFF') {
            continue;
        }
        if (unit == u'\r') {
            count_line_end();
            write_markup_line(u"<br/>");
            // Most line ends are CR LF: the LF is taken here, in the same step.
            if (skip_next_if(u'\n')) {
                unit = u'\n';
            }
        } else if (unit == u'\n') {
            if (previous != u'\r') {
                count_line_end();
                write_markup_line(u"<br/>");
            }
        } else {
            write_escaped(unit);
        }
        previous = unit;
    }
    write_markup_line(u"</document>");
}
