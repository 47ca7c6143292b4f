/*
 * Turns the argument list into one command_request in a single pass from left to right. Two tables
 * map option names to modes and encodings; a lookup in either gives a pointer to the matching
 * entry, or null, so the loop can test an argument and use its entry in one step. The request
 * starts with the defaults, options overwrite its fields as they come, and stopped or fault ends
 * the pass early.
 */
#include "run/options.h"

#include <initializer_list>

namespace {
struct mode_entry {
    const char* name;
    run_mode mode;
};
constexpr mode_entry modes[] = {
    {"-p", run_mode::paragraphs},        {"-br", run_mode::line_breaks},
    {"-csv", run_mode::table},           {"-sheet", run_mode::sheet},
    {"-sheet:tab", run_mode::sheet_tab}, {"-sheet:semicolon", run_mode::sheet_semicolon},
};

// The encodings by every name they take, and the one the usage spells them with.
struct encoding_entry {
    const char* name;
    input_encoding encoding;
    const char* spelled;
};
constexpr encoding_entry encodings[] = {
    {"-utf8", input_encoding::utf8, "-UTF8"},
    {"-utf-8", input_encoding::utf8, "-UTF8"},
    {"-cp1252", input_encoding::windows_1252, "-CP1252"},
    {"-windows-1252", input_encoding::windows_1252, "-CP1252"},
};

bool asks_for_help(int index)
{
    for (const char* request : {"-h", "-?", "/?", "-help", "--help"}) {
        if (argument_is(index, request)) {
            return true;
        }
    }
    return false;
}

const mode_entry* find_mode(int index)
{
    for (const mode_entry& entry : modes) {
        if (argument_is(index, entry.name)) {
            return &entry;
        }
    }
    return nullptr;
}

const encoding_entry* find_encoding(int index)
{
    for (const encoding_entry& entry : encodings) {
        if (argument_is(index, entry.name)) {
            return &entry;
        }
    }
    return nullptr;
}

// A name of a file, or "-" for standard input; any other argument starting with a
// hyphen is an option.
bool names_input(int index)
{
    return !argument_starts_with(index, '-') || argument_is(index, "-");
}

command_request stopped(command_request request, request_kind kind)
{
    request.kind = kind;
    return request;
}

// Stores both pointers and copies no text, so the strings must outlive the request; the callers
// pass argument texts and literals from the encodings table.
command_request fault(command_request request, usage_fault what, const char* first, const char* second = nullptr)
{
    request.kind = request_kind::usage_error;
    request.fault = what;
    request.named_first = first;
    request.named_second = second;
    return request;
}
}  // namespace

command_request read_command_line(int argc, int count, block_sizes blocks)
{
    // The paragraphs mode only fills its field: with no mode option the last line returns no_mode
    // instead. The kind is already convert, so a pass that ends normally has nothing to set.
    command_request request = {request_kind::convert,
                               {run_mode::paragraphs, true, input_encoding::utf16le, false, blocks},
                               false,
                               nullptr,
                               "stdin",
                               usage_fault::none,
                               nullptr,
                               nullptr};
    if (count == 0) {
        // Not even the program's name is no command line a shell gives: nothing
        // to show the usage for, and no mode.
        return stopped(request, argc == 0 ? request_kind::no_mode : request_kind::usage);
    }
    // Each stays null until an argument of its sort comes, then keeps the text that a later fault
    // names as the first of the two.
    const char* mode_given = nullptr;
    const char* encoding_given = nullptr;
    const char* input_given = nullptr;
    bool options_over = false;
    for (int i = 0; i < count; ++i) {
        const char* text = argument_text(i);
        if (options_over || names_input(i)) {
            // "/?" has no hyphen and so counts as an input name; without this test it would be
            // taken for a file. After "--" it is one.
            if (!options_over && asks_for_help(i)) {
                return stopped(request, request_kind::help);
            }
            if (input_given != nullptr) {
                return fault(request, usage_fault::second_file, input_given, text);
            }
            input_given = text;
            // "-" leaves the path null and the name "stdin", yet input_given is set, so "-
            // notes.txt" is still a second_file fault.
            if (!argument_is(i, "-")) {
                request.input_path = argument_path(i);
                request.input_name = text;
            }
            continue;
        }
        if (argument_is(i, "--")) {
            // A second "--" never gets here: options_over sends it to the branch above, as a file
            // name.
            options_over = true;
        } else if (argument_is(i, "-nodtd")) {
            request.settings.dtd = false;
        } else if (argument_is(i, "-wellformed")) {
            request.settings.well_formed = true;
        } else if (argument_is(i, "-strict")) {
            request.strict = true;
        } else if (const encoding_entry* encoding = find_encoding(i)) {
            // The null test lets the first encoding option replace the utf16le default. Two names
            // of one encoding agree, so "-utf8 -utf-8" passes, while "-utf8 -cp1252" is a fault
            // naming -UTF8 and -CP1252.
            if (encoding_given != nullptr && encoding->encoding != request.settings.encoding) {
                return fault(request, usage_fault::two_encodings, encoding_given, encoding->spelled);
            }
            encoding_given = encoding->spelled;
            request.settings.encoding = encoding->encoding;
        } else if (const mode_entry* mode = find_mode(i)) {
            // Unlike encodings, a repeated mode is a fault even when it is the same one: "-p -p"
            // stops here.
            if (mode_given != nullptr) {
                return fault(request, usage_fault::second_mode, mode_given, text);
            }
            mode_given = text;
            request.settings.mode = mode->mode;
        } else if (asks_for_help(i)) {
            return stopped(request, request_kind::help);
        } else if (argument_is(i, "--version")) {
            return stopped(request, request_kind::version);
        } else {
            return fault(request, usage_fault::unknown_option, text);
        }
    }
    return mode_given != nullptr ? request : stopped(request, request_kind::no_mode);
}
