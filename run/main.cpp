/*
 * Runs the command line with default block sizes and exits with its status.
 */
#include "run/run_control.h"

int main(int argc, char* argv[])
{
    return run_command_line(argc, argv);
}
