// -sheet, -sheet:tab, -sheet:semicolon: a table as spreadsheets save it.
#include "convert/sheet_rows.h"

table_notes convert_sheet(char16_t separator)
{
#if defined(QUILLET_CELL_STEPS)
    if (scan_detail::cell_steps_on) {
        return convert_sheet_with_cell_steps(separator);
    }
#endif
    return convert_sheet_rows<false>(separator);
}
