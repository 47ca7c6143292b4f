// libFuzzer target: the whole program, from main, on real standard streams.
//
// The first input byte picks the run: mode (-br, -p, -csv) = byte % 3, and the
// prologue is left out (-NoDTD) when (byte / 3) is odd. The rest is put on file
// descriptor 0 as a regular file; standard output goes to another file, which is
// read back and checked for what must hold on every input:
//   - status 0 and nothing on standard error (the input is always read whole);
//   - the document starts with FF FE and ends with the root's closing line, CR LF;
//   - a table has as many <tr> lines as </tr> lines, and as many <td> as </td>;
//   - when every unit of the input may stand in XML, libxml2 accepts the document
//     (valid against its DTD when it has one).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <libxml/parser.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "run/run_control.h"
#include "tests/xml_text.h"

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    static const char* const modes[] = {"-br", "-p", "-csv"};
    const char* mode = modes[data[0] % 3];
    const bool with_dtd = (data[0] / 3) % 2 == 0;

    // A fresh process starts with these; the fuzzer runs many conversions in one.
    rewind_file(input_fd, data + 1, size - 1);
    rewind_file(output_fd, nullptr, 0);
    rewind_file(error_fd, nullptr, 0);

    std::fflush(stdout);
    std::fflush(stderr);
    const int saved_in = dup(0), saved_out = dup(1), saved_err = dup(2);
    put_file_on(input_fd, 0);
    put_file_on(output_fd, 1);
    put_file_on(error_fd, 2);
    std::clearerr(stdin);
    std::fseek(stdin, 0, SEEK_SET);
    std::clearerr(stdout);

    char program[] = "quillet";
    char no_dtd[] = "-NoDTD";
    std::vector<char*> argv = {program};
    if (!with_dtd) {
        argv.push_back(no_dtd);
    }
    argv.push_back(const_cast<char*>(mode));
    argv.push_back(nullptr);
    const int status = run_command_line(static_cast<int>(argv.size() - 1), argv.data());
    std::fflush(stdout);
    std::fflush(stderr);

    put_file_on(saved_in, 0);
    put_file_on(saved_out, 1);
    put_file_on(saved_err, 2);
    close(saved_in);
    close(saved_out);
    close(saved_err);
    std::clearerr(stdin);

    const std::string output = contents(output_fd);
    const std::string errors = contents(error_fd);
    if (status != 0 || !errors.empty()) {
        std::fprintf(stderr, "status %d, standard error: %s\n", status, errors.c_str());
        broken("a run on a whole, readable input failed", output);
    }
    if (output.size() < 2 || output.compare(0, 2, "\xFF\xFE") != 0) {
        broken("no byte order mark first", output);
    }
    if (output.size() % 2 != 0) {
        broken("odd number of output bytes", output);
    }
    const std::u16string document = units_of(output.substr(2));
    const bool table = data[0] % 3 == 2;
    const std::u16string closing = table ? u"</table>\r\n" : u"</document>\r\n";
    if (document.size() < closing.size() ||
        document.compare(document.size() - closing.size(), closing.size(), closing) != 0) {
        broken("the root element is not closed at the end", output);
    }
    if (table && (count(document, u"<tr>\r\n") != count(document, u"</tr>\r\n") ||
                  count(document, u"<td>") != count(document, u"</td>\r\n"))) {
        broken("rows or cells are not closed", output);
    }

    std::u16string input_units = units_of(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    if (legal_in_xml(input_units)) {
        xmlParserCtxtPtr context = xmlNewParserCtxt();
        const int flags = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | (with_dtd ? XML_PARSE_DTDVALID : 0);
        xmlDocPtr doc = xmlCtxtReadMemory(context, output.data(), static_cast<int>(output.size()), "fuzz.xml", nullptr,
                                          flags);
        const bool accepted = doc != nullptr && context->wellFormed && (!with_dtd || context->valid);
        xmlFreeDoc(doc);
        xmlFreeParserCtxt(context);
        if (!accepted) {
            broken("libxml2 rejects the document of legal text", output);
        }
    }
    return 0;
}
