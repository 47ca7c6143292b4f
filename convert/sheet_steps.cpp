// The -sheet converter with its copies taking whole steps of cells, where the
// processor has AVX-512 (see copy_cell_steps in markup/copy.h), in a unit of its
// own for the reason table_steps.cpp gives.
#include "convert/sheet_rows.h"

#if defined(QUILLET_CELL_STEPS)
table_notes convert_sheet_with_cell_steps(char16_t separator)
{
    return convert_sheet_rows<true>(separator);
}
#endif
