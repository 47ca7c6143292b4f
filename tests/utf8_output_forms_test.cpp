// Each form of the UTF-8 output, the widest of which no case table may reach on
// the machine that runs them, against the tests' own converter: units of every
// length, runs of one length and mixtures, pairs, halves out of pairs and U+0000,
// at every place of a step, in a buffer of exactly the room the conversion asks
// for (the sanitizers' build sees a store past it).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fuzz/utf8_form.h"
#include "markup/output_utf8.h"

namespace {
constexpr utf8_output_form widest_first[] = {utf8_output_form::avx512, utf8_output_form::avx2,
                                             utf8_output_form::sse2, utf8_output_form::portable};

const char* name_of(utf8_output_form form)
{
    switch (form) {
    case utf8_output_form::portable:
        return "portable";
    case utf8_output_form::sse2:
        return "sse2";
    case utf8_output_form::avx2:
        return "avx2";
    case utf8_output_form::avx512:
        return "avx512";
    }
    return "?";
}

// Runs of one unit as often as single units, so that a step meets one length
// throughout as well as every mixture.
std::u16string mixed_units(std::mt19937& random, std::size_t count)
{
    static const char16_t picks[] = {u'\0',   u'a',    u'\x7F', u'\x80', u'\xE9', u'\x7FF', u'\x800', u'\x6771',
                                     u'\xD7FF', u'\xE000', u'\xFFFF', u'\xD83D', u'\xDE00', u'\xD800', u'\xDFFF'};
    std::u16string units;
    while (units.size() < count) {
        const char16_t unit = picks[random() % (sizeof picks / sizeof picks[0])];
        const std::size_t run = random() % 2 == 0 ? 1 + random() % 40 : 1;
        units.append(std::min(run, count - units.size()), unit);
    }
    return units;
}

// Text below U+0800 with now and then a unit beyond it or a half: what a step for
// units of one and two bytes alone takes, and the steps that it leaves to others.
std::u16string mostly_two_byte_units(std::mt19937& random, std::size_t count)
{
    static const char16_t picks[] = {u'\0', u'a', u'\x7F', u'\x80', u'\xE9', u'\x7FF'};
    static const char16_t rare[] = {u'\x800', u'\xFFFF', u'\xD83D', u'\xDE00'};
    std::u16string units;
    while (units.size() < count) {
        if (random() % 300 == 0) {
            units += rare[random() % (sizeof rare / sizeof rare[0])];
            continue;
        }
        const char16_t unit = picks[random() % (sizeof picks / sizeof picks[0])];
        const std::size_t run = random() % 2 == 0 ? 1 + random() % 40 : 1;
        units.append(std::min(run, count - units.size()), unit);
    }
    units.resize(count);
    return units;
}

bool is_high_half(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

// What the form gives for the units, and how many it took.
std::string converted(const std::u16string& units, bool at_end, std::size_t* taken)
{
    std::vector<unsigned char> room(3 * units.size() + 16);
    const char16_t* from = units.data();
    const unsigned char* const end = utf8_of_units(from, units.data() + units.size(), room.data(), at_end);
    *taken = static_cast<std::size_t>(from - units.data());
    return std::string(reinterpret_cast<const char*>(room.data()), reinterpret_cast<const char*>(end));
}

class Utf8OutputForms : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const utf8_output_form form : widest_first) {
            if (choose_utf8_output_form(form)) {
                break;
            }
        }
    }
};

TEST_F(Utf8OutputForms, EveryFormWritesWhatTheTestsConverterWrites)
{
    std::mt19937 random(29);
    std::vector<std::u16string> inputs;
    for (std::size_t count = 0; count <= 200; ++count) {
        inputs.push_back(mixed_units(random, count));
        inputs.push_back(mixed_units(random, count));
    }
    inputs.push_back(mixed_units(random, 20000));
    // Each twice, as a form may choose its steps by what the call before it met.
    for (const std::size_t count : {40, 100, 1000, 20000}) {
        inputs.push_back(mostly_two_byte_units(random, count));
        inputs.push_back(inputs.back());
    }
    for (const utf8_output_form form : widest_first) {
        if (!choose_utf8_output_form(form)) {
            continue;
        }
        SCOPED_TRACE(name_of(form));
        for (const std::u16string& units : inputs) {
            for (const bool at_end : {true, false}) {
                std::size_t taken = 0;
                const std::string bytes = converted(units, at_end, &taken);
                // A high half last waits for the next call, which may bring its low half.
                const std::size_t expected_taken =
                    !at_end && !units.empty() && is_high_half(units.back()) ? units.size() - 1 : units.size();
                ASSERT_EQ(taken, expected_taken) << units.size() << " units, at_end " << at_end;
                ASSERT_EQ(bytes, utf8_replacing_lone_halves(units.substr(0, taken)))
                    << units.size() << " units, at_end " << at_end;
            }
        }
    }
}
}  // namespace
