// The buffers of both standard streams: reading a block, writing one out, and the
// state that tells the end of the input from a failed read.
#include <cerrno>

#include "markup/markup.h"
#include "system/platform.h"

namespace markup_detail {
const char16_t* input_next = nullptr;
const char16_t* input_stop = nullptr;
unsigned char* output_next = nullptr;
unsigned char* output_stop = nullptr;
const char16_t* tested_from[3] = {nullptr, nullptr, nullptr};
std::uint32_t tested_care[3] = {0, 0, 0};
void forget_disallowed_units();
}  // namespace markup_detail

using namespace markup_detail;

namespace {
enum class input_state { reading, at_end, failed };

// One more unit than a block holds: the byte of a unit that the last read cut in
// two goes first, before the next block.
// Both have room to spare after a block, for the copy of short runs (put_run).
char16_t input_buffer[default_input_bytes / 2 + 1 + spare_bytes / 2];
unsigned char output_buffer[default_output_bytes + spare_bytes];
std::size_t input_block = default_input_bytes;
std::size_t output_block = default_output_bytes;

input_state input = input_state::reading;
int input_errno = 0;
bool odd_byte_held = false;
unsigned char odd_byte = 0;
bool output_broken = false;
int output_errno = 0;

}  // namespace

void set_block_sizes(std::size_t input_bytes, std::size_t output_bytes)
{
    const auto fit = [](std::size_t bytes, std::size_t most) { return bytes < 1 ? 1 : bytes > most ? most : bytes; };
    input_block = fit(input_bytes, default_input_bytes);
    output_block = fit(output_bytes, default_output_bytes);
}

void start_streams()
{
    input_next = input_stop = input_buffer;
    tested_from[0] = tested_from[1] = tested_from[2] = nullptr;
    input = input_state::reading;
    input_errno = 0;
    odd_byte_held = false;
    output_next = output_buffer;
    output_stop = output_buffer + output_block;
    output_broken = false;
    output_errno = 0;
    forget_disallowed_units();
}

int markup_detail::fill_input()
{
    if (input != input_state::reading) {
        return 0;
    }
    // The reader may have to wait for the next block: what is written so far goes first.
    flush_output();
    auto* bytes = reinterpret_cast<unsigned char*>(input_buffer);
    std::size_t held = 0;
    if (odd_byte_held) {
        bytes[held++] = odd_byte;
    }
    while (held < 2) {
        const long count = read_standard_input(bytes + held, input_block);
        if (count == 0) {
            // A lone last byte makes no unit and is dropped.
            input = input_state::at_end;
            return 0;
        }
        if (count < 0) {
            input = input_state::failed;
            input_errno = errno;
            return 0;
        }
        held += static_cast<std::size_t>(count);
    }
    odd_byte_held = held % 2 != 0;
    if (odd_byte_held) {
        odd_byte = bytes[held - 1];
    }
    input_next = input_buffer;
    input_stop = input_buffer + held / 2;
    tested_from[0] = tested_from[1] = tested_from[2] = nullptr;
    return 1;
}

void markup_detail::close_room()
{
    output_stop = output_next;
}

void markup_detail::open_room()
{
    output_stop = output_buffer + output_block;
}

void flush_output()
{
    const unsigned char* from = output_buffer;
    std::size_t left = static_cast<std::size_t>(output_next - output_buffer);
    output_next = output_buffer;
    output_stop = high_surrogate_waiting ? output_next : output_buffer + output_block;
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

void markup_detail::put_bytes_with_flush(const void* bytes, std::size_t count)
{
    if (high_surrogate_waiting) {
        settle_high_surrogate();
    }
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
