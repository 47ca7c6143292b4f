#include "convert/record_reader.h"

#include <cstdio>
#include <cstdlib>

#include "markup/markup.h"

char16_t record_previous_unit = u'\uFEFF';

namespace {
constexpr std::size_t first_capacity = 260;

// Doubles the buffer in place of the old one. On failure the old buffer is kept.
char16_t* enlarge(char16_t* buffer, std::size_t* capacity)
{
    if (*capacity > static_cast<std::size_t>(-1) / (2 * sizeof(char16_t))) {
        return nullptr;
    }
    void* larger = std::realloc(buffer, *capacity * 2 * sizeof(char16_t));
    if (larger == nullptr) {
        return nullptr;
    }
    *capacity *= 2;
    return static_cast<char16_t*>(larger);
}
}  // namespace

char16_t* read_record_line(std::size_t* length, int* memory_ran_out)
{
    *length = 0;
    *memory_ran_out = 0;
    if (std::feof(stdin)) {
        return nullptr;
    }
    std::size_t capacity = first_capacity;
    auto* line = static_cast<char16_t*>(std::malloc(capacity * sizeof(char16_t)));
    if (line == nullptr) {
        *memory_ran_out = 1;
        return nullptr;
    }
    std::size_t count = 0;
    for (;;) {
        // Tested before every read, so the terminator below always has a place.
        if (count == capacity) {
            char16_t* larger = enlarge(line, &capacity);
            if (larger == nullptr) {
                *memory_ran_out = 1;
                *length = count;
                return line;
            }
            line = larger;
        }
        // The end-of-file indicator was clear on entry, and only a read that
        // delivers no unit can set it; that read ends the line at once below. So
        // there is no need to ask the stream again before each unit.
        char16_t unit;
        if (!read_unit(&unit)) {
            break;
        }
        if (unit == u'\r') {
            record_previous_unit = unit;
            break;
        }
        if (unit == u'\n') {
            if (record_previous_unit == u'\r') {
                // The second half of the CR LF that ended the previous line.
                record_previous_unit = unit;
                continue;
            }
            break;
        }
        line[count++] = unit;
        record_previous_unit = unit;
    }
    line[count] = u'\0';
    *length = count;
    return line;
}
