// The program as the tests run it to put block ends everywhere: QUILLET_BUFFERS=IN,OUT
// sets the size of each read of the input and of each write of standard
// output, in bytes, QUILLET_SCAN=portable|sse2|avx2 the form of the scan, of the
// Windows-1252 decoding and of the UTF-8 output's conversion, and
// QUILLET_UTF8=portable|sse2|ssse3|avx2|avx512 that of the UTF-8 decoder's runs (one that
// this build or processor lacks is refused, so that no test passes on a form it
// did not run). Only the tests use it; the program itself reads no variable.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "markup/markup.h"
#include "markup/output_utf8.h"
#include "markup/utf8_vector.h"
#include "markup/windows_1252.h"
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
        const bool known = std::strcmp(form, "portable") == 0 || std::strcmp(form, "sse2") == 0 ||
                           std::strcmp(form, "avx2") == 0;
        const scan_form chosen_form = std::strcmp(form, "portable") == 0 ? scan_form::portable
                                      : std::strcmp(form, "sse2") == 0   ? scan_form::sse2
                                                                         : scan_form::avx2;
        // The Windows-1252 decoding and the UTF-8 output take the same form.
        const utf8_output_form output_form = chosen_form == scan_form::portable ? utf8_output_form::portable
                                             : chosen_form == scan_form::sse2   ? utf8_output_form::sse2
                                                                                : utf8_output_form::avx2;
        const bool chosen = known && choose_scan_form(chosen_form) && choose_windows_1252_form(chosen_form) &&
                            choose_utf8_output_form(output_form);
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
                            : std::strcmp(form, "avx512") == 0 ? choose_utf8_run_form(utf8_run_form::avx512)
                                                               : false;
        if (!chosen) {
            std::fprintf(stderr, "quillet_tunable: no UTF-8 form '%s' in this build or on this processor\n", form);
            return 125;
        }
    }
    return run_command_line(argc, argv, blocks);
}
