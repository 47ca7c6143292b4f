// libFuzzer target: the whole program, from main, on real standard streams.
//
// The first input byte or two pick the run (fuzz/seed_format.h): the mode (-br,
// -p, -csv, and the -sheet modes from 216 on), whether the prologue is left out,
// and the sizes of the reads and writes of a second run. The rest is put on file descriptor 0 as a regular file; standard output goes to another file, which is
// read back and checked for what must hold on every input:
//   - status 0, and on standard error nothing but warnings (the input is always
//     read whole);
//   - the same document, the same warnings, whatever the sizes of reads and writes;
//   - the document starts with FF FE and ends with the root's closing line, CR LF;
//   - a table has as many <tr> lines as </tr> lines, and as many <td> as </td>;
//   - libxml2 rejects the document (or finds it invalid against its DTD) exactly
//     when the program warned that it is not well-formed;
//   - a sheet holds no CR but at the ends of its markup lines, and warns of an
//     open quote on one line at most;
//   - the run finder that the converters use agrees with the unit-by-unit answer,
//     in every form of the scan (portable, SSE2, AVX2) that the machine runs;
//   - with every copy in its plain form (the converters' state tables deciding
//     each unit, as in the reference build), the same document and warnings,
//     whatever the sizes of reads and writes.
// And for the input's bytes read as UTF-8 (-UTF8):
//   - the same document and warnings whatever the sizes of reads and writes;
//   - when the bytes read as UTF-16LE are well-formed UTF-16, their UTF-8 form
//     gives the document of the UTF-16LE run, and its warnings but for those on
//     what the bytes look like;
//   - the units the blocks decode to are the byte-by-byte decoder's, in reads of
//     every size, and the ASCII widening agrees with its portable form;
//   - every form of the UTF-8 run decoder (portable, SSE2, SSSE3, AVX2) that the
//     machine runs takes the same run as the portable form at every cut, and
//     gives the same -UTF8 run at the seed's reads and writes.
// And as Windows-1252 (-CP1252), and after each byte order mark with each encoding
// option: the same document and warnings whatever the sizes of reads and writes,
// no word on what the bytes look like after a mark, and after the mark of UTF-8
// or UTF-16LE the document of the bytes in that encoding; and every form of the
// Windows-1252 decoding gives the portable form's units.
// And with -WellFormed, libxml2 accepts every document, from either encoding.
// On the text modes' inputs, -p:blank as well:
//   - the same document and warnings whatever the sizes of reads and writes, a
//     root closed at the end, and libxml2's verdict as the warning says;
//   - its paragraphs' lines, split at the line ends that join them, are -p's
//     paragraphs without their leading blanks, those left empty dropped.
// And written as UTF-8 (-OutUTF8):
//   - the same document and warnings whatever the sizes of reads and writes, and
//     whatever form of the conversion (portable, SSE2, AVX2) the machine runs;
//   - the document is the UTF-16LE one in UTF-8, each lone surrogate as U+FFFD;
//   - libxml2 rejects it exactly when the program warned that it is not well-formed.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <libxml/parser.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/seed_format.h"
#include "fuzz/utf8_form.h"
#include "markup/decode.h"
#include "markup/markup.h"
#include "markup/output_utf8.h"
#include "markup/scan.h"
#include "markup/utf8.h"
#include "markup/utf8_vector.h"
#include "markup/windows_1252.h"
#include "run/run_control.h"

namespace {
int input_fd = -1;
int output_fd = -1;
int error_fd = -1;

int make_file(const char* name)
{
    int fd = memfd_create(name, 0);
    if (fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    return fd;
}

void put_file_on(int fd, int target)
{
    if (dup2(fd, target) < 0) {
        std::abort();
    }
}

void rewind_file(int fd, const uint8_t* data, size_t size)
{
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
        std::abort();
    }
    size_t written = 0;
    while (written < size) {
        ssize_t n = write(fd, data + written, size - written);
        if (n <= 0) {
            std::abort();
        }
        written += static_cast<size_t>(n);
    }
    lseek(fd, 0, SEEK_SET);
}

std::string contents(int fd)
{
    std::string bytes;
    off_t size = lseek(fd, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(size));
    if (size > 0 && pread(fd, bytes.data(), bytes.size(), 0) != size) {
        std::abort();
    }
    return bytes;
}

std::u16string units_of(const std::string& bytes)
{
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return units;
}

size_t count(const std::u16string& text, const std::u16string& what)
{
    size_t found = 0;
    for (size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + what.size())) {
        ++found;
    }
    return found;
}

void ignore_libxml_message(void*, const char*, ...) {}

[[noreturn]] void broken(const char* what, const std::string& output)
{
    std::fprintf(stderr, "invariant broken: %s (output of %zu bytes)\n", what, output.size());
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    input_fd = make_file("quillet-input");
    output_fd = make_file("quillet-output");
    error_fd = make_file("quillet-error");
    xmlSetGenericErrorFunc(nullptr, ignore_libxml_message);
    return 0;
}

namespace {
struct run_outcome {
    int status;
    std::string output;
    std::string errors;
};

run_outcome run_once(const char* mode, bool with_dtd, const uint8_t* data, size_t size, std::size_t input_bytes,
                     std::size_t output_bytes, std::vector<const char*> options = {})
{
    rewind_file(input_fd, data, size);
    rewind_file(output_fd, nullptr, 0);
    rewind_file(error_fd, nullptr, 0);

    std::fflush(stdout);
    std::fflush(stderr);
    const int saved_in = dup(0), saved_out = dup(1), saved_err = dup(2);
    put_file_on(input_fd, 0);
    put_file_on(output_fd, 1);
    put_file_on(error_fd, 2);

    char program[] = "quillet";
    char no_dtd[] = "-NoDTD";
    std::vector<char*> argv = {program};
    for (const char* option : options) {
        argv.push_back(const_cast<char*>(option));
    }
    if (!with_dtd) {
        argv.push_back(no_dtd);
    }
    argv.push_back(const_cast<char*>(mode));
    argv.push_back(nullptr);
    run_outcome outcome;
    outcome.status = run_command_line(static_cast<int>(argv.size() - 1), argv.data(), {input_bytes, output_bytes});
    std::fflush(stdout);
    std::fflush(stderr);

    put_file_on(saved_in, 0);
    put_file_on(saved_out, 1);
    put_file_on(saved_err, 2);
    close(saved_in);
    close(saved_out);
    close(saved_err);
    outcome.output = contents(output_fd);
    outcome.errors = contents(error_fd);
    return outcome;
}

// Standard error without the warnings on what the input's bytes look like.
std::string without_input_warnings(const std::string& errors)
{
    std::string kept;
    for (size_t at = 0; at < errors.size();) {
        size_t end = errors.find('\n', at);
        end = end == std::string::npos ? errors.size() : end + 1;
        if (errors.compare(at, 35, "quillet: warning: input looks like ") != 0 &&
            errors.compare(at, 41, "quillet: warning: odd last byte dropped: ") != 0) {
            kept.append(errors, at, end - at);
        }
        at = end;
    }
    return kept;
}

bool accepted_by_libxml2(const std::string& output, bool with_dtd)
{
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    const int flags = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | (with_dtd ? XML_PARSE_DTDVALID : 0);
    xmlDocPtr doc = xmlCtxtReadMemory(context, output.data(), static_cast<int>(output.size()), "fuzz.xml", nullptr,
                                      flags);
    const bool accepted = doc != nullptr && context->wellFormed && (!with_dtd || context->valid);
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(context);
    return accepted;
}

// The blocks decoded as the program's reads decode them, in reads of its own size
// and of the run's small size, against the byte-by-byte decoder, on every input:
// the same units.
void check_decoding(const uint8_t* data, size_t size, size_t small_block)
{
    static char16_t one_by_one[65536 * 2 + 16];
    static char16_t in_blocks[65536 * 2 + 16];
    if (size > 65536) {
        return;
    }
    const size_t count = decode_utf8_one_by_one(data, size, one_by_one);
    for (const size_t block : {utf8_read_bytes, small_block}) {
        const size_t decoded = decode_utf8_in_blocks(data, size, block, in_blocks);
        if (decoded != count || std::memcmp(in_blocks, one_by_one, count * sizeof(char16_t)) != 0) {
            std::fprintf(stderr, "reads of %zu bytes\n", block);
            broken("the blocks decode to other units than the byte-by-byte decoder", std::string());
        }
    }
    // The widening and its portable form, from every start within the first bytes.
    static char16_t fast[65536 + 16];
    static char16_t portable[65536 + 16];
    for (size_t start = 0; start < size && start < 48; ++start) {
        const size_t widened = widen_ascii(data + start, size - start, fast);
        if (widened != widen_ascii_portable(data + start, size - start, portable) ||
            std::memcmp(fast, portable, widened * sizeof(char16_t)) != 0) {
            std::fprintf(stderr, "from byte %zu\n", start);
            broken("the ASCII widening disagrees with its portable form", std::string());
        }
    }
}

// The forms of the UTF-8 run decoder that this build and processor have. At every
// stop within the input's first bytes and at its end, from each of its first starts, each takes
// the bytes and writes the units that the portable form does; the portable form's
// run and the byte-by-byte decoding of what follows it are the byte-by-byte
// decoding of the whole, and what follows starts with no sequence that a run
// takes. And the whole -UTF8 run, with each form in turn at the seed's reads and
// writes, is the run with the widest form. The widest is chosen last, as it was.
void check_utf8_forms(const char* mode, bool with_dtd, const uint8_t* data, size_t size, const seed_run& run,
                      const run_outcome& widest)
{
    static char16_t expected[65536 + 64];
    static char16_t units[65536 + 64];
    static char16_t whole[65536 * 2 + 16];
    static char16_t rest[65536 * 2 + 16];
    const utf8_run_form forms[] = {utf8_run_form::portable, utf8_run_form::sse2, utf8_run_form::ssse3,
                                   utf8_run_form::avx2, utf8_run_form::avx512};
    const auto check_cut = [&](size_t start, size_t stop) {
        const decoded_run want = decode_whole_sequences_portable(data + start, data + stop, expected);
        for (const utf8_run_form form : forms) {
            const run_decoder decoder = utf8_run_form_decoder(form);
            if (decoder == nullptr) {
                continue;
            }
            const decoded_run got = decoder(data + start, data + stop, units);
            if (got.bytes != want.bytes || got.units != want.units ||
                std::memcmp(units, expected, want.units * sizeof(char16_t)) != 0) {
                std::fprintf(stderr, "form %d, bytes %zu to %zu: took %zu bytes to %zu units, not %zu to %zu\n",
                             static_cast<int>(form), start, stop, got.bytes, got.units, want.bytes, want.units);
                broken("a form of the UTF-8 run decoder disagrees with the portable one", std::string());
            }
        }
    };
    if (size > 65536) {
        return;
    }
    const size_t cuts = std::min<size_t>(size, 256);
    for (size_t start = 0; start < 4 && start < size; ++start) {
        for (size_t stop = start; stop <= cuts; ++stop) {
            check_cut(start, stop);
        }
        if (size > cuts) {
            check_cut(start, size);
        }
    }
    const decoded_run taken = decode_whole_sequences_portable(data, data + size, whole);
    const size_t rest_count = decode_utf8_one_by_one(data + taken.bytes, size - taken.bytes, rest);
    std::memcpy(whole + taken.units, rest, rest_count * sizeof(char16_t));
    static char16_t one_by_one[65536 * 2 + 16];
    const size_t count = decode_utf8_one_by_one(data, size, one_by_one);
    if (taken.units + rest_count != count ||
        std::memcmp(whole, one_by_one, count * sizeof(char16_t)) != 0) {
        broken("the portable run and what follows it are not the byte-by-byte decoding", std::string());
    }
    const bool stopped_before_ascii = taken.bytes < size && data[taken.bytes] < 0x80;
    // What follows starts with a four-byte sequence (a high surrogate) or with
    // bytes the decoder replaces (a U+FFFD that is not one in the input).
    const uint8_t* const next = data + taken.bytes;
    const bool replacement_in_input =
        size - taken.bytes >= 3 && next[0] == 0xEF && next[1] == 0xBF && next[2] == 0xBD;
    const bool stopped_before_whole = taken.bytes < size && (rest[0] != u'\uFFFD' || replacement_in_input) &&
                                      (rest[0] < 0xD800 || rest[0] >= 0xDC00);
    if (stopped_before_ascii || stopped_before_whole) {
        broken("the portable run stops before a sequence that it takes", std::string());
    }
    // Each form through the blocks of reads of many sizes, around its steps.
    static char16_t in_blocks[65536 * 2 + 16];
    for (const utf8_run_form form : forms) {
        if (!choose_utf8_run_form(form)) {
            continue;
        }
        for (const size_t block : {size_t{1}, size_t{3}, size_t{17}, size_t{18}, size_t{19}, size_t{33}, size_t{34},
                                   size_t{35}, size_t{100}, run.input_bytes, utf8_read_bytes}) {
            const size_t decoded = decode_utf8_in_blocks(data, size, block, in_blocks);
            if (decoded != count || std::memcmp(in_blocks, one_by_one, count * sizeof(char16_t)) != 0) {
                std::fprintf(stderr, "form %d, reads of %zu bytes\n", static_cast<int>(form), block);
                broken("a form of the UTF-8 run decoder changes what the blocks decode to", std::string());
            }
        }
        const run_outcome forced = run_once(mode, with_dtd, data, size, run.input_bytes, run.output_bytes, {"-UTF8"});
        if (forced.output != widest.output || forced.errors != widest.errors) {
            std::fprintf(stderr, "form %d, reads of %zu bytes\n", static_cast<int>(form), run.input_bytes);
            broken("a form of the UTF-8 run decoder changes the -UTF8 run", forced.output);
        }
    }
}

// A CR of a cell is written as a reference, and the document's own line ends are
// CR LF: so every CR is followed by an LF and ends a markup line.
void check_sheet_document(const std::u16string& document, const std::string& errors)
{
    for (size_t at = document.find(u'\r'); at != std::u16string::npos; at = document.find(u'\r', at + 1)) {
        if (at + 1 == document.size() || document[at + 1] != u'\n' || at < 1 ||
            (document[at - 1] != u'>' && document[at - 1] != u'[')) {
            broken("a CR that is not the end of a markup line", std::string());
        }
    }
    // Only the end of the input leaves a quote open, so it is said of one line.
    const std::string unclosed = "quillet: warning: quoted cell not closed: ";
    const size_t line = errors.find(unclosed);
    if (line != std::string::npos && errors.compare(errors.find('\n', line) - 16, 17, "on 1 line in all\n") != 0) {
        broken("an open quote said of more than one line", std::string());
    }
}

// The UTF-8 form of a UTF-16LE document: no byte order mark, a lone surrogate as
// U+FFFD.
std::string utf8_document_of(const std::string& output)
{
    return utf8_replacing_lone_halves(units_of(output.substr(2)));
}

bool only_warnings(const std::string& errors)
{
    for (size_t at = 0; at < errors.size(); at = errors.find('\n', at) + 1) {
        if (errors.compare(at, 18, "quillet: warning: ") != 0) {
            return false;
        }
    }
    return errors.empty() || errors.back() == '\n';
}

// The paragraphs of a paragraph document, in order, as their units stand between
// <p> and </p>; markup characters are references in them, so neither tag is text.
std::vector<std::u16string> paragraphs_of(const std::u16string& document)
{
    std::vector<std::u16string> paragraphs;
    const std::u16string open = u"<p>";
    const std::u16string close = u"</p>\n";
    for (size_t at = document.find(open); at != std::u16string::npos; at = document.find(open, at)) {
        const size_t end = document.find(close, at);
        if (end == std::u16string::npos) {
            broken("a paragraph is not closed", std::string());
        }
        paragraphs.push_back(document.substr(at + open.size(), end - at - open.size()));
        at = end + close.size();
    }
    return paragraphs;
}

void check_blank_paragraphs(const uint8_t* input, size_t size, bool with_dtd, const seed_run& run,
                            const std::string& paragraphs_output)
{
    const run_outcome whole = run_once("-p:blank", with_dtd, input, size, default_input_bytes, storage_output_bytes);
    const run_outcome cut = run_once("-p:blank", with_dtd, input, size, run.input_bytes, run.output_bytes);
    if (whole.status != 0 || !only_warnings(whole.errors)) {
        broken("a -p:blank run on a whole, readable input failed", whole.output);
    }
    if (cut.status != whole.status || cut.output != whole.output || cut.errors != whole.errors) {
        std::fprintf(stderr, "reads of %zu bytes, writes of %zu\n", run.input_bytes, run.output_bytes);
        broken("small reads and writes change the -p:blank run", whole.output);
    }
    const std::u16string document = units_of(whole.output.substr(2));
    const std::u16string closing = u"</document>\r\n";
    if (whole.output.compare(0, 2, "\xFF\xFE") != 0 || document.size() < closing.size() ||
        document.compare(document.size() - closing.size(), closing.size(), closing) != 0) {
        broken("a -p:blank document without its byte order mark or its root's end", whole.output);
    }
    const bool warned = whole.errors.find("quillet: warning: not well-formed XML: ") != std::string::npos;
    if (accepted_by_libxml2(whole.output, with_dtd) == warned) {
        broken(warned ? "warned of a -p:blank document that libxml2 accepts"
                      : "libxml2 rejects a -p:blank document without a warning",
               whole.output);
    }
    // Blank lines leave no trace in -p, but every other line is a paragraph there.
    std::vector<std::u16string> expected;
    for (const std::u16string& paragraph : paragraphs_of(units_of(paragraphs_output.substr(2)))) {
        const size_t text = paragraph.find_first_not_of(u" \t\f");
        if (text != std::u16string::npos) {
            expected.push_back(paragraph.substr(text));
        }
    }
    std::vector<std::u16string> lines;
    for (const std::u16string& paragraph : paragraphs_of(document)) {
        size_t start = 0;
        for (size_t at = 0; at <= paragraph.size(); ++at) {
            if (at == paragraph.size() || paragraph[at] == u'\r' || paragraph[at] == u'\n') {
                lines.push_back(paragraph.substr(start, at - start));
                at += at + 1 < paragraph.size() && paragraph[at] == u'\r' && paragraph[at + 1] == u'\n';
                start = at + 1;
            }
        }
    }
    if (lines != expected) {
        broken("the lines of -p:blank's paragraphs are not -p's paragraphs without their leading blanks",
               whole.output);
    }
}

// What run_length and the unit-by-unit answer give for a run of the kind.
struct run_lengths {
    size_t length;
    size_t expected;
};

template <size_t... kinds>
run_lengths run_lengths_of(unsigned kind, const char16_t* from, const char16_t* stop, std::index_sequence<kinds...>)
{
    run_lengths found = {0, 0};
    ((kind == kinds ? (found = {run_length<static_cast<run_kind>(kinds)>(from, stop),
                                run_length_unit_by_unit<static_cast<run_kind>(kinds)>(from, stop)},
                       0)
                    : 0),
     ...);
    return found;
}

// The run finder as the converters call it: each call starts where the last run
// ended, past the unit or units that the converter then took; text and cell runs
// are mixed as the table mixes them; and the blocks reuse one buffer, as the
// input's do, so that units tested in one block stand at the addresses of the
// next. Every answer must be the unit-by-unit one.
void check_run_finder(const std::u16string& units, uint64_t seed)
{
    static char16_t buffer[4099 + 64];
    // Around the scan's step: 32 units on a 32-bit machine, 64 on a 64-bit one.
    static const size_t block_units[] = {1, 7, 31, 32, 33, 63, 64, 65, 100, 129, 4099};
    uint64_t state = seed | 1;
    const auto next_choice = [&state]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const size_t block = block_units[next_choice() % (sizeof block_units / sizeof block_units[0])];
    for (size_t start = 0; start < units.size(); start += block) {
        const size_t count = std::min(block, units.size() - start);
        std::copy(units.begin() + static_cast<std::ptrdiff_t>(start),
                  units.begin() + static_cast<std::ptrdiff_t>(start + count), buffer);
        forget_tested_units();
        // A block with no unit from U+D800 on that needs care may be scanned as
        // such a block (as the stream layer says of most UTF-8), or not.
        const bool holds_high_units = std::any_of(buffer, buffer + count, [](char16_t unit) {
            return unit >= 0xD800 && needs_care<text_run>(unit);
        });
        scan_detail::high_units_may_need_care = holds_high_units || (next_choice() & 1) != 0;
        const char16_t* stop = buffer + count;
        for (const char16_t* from = buffer; from < stop;) {
            const uint64_t choice = next_choice();
            const unsigned kind = static_cast<unsigned>(choice % run_kinds);
            const run_lengths found = run_lengths_of(kind, from, stop, std::make_index_sequence<run_kinds>{});
            if (found.length != found.expected) {
                std::fprintf(stderr, "block of %zu units from unit %zu, at unit %zu, run kind %u: %zu, not %zu\n",
                             block, start, static_cast<size_t>(from - buffer), kind, found.length, found.expected);
                broken("the run finder disagrees with the unit-by-unit answer", std::string());
            }
            const size_t length = found.length;
            // The converter takes the unit that ended the run, sometimes the one
            // after it as well (a CR's LF, a doubled quote), or looks no further.
            from += length + (choice >> 2) % 3;
        }
    }
}

// The runs again with every copy in its plain form: the converters' own steps
// must give what the copies that take some of them give.
void check_plain_copies(const char* mode, bool with_dtd, const uint8_t* input, size_t size, const seed_run& run,
                        const run_outcome& whole, const run_outcome& utf8_whole)
{
    fast_copies = false;
    const run_outcome plain = run_once(mode, with_dtd, input, size, default_input_bytes, storage_output_bytes);
    const run_outcome plain_cut = run_once(mode, with_dtd, input, size, run.input_bytes, run.output_bytes);
    const run_outcome plain_utf8 =
        run_once(mode, with_dtd, input, size, run.input_bytes, run.output_bytes, {"-UTF8"});
    fast_copies = true;
    for (const run_outcome* other : {&plain, &plain_cut}) {
        if (other->status != whole.status || other->output != whole.output || other->errors != whole.errors) {
            std::fprintf(stderr, "reads of %zu bytes, writes of %zu\n", run.input_bytes, run.output_bytes);
            broken("the plain copies give another run than the fast ones", other->output);
        }
    }
    if (plain_utf8.status != utf8_whole.status || plain_utf8.output != utf8_whole.output ||
        plain_utf8.errors != utf8_whole.errors) {
        broken("the plain copies give another -UTF8 run than the fast ones", plain_utf8.output);
    }
}
// -CP1252 on the bytes, and the bytes after a byte order mark with an encoding
// option (one of each a run, picked by the bytes): the same document and warnings
// whatever the sizes of reads and writes. After the mark of UTF-16LE, or of UTF-8
// before the bytes' UTF-8 form, the document of the mark's encoding without it,
// whatever the option says; no warning on what the bytes look like.
void check_encodings(const char* mode, bool with_dtd, const uint8_t* input, size_t size, const seed_run& run)
{
    const auto same_whatever_the_blocks = [&](const std::string& bytes, std::vector<const char*> options,
                                              const char* what) {
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        const run_outcome whole =
            run_once(mode, with_dtd, data, bytes.size(), default_input_bytes, storage_output_bytes, options);
        const run_outcome cut = run_once(mode, with_dtd, data, bytes.size(), run.input_bytes, run.output_bytes, options);
        if (whole.status != 0 || !only_warnings(whole.errors)) {
            broken(what, whole.output);
        }
        if (cut.output != whole.output || cut.errors != whole.errors) {
            std::fprintf(stderr, "%s: reads of %zu bytes, writes of %zu\n", what, run.input_bytes, run.output_bytes);
            broken("small reads and writes change the run", whole.output);
        }
        return whole;
    };
    const std::string bytes(reinterpret_cast<const char*>(input), size);
    same_whatever_the_blocks(bytes, {"-CP1252"}, "a -CP1252 run on a whole, readable input failed");
    // Every form of the decoding, from every start within the first bytes.
    static char16_t units[65536 + 64];
    static char16_t other[65536 + 64];
    for (size_t start = 0; start < size && start < 48 && size <= 65536; ++start) {
        if (!decode_windows_1252_in_each_form(input + start, input + size, units, other)) {
            std::fprintf(stderr, "from byte %zu\n", start);
            broken("the forms of the Windows-1252 decoding disagree", std::string());
        }
    }

    uint64_t pick = 0;
    for (size_t at = 0; at < size; ++at) {
        pick = pick * 31 + input[at];
    }
    static const char* const marks[] = {"\xEF\xBB\xBF", "\xFE\xFF", "\xFF\xFE"};
    static const std::vector<const char*> options[] = {{}, {"-UTF8"}, {"-CP1252"}};
    const std::string mark = marks[pick % 3];
    const std::vector<const char*>& option = options[pick / 3 % 3];
    const run_outcome marked = same_whatever_the_blocks(mark + bytes, option, "a run after a mark failed");
    if (marked.errors.find("quillet: warning: input looks like ") != std::string::npos) {
        broken("a warning on what the bytes look like after a mark", marked.output);
    }
    // The bytes alone in the mark's encoding, where they do not open with a mark
    // themselves (a table drops only the first).
    std::string alone = bytes;
    std::vector<const char*> alone_option;
    if (mark == "\xEF\xBB\xBF") {
        alone_option = {"-UTF8"};
    } else if (mark == "\xFE\xFF") {
        return;
    }
    const std::string other_marks[] = {"\xEF\xBB\xBF", "\xFE\xFF", "\xFF\xFE"};
    for (const std::string& other : other_marks) {
        if (bytes.compare(0, other.size(), other) == 0) {
            return;
        }
    }
    const run_outcome unmarked = run_once(mode, with_dtd, reinterpret_cast<const uint8_t*>(alone.data()),
                                          alone.size(), default_input_bytes, storage_output_bytes, alone_option);
    if (unmarked.output != marked.output ||
        without_input_warnings(unmarked.errors) != without_input_warnings(marked.errors)) {
        broken("a mark and the bytes give another run than the bytes in the mark's encoding", marked.output);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const seed_run run = seed_run_of(data, size);
    if (run.mode < 0) {
        return 0;
    }
    const char* mode = seed_modes[run.mode];
    const bool with_dtd = run.with_dtd;
    const uint8_t* input = data + run.header_bytes;
    const size_t input_size = size - run.header_bytes;

    // The whole run writes as the program writes to a file, which its output is here.
    const run_outcome whole = run_once(mode, with_dtd, input, input_size, default_input_bytes, storage_output_bytes);
    const run_outcome cut = run_once(mode, with_dtd, input, input_size, run.input_bytes, run.output_bytes);
    const std::string& output = whole.output;
    if (whole.status != 0 || !only_warnings(whole.errors)) {
        std::fprintf(stderr, "status %d, standard error: %s\n", whole.status, whole.errors.c_str());
        broken("a run on a whole, readable input failed", output);
    }
    if (cut.status != whole.status || cut.output != whole.output || cut.errors != whole.errors) {
        std::fprintf(stderr, "reads of %zu bytes, writes of %zu\n", run.input_bytes, run.output_bytes);
        broken("small reads and writes change the run", output);
    }
    if (output.size() < 2 || output.compare(0, 2, "\xFF\xFE") != 0) {
        broken("no byte order mark first", output);
    }
    if (output.size() % 2 != 0) {
        broken("odd number of output bytes", output);
    }
    const std::u16string document = units_of(output.substr(2));
    const bool table = run.mode >= 2;
    const std::u16string closing = table ? u"</table>\r\n" : u"</document>\r\n";
    if (document.size() < closing.size() ||
        document.compare(document.size() - closing.size(), closing.size(), closing) != 0) {
        broken("the root element is not closed at the end", output);
    }
    if (table && (count(document, u"<tr>\r\n") != count(document, u"</tr>\r\n") ||
                  count(document, u"<td>") != count(document, u"</td>\r\n"))) {
        broken("rows or cells are not closed", output);
    }

    const bool accepted = accepted_by_libxml2(output, with_dtd);
    const bool warned = whole.errors.find("quillet: warning: not well-formed XML: ") != std::string::npos;
    if (accepted == warned) {
        broken(warned ? "warned of a document that libxml2 accepts" : "libxml2 rejects a document without a warning",
               output);
    }
    if (run.mode >= 3) {
        check_sheet_document(document, whole.errors);
    }
    // The same bytes as UTF-8, whole and cut.
    const run_outcome utf8_whole =
        run_once(mode, with_dtd, input, input_size, default_input_bytes, storage_output_bytes, {"-UTF8"});
    const run_outcome utf8_cut =
        run_once(mode, with_dtd, input, input_size, run.input_bytes, run.output_bytes, {"-UTF8"});
    if (utf8_whole.status != 0 || !only_warnings(utf8_whole.errors)) {
        broken("a -UTF8 run on a whole, readable input failed", utf8_whole.output);
    }
    if (utf8_cut.output != utf8_whole.output || utf8_cut.errors != utf8_whole.errors) {
        std::fprintf(stderr, "reads of %zu bytes, writes of %zu\n", run.input_bytes, run.output_bytes);
        broken("small reads and writes change the -UTF8 run", utf8_whole.output);
    }
    check_plain_copies(mode, with_dtd, input, input_size, run, whole, utf8_whole);
    const std::u16string input_units = units_of(std::string(reinterpret_cast<const char*>(input), input_size));
    std::string text;
    // Bytes that open with the mark of UTF-8 or UTF-16BE are not read as UTF-16LE.
    const bool opens_with_other_mark = (input_size >= 2 && input[0] == 0xFE && input[1] == 0xFF) ||
                                       (input_size >= 3 && input[0] == 0xEF && input[1] == 0xBB && input[2] == 0xBF);
    if (!opens_with_other_mark && append_utf8(input_units, text)) {
        const run_outcome from_utf8 = run_once(mode, with_dtd, reinterpret_cast<const uint8_t*>(text.data()),
                                               text.size(), default_input_bytes, storage_output_bytes, {"-UTF8"});
        if (from_utf8.output != whole.output ||
            without_input_warnings(from_utf8.errors) != without_input_warnings(whole.errors)) {
            broken("the UTF-8 form of the text gives another run than its UTF-16LE form", from_utf8.output);
        }
    }
    check_decoding(input, input_size, run.input_bytes);
    check_utf8_forms(mode, with_dtd, input, input_size, run, utf8_whole);
    check_encodings(mode, with_dtd, input, input_size, run);
    // -WellFormed: a document that parses, whatever the input.
    for (const run_outcome& replaced :
         {run_once(mode, with_dtd, input, input_size, default_input_bytes, storage_output_bytes, {"-WellFormed"}),
          run_once(mode, with_dtd, input, input_size, run.input_bytes, run.output_bytes,
                   {"-UTF8", "-WellFormed"})}) {
        if (!accepted_by_libxml2(replaced.output, with_dtd)) {
            broken("libxml2 rejects a document written with -WellFormed", replaced.output);
        }
        if (replaced.errors.find("quillet: warning: not well-formed XML: ") != std::string::npos) {
            broken("-WellFormed still warns of a document XML parsers reject", replaced.output);
        }
    }
    if (std::strcmp(mode, "-p") == 0) {
        check_blank_paragraphs(input, input_size, with_dtd, run, whole.output);
    } else if (std::strcmp(mode, "-br") == 0) {
        check_blank_paragraphs(input, input_size, with_dtd, run,
                               run_once("-p", with_dtd, input, input_size, default_input_bytes, storage_output_bytes)
                                   .output);
    }
    // -OutUTF8, in every form of the conversion, the widest last, whole and cut.
    const std::string expected_utf8 = utf8_document_of(output);
    for (utf8_output_form form :
         {utf8_output_form::portable, utf8_output_form::sse2, utf8_output_form::avx2, utf8_output_form::avx512}) {
        if (!choose_utf8_output_form(form)) {
            continue;
        }
        const run_outcome in_utf8 =
            run_once(mode, with_dtd, input, input_size, default_input_bytes, storage_output_bytes, {"-OutUTF8"});
        if (in_utf8.status != 0 || !only_warnings(in_utf8.errors)) {
            broken("a -OutUTF8 run on a whole, readable input failed", in_utf8.output);
        }
        if (in_utf8.output != expected_utf8) {
            broken("the -OutUTF8 document is not the UTF-16LE one in UTF-8", in_utf8.output);
        }
        const bool utf8_warned = in_utf8.errors.find("quillet: warning: not well-formed XML: ") != std::string::npos;
        if (accepted_by_libxml2(in_utf8.output, with_dtd) == utf8_warned) {
            broken(utf8_warned ? "warned of a -OutUTF8 document that libxml2 accepts"
                               : "libxml2 rejects a -OutUTF8 document without a warning",
                   in_utf8.output);
        }
        const run_outcome utf8_out_cut =
            run_once(mode, with_dtd, input, input_size, run.input_bytes, run.output_bytes, {"-OutUTF8"});
        if (utf8_out_cut.output != in_utf8.output || utf8_out_cut.errors != in_utf8.errors) {
            std::fprintf(stderr, "reads of %zu bytes, writes of %zu\n", run.input_bytes, run.output_bytes);
            broken("small reads and writes change the -OutUTF8 run", in_utf8.output);
        }
    }
    uint64_t seed = 14695981039346656037ull;
    for (size_t at = 0; at < size; ++at) {
        seed = (seed ^ data[at]) * 1099511628211ull;
    }
    // Every form of the scan that this build and processor have, the widest last,
    // which is the one the runs above used and the next input's runs will use.
    const std::u16string units = units_of(std::string(reinterpret_cast<const char*>(input), input_size));
    for (scan_form form : {scan_form::portable, scan_form::sse2, scan_form::avx2}) {
        if (choose_scan_form(form)) {
            check_run_finder(units, seed);
        }
    }
    return 0;
}
