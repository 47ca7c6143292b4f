// The buffers of both standard streams: reading a block, writing one out, and the
// state that tells the end of the input from a failed read.
#include <cerrno>

#include "markup/streams.h"

#include "markup/decode.h"
#include "markup/markup.h"
#include "markup/output_utf8.h"
#include "system/output_file.h"
#include "system/platform.h"

namespace markup_detail {
const char16_t* input_next = nullptr;
const char16_t* input_stop = nullptr;
unsigned char* output_next = nullptr;
unsigned char* output_stop = nullptr;
unsigned long long line = 1;
}  // namespace markup_detail

using namespace markup_detail;

namespace {
enum class input_state { reading, at_end, failed };

// One more unit than a block holds: the byte of a unit that the last read cut in
// two goes first, before the next block (and a read of UTF-8 may make one unit
// more than it has bytes).
// Both have room to spare after a block, for the copy of short runs (put_run).
char16_t input_buffer[default_input_bytes / 2 + 1 + spare_bytes / 2];
// In UTF-8 the bytes of a unit that a flush cut off, or a high surrogate whose low
// half is still to come, wait at the buffer's start for the next flush: at most
// three bytes, before a whole block.
constexpr std::size_t waiting_bytes = 3;
alignas(16) unsigned char output_buffer[storage_output_bytes + waiting_bytes + spare_bytes];
std::size_t input_block = default_input_bytes;
std::size_t output_block = default_output_bytes;
// The end of the room that opens after a flush: a block after what waits.
unsigned char* output_limit = output_buffer;

// The UTF-8 of a block goes out through a buffer of its own, in writes of at most
// its size: half a block of UTF-16 for Latin text, a block and a half for CJK.
// The units go in as long as the room for three bytes each of a step of 64 is
// left, past a piece of 128 KiB (see below).
// The vector forms store whole registers past what they count, but never more than
// sixteen bytes past the room of three bytes a unit (see utf8_of_units).
constexpr std::size_t utf8_piece_bytes = storage_output_bytes / 2;
constexpr std::size_t utf8_step_room = 3 * 64;
constexpr std::size_t utf8_bytes = utf8_piece_bytes + utf8_step_room;
unsigned char utf8_buffer[utf8_bytes + 16];
// To a file, the UTF-8 made of a block waits in its buffer for the next block's,
// and goes out in whole pieces of 128 KiB, when the buffer is full, the rest (less
// than a step's room) moved to its start. Written as it came, a block of Latin
// text made a little more UTF-8 than the buffer holds, and took a write of the
// buffer and then one of a few kilobytes, which split a page. In whole pages, 31 at
// a time, the writes then took 29 % longer for their bytes than writes of 32: the
// system keeps a file's pages in pieces of a power of two pages, each aligned to
// its size, and a write that ends off such a bound leaves smaller pieces (69 MB
// in writes of 126,976 bytes to a new file took 21.9 ms, in writes of 131,072
// 17.0 ms). Nothing waits where a reader may be waiting for the text (a pipe, a
// terminal; see flush_output), nor past the run's end.
bool utf8_waits = false;
unsigned char* utf8_next = utf8_buffer;

input_state input = input_state::reading;
int input_errno = 0;
bool output_broken = false;
int output_errno = 0;
// Whether a read of standard input may have to wait for its writer; see fill_input.
bool reads_may_wait = true;
// The output shows no room while the XML check holds a unit (see markup.h).
bool room_closed = false;

// ---- Byte order. On a little-endian machine the output's bytes are the buffer's
// units, and the steps below are empty (the decoding puts the input's units in
// the machine's order).
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
// What to write for the bytes of an output block: a copy in UTF-16LE, so that a
// short write can go on from where it stopped. A block of an odd size (only the
// tests ask for one) ends inside a unit, whose first byte in memory is its high
// byte: that byte waits for the low one, which opens the next block.
unsigned char stream_ordered[storage_output_bytes + 1];
bool high_byte_waiting = false;
unsigned char waiting_byte = 0;

const unsigned char* in_stream_order(const unsigned char* bytes, std::size_t& count)
{
    const unsigned char* const end = bytes + count;
    std::size_t written = 0;
    if (high_byte_waiting && bytes != end) {
        stream_ordered[written++] = *bytes++;
        stream_ordered[written++] = waiting_byte;
        high_byte_waiting = false;
    }
    for (; end - bytes >= 2; bytes += 2) {
        stream_ordered[written++] = bytes[1];
        stream_ordered[written++] = bytes[0];
    }
    if (bytes != end) {
        waiting_byte = *bytes;
        high_byte_waiting = true;
    }
    count = written;
    return stream_ordered;
}

void forget_waiting_byte()
{
    high_byte_waiting = false;
}
#else
const unsigned char* in_stream_order(const unsigned char* bytes, std::size_t&)
{
    return bytes;
}

void forget_waiting_byte() {}
#endif
}  // namespace

void markup_detail::start_buffers(const block_sizes& blocks)
{
    const auto fit = [](std::size_t bytes, std::size_t most) { return bytes < 1 ? 1 : bytes > most ? most : bytes; };
    input_block = blocks.input_bytes != 0 ? fit(blocks.input_bytes, default_input_bytes) : default_input_bytes;
    output_block = blocks.output_bytes != 0 ? fit(blocks.output_bytes, storage_output_bytes)
                   : output_is_storage()    ? storage_output_bytes
                                            : default_output_bytes;
    input_next = input_stop = input_buffer;
    forget_tested_units();
    scan_detail::high_units_may_need_care = true;
    input = input_state::reading;
    input_errno = 0;
    line = 1;
    forget_waiting_byte();
    reads_may_wait = !standard_input_is_storage();
    output_next = output_buffer;
    output_stop = output_limit = output_buffer + output_block;
    utf8_next = utf8_buffer;
    utf8_waits = output_is_storage();
    room_closed = false;
    output_broken = false;
    output_errno = 0;
}

int markup_detail::fill_input()
{
    if (input != input_state::reading) {
        return 0;
    }
    // The reader may have to wait for the next block: what is written so far goes
    // first, so that text comes out as it arrives from a slow producer. A read of a
    // file on storage never waits for a writer, and there the writes stay whole: a
    // write before every read of 64 KiB made them about 75 KiB each, and took a
    // quarter longer from a file to a new file, under wine too.
    if (reads_may_wait) {
        flush_output();
    }
    static_assert(utf8_read_bytes + 1 <= sizeof input_buffer / sizeof input_buffer[0] &&
                      default_input_bytes + 1 <= sizeof input_buffer,
                  "the units of a read fit the buffer");
    const long count = read_units(input_buffer, input_block, line);
    if (count <= 0) {
        input = count == 0 ? input_state::at_end : input_state::failed;
        input_errno = count == 0 ? 0 : errno;
        return 0;
    }
    input_next = input_buffer;
    input_stop = input_buffer + count;
    forget_tested_units();
    scan_detail::high_units_may_need_care = units_may_need_high_care();
    return 1;
}

void markup_detail::close_room()
{
    room_closed = true;
    output_stop = output_next;
}

void markup_detail::open_room()
{
    room_closed = false;
    output_stop = output_limit;
}

namespace {
// Writes the bytes whole, unless a write fails: after that nothing more goes out,
// since a document with a hole in it would be worse than one cut short.
void write_out(const unsigned char* from, std::size_t left)
{
    while (left > 0 && !output_broken) {
        const long count = write_output(from, left);
        if (count <= 0) {
            output_broken = true;
            output_errno = count == 0 ? ENOSPC : errno;
            return;
        }
        from += count;
        left -= static_cast<std::size_t>(count);
    }
}

// Writes the UTF-8 made so far, up to `to`, or only its whole pieces, the rest
// moved to the buffer's start; returns where the next byte goes.
unsigned char* write_utf8(unsigned char* to, bool whole_pieces)
{
    const std::size_t made = static_cast<std::size_t>(to - utf8_buffer);
    const std::size_t now = whole_pieces ? made / utf8_piece_bytes * utf8_piece_bytes : made;
    write_out(utf8_buffer, now);
    std::memmove(utf8_buffer, utf8_buffer + now, made - now);
    return utf8_buffer + (made - now);
}

// The units of the output buffer as UTF-8; what waits (see waiting_bytes) moves to
// the buffer's start, unless the run is over (`at_end`), when a half out of a pair
// becomes U+FFFD and nothing waits any more. Writes all the UTF-8 made so far
// where `all` or nothing may wait (see utf8_waits).
void flush_as_utf8(bool at_end, bool all)
{
    const std::size_t bytes = static_cast<std::size_t>(output_next - output_buffer);
    const char16_t* from = reinterpret_cast<const char16_t*>(output_buffer);
    const char16_t* const end = from + bytes / 2;
    unsigned char* to = utf8_next;
    while (from != end && !output_broken) {
        std::size_t room = static_cast<std::size_t>(utf8_buffer + utf8_bytes - to);
        if (room < utf8_step_room) {
            to = write_utf8(to, utf8_waits);
            room = static_cast<std::size_t>(utf8_buffer + utf8_bytes - to);
        }
        const char16_t* const stop = static_cast<std::size_t>(end - from) > room / 3 ? from + room / 3 : end;
        const char16_t* const was = from;
        // A high surrogate last in a part of the buffer has its low half after it.
        to = utf8_of_units(from, stop, to, at_end && stop == end);
        if (from == was) {
            break;
        }
    }
    utf8_next = all || !utf8_waits ? write_utf8(to, false) : to;
    if (output_broken) {
        from = end;
    }
    const auto* rest = reinterpret_cast<const unsigned char*>(from);
    std::size_t waiting = static_cast<std::size_t>(output_next - rest);
    if (at_end) {
        waiting = 0;
    }
    std::memmove(output_buffer, rest, waiting);
    output_next = output_buffer + waiting;
    output_limit = output_next + output_block;
    output_stop = room_closed ? output_next : output_limit;
}
}  // namespace

void flush_output()
{
    if (output_is_utf8()) {
        flush_as_utf8(false, true);
        return;
    }
    std::size_t left = static_cast<std::size_t>(output_next - output_buffer);
    const unsigned char* from = in_stream_order(output_buffer, left);
    output_next = output_buffer;
    output_stop = room_closed ? output_next : output_buffer + output_block;
    write_out(from, left);
}

void finish_output()
{
    if (output_is_utf8()) {
        flush_as_utf8(true, true);
    } else {
        flush_output();
    }
}

void markup_detail::put_bytes_in_blocks(const void* bytes, std::size_t count)
{
    const auto* from = static_cast<const unsigned char*>(bytes);
    for (;;) {
        const std::size_t room = static_cast<std::size_t>(output_stop - output_next);
        if (count <= room) {
            std::memcpy(output_next, from, count);
            output_next += count;
            return;
        }
        std::memcpy(output_next, from, room);
        output_next += room;
        from += room;
        count -= room;
        if (output_is_utf8()) {
            flush_as_utf8(false, false);
        } else {
            flush_output();
        }
    }
}

bool input_at_end()
{
    return input == input_state::at_end;
}

bool input_failed()
{
    return input == input_state::failed;
}

int input_error()
{
    return input_errno;
}

bool output_failed()
{
    return output_broken;
}

int output_error()
{
    return output_errno;
}
