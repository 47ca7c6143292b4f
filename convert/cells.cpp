#include "convert/cells.h"

void write_table_start()
{
    write_byte_order_mark();
    if (dtd_enabled) {
        write_prologue(u"<!DOCTYPE table [",
                       {u"<!ELEMENT td (#PCDATA)>", u"<!ELEMENT tr (td)*>", u"<!ELEMENT table (tr)*>"});
    }
    write_markup_line(u"<table>");

    char16_t first;
    if (peek_unit(&first) && first == u'\uFEFF') {
        skip_unit();
    }
}

row_end end_line(char16_t line_end)
{
    take_line_end(line_end, false);
    return row_end::line_end;
}
