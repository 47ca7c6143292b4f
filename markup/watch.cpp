// The look at the input's first bytes, when no byte order mark decided its
// encoding, and the odd last byte.
#include "markup/watch.h"

#include <cstring>

#include "markup/utf8.h"

namespace watch_detail {
std::size_t watched = 0;
}  // namespace watch_detail

using namespace watch_detail;

namespace {
input_encoding read_as = input_encoding::utf16le;
bool mark_decided = false;
unsigned char window[watched_bytes];

bool dropped = false;
unsigned char dropped_byte = 0;

// Below 24 bytes (12 units) the counts below say too little to warn on: text of
// the CJK scripts in UTF-16LE pairs two printable ASCII bytes in many of its
// units, so that a few of them pass for UTF-8 as often as not, and a few units
// of UTF-16 hold too few pairs to count the 00 bytes of. A line typed at a
// terminal or sent by echo is shorter, and ends with its LF.
constexpr std::size_t fewest_judged = 24;

// 8-bit text (ASCII, UTF-8, Windows-1252) holds no 00 byte, and of the bytes below
// 0x20 only tab, LF, form feed and CR.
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

// Read as UTF-16LE, text bytes are 8-bit text: UTF-16LE text of any script holds
// byte 00 or C0 controls within a few units (the high bytes of Latin, Greek and
// Cyrillic letters are 00 to 04; spaces, tabs and line ends pair with 00). Judged
// on fewest_judged bytes, or on a shorter input that ends as a line does: an odd
// byte 0A is the high byte of a unit only in the Gurmukhi and Gujarati scripts.
bool is_8_bit_text(const unsigned char* bytes, std::size_t count)
{
    return (count >= fewest_judged || (count != 0 && bytes[count - 1] == '\n')) && are_text_bytes(bytes, count);
}

// Text in UTF-16BE of the scripts below U+0100 puts 00 first in each pair: in
// half the pairs at least, where digits, spaces and punctuation are as common as
// letters of another script.
bool looks_like_utf16be(const unsigned char* bytes, std::size_t count)
{
    if (count < fewest_judged) {
        return false;
    }
    std::size_t big_endian = 0;
    for (std::size_t at = 0; at + 1 < count; at += 2) {
        big_endian += bytes[at] == 0 && bytes[at + 1] != 0;
    }
    return 2 * big_endian >= count / 2;
}

// 8-bit text holds no byte 00 at all; UTF-16 text of the scripts below U+0100
// has one in every pair, and a quarter of the bytes leaves room for the letters
// of other scripts among them.
bool looks_like_utf16(const unsigned char* bytes, std::size_t count)
{
    if (count < fewest_judged) {
        return false;
    }
    std::size_t zeros = 0;
    for (std::size_t at = 0; at < count; ++at) {
        zeros += bytes[at] == 0;
    }
    return 4 * zeros >= count;
}

const char* looks_like_when_utf16le(const unsigned char* bytes, std::size_t count)
{
    if (is_8_bit_text(bytes, count)) {
        return utf8_form_of(bytes, count).well_formed
                   ? "UTF-8, not UTF-16LE: give -UTF8 to read it as UTF-8"
                   : "8-bit text, not UTF-16LE: give -CP1252 for Windows-1252 (ANSI) text";
    }
    if (looks_like_utf16be(bytes, count)) {
        return "UTF-16BE, not UTF-16LE: turn it into UTF-16LE first (iconv -f UTF-16BE -t UTF-16LE)";
    }
    return nullptr;
}

const char* looks_like_when_utf8(const unsigned char* bytes, std::size_t count)
{
    if (looks_like_utf16(bytes, count)) {
        return "UTF-16, not UTF-8: leave out -UTF8 for UTF-16LE text";
    }
    // Windows-1252 text outside ASCII is seldom well-formed UTF-8: an accented
    // letter alone is a lead byte without its continuation.
    if (count >= fewest_judged && are_text_bytes(bytes, count) && !utf8_form_of(bytes, count).well_formed) {
        return "8-bit text, not UTF-8: give -CP1252 for Windows-1252 (ANSI) text";
    }
    return nullptr;
}

// UTF-8 read as Windows-1252 decodes to wrong letters in silence, and a single
// sequence of two bytes or more shows it, at any length: Windows-1252 text seldom
// puts a letter from 0xC2 to 0xF4 before one from 0x80 to 0xBF.
const char* looks_like_when_windows_1252(const unsigned char* bytes, std::size_t count)
{
    if (looks_like_utf16(bytes, count)) {
        return "UTF-16, not Windows-1252: leave out -CP1252 for UTF-16LE text";
    }
    if (are_text_bytes(bytes, count)) {
        const utf8_form form = utf8_form_of(bytes, count);
        if (form.well_formed && form.has_long_sequence) {
            return "UTF-8, not Windows-1252: give -UTF8 instead";
        }
    }
    return nullptr;
}
}  // namespace

void start_watch(input_encoding encoding)
{
    read_as = encoding;
    mark_decided = false;
    watched = 0;
    dropped = false;
}

void note_byte_order_mark()
{
    mark_decided = true;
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
    if (mark_decided) {
        return nullptr;
    }
    switch (read_as) {
    case input_encoding::utf16le:
        return looks_like_when_utf16le(window, watched);
    case input_encoding::utf8:
        return looks_like_when_utf8(window, watched);
    case input_encoding::windows_1252:
        return looks_like_when_windows_1252(window, watched);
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
