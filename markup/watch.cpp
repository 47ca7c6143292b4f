// The look at the input's first bytes, and the odd last byte.
#include "markup/watch.h"

#include <cstring>

#include "markup/utf8.h"

namespace watch_detail {
std::size_t watched = 0;
}  // namespace watch_detail

using namespace watch_detail;

namespace {
input_encoding read_as = input_encoding::utf16le;
unsigned char window[watched_bytes];

bool dropped = false;
unsigned char dropped_byte = 0;

// Below 24 bytes (12 units) the rules below say too little to warn on: text of
// the CJK scripts in UTF-16LE pairs two printable ASCII bytes in many of its
// units, so that a few of them pass for UTF-8 as often as not, and a few units of
// UTF-16LE hold too few pairs to count the 00 bytes of.
constexpr std::size_t fewest_judged = 24;

// Tab, LF, form feed and CR are the only bytes below 0x20 that 8-bit text holds,
// and it holds no 00 at all.
bool are_text_bytes(const unsigned char* bytes, std::size_t count)
{
    for (std::size_t at = 0; at < count; ++at) {
        const unsigned char byte = bytes[at];
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\f' && byte != '\r') {
            return false;
        }
    }
    return true;
}

// UTF-16LE text of any script holds byte 00 or C0 controls within a few units
// (the high bytes of Latin, Greek and Cyrillic letters are 00 to 04; tab and line
// ends pair with 00), or is not well-formed UTF-8: a window of fewest_judged
// bytes and more that holds neither is UTF-8.
bool looks_like_utf8(const unsigned char* bytes, std::size_t count)
{
    if (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        return true;
    }
    return count >= fewest_judged && are_text_bytes(bytes, count) && utf8_form_of(bytes, count).well_formed;
}

// Text in UTF-16BE of the scripts below U+0100 puts 00 first in each pair: in
// half the pairs at least, where digits, spaces and punctuation are as common as
// letters of another script.
bool looks_like_utf16be(const unsigned char* bytes, std::size_t count)
{
    if (count >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        return true;
    }
    if (count < fewest_judged) {
        return false;
    }
    std::size_t big_endian = 0;
    for (std::size_t at = 0; at + 1 < count; at += 2) {
        big_endian += bytes[at] == 0 && bytes[at + 1] != 0;
    }
    return 2 * big_endian >= count / 2;
}

// UTF-8 text holds no byte 00 at all; UTF-16 text of the scripts below U+0100
// has one in every pair, and a quarter of the bytes leaves room for the letters
// of other scripts among them.
bool looks_like_utf16(const unsigned char* bytes, std::size_t count)
{
    if (count >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        return true;
    }
    if (count < fewest_judged) {
        return false;
    }
    std::size_t zeros = 0;
    for (std::size_t at = 0; at < count; ++at) {
        zeros += bytes[at] == 0;
    }
    return 4 * zeros >= count;
}
}  // namespace

void start_watch(input_encoding encoding)
{
    read_as = encoding;
    watched = 0;
    dropped = false;
}

void watch_detail::keep_watched(const unsigned char* bytes, std::size_t count)
{
    const std::size_t room = watched_bytes - watched;
    const std::size_t kept = count < room ? count : room;
    std::memcpy(window + watched, bytes, kept);
    watched += kept;
}

const char* input_looks_like()
{
    if (read_as == input_encoding::utf8) {
        return looks_like_utf16(window, watched) ? "UTF-16, not UTF-8: leave out -UTF8 for UTF-16LE text" : nullptr;
    }
    if (looks_like_utf8(window, watched)) {
        return "UTF-8, not UTF-16LE: give -UTF8 to read it as UTF-8";
    }
    if (looks_like_utf16be(window, watched)) {
        return "UTF-16BE, not UTF-16LE: turn it into UTF-16LE first (iconv -f UTF-16BE -t UTF-16LE)";
    }
    return nullptr;
}

void note_dropped_byte(unsigned char byte)
{
    dropped = true;
    dropped_byte = byte;
}

bool dropped_last_byte(unsigned char* byte)
{
    if (dropped) {
        *byte = dropped_byte;
    }
    return dropped;
}
