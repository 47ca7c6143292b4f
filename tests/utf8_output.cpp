#include "utf8_output.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "checks.h"
#include "fuzz/utf8_form.h"

namespace {
std::u16string units_of(const std::string& document)
{
    std::u16string units;
    for (std::size_t at = 0; at + 1 < document.size(); at += 2) {
        units += static_cast<char16_t>(static_cast<unsigned char>(document[at]) |
                                       static_cast<unsigned char>(document[at + 1]) << 8);
    }
    if (!units.empty() && units[0] == u'\uFEFF') {
        units.erase(0, 1);
    }
    return units;
}

bool is_high(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Each unit of the document that XML does not allow, in order, and whether it is
// a surrogate half out of a pair.
struct disallowed {
    char16_t unit;
    bool lone_surrogate;
};

std::vector<disallowed> disallowed_in(std::u16string_view units)
{
    std::vector<disallowed> found;
    for (std::size_t at = 0; at < units.size(); ++at) {
        const char16_t unit = units[at];
        if (is_high(unit) && at + 1 < units.size() && is_low(units[at + 1])) {
            ++at;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            found.push_back({unit, true});
        } else if (!legal_in_xml(std::u16string_view(&units[at], 1))) {
            found.push_back({unit, false});
        }
    }
    return found;
}

// The replaced line, or the not-well-formed line ending as `tail` says (what
// follows its count: whatever it says of the document and the cure).
std::string report_line(bool replaced, char16_t unit, const std::string& line, std::size_t count,
                        const std::string& tail = "")
{
    char name[8];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(unit));
    const std::string units = std::to_string(count) + (count == 1 ? " such unit" : " such units");
    if (replaced) {
        return "quillet: warning: not allowed in XML, replaced by U+FFFD: " + std::string(name) + " on line " + line +
               " (" + units + " in all)";
    }
    return not_well_formed + name + " on line " + line + " (" + units + " in all)" + tail;
}
}  // namespace

std::string utf8_document_of(const std::string& utf16_document)
{
    return utf8_replacing_lone_halves(units_of(utf16_document));
}

std::string utf8_output_err(const std::string& utf16_err, const std::string& utf16_document)
{
    const std::vector<disallowed> found = disallowed_in(units_of(utf16_document));
    std::size_t lone = 0;
    const disallowed* first_lone = nullptr;
    const disallowed* first_other = nullptr;
    for (const auto& unit : found) {
        if (unit.lone_surrogate) {
            ++lone;
            first_lone = first_lone != nullptr ? first_lone : &unit;
        } else {
            first_other = first_other != nullptr ? first_other : &unit;
        }
    }
    if (lone == 0) {
        return utf16_err;
    }
    const std::string end = line_end_of_reports();
    const std::size_t start = utf16_err.find(not_well_formed);
    if (start == std::string::npos) {
        return utf16_err + "(no not-well-formed line to split)";
    }
    const std::size_t stop = utf16_err.find(end, start);
    const std::string old_line = utf16_err.substr(start, stop - start);
    const std::size_t on_line = old_line.find(" on line ") + 9;
    const std::string first_line = old_line.substr(on_line, old_line.find(' ', on_line) - on_line);
    const bool lone_first = found.front().lone_surrogate;
    const std::string tail = old_line.substr(old_line.find(" in all)") + 8);
    std::string lines = report_line(true, first_lone->unit, lone_first ? first_line : "#", lone) + end;
    if (first_other != nullptr) {
        lines += report_line(false, first_other->unit, lone_first ? "#" : first_line, found.size() - lone, tail) + end;
    }
    return utf16_err.substr(0, start) + lines + utf16_err.substr(stop + end.size());
}

bool matches_reported(const std::string& err, const std::string& expected)
{
    std::size_t at = 0;
    for (char c : expected) {
        if (c == '#') {
            const std::size_t from = at;
            while (at < err.size() && err[at] >= '0' && err[at] <= '9') {
                ++at;
            }
            if (at == from) {
                return false;
            }
        } else if (at < err.size() && err[at] == c) {
            ++at;
        } else {
            return false;
        }
    }
    return at == err.size();
}
