// What a fuzz input is: its first byte or two say how to run the program, the rest
// is the standard input. The test suite writes its cases in this form as seeds
// (QUILLET_RECORD_CORPUS), and the fuzz target reads them back, so both take the
// bytes' meaning from here.
//
// A first byte below 216: mode = byte % 3 (-br, -p, -csv); the prologue is left
// out (-NoDTD) when (byte / 3) is odd; byte / 6 picks the sizes of the reads and
// writes of the fuzz target's second run, reads from its remainder by 6 and writes
// from the next digit in base 6. From 216 on, the same for byte - 216 with the
// modes -sheet, -sheet:tab and -sheet:semicolon, and a second byte picks the sizes
// as byte / 6 does below 216: so the seeds of the first three modes keep their
// meaning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr const char* seed_modes[] = {"-br", "-p", "-csv", "-sheet", "-sheet:tab", "-sheet:semicolon"};
constexpr std::size_t seed_block_sizes[] = {1, 2, 3, 7, 64, 4099};
constexpr unsigned seed_first_sheet_byte = 216;

struct seed_run {
    int mode;  // index into seed_modes; -1 for an input too short to say
    bool with_dtd;
    std::size_t input_bytes;
    std::size_t output_bytes;
    std::size_t header_bytes;  // where the standard input begins
};

inline seed_run seed_run_of(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || (data[0] >= seed_first_sheet_byte && size < 2)) {
        return {-1, false, 0, 0, size};
    }
    const bool sheet = data[0] >= seed_first_sheet_byte;
    const unsigned run = sheet ? data[0] - seed_first_sheet_byte : data[0];
    const unsigned pick = sheet ? data[1] : run / 6u;
    return {static_cast<int>(run % 3 + (sheet ? 3 : 0)), (run / 3) % 2 == 0, seed_block_sizes[pick % 6],
            seed_block_sizes[(pick / 6) % 6], sheet ? 2u : 1u};
}

// The bytes that open a seed for the mode and prologue, with the smallest sizes (1
// and 1); empty when the mode is none of seed_modes.
inline std::string seed_header(const std::string& mode, bool with_dtd)
{
    for (unsigned number = 0; number < sizeof seed_modes / sizeof seed_modes[0]; ++number) {
        if (mode == seed_modes[number]) {
            const unsigned first = (number < 3 ? number : seed_first_sheet_byte + number - 3) + (with_dtd ? 0 : 3);
            return number < 3 ? std::string(1, static_cast<char>(first))
                              : std::string(1, static_cast<char>(first)) + std::string(1, '\0');
        }
    }
    return std::string();
}

// "seed-" and the FNV-1a hash of the seed's bytes, in hex: a case recorded twice
// is one file.
inline std::string seed_name(const std::string& seed)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : seed) {
        hash = (hash ^ byte) * 1099511628211ull;
    }
    char name[32];
    std::snprintf(name, sizeof name, "seed-%016llx", static_cast<unsigned long long>(hash));
    return name;
}
