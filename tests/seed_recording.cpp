#include "seed_recording.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/seed_format.h"

void record_seed(const run_options& options)
{
    const char* dir = std::getenv("QUILLET_RECORD_CORPUS");
    if (dir == nullptr || *dir == '\0' || options.input_from != input_kind::pipe ||
        options.output_to != output_kind::pipe || options.input.size() > 4096 ||
        !options.windows_command_line.empty()) {
        return;
    }
    const std::vector<std::string>& arguments = options.arguments;
    const bool with_dtd = arguments.size() == 1;
    if (arguments.empty() || arguments.size() > 2 || (!with_dtd && arguments[0] != "-NoDTD")) {
        return;
    }
    const std::string header = seed_header(arguments.back(), with_dtd);
    if (header.empty()) {
        return;
    }
    const std::string seed = header + options.input;
    if (FILE* file = std::fopen((std::string(dir) + "/" + seed_name(seed)).c_str(), "wb")) {
        std::fwrite(seed.data(), 1, seed.size(), file);
        std::fclose(file);
    }
}
