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
    write_document_start(document_kind::paragraphs);

    // Once a paragraph is closed, further line ends find nothing to close.
    bool open = false;
    char16_t unit;
    for (;;) {
        // Text is copied in runs, inside a paragraph: a line's first text opens one.
        if (!open && next_is_text()) {
            write_units(u"<p>");
            open = true;
        }
        if (open && copy_text() == copy_end::line_end) {
            write_paragraph_end();
            open = false;
            continue;
        }
        if (!read_unit(&unit)) {
            break;
        }
        if (unit == u'\uFEFF') {
            continue;
        }
        if (is_line_end(unit)) {
            if (open) {
                write_paragraph_end();
                open = false;
            }
            take_line_end(unit, true);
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
