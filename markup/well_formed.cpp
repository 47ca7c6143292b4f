// What the document holds that XML parsers reject: the units that XML 1.0 does not
// allow are counted (and, when asked, written as U+FFFD), and a high surrogate is
// held back until what is written next shows whether it stands in a pair. This is
// the one place that pairs surrogates; the stream layer knows of it only as an
// output buffer without room (see markup.h for the invariant that keeps), and
// every write that finds no room comes here first.
#include <cstdio>
#include <cstdlib>

#include "markup/markup.h"
#include "markup/streams.h"

namespace markup_detail {
bool unit_held = false;
}  // namespace markup_detail

using namespace markup_detail;

namespace {
disallowed_units disallowed = {0, 0, 0};
bool replacing = false;
char16_t held_high = 0;
unsigned long long held_line = 0;

void note_disallowed(char16_t unit, unsigned long long on_line)
{
    if (disallowed.count++ == 0) {
        disallowed.first = unit;
        disallowed.first_line = on_line;
    }
}

bool is_high_surrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// A unit XML does not allow, written as itself or as its replacement.
void write_disallowed(char16_t unit, unsigned long long on_line)
{
    note_disallowed(unit, on_line);
    write_unit(replacing ? u'\uFFFD' : unit);
}
}  // namespace

void markup_detail::forget_disallowed_units()
{
    disallowed = {0, 0, 0};
    unit_held = false;
}

void markup_detail::put_bytes_with_flush(const void* bytes, std::size_t count)
{
    if (unit_held) {
        settle_held_unit();
    }
    put_bytes_in_blocks(bytes, count);
}

void markup_detail::settle_held_unit()
{
    // No low half came: the high one stands alone.
    unit_held = false;
    open_room();
    write_disallowed(held_high, held_line);
}

void markup_detail::write_unit_needing_check(char16_t unit)
{
    if (unit_held && is_low_surrogate(unit)) {
        unit_held = false;
        open_room();
        const char16_t pair[] = {held_high, unit};
        put_bytes(pair, sizeof pair);
        return;
    }
    if (unit_held) {
        settle_held_unit();
    }
    if (is_high_surrogate(unit)) {
        unit_held = true;
        held_high = unit;
        held_line = line;
        close_room();
        return;
    }
    write_disallowed(unit, line);
}

void replace_disallowed_units(bool replace)
{
    replacing = replace;
}

disallowed_units units_xml_disallows()
{
    // Every converter ends its document with a markup line, which settles a held
    // unit; one still held here would be lost from the document.
    quillet_check(!unit_held);
    return disallowed;
}

#if defined(QUILLET_CHECKED)
void markup_detail::fail_check(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::abort();
}
#endif
