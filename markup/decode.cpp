// Reading the input's bytes and decoding them into units: UTF-16LE as it lies,
// UTF-8 through its decoder, and the hold of the first U+FFFD.
#include "markup/decode.h"

#include <cstring>

#include "markup/utf8.h"
#include "system/platform.h"

namespace {
input_encoding encoding = input_encoding::utf16le;

// One read of the input's bytes; the watch sees each byte once.
long read_bytes(unsigned char* bytes, std::size_t most)
{
    const long count = read_standard_input(bytes, most);
    if (count > 0) {
        watch_input(bytes, static_cast<std::size_t>(count));
    }
    return count;
}

// ---- UTF-16LE

bool odd_byte_held = false;
unsigned char odd_byte = 0;

#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
// The whole units of a block just read, from UTF-16LE to the machine's order. The
// odd byte a read may leave after them is not a unit yet and stays as it came.
void put_in_machine_order(char16_t* units, std::size_t count)
{
    for (std::size_t at = 0; at < count; ++at) {
        units[at] = static_cast<char16_t>(units[at] << 8 | units[at] >> 8);
    }
}
#else
// On a little-endian machine the bytes already are the units.
void put_in_machine_order(char16_t*, std::size_t) {}
#endif

// The bytes of a read go straight where their units are taken from; a byte of a
// unit that the last read cut in two goes first.
long read_utf16_units(char16_t* units, std::size_t block)
{
    auto* bytes = reinterpret_cast<unsigned char*>(units);
    std::size_t held = 0;
    if (odd_byte_held) {
        bytes[held++] = odd_byte;
    }
    while (held < 2) {
        const long count = read_bytes(bytes + held, block);
        if (count == 0) {
            // A lone last byte makes no unit and is dropped.
            if (held != 0) {
                note_dropped_byte(bytes[0]);
            }
            return 0;
        }
        if (count < 0) {
            return -1;
        }
        held += static_cast<std::size_t>(count);
    }
    odd_byte_held = held % 2 != 0;
    if (odd_byte_held) {
        odd_byte = bytes[held - 1];
    }
    put_in_machine_order(units, held / 2);
    return static_cast<long>(held / 2);
}

// ---- UTF-8

utf8_decoder decoder;
unsigned char utf8_bytes[utf8_read_bytes];
bool utf8_over = false;

// Decodes at least one unit, or reaches the end of the input.
long read_utf8_units(char16_t* units, std::size_t block)
{
    if (utf8_over) {
        return 0;
    }
    if (block > utf8_read_bytes) {
        block = utf8_read_bytes;
    }
    char16_t* end = units;
    while (end == units) {
        const long count = read_bytes(utf8_bytes, block);
        if (count < 0) {
            return -1;
        }
        if (count == 0) {
            utf8_over = true;
            end = decoder.finish(units);
            break;
        }
        end = decode_utf8_block(decoder, utf8_bytes, utf8_bytes + count, units);
    }
    return end - units;
}

// ---- The first U+FFFD
//
// The warning on bytes that are not UTF-8 names the line of the first U+FFFD put
// in their place, and only the converter counts lines, each mode its own way, as
// it takes the units. So the units before that U+FFFD go to the converter in one
// read, the U+FFFD alone in the next, and the rest after: when the converter asks
// for more units after the U+FFFD, it has counted every line end before it and
// none after, and the line it has reached is the U+FFFD's, whatever the sizes of
// the reads.
struct replacement_hold {
    // Units decoded but not handed out yet, in the caller's buffer.
    const char16_t* from = nullptr;
    std::size_t count = 0;
    // The first of them is the U+FFFD, which goes alone.
    bool replacement_first = false;
    // The U+FFFD has gone out: the next read learns its line.
    bool line_due = false;
    unsigned long long line = 0;

    // A read decoded the units [units, end), the first U+FFFD of the run at
    // `first` among them: how many go out now.
    long hold_from(char16_t* units, char16_t* end, const char16_t* first)
    {
        from = first;
        count = static_cast<std::size_t>(end - first);
        replacement_first = true;
        return first != units ? first - units : hand_out(units);
    }

    // Hands out, at `units`, what the last read held back: the U+FFFD alone, or
    // everything after it.
    long hand_out(char16_t* units)
    {
        std::memmove(units, from, count * sizeof(char16_t));
        if (replacement_first) {
            replacement_first = false;
            line_due = true;
            from = units + 1;
            count -= 1;
            return 1;
        }
        const long handed = static_cast<long>(count);
        count = 0;
        return handed;
    }
};

replacement_hold hold;
}  // namespace

void start_decoding(input_encoding read_as)
{
    encoding = read_as;
    odd_byte_held = false;
    decoder = utf8_decoder();
    utf8_over = false;
    hold = replacement_hold();
    start_watch(read_as);
}

long read_units(char16_t* units, std::size_t block, unsigned long long line)
{
    if (hold.line_due) {
        hold.line = line;
        hold.line_due = false;
    }
    if (hold.count != 0 || hold.replacement_first) {
        return hold.hand_out(units);
    }
    if (encoding == input_encoding::utf16le) {
        return read_utf16_units(units, block);
    }
    const bool none_replaced = decoder.replaced == 0;
    const long count = read_utf8_units(units, block);
    if (count > 0 && none_replaced && decoder.replaced != 0) {
        return hold.hold_from(units, units + count, decoder.first_replacement);
    }
    return count;
}

utf8_replacements utf8_replaced()
{
    return {decoder.replaced, hold.line};
}
