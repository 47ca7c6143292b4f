// What one run is asked to do, gathered by the run control from the command line
// and handed to the streams once, before the conversion: everything below the run
// control that differs from one run to the next comes from here.
#pragma once

#include <cstddef>

enum class run_mode { paragraphs, blank_paragraphs, line_breaks, table, sheet, sheet_tab, sheet_semicolon };

// The encoding the command line names; a byte order mark at the input's start
// overrides it (markup/decode.h).
enum class input_encoding { utf16le, utf8, windows_1252 };

enum class output_encoding { utf16le, utf8 };

// The size of a read of the input and of a write of standard output, in bytes; 0
// leaves the choice to the streams (see markup.h). Only the tests give sizes, to
// put block ends everywhere.
struct block_sizes {
    std::size_t input_bytes;
    std::size_t output_bytes;
};

struct run_settings {
    run_mode mode;
    // The XML declaration and the internal DTD.
    bool dtd;
    input_encoding encoding;
    // U+FFFD in place of every unit XML does not allow.
    bool well_formed;
    block_sizes blocks;
    // The document's encoding: UTF-16LE with its byte order mark, or UTF-8 without.
    output_encoding output = output_encoding::utf16le;
};
