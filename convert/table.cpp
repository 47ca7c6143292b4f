// -csv: every line a <tr>, every comma-separated field a <td>.
#include "convert/table_rows.h"

table_notes convert_table()
{
#if defined(QUILLET_CELL_STEPS)
    if (scan_detail::cell_steps_on) {
        return convert_table_with_cell_steps();
    }
#endif
    return convert_table_rows<false>();
}
