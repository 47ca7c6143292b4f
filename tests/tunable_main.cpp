// The program as the tests run it to put block ends everywhere: QUILLET_BUFFERS=IN,OUT
// sets the size of each read of standard input and of each write of standard
// output, in bytes. Only the tests use it; the program itself reads no variable.
#include <cstdlib>

#include "markup/markup.h"
#include "run/run_control.h"

int main(int argc, char* argv[])
{
    if (const char* sizes = std::getenv("QUILLET_BUFFERS")) {
        char* rest = nullptr;
        const unsigned long input_bytes = std::strtoul(sizes, &rest, 10);
        const unsigned long output_bytes = *rest == ',' ? std::strtoul(rest + 1, nullptr, 10) : input_bytes;
        set_block_sizes(input_bytes, output_bytes);
    }
    return run_command_line(argc, argv);
}
