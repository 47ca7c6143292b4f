// The -csv converter with its copies taking whole steps of cells, where the
// processor has AVX-512 (see copy_cell_steps in markup/copy.h). In a unit of its
// own: beside it, the compiler inlined less of the converter without the steps,
// which then took 2 % more instructions on the benchmark's table (-sheet 3 %).
#include "convert/table_rows.h"

#if defined(QUILLET_CELL_STEPS)
table_notes convert_table_with_cell_steps()
{
    return convert_table_rows<true>();
}
#endif
