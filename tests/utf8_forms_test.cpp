// The forms of the UTF-8 run decoder against the byte-by-byte decoder, on seeded
// random bytes: every form that this build and processor have must take the same
// bytes and write the same units as the portable form, which must decode its run
// as the byte-by-byte decoder does and stop only where that decoder meets a
// sequence that is not a whole one of one to three bytes. This is the one test
// program that links the program's code: what it checks cannot be seen from
// outside, where the decoder's state machine puts right whatever a run leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "markup/utf8.h"
#include "markup/utf8_vector.h"

namespace {
using bytes = std::vector<unsigned char>;

struct form_case {
    const char* name;
    utf8_run_form form;
};
const form_case forms[] = {{"portable", utf8_run_form::portable},
                           {"sse2", utf8_run_form::sse2},
                           {"ssse3", utf8_run_form::ssse3},
                           {"avx2", utf8_run_form::avx2},
                           {"avx512", utf8_run_form::avx512}};

// The pieces texts are made of, by kind; the ill-formed ones are each a kind the
// decoder replaces, and the cut ones sequences without their last bytes.
const std::vector<bytes> ascii = {{'a'}, {' '}, {'.'}, {'\n'}, {'<'}, {0x00}, {0x7F}};
const std::vector<bytes> two = {{0xC2, 0x80}, {0xDF, 0xBF}, {0xD0, 0xB0}, {0xCE, 0xB1}, {0xD8, 0xA7}, {0xC3, 0xA9}};
// Those from EF: U+FFFD, U+FFFF, U+FEFF, and on either side of where a run says
// that one of those may stand (U+FEC0 and U+FFC0 on): U+FF0C, U+FE80, U+FEC0, U+FFBF.
const std::vector<bytes> three = {{0xE0, 0xA0, 0x80}, {0xE4, 0xB8, 0xAD}, {0xED, 0x9F, 0xBF}, {0xEE, 0x80, 0x80},
                                  {0xEF, 0xBF, 0xBD}, {0xEF, 0xBF, 0xBF}, {0xE2, 0x82, 0xAC}, {0xEF, 0xBB, 0xBF},
                                  {0xEF, 0xBC, 0x8C}, {0xEF, 0xBA, 0x80}, {0xEF, 0xBB, 0x80}, {0xEF, 0xBE, 0xBF}};
const std::vector<bytes> four = {{0xF0, 0x90, 0x80, 0x80}, {0xF0, 0x9F, 0x98, 0x80}, {0xF4, 0x8F, 0xBF, 0xBF}};
const std::vector<bytes> ill_formed = {
    {0x80}, {0xBF}, {0xC0, 0x80}, {0xC1, 0xBF}, {0xE0, 0x9F, 0xBF}, {0xE0, 0x80, 0x80}, {0xED, 0xA0, 0x80},
    {0xED, 0xBF, 0xBF}, {0xF4, 0x90, 0x80, 0x80}, {0xF5, 0x80}, {0xF8}, {0xFE}, {0xFF}, {0xC3, 'a'},
    {0xE2, 0x82, 'z'}, {0xE2, 'z'}, {0xE4, 0xC3, 0xA9}, {0xF0, 0x9F, 0x98, 'x'}, {0xC3, 0xA9, 0xA9}};
const std::vector<bytes> cut = {{0xC3}, {0xE2}, {0xE2, 0x82}, {0xF0}, {0xF0, 0x9F, 0x98}};
// Ill-formed and cut with no byte from E0 up, as text of one- and two-byte
// sequences may hold them.
const std::vector<bytes> ill_formed_below_e0 = {{0x80}, {0xBF}, {0xC0, 0x80}, {0xC1, 0xBF}, {0xC3, 'a'},
                                                {0xC3, 0xA9, 0xA9}, {0xC3}, {0xDF, 0xC2, 0x80}};

// Bytes of a text whose pieces are drawn with the weights given: ASCII, two,
// three, four bytes, ill-formed, cut, ill-formed and cut below E0.
bytes text_of(std::mt19937& random, std::size_t size, const std::vector<unsigned>& weights)
{
    const std::vector<const std::vector<bytes>*> kinds = {&ascii,      &two, &three, &four,
                                                          &ill_formed, &cut, &ill_formed_below_e0};
    std::discrete_distribution<unsigned> kind(weights.begin(), weights.end());
    bytes text;
    while (text.size() < size) {
        const std::vector<bytes>& pieces = *kinds[kind(random)];
        const bytes& piece = pieces[random() % pieces.size()];
        text.insert(text.end(), piece.begin(), piece.end());
    }
    text.resize(size);
    return text;
}

std::string hex_of(const unsigned char* from, std::size_t count)
{
    std::string text;
    for (std::size_t at = 0; at < count; ++at) {
        static const char digits[] = "0123456789ABCDEF";
        text += digits[from[at] >> 4];
        text += digits[from[at] & 15];
        text += ' ';
    }
    return text;
}

std::u16string one_by_one(const unsigned char* from, std::size_t count)
{
    std::u16string units(count + 1, u'\0');
    units.resize(decode_utf8_one_by_one(from, count, units.data()));
    return units;
}

// The portable form's run on the bytes given, checked against the byte-by-byte
// decoder: the units of the run and of what follows it are the units of the
// whole, and what follows it starts with no sequence that a run takes.
void expect_portable_agrees(const unsigned char* from, std::size_t count)
{
    std::u16string run(count + 1, u'\0');
    const decoded_run taken = decode_whole_sequences_portable(from, from + count, run.data());
    ASSERT_LE(taken.bytes, count);
    run.resize(taken.units);
    const std::u16string rest = one_by_one(from + taken.bytes, count - taken.bytes);
    EXPECT_EQ(run + rest, one_by_one(from, count));
    // U+FEC0 to U+FEFF and U+FFC0 on, which U+FEFF, U+FFFE and U+FFFF are among.
    const bool specials = std::any_of(run.begin(), run.end(), [](char16_t unit) { return (unit | 0x100) >= 0xFFC0; });
    EXPECT_EQ(taken.specials, specials);
    if (taken.bytes == count) {
        return;
    }
    const unsigned char* const next = from + taken.bytes;
    ASSERT_GE(*next, 0x80) << "stopped before ASCII";
    const bool replacement_in_input = count - taken.bytes >= 3 && next[0] == 0xEF && next[1] == 0xBF && next[2] == 0xBD;
    const bool four_bytes = rest[0] >= 0xD800 && rest[0] < 0xDC00;
    EXPECT_TRUE(four_bytes || (rest[0] == u'\uFFFD' && !replacement_in_input))
        << "stopped before a whole sequence of three bytes at most";
}

constexpr char16_t untouched = u'\x5A5A';

// Every form on the bytes given, from each of the first starts, to each stop
// from `shortest` on: the same bytes taken and units written as the portable
// form's, and nothing written past one unit a byte.
void expect_forms_agree(const bytes& text, std::size_t starts, std::size_t shortest)
{
    std::vector<char16_t> expected(text.size() + 64);
    std::vector<char16_t> units(text.size() + 64);
    for (std::size_t start = 0; start < starts && start < text.size(); ++start) {
        for (std::size_t stop = start + shortest; stop <= text.size(); ++stop) {
            const unsigned char* const from = text.data() + start;
            const std::size_t count = stop - start;
            const decoded_run want = decode_whole_sequences_portable(from, from + count, expected.data());
            for (const form_case& form : forms) {
                const run_decoder decoder = utf8_run_form_decoder(form.form);
                if (decoder == nullptr) {
                    continue;
                }
                std::fill(units.begin(), units.end(), untouched);
                const decoded_run got = decoder(from, from + count, units.data());
                const bool same = got.bytes == want.bytes && got.units == want.units && got.specials == want.specials &&
                                  std::equal(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(want.units),
                                             expected.begin());
                const bool within = std::all_of(units.begin() + static_cast<std::ptrdiff_t>(count), units.end(),
                                                [](char16_t unit) { return unit == untouched; });
                if (!same || !within) {
                    ADD_FAILURE() << form.name << " on " << count << " bytes " << hex_of(from, count) << ": took "
                                  << got.bytes << " bytes to " << got.units << " units, not " << want.bytes << " to "
                                  << want.units << (got.specials == want.specials ? "" : "; not the same specials")
                                  << (within ? "" : "; wrote past a unit a byte");
                    return;
                }
            }
        }
    }
}

struct mix {
    const char* name;
    std::vector<unsigned> weights;  // as text_of takes them
};
const mix mixes[] = {
    {"mostly ASCII", {40, 2, 1, 0, 0, 0, 0}},
    {"two bytes", {3, 10, 0, 0, 0, 0, 0}},
    // A form may take a step of its own for blocks with no three-byte sequence,
    // chosen by what the call before met: ill-formed and cut sequences there too.
    {"two bytes, ill-formed and cut among them", {3, 10, 0, 0, 0, 0, 1}},
    {"three bytes", {1, 0, 6, 0, 0, 0, 0}},
    {"all three lengths", {4, 4, 4, 0, 0, 0, 0}},
    {"four bytes among them", {4, 3, 3, 1, 0, 0, 0}},
    {"ill-formed among them", {6, 4, 4, 0, 1, 0, 0}},
    {"cut sequences among them", {6, 4, 4, 0, 0, 1, 0}},
    {"every kind", {3, 3, 3, 1, 1, 1, 0}},
};
}  // namespace

TEST(Utf8Forms, ThePortableFormDecodesAsTheByteByByteDecoder)
{
    std::mt19937 random(20261219);
    for (const mix& m : mixes) {
        SCOPED_TRACE(m.name);
        for (int round = 0; round < 1000; ++round) {
            const bytes text = text_of(random, 1 + random() % 120, m.weights);
            SCOPED_TRACE(hex_of(text.data(), text.size()));
            for (std::size_t start = 0; start < text.size() && start < 4; ++start) {
                expect_portable_agrees(text.data() + start, text.size() - start);
            }
        }
    }
}

TEST(Utf8Forms, EveryFormTakesWhatThePortableFormTakes)
{
    for (const form_case& form : forms) {
        std::printf("form %s: %s\n", form.name, utf8_run_form_decoder(form.form) ? "checked" : "not in this build or processor");
    }
    std::mt19937 random(20261218);
    for (const mix& m : mixes) {
        SCOPED_TRACE(m.name);
        for (int round = 0; round < 300; ++round) {
            // Every stop of a text of up to 100 bytes, from each of the first four starts:
            // sequences fall across every place of a step and of the two bytes after it.
            expect_forms_agree(text_of(random, 1 + random() % 100, m.weights), 4, 0);
        }
        for (int round = 0; round < 40; ++round) {
            // And longer ones, many steps each, near their whole length.
            const bytes text = text_of(random, 300 + random() % 700, m.weights);
            expect_forms_agree(text, 2, text.size() - 70);
        }
    }
}

TEST(Utf8Forms, EveryFormStopsWhereASequenceIsCutAtAStepsEnd)
{
    // A two- or three-byte sequence or a four-byte one at each place around the ends
    // of sixteen, thirty-two and sixty-four bytes, after ASCII, two-byte and three-byte
    // sequences: whole, cut by the end of the bytes, cut by another byte, with its
    // second byte out of bounds, and with a continuation byte too many; and bytes
    // that start no sequence: continuation bytes alone, an overlong lead, FF.
    const std::vector<bytes> sequences = {{0xC3, 0xA9}, {0xE4, 0xB8, 0xAD}, {0xE0, 0xA0, 0x80}, {0xED, 0x9F, 0xBF},
                                          {0xE0, 0x9F, 0x80}, {0xED, 0xA0, 0x80}, {0xF0, 0x9F, 0x98, 0x80},
                                          {0xC3, 'a'}, {0xE4, 0xB8, 'a'}, {0xE4, 'a', 'a'}, {0xC3, 0xA9, 0xA9},
                                          {0xE4, 0xB8, 0xAD, 0xAD}, {0xF4, 0x90, 0x80, 0x80}, {0x80},
                                          {0xBF, 0xBF}, {0xC1, 0xBF}, {0xFF}};
    const std::vector<bytes> fillers = {{'a'}, {0xD0, 0xB0}, {0xE4, 0xB8, 0xAD}};
    for (const bytes& sequence : sequences) {
        for (const bytes& filler : fillers) {
            for (std::size_t at = 0; at < 70; ++at) {
                bytes text;
                while (text.size() + filler.size() <= at) {
                    text.insert(text.end(), filler.begin(), filler.end());
                }
                // What is left up to the place, too short for a filler, is ASCII.
                text.resize(at, 'a');
                text.insert(text.end(), sequence.begin(), sequence.end());
                // Enough after it for a step of 64 bytes to start at the sequence.
                text.insert(text.end(), 80, 'z');
                expect_forms_agree(text, 1, at);
            }
        }
    }
}
