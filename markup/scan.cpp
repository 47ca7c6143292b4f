#include "markup/scan.h"

namespace {
template <run_kind kind>
std::size_t span_one_by_one(const char16_t* units, std::size_t count)
{
    std::size_t at = 0;
    while (at < count && !needs_care<kind>(units[at])) {
        ++at;
    }
    return at;
}

template <run_kind kind>
std::size_t span_sixteen_at_a_time(const char16_t* units, std::size_t count)
{
    std::size_t at = 0;
    for (; at + 16 <= count; at += 16) {
        if (const unsigned mask = sixteen_needing_care<kind>(units + at)) {
            return at + static_cast<std::size_t>(__builtin_ctz(mask));
        }
    }
    return at + span_one_by_one<kind>(units + at, count - at);
}
}  // namespace

std::size_t span_text(const char16_t* units, std::size_t count)
{
    return span_sixteen_at_a_time<text_run>(units, count);
}

std::size_t span_cell_text(const char16_t* units, std::size_t count)
{
    return span_sixteen_at_a_time<comma_cell_run>(units, count);
}

std::size_t span_semicolon_cell_text(const char16_t* units, std::size_t count)
{
    return span_sixteen_at_a_time<semicolon_cell_run>(units, count);
}

std::size_t span_text_portable(const char16_t* units, std::size_t count)
{
    return span_one_by_one<text_run>(units, count);
}

std::size_t span_cell_text_portable(const char16_t* units, std::size_t count)
{
    return span_one_by_one<comma_cell_run>(units, count);
}

std::size_t span_semicolon_cell_text_portable(const char16_t* units, std::size_t count)
{
    return span_one_by_one<semicolon_cell_run>(units, count);
}
