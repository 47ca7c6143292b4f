// What a fuzz input is: its first byte says how to run the program, the rest is the
// standard input. The test suite writes its cases in this form as seeds
// (QUILLET_RECORD_CORPUS), and the fuzz target reads them back, so both take the
// byte's meaning from here.
//
// The first byte: mode = byte % 3 (-br, -p, -csv); the prologue is left out
// (-NoDTD) when (byte / 3) is odd; byte / 6 picks the sizes of the reads and writes
// of the fuzz target's second run, reads from its remainder by 6 and writes from
// the next digit in base 6.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr const char* seed_modes[] = {"-br", "-p", "-csv"};
constexpr std::size_t seed_block_sizes[] = {1, 2, 3, 7, 64, 4099};

struct seed_run {
    int mode;  // index into seed_modes
    bool with_dtd;
    std::size_t input_bytes;
    std::size_t output_bytes;
};

inline seed_run seed_run_of(unsigned char first)
{
    const unsigned pick = first / 6u;
    return {first % 3, (first / 3) % 2 == 0, seed_block_sizes[pick % 6], seed_block_sizes[(pick / 6) % 6]};
}

// The first byte of a seed for the mode (-br, -p or -csv) and prologue; -1 when
// the mode is none of those. The sizes are the smallest, 1 and 1.
inline int seed_first_byte(const std::string& mode, bool with_dtd)
{
    const int number = mode == "-br" ? 0 : mode == "-p" ? 1 : mode == "-csv" ? 2 : -1;
    return number < 0 ? -1 : number + (with_dtd ? 0 : 3);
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
