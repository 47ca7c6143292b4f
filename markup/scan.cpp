#include "markup/scan.h"

namespace {
template <bool with_comma>
std::size_t span_one_by_one(const char16_t* units, std::size_t count)
{
    std::size_t at = 0;
    while (at < count && !needs_care<with_comma>(units[at])) {
        ++at;
    }
    return at;
}

template <bool with_comma>
std::size_t span_sixteen_at_a_time(const char16_t* units, std::size_t count)
{
    std::size_t at = 0;
    for (; at + 16 <= count; at += 16) {
        if (const unsigned mask = sixteen_needing_care<with_comma>(units + at)) {
            return at + static_cast<std::size_t>(__builtin_ctz(mask));
        }
    }
    return at + span_one_by_one<with_comma>(units + at, count - at);
}
}  // namespace

std::size_t span_text(const char16_t* units, std::size_t count)
{
    return span_sixteen_at_a_time<false>(units, count);
}

std::size_t span_cell_text(const char16_t* units, std::size_t count)
{
    return span_sixteen_at_a_time<true>(units, count);
}

std::size_t span_text_portable(const char16_t* units, std::size_t count)
{
    return span_one_by_one<false>(units, count);
}

std::size_t span_cell_text_portable(const char16_t* units, std::size_t count)
{
    return span_one_by_one<true>(units, count);
}
