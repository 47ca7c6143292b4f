// The program as the tests run it to put block ends everywhere: QUILLET_BUFFERS=IN,OUT
// sets the size of each read of standard input and of each write of standard
// output, in bytes, QUILLET_SCAN=portable|sse2|avx2 the form of the scan and
// QUILLET_UTF8=portable|sse2|ssse3|avx2 that of the UTF-8 decoder's runs (one that
// this build or processor lacks is refused, so that no test passes on a form it
// did not run). Only the tests use it; the program itself reads no variable.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "markup/markup.h"
#include "markup/utf8_vector.h"
#include "run/run_control.h"

int main(int argc, char* argv[])
{
    block_sizes blocks = {0, 0};
    if (const char* sizes = std::getenv("QUILLET_BUFFERS")) {
        char* rest = nullptr;
        const unsigned long input_bytes = std::strtoul(sizes, &rest, 10);
        const unsigned long output_bytes = *rest == ',' ? std::strtoul(rest + 1, nullptr, 10) : input_bytes;
        blocks = {input_bytes, output_bytes};
    }
    if (const char* form = std::getenv("QUILLET_SCAN")) {
        const bool chosen = std::strcmp(form, "portable") == 0   ? choose_scan_form(scan_form::portable)
                            : std::strcmp(form, "sse2") == 0     ? choose_scan_form(scan_form::sse2)
                            : std::strcmp(form, "avx2") == 0     ? choose_scan_form(scan_form::avx2)
                                                                 : false;
        if (!chosen) {
            std::fprintf(stderr, "quillet_tunable: no scan form '%s' in this build or on this processor\n", form);
            return 125;
        }
    }
    if (const char* form = std::getenv("QUILLET_UTF8")) {
        const bool chosen = std::strcmp(form, "portable") == 0 ? choose_utf8_run_form(utf8_run_form::portable)
                            : std::strcmp(form, "sse2") == 0   ? choose_utf8_run_form(utf8_run_form::sse2)
                            : std::strcmp(form, "ssse3") == 0  ? choose_utf8_run_form(utf8_run_form::ssse3)
                            : std::strcmp(form, "avx2") == 0   ? choose_utf8_run_form(utf8_run_form::avx2)
                                                               : false;
        if (!chosen) {
            std::fprintf(stderr, "quillet_tunable: no UTF-8 form '%s' in this build or on this processor\n", form);
            return 125;
        }
    }
    return run_command_line(argc, argv, blocks);
}
