#include "convert/convert.h"
#include "markup/markup.h"

void convert_line_breaks()
{
    write_document_start(document_kind::line_breaks);

    char16_t unit;
    for (;;) {
        if (copy_text() == copy_end::line_end) {
            write_markup_line(u"<br/>");
            continue;
        }
        if (!read_unit(&unit)) {
            break;
        }
        if (unit == u'\uFEFF') {
            continue;
        }
        if (is_line_end(unit)) {
            write_markup_line(u"<br/>");
            take_line_end(unit, true);
        } else {
            write_escaped(unit);
        }
    }
    write_markup_line(u"</document>");
}
