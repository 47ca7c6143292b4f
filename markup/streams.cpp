// The buffers of both standard streams: reading a block, writing one out, and the
// state that tells the end of the input from a failed read.
#include <cerrno>

#include "markup/streams.h"

#include "markup/decode.h"
#include "markup/markup.h"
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
unsigned char output_buffer[storage_output_bytes + spare_bytes];
std::size_t input_block = default_input_bytes;
std::size_t output_block = default_output_bytes;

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
    output_block = blocks.output_bytes != 0         ? fit(blocks.output_bytes, storage_output_bytes)
                   : standard_output_is_storage() ? storage_output_bytes
                                                  : default_output_bytes;
    input_next = input_stop = input_buffer;
    forget_tested_units();
    input = input_state::reading;
    input_errno = 0;
    line = 1;
    forget_waiting_byte();
    reads_may_wait = !standard_input_is_storage();
    output_next = output_buffer;
    output_stop = output_buffer + output_block;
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
    output_stop = output_buffer + output_block;
}

void flush_output()
{
    std::size_t left = static_cast<std::size_t>(output_next - output_buffer);
    const unsigned char* from = in_stream_order(output_buffer, left);
    output_next = output_buffer;
    output_stop = room_closed ? output_next : output_buffer + output_block;
    // After a failed write nothing more goes out: a document with a hole in it
    // would be worse than one cut short.
    while (left > 0 && !output_broken) {
        const long count = write_standard_output(from, left);
        if (count <= 0) {
            output_broken = true;
            output_errno = count == 0 ? ENOSPC : errno;
            return;
        }
        from += count;
        left -= static_cast<std::size_t>(count);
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
        flush_output();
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
