// The program under a wrapper (the Windows one under wine, another processor's under
// qemu) against the native one on generated inputs: the same bytes on standard
// output and the same status, for inputs nobody wrote down. Seeded, so a failure
// can be run again; it runs wherever the suite has a wrapper.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>

#include "checks.h"

namespace {
constexpr std::uint32_t first_seed = 20261218;
constexpr int inputs_per_run = 100;

// Units that matter to some converter, and a few that matter to none.
const char16_t palette[] = {
    u'a', u'b', u'z', u' ', u',', u',', u'"', u'"', u'\'', u'<', u'>', u'&', u'\r', u'\n',
    u'\uFEFF', u'\0', u'\xD800', u'\xDC00', u'\u00E9', u'\u4E2D', u'\t', u'\x1A', u'\uFFFE',
};

// An input from its seed: runs of palette units, CR LF pairs, now and then a long
// line (around the scan's step of 32 or 64 units, put_run's short copy of 256 units, and the
// 8192 units of a 16 KiB output block), and an odd last byte.
std::string input_of(std::uint32_t seed)
{
    std::mt19937 random(seed);
    const auto below = [&random](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    std::u16string units;
    const std::uint32_t pieces = below(12);
    for (std::uint32_t piece = 0; piece < pieces; ++piece) {
        switch (below(6)) {
        case 0: {
            static const std::uint32_t long_lines[] = {31, 32, 33, 63, 64, 65, 255, 256, 257, 8191, 8192, 8193};
            const std::uint32_t length = long_lines[below(sizeof long_lines / sizeof long_lines[0])];
            for (std::uint32_t i = 0; i < length; ++i) {
                units += below(16) == 0 ? palette[below(sizeof palette / sizeof palette[0])] : u'x';
            }
            break;
        }
        case 1:
            units += u"\r\n";
            break;
        default:
            for (std::uint32_t i = below(20); i > 0; --i) {
                units += palette[below(sizeof palette / sizeof palette[0])];
            }
        }
    }
    std::string bytes = le(units);
    if (below(8) == 0) {
        bytes += static_cast<char>(below(256));
    }
    return bytes;
}

struct comparison_run {
    const char* mode;
    bool with_dtd;
    std::uint32_t seeds_from;  // each run has seeds of its own
};

// How gtest shows a run, in ctest's test names too: readable, and the same in every build.
void PrintTo(const comparison_run& run, std::ostream* out)
{
    *out << run.mode << (run.with_dtd ? " with the DTD" : " without the DTD") << ", seeds from " << run.seeds_from;
}

class BuildsAgree : public testing::TestWithParam<comparison_run> {};
}  // namespace

TEST_P(BuildsAgree, OnGeneratedInputs)
{
    if (!running_under_wrapper()) {
        GTEST_SKIP() << "compares the program under its wrapper with the native one";
    }
    const comparison_run& run = GetParam();
    run_options options;
    if (!run.with_dtd) {
        options.arguments.push_back("-NoDTD");
    }
    options.arguments.push_back(run.mode);
    for (std::uint32_t seed = run.seeds_from; seed < run.seeds_from + inputs_per_run; ++seed) {
        options.input = input_of(seed);
        SCOPED_TRACE("seed " + std::to_string(seed) + ": quillet " + (run.with_dtd ? "" : "-NoDTD ") + run.mode +
                     " < " + short_form(options.input, 60));
        options.native_reference = true;
        const run_result native = run_quillet(options);
        options.native_reference = false;
        const run_result wrapped = run_quillet(options);
        EXPECT_EQ(wrapped.status, native.status);
        EXPECT_TRUE(same_bytes(wrapped.out, native.out));
        if (testing::Test::HasFailure()) {
            return;  // one input's report is enough to go on
        }
    }
}

namespace {
// Names such as csv_with_dtd or p_blank_without_dtd, the same in every build, so
// that a filter can pick one (a name holds letters, digits and underscores only).
std::string name_of(const testing::TestParamInfo<comparison_run>& info)
{
    std::string name = info.param.mode + 1;
    for (char& c : name) {
        c = c == ':' ? '_' : c;
    }
    return name + (info.param.with_dtd ? "_with_dtd" : "_without_dtd");
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(Comparison, BuildsAgree,
                         testing::Values(comparison_run{"-br", true, first_seed},
                                         comparison_run{"-br", false, first_seed + 1000},
                                         comparison_run{"-p", true, first_seed + 2000},
                                         comparison_run{"-p", false, first_seed + 3000},
                                         comparison_run{"-p:blank", false, first_seed + 6000},
                                         comparison_run{"-csv", true, first_seed + 4000},
                                         comparison_run{"-csv", false, first_seed + 5000}),
                         name_of);
