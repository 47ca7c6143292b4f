// The stream layer's own operations, for the files of markup/ above it: the run's
// start, and the write that the XML check puts in front of every write that
// finds no room (markup/well_formed.cpp). Converters use markup.h.
#pragma once

#include <cstddef>

#include "markup/settings.h"

namespace markup_detail {
// Empties both buffers, takes the block sizes and forgets an earlier run's state:
// the end of its input, its failures and its line count.
void start_buffers(const block_sizes& blocks);

// The bytes into the output buffer, which is written out whenever it is full.
void put_bytes_in_blocks(const void* bytes, std::size_t count);
}  // namespace markup_detail
