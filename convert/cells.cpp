#include "convert/cells.h"

row_end end_line(char16_t line_end)
{
    take_line_end(line_end, false);
    return row_end::line_end;
}
