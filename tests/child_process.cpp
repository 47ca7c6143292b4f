#include "child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "seed_recording.h"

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
    int terminal_fd = -1; // the terminal's far side, kept open until the child has gone
    int left_fd = -1;     // kept open to read what the child left unread
    std::string remove_path;
    bool remove_directory = false;
};

input_setup prepare_input(const run_options& options)
{
    input_setup setup;
    switch (options.input_from) {
    case input_kind::pipe:
    case input_kind::pipe_in_pieces:
    case input_kind::pipe_answered: {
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
    case input_kind::pty_typed: {
        // The child reads the slave side, as a program started from a shell reads
        // its terminal; the bytes are typed at the master side. Line mode without
        // echo, signals or translations, so that every byte but the line discipline's
        // own (LF ends a line, 04 ends a read, 7F and 15 edit) arrives as typed.
        int master = -1;
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            fail("openpty");
        }
        termios typed{};
        tcgetattr(slave, &typed);
        cfmakeraw(&typed);
        typed.c_lflag |= ICANON;
        typed.c_cc[VEOF] = 4;
        tcsetattr(slave, TCSANOW, &typed);
        setup.child_fd = slave;
        setup.left_fd = slave;
        // The feed is closed once everything is typed; the terminal must stay, or
        // its reader would see it hang up.
        setup.feed_fd = dup(master);
        setup.terminal_fd = master;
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

// The program's test build, which takes its block sizes from QUILLET_BUFFERS, its
// form of the scan from QUILLET_SCAN and that of the UTF-8 decoder from QUILLET_UTF8.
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

void exec_child(const run_options& options, const input_setup& input, const std::string& folder, int out_fd,
                int err_fd)
{
    if (!folder.empty() && chdir(folder.c_str()) != 0) {
        _exit(127);
    }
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
    if (options.file_size_limit != 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{options.file_size_limit, options.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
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
        if (running_with_small_blocks() || !setting("QUILLET_SCAN", "").empty() || !setting("QUILLET_UTF8", "").empty()) {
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

// The moment that many milliseconds from now.
timespec moment_after(int milliseconds)
{
    timespec moment{};
    clock_gettime(CLOCK_MONOTONIC, &moment);
    moment.tv_sec += milliseconds / 1000;
    moment.tv_nsec += (milliseconds % 1000) * 1000000l;
    if (moment.tv_nsec >= 1000000000) {
        moment.tv_nsec -= 1000000000;
        ++moment.tv_sec;
    }
    return moment;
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
//
// A terminal kept open (terminal_fd) is hung up when the program is still running a
// while (10 s) after all its input was typed: a program that waits for more than it should
// then ends, and the case fails on what it did, not on the suite's time limit.
//
// Waiting for an answer, each piece goes in only once standard output has grown
// since the last one went in (or the program started), as a user waits at a
// terminal; after 10 s without an answer it goes in all the same, counted in
// pieces_unanswered, and so do all after it.
// Standard output may be a file (out_file_fd, open for reading): its size is then
// the answer, looked at every few milliseconds.
void exchange(int feed_fd, const std::string& input, std::size_t piece_bytes, bool wait_for_answer, int out_fd,
              int out_file_fd, int err_fd, int& terminal_fd, run_result& result)
{
    const auto output_size = [&]() -> std::size_t {
        struct stat status {};
        if (out_file_fd >= 0 && fstat(out_file_fd, &status) == 0) {
            return static_cast<std::size_t>(status.st_size);
        }
        return result.out.size();
    };
    std::size_t fed = 0;
    timespec next_piece{};
    std::size_t answered_at = 0;  // the size of the output when the last piece went in
    timespec give_up_waiting = moment_after(10000);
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
        bool unanswered = false;
        // One piece without an answer is enough to tell: the rest go in without waiting.
        if (result.pieces_unanswered != 0) {
            wait_for_answer = false;
        }
        if (feed_fd >= 0 && fed < input.size() && wait_for_answer && output_size() == answered_at) {
            wait_ms = milliseconds_until(give_up_waiting);
            unanswered = wait_ms == 0;
            if (out_file_fd >= 0 && wait_ms > 5) {
                wait_ms = 5;
            }
        }
        if (feed_fd >= 0 && fed < input.size() && (!wait_for_answer || output_size() != answered_at || unanswered)) {
            wait_ms = piece_bytes == 0 ? -1 : milliseconds_until(next_piece);
            if (wait_ms <= 0) {
                wait_ms = -1;
                feed_at = count;
                fds[count++] = {feed_fd, POLLOUT, 0};
            }
        }
        const bool waiting_on_terminal = feed_fd < 0 && terminal_fd >= 0;
        if (waiting_on_terminal) {
            wait_ms = 10000;
        }
        const int ready = poll(fds, count, wait_ms);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("poll");
        }
        if (ready == 0 && waiting_on_terminal) {
            close(terminal_fd);
            terminal_fd = -1;
            continue;
        }
        if (feed_at >= 0 && fds[feed_at].revents != 0) {
            const std::size_t left = input.size() - fed;
            // The size before the piece goes in: a file may have grown by the answer
            // to this piece by the time the write returns, and counted in, that
            // answer would be waited for again.
            const std::size_t size_before = output_size();
            ssize_t n = write(feed_fd, input.data() + fed, piece_bytes == 0 ? left : std::min(left, piece_bytes));
            if (n > 0) {
                fed += static_cast<std::size_t>(n);
                if (piece_bytes != 0) {
                    next_piece = moment_after(2);
                }
                if (wait_for_answer) {
                    result.pieces_unanswered += size_before == answered_at ? 1 : 0;
                    answered_at = size_before;
                    give_up_waiting = moment_after(10000);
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
// A new, empty regular file for the program's standard output; its path is stored.
int open_output_file(std::string& path)
{
    path = temporary_path("quillet-out-");
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        fail("mkstemp");
    }
    return fd;
}

// A new folder holding the files (see run_options::files): its path, or nothing
// when there are none.
std::string make_files(const std::vector<std::pair<std::string, std::string>>& files)
{
    if (files.empty()) {
        return {};
    }
    std::string folder = temporary_path("quillet-files-");
    if (mkdtemp(folder.data()) == nullptr) {
        fail("mkdtemp");
    }
    for (const auto& [name, bytes] : files) {
        const std::string path = folder + "/" + name;
        if (!name.empty() && name.back() == '/') {
            if (mkdir(path.c_str(), 0700) != 0) {
                fail("mkdir");
            }
            continue;
        }
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            fail("open a file for the run");
        }
        if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            fail("write a file for the run");
        }
        close(fd);
    }
    return folder;
}

// The regular files in the folder, by their names from `prefix` on, and their
// bytes; each removed.
void take_files_in(const std::string& folder, const std::string& prefix, std::map<std::string, std::string>& into)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string path = folder + "/" + entry->d_name;
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            continue;
        }
        std::string bytes;
        const int fd = open(path.c_str(), O_RDONLY);
        char block[65536];
        for (ssize_t count; fd >= 0 && (count = read(fd, block, sizeof block)) > 0;) {
            bytes.append(block, static_cast<std::size_t>(count));
        }
        if (fd >= 0) {
            close(fd);
        }
        into[prefix + entry->d_name] = bytes;
        unlink(path.c_str());
    }
    closedir(dir);
}

void remove_files(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& files,
                  run_result& result)
{
    if (folder.empty()) {
        return;
    }
    // What the run left, in the folder and in the folders made for it.
    take_files_in(folder, "", result.files_after);
    for (const auto& file : files) {
        if (!file.first.empty() && file.first.back() == '/') {
            take_files_in(folder + "/" + file.first.substr(0, file.first.size() - 1), file.first, result.files_after);
        }
    }
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        const std::string path = folder + "/" + file->first;
        if (!file->first.empty() && file->first.back() == '/') {
            rmdir(path.c_str());
        } else {
            unlink(path.c_str());
        }
    }
    rmdir(folder.c_str());
}

// What the program wrote to the file; the file is removed.
std::string read_output_file(const std::string& path)
{
    std::string bytes;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        fail("open output file");
    }
    char block[65536];
    for (ssize_t count; (count = read(fd, block, sizeof block)) != 0;) {
        if (count < 0) {
            fail("read output file");
        }
        bytes.append(block, static_cast<std::size_t>(count));
    }
    close(fd);
    unlink(path.c_str());
    return bytes;
}
}  // namespace

run_result run_quillet(const run_options& options)
{
    record_seed(options);
    run_result result;
    input_setup input = prepare_input(options);
    const std::string folder = make_files(options.files);

    int out_pipe[2] = {-1, -1};
    int child_out = -1;
    std::string output_path;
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
    case output_kind::file:
        child_out = open_output_file(output_path);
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
        exec_child(options, input, folder, child_out, err_pipe[1]);
    }
    close(child_out);
    close(err_pipe[1]);
    if (input.child_fd >= 0 && input.child_fd != input.file_fd && input.child_fd != input.left_fd) {
        close(input.child_fd);
    }

    const bool in_pieces =
        options.input_from == input_kind::pipe_in_pieces || options.input_from == input_kind::pipe_answered;
    const int out_file_fd = output_path.empty() ? -1 : open(output_path.c_str(), O_RDONLY);
    exchange(input.feed_fd, options.input, in_pieces ? options.piece_bytes : 0,
             options.input_from == input_kind::pipe_answered, out_pipe[0], out_file_fd, err_pipe[0],
             input.terminal_fd, result);
    if (out_file_fd >= 0) {
        close(out_file_fd);
    }

    int wait_status = 0;
    while (waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wait_status)) {
        result.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        result.signal = WTERMSIG(wait_status);
    }

    if (input.left_fd >= 0) {
        set_nonblocking(input.left_fd);
        char chunk[4096];
        for (ssize_t n; (n = read(input.left_fd, chunk, sizeof chunk)) > 0;) {
            result.input_left.append(chunk, static_cast<std::size_t>(n));
        }
        close(input.left_fd);
        if (input.terminal_fd >= 0) {
            close(input.terminal_fd);
        }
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
    if (!output_path.empty()) {
        result.out = read_output_file(output_path);
    }
    remove_files(folder, options.files, result);
    return result;
}

std::string line_end_of_reports()
{
    return target_is_windows() ? "\r\n" : "\n";
}

