#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <sstream>
#include <stdexcept>

#ifndef QUILLET_DEFAULT_PROGRAM
#error "QUILLET_DEFAULT_PROGRAM must name the program under test"
#endif

namespace {
std::string setting(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? value : fallback;
}

std::vector<std::string> split_words(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream stream(text);
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    return words;
}

void fail(const char* what)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

void set_nonblocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

std::string temporary_path(const char* stem)
{
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/" + stem + "XXXXXX";
    return path;
}

// The descriptor the child reads as standard input, and what the parent keeps.
struct input_setup {
    int child_fd = -1;    // put on descriptor 0 in the child
    int feed_fd = -1;     // the parent writes the input here (pipe, terminal)
    int file_fd = -1;     // kept open to read the offset afterwards
    std::string remove_path;
    bool remove_directory = false;
};

input_setup prepare_input(const run_options& options)
{
    input_setup setup;
    switch (options.input_from) {
    case input_kind::pipe:
    case input_kind::pipe_in_pieces: {
        int fds[2];
        if (pipe(fds) != 0) {
            fail("pipe");
        }
        setup.child_fd = fds[0];
        setup.feed_fd = fds[1];
        break;
    }
    case input_kind::file: {
        std::string path = temporary_path("quillet-in-");
        int fd = mkstemp(path.data());
        if (fd < 0) {
            fail("mkstemp");
        }
        if (write(fd, options.input.data(), options.input.size()) !=
            static_cast<ssize_t>(options.input.size())) {
            fail("write input file");
        }
        lseek(fd, 0, SEEK_SET);
        setup.child_fd = fd;
        setup.file_fd = fd;
        setup.remove_path = path;
        break;
    }
    case input_kind::directory: {
        std::string path = temporary_path("quillet-dir-");
        if (mkdtemp(path.data()) == nullptr) {
            fail("mkdtemp");
        }
        setup.child_fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
        if (setup.child_fd < 0) {
            fail("open directory");
        }
        setup.remove_path = path;
        setup.remove_directory = true;
        break;
    }
    case input_kind::closed:
        break;
    case input_kind::pty_then_hangup: {
        // The child reads the terminal's master side; the bytes go in through the
        // slave side in raw mode (no translation), and closing the slave makes the
        // master's next read fail with EIO once the bytes are drained.
        int master = -1;
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            fail("openpty");
        }
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        setup.child_fd = master;
        setup.feed_fd = slave;
        break;
    }
    }
    return setup;
}

std::string launcher_path(const std::string& program)
{
    const std::size_t slash = program.rfind('/');
    const std::string beside = slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
    return setting("QUILLET_LAUNCHER", (beside + "quillet_launch.exe").c_str());
}

// The program's test build, which takes its block sizes from QUILLET_BUFFERS.
std::string tunable_path(const std::string& program)
{
    const std::size_t slash = program.rfind('/');
    const std::string beside = slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
    const bool windows = program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
    return setting("QUILLET_TUNABLE", (beside + (windows ? "quillet_tunable.exe" : "quillet_tunable")).c_str());
}

// Wine shows the Unix root as drive Z:.
std::string windows_path(std::string path)
{
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path.empty() || path[0] != '\\' ? path : "Z:" + path;
}

void exec_child(const run_options& options, const input_setup& input, int out_fd, int err_fd)
{
    if (input.child_fd >= 0) {
        dup2(input.child_fd, 0);
    } else {
        close(0);
    }
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    for (int fd = 3; fd < 1024; ++fd) {
        close(fd);
    }
    signal(SIGPIPE, options.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    if (options.address_space_limit != 0) {
        rlimit limit{options.address_space_limit, options.address_space_limit};
        setrlimit(RLIMIT_AS, &limit);
    }
    for (const std::string& assignment : options.environment) {
        const std::size_t equals = assignment.find('=');
        setenv(assignment.substr(0, equals).c_str(), assignment.substr(equals + 1).c_str(), 1);
    }
    std::vector<std::string> words;
    std::string program = QUILLET_DEFAULT_PROGRAM;
    if (!options.native_reference) {
        words = split_words(setting("QUILLET_WRAPPER", ""));
        program = setting("QUILLET_PROGRAM", QUILLET_DEFAULT_PROGRAM);
        if (running_with_small_blocks()) {
            program = tunable_path(program);
        }
    }
    if (options.windows_command_line.empty()) {
        words.push_back(program);
        words.insert(words.end(), options.arguments.begin(), options.arguments.end());
    } else {
        words.push_back(launcher_path(program));
        setenv("QUILLET_LAUNCH_PROGRAM", windows_path(program).c_str(), 1);
        setenv("QUILLET_LAUNCH_LINE", options.windows_command_line.c_str(), 1);
    }
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// From now until the moment given, rounded up; 0 when it has passed.
int milliseconds_until(const timespec& moment)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ns = (moment.tv_sec - now.tv_sec) * 1000000000ll + (moment.tv_nsec - now.tv_nsec);
    return ns <= 0 ? 0 : static_cast<int>((ns + 999999) / 1000000);
}

// Appends what one read gives; at the end of the stream (or on an error) closes
// the descriptor and sets it to -1.
void drain_some(int& fd, std::string& into)
{
    char chunk[65536];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
        into.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        close(fd);
        fd = -1;
    }
}

// Feeds the input and drains both outputs at once, so that neither side can block
// the other whatever the sizes.
//
// With a piece size, at most that many bytes go in at a time, and the next piece
// only after a pause, so that the program's reads end where the pieces do.
void exchange(int feed_fd, const std::string& input, std::size_t piece_bytes, int out_fd, int err_fd,
              run_result& result)
{
    std::size_t fed = 0;
    timespec next_piece{};
    if (feed_fd >= 0) {
        set_nonblocking(feed_fd);
        if (input.empty()) {
            close(feed_fd);
            feed_fd = -1;
        }
    }
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3];
        int count = 0;
        int out_at = -1, err_at = -1, feed_at = -1;
        if (out_fd >= 0) {
            out_at = count;
            fds[count++] = {out_fd, POLLIN, 0};
        }
        if (err_fd >= 0) {
            err_at = count;
            fds[count++] = {err_fd, POLLIN, 0};
        }
        int wait_ms = -1;
        if (feed_fd >= 0 && fed < input.size()) {
            wait_ms = piece_bytes == 0 ? -1 : milliseconds_until(next_piece);
            if (wait_ms <= 0) {
                wait_ms = -1;
                feed_at = count;
                fds[count++] = {feed_fd, POLLOUT, 0};
            }
        }
        if (poll(fds, count, wait_ms) < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("poll");
        }
        if (feed_at >= 0 && fds[feed_at].revents != 0) {
            const std::size_t left = input.size() - fed;
            ssize_t n = write(feed_fd, input.data() + fed, piece_bytes == 0 ? left : std::min(left, piece_bytes));
            if (n > 0) {
                fed += static_cast<std::size_t>(n);
                if (piece_bytes != 0) {
                    clock_gettime(CLOCK_MONOTONIC, &next_piece);
                    next_piece.tv_nsec += 2000000;  // 2 ms
                    if (next_piece.tv_nsec >= 1000000000) {
                        next_piece.tv_nsec -= 1000000000;
                        ++next_piece.tv_sec;
                    }
                }
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                // The reader has gone (it stopped reading): nothing more to give.
                fed = input.size();
            }
            if (fed == input.size()) {
                close(feed_fd);
                feed_fd = -1;
            }
        }
        if (out_at >= 0 && fds[out_at].revents != 0) {
            drain_some(out_fd, result.out);
        }
        if (err_at >= 0 && fds[err_at].revents != 0) {
            drain_some(err_fd, result.err);
        }
    }
    if (feed_fd >= 0) {
        close(feed_fd);
    }
}
}  // namespace

bool target_is_windows()
{
    return setting("QUILLET_TARGET", "") == "windows";
}

bool running_under_wrapper()
{
    return !split_words(setting("QUILLET_WRAPPER", "")).empty();
}

bool running_with_small_blocks()
{
    return !setting("QUILLET_BUFFERS", "").empty();
}

run_result run_quillet(std::vector<std::string> arguments, const std::string& input)
{
    run_options options;
    options.arguments = std::move(arguments);
    options.input = input;
    return run_quillet(options);
}

namespace {
// With QUILLET_RECORD_CORPUS=DIR every plain conversion a case runs is also written
// to DIR in the fuzz target's form: one byte for the mode and prologue, then the input.
void record_for_fuzzing(const run_options& options)
{
    const std::string dir = setting("QUILLET_RECORD_CORPUS", "");
    if (dir.empty() || options.input_from != input_kind::pipe || options.output_to != output_kind::pipe ||
        options.input.size() > 4096 || !options.windows_command_line.empty()) {
        return;
    }
    const std::vector<std::string>& arguments = options.arguments;
    const bool with_dtd = arguments.size() == 1;
    if (arguments.empty() || arguments.size() > 2 || (!with_dtd && arguments[0] != "-NoDTD")) {
        return;
    }
    const std::string& mode = arguments.back();
    const int mode_number = mode == "-br"              ? 0
                            : mode == "-p"             ? 1
                            : mode == "-csv"           ? 2
                            : mode == "-sheet"         ? 216
                            : mode == "-sheet:tab"     ? 217
                            : mode == "-sheet:semicolon" ? 218
                                                       : -1;
    if (mode_number < 0) {
        return;
    }
    // The sheets' runs take their block sizes from a second byte: 0, the smallest.
    const std::string bytes = std::string(1, static_cast<char>(mode_number + (with_dtd ? 0 : 3))) +
                              (mode_number >= 216 ? std::string(1, '\0') : std::string()) + options.input;
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : bytes) {
        hash = (hash ^ byte) * 1099511628211ull;
    }
    char name[32];
    std::snprintf(name, sizeof name, "/seed-%016llx", static_cast<unsigned long long>(hash));
    if (FILE* file = std::fopen((dir + name).c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}
}  // namespace

run_result run_quillet(const run_options& options)
{
    record_for_fuzzing(options);
    run_result result;
    input_setup input = prepare_input(options);

    int out_pipe[2] = {-1, -1};
    int child_out = -1;
    switch (options.output_to) {
    case output_kind::pipe:
    case output_kind::broken_pipe:
        if (pipe(out_pipe) != 0) {
            fail("pipe");
        }
        child_out = out_pipe[1];
        if (options.output_to == output_kind::broken_pipe) {
            close(out_pipe[0]);
            out_pipe[0] = -1;
        }
        break;
    case output_kind::full_device:
        child_out = open("/dev/full", O_WRONLY);
        if (child_out < 0) {
            fail("open /dev/full");
        }
        break;
    }
    int err_pipe[2];
    if (pipe(err_pipe) != 0) {
        fail("pipe");
    }

    // Writes to a child that stops reading must fail here, not kill the test.
    signal(SIGPIPE, SIG_IGN);
    pid_t child = fork();
    if (child < 0) {
        fail("fork");
    }
    if (child == 0) {
        exec_child(options, input, child_out, err_pipe[1]);
    }
    close(child_out);
    close(err_pipe[1]);
    if (input.child_fd >= 0 && input.child_fd != input.file_fd) {
        close(input.child_fd);
    }

    exchange(input.feed_fd, options.input, options.input_from == input_kind::pipe_in_pieces ? options.piece_bytes : 0,
             out_pipe[0], err_pipe[0], result);

    int wait_status = 0;
    while (waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wait_status)) {
        result.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        result.signal = WTERMSIG(wait_status);
    }

    if (input.file_fd >= 0) {
        result.input_read = lseek(input.file_fd, 0, SEEK_CUR);
        close(input.file_fd);
    }
    if (!input.remove_path.empty()) {
        if (input.remove_directory) {
            rmdir(input.remove_path.c_str());
        } else {
            unlink(input.remove_path.c_str());
        }
    }
    return result;
}

std::string le(std::u16string_view units)
{
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

std::string line_end_of_reports()
{
    return target_is_windows() ? "\r\n" : "\n";
}

namespace {
// Written out here on its own, not taken from the program, so that a change to the
// program's prologue shows up as a failure.
std::string head(bool with_dtd, std::u16string_view doctype_and_elements)
{
    std::string bytes = "\xFF\xFE";
    if (with_dtd) {
        bytes += le(u"<?xml version='1.0'?>\r\n");
        std::u16string_view entities =
            u"<!ENTITY lt     \"&#38;#60;\">\r\n"
            u"<!ENTITY gt     \"&#62;\">\r\n"
            u"<!ENTITY amp    \"&#38;#38;\">\r\n"
            u"<!ENTITY apos   \"&#39;\">\r\n"
            u"<!ENTITY quot   \"&#34;\">\r\n";
        std::size_t first_line_end = doctype_and_elements.find(u'\n') + 1;
        bytes += le(doctype_and_elements.substr(0, first_line_end));
        bytes += le(entities);
        bytes += le(doctype_and_elements.substr(first_line_end));
        bytes += le(u"]>\r\n");
    }
    return bytes;
}
}  // namespace

std::string line_break_head(bool with_dtd)
{
    return head(with_dtd,
                u"<!DOCTYPE document [\r\n<!ELEMENT br EMPTY>\r\n<!ELEMENT document (#PCDATA|br)*>\r\n") +
           le(u"<document>\r\n");
}

std::string paragraph_head(bool with_dtd)
{
    return head(with_dtd, u"<!DOCTYPE document [\r\n<!ELEMENT p (#PCDATA)>\r\n<!ELEMENT document (p)*>\r\n") +
           le(u"<document>\r\n");
}

std::string table_head(bool with_dtd)
{
    return head(with_dtd,
                u"<!DOCTYPE table [\r\n<!ELEMENT td (#PCDATA)>\r\n<!ELEMENT tr (td)*>\r\n"
                u"<!ELEMENT table (tr)*>\r\n") +
           le(u"<table>\r\n");
}

namespace {
void collect_error(void* sink, const char* format, ...)
{
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    *static_cast<std::string*>(sink) += text;
}
}  // namespace

std::string xml_problems(const std::string& document, bool with_dtd)
{
    std::string problems;
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (context == nullptr) {
        return "libxml2 could not make a parser";
    }
    xmlSetGenericErrorFunc(&problems, collect_error);
    context->vctxt.error = collect_error;
    context->vctxt.warning = collect_error;
    context->vctxt.userData = &problems;
    const int flags = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | (with_dtd ? XML_PARSE_DTDVALID : 0);
    xmlDocPtr doc = xmlCtxtReadMemory(context, document.data(), static_cast<int>(document.size()), "quillet.xml",
                                      nullptr, flags);
    if (doc == nullptr || !context->wellFormed) {
        const xmlError* error = xmlCtxtGetLastError(context);
        problems += "not well-formed: ";
        problems += error != nullptr && error->message != nullptr ? error->message : "(no message)";
    } else if (with_dtd && !context->valid) {
        problems += " (not valid against its DTD)";
    }
    if (doc != nullptr) {
        xmlFreeDoc(doc);
    }
    xmlFreeParserCtxt(context);
    xmlSetGenericErrorFunc(nullptr, nullptr);
    return problems;
}
