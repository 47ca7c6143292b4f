// Reading the input's bytes and decoding them into units: the byte order mark,
// UTF-16 of either order as it lies, UTF-8 through its decoder, Windows-1252, and
// the hold of the first U+FFFD.
#include "markup/decode.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <tuple>

#include "markup/utf8.h"
#include "markup/windows_1252.h"
#include "system/platform.h"

namespace {
// How the bytes become units: the command line's encoding, or the mark's.
enum class decoding { utf16le, utf16be, utf8, windows_1252 };
decoding chosen = decoding::utf16le;
bool mark_read = false;

// ---- The bytes, and the byte order mark
//
// The mark's bytes come in reads of any size, a byte at a time too, so the reads
// that show it are held and handed out as the first read of the decoding: the
// mark itself is the first bytes of the chosen decoding, and reads as U+FEFF.
// They land where the decoding the command line names reads its bytes (the units
// for UTF-16, byte_block for the others), so that, unless a mark names another
// decoding, the first read stays where it landed and nothing is copied.
unsigned char byte_block[utf8_read_bytes];
unsigned char* landing = nullptr;
std::size_t landed = 0;
// The bytes of a mark that named another decoding than the one they landed for;
// at most a read of a block after a byte or two of a mark.
constexpr std::size_t most_moved = 64 * 1024 + 2;
unsigned char moved[most_moved];
std::size_t moved_from = 0;
std::size_t moved_count = 0;
// How the reads that showed the mark ended, when one of them ended the input: 0
// at its end, -1 for a failed read with its errno; 1 while they did not.
long first_end = 1;
int first_errno = 0;

// One read of the input's bytes; the watch sees each byte once.
long read_input_bytes(unsigned char* bytes, std::size_t most)
{
    const long count = read_standard_input(bytes, most);
    if (count > 0) {
        watch_input(bytes, static_cast<std::size_t>(count));
    }
    return count;
}

// The next bytes for the decoding, the mark's reads first. Each decoding's first
// read goes where its bytes landed (the units at their start, or byte_block),
// and takes them whole: both have room for them.
long read_bytes(unsigned char* bytes, std::size_t most)
{
    if (landed != 0) {
        const long count = static_cast<long>(landed);
        landed = 0;
        return count;
    }
    if (moved_from != moved_count) {
        const std::size_t left = moved_count - moved_from;
        const std::size_t count = left < most ? left : most;
        std::memcpy(bytes, moved + moved_from, count);
        moved_from += count;
        return static_cast<long>(count);
    }
    if (first_end <= 0) {
        errno = first_errno;
        return first_end;
    }
    return read_input_bytes(bytes, most);
}

// What the first bytes say: a mark and its decoding, none, or that more bytes
// must show it.
enum class mark_seen { none, partly, utf8, utf16be, utf16le };

mark_seen mark_of(const unsigned char* bytes, std::size_t count)
{
    static const unsigned char utf8[] = {0xEF, 0xBB, 0xBF};
    static const unsigned char utf16be[] = {0xFE, 0xFF};
    static const unsigned char utf16le[] = {0xFF, 0xFE};
    const auto starts = [&](const unsigned char* mark, std::size_t length) {
        const std::size_t compared = count < length ? count : length;
        return std::memcmp(bytes, mark, compared) == 0 ? compared == length ? 1 : 0 : -1;
    };
    if (count == 0) {
        return mark_seen::partly;
    }
    for (const auto& [mark, length, seen] : {std::tuple{utf8, sizeof utf8, mark_seen::utf8},
                                             std::tuple{utf16be, sizeof utf16be, mark_seen::utf16be},
                                             std::tuple{utf16le, sizeof utf16le, mark_seen::utf16le}}) {
        const int match = starts(mark, length);
        if (match != -1) {
            return match == 1 ? seen : mark_seen::partly;
        }
    }
    return mark_seen::none;
}

// Before the first read of a run's decoding: reads until the first bytes show
// a mark or show that there is none, the end of the input or a failed read
// included (there is none then either). `units` has room for a block and two
// bytes more.
void read_mark(char16_t* units, std::size_t block)
{
    const bool as_utf16 = chosen == decoding::utf16le;
    landing = as_utf16 ? reinterpret_cast<unsigned char*>(units) : byte_block;
    const std::size_t most = as_utf16 ? block + 2 : sizeof byte_block;
    mark_seen seen;
    while ((seen = mark_of(landing, landed)) == mark_seen::partly) {
        const std::size_t room = most - landed;
        const long count = read_input_bytes(landing + landed, block < room ? block : room);
        if (count <= 0) {
            first_end = count;
            first_errno = errno;
            seen = mark_seen::none;
            break;
        }
        landed += static_cast<std::size_t>(count);
    }
    mark_read = true;
    if (seen != mark_seen::none) {
        chosen = seen == mark_seen::utf8 ? decoding::utf8 : seen == mark_seen::utf16be ? decoding::utf16be
                                                                                       : decoding::utf16le;
        note_byte_order_mark();
    }
    if (as_utf16 != (chosen == decoding::utf16le || chosen == decoding::utf16be)) {
        std::memcpy(moved, landing, landed);
        moved_count = landed;
        landed = 0;
    }
}

// ---- UTF-16, either order

bool odd_byte_held = false;
unsigned char odd_byte = 0;

// The whole units of a block just read, from the stream's order to the machine's.
// The odd byte a read may leave after them is not a unit yet and stays as it came.
void swap_bytes(char16_t* units, std::size_t count)
{
    for (std::size_t at = 0; at < count; ++at) {
        units[at] = static_cast<char16_t>(units[at] << 8 | units[at] >> 8);
    }
}

// The bytes of a read go straight where their units are taken from; a byte of a
// unit that the last read cut in two goes first.
long read_utf16_units(char16_t* units, std::size_t block, bool big_endian)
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
    // On a little-endian machine the bytes of UTF-16LE already are the units.
    if (big_endian != (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)) {
        swap_bytes(units, held / 2);
    }
    return static_cast<long>(held / 2);
}

// ---- UTF-8 and Windows-1252, a unit a byte at most

utf8_decoder decoder;
bool bytes_over = false;

// Decodes at least one unit, or reaches the end of the input.
long read_utf8_units(char16_t* units, std::size_t block)
{
    if (bytes_over) {
        return 0;
    }
    if (block > utf8_read_bytes) {
        block = utf8_read_bytes;
    }
    char16_t* end = units;
    while (end == units) {
        const long count = read_bytes(byte_block, block);
        if (count < 0) {
            return -1;
        }
        if (count == 0) {
            bytes_over = true;
            end = decoder.finish(units);
            break;
        }
        end = decode_utf8_block(decoder, byte_block, byte_block + count, units);
    }
    return end - units;
}

long read_windows_1252_units(char16_t* units, std::size_t block)
{
    const long count = read_bytes(byte_block, block < utf8_read_bytes ? block : utf8_read_bytes);
    if (count > 0) {
        decode_windows_1252(byte_block, byte_block + count, units);
    }
    return count;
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
    // What the decoder said of them (see units_may_need_high_care).
    bool high_care = false;
    // The U+FFFD has gone out: the next read learns its line.
    bool line_due = false;
    unsigned long long line = 0;

    // A read decoded the units [units, end), the first U+FFFD of the run at
    // `first` among them: how many go out now.
    long hold_from(char16_t* units, char16_t* end, const char16_t* first, bool high_units)
    {
        high_care = high_units;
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
bool high_care = true;
}  // namespace

void start_decoding(input_encoding read_as)
{
    chosen = read_as == input_encoding::utf8           ? decoding::utf8
             : read_as == input_encoding::windows_1252 ? decoding::windows_1252
                                                       : decoding::utf16le;
    mark_read = false;
    landed = 0;
    moved_from = moved_count = 0;
    first_end = 1;
    first_errno = 0;
    odd_byte_held = false;
    decoder = utf8_decoder();
    bytes_over = false;
    hold = replacement_hold();
    high_care = true;
    start_watch(read_as);
}

long read_units(char16_t* units, std::size_t block, unsigned long long line)
{
    if (hold.line_due) {
        hold.line = line;
        hold.line_due = false;
    }
    if (hold.count != 0 || hold.replacement_first) {
        high_care = hold.high_care;
        return hold.hand_out(units);
    }
    if (!mark_read) {
        read_mark(units, block);
    }
    high_care = chosen != decoding::windows_1252;
    switch (chosen) {
    case decoding::utf16le:
        return read_utf16_units(units, block, false);
    case decoding::utf16be:
        return read_utf16_units(units, block, true);
    case decoding::windows_1252:
        return read_windows_1252_units(units, block);
    case decoding::utf8:
        break;
    }
    const bool none_replaced = decoder.replaced == 0;
    decoder.high_units = false;
    const long count = read_utf8_units(units, block);
    high_care = decoder.high_units;
    if (count > 0 && none_replaced && decoder.replaced != 0) {
        return hold.hold_from(units, units + count, decoder.first_replacement, high_care);
    }
    return count;
}

bool units_may_need_high_care()
{
    return high_care;
}

utf8_replacements utf8_replaced()
{
    return {decoder.replaced, hold.line};
}
