// Runs the built quillet as a child process and captures exactly what it does.
//
// The program under test comes from QUILLET_PROGRAM (default: the program built
// beside these tests), and an optional command put in front of it from
// QUILLET_WRAPPER (for example "wine"). QUILLET_TARGET=windows tells the tables to
// expect what only the Windows C library does differently, and QUILLET_LAUNCHER
// names the Windows launcher (default: quillet_launch.exe beside the program).
// QUILLET_BUFFERS=IN,OUT runs, in place of the program, its test build
// (quillet_tunable beside it, or QUILLET_TUNABLE) with reads of IN bytes and writes
// of OUT bytes, so that block ends fall everywhere; QUILLET_SCAN=FORM runs it too,
// with that form of the scan (portable, sse2, avx2) in place of the widest, and
// QUILLET_UTF8=FORM likewise with that form of the UTF-8 decoder's runs
// (portable, sse2, ssse3, avx2). The same settings may be given to the test
// program as --quillet-program=..., --quillet-wrapper=..., --quillet-target=...,
// --quillet-launcher=..., --quillet-buffers=..., --quillet-scan=...,
// --quillet-utf8=... and --quillet-tunable=....
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

enum class input_kind {
    pipe,             // the bytes, then the writer closes
    pipe_in_pieces,   // the bytes a few at a time (piece_bytes), with a pause after each
    // In pieces, each only once the program has written something since the last
    // one went in: what a user at a terminal sees before typing on.
    pipe_answered,
    file,             // a regular file; lets a test see how far it was read
    directory,        // a directory opened for reading: every read fails
    closed,           // no descriptor 0 at all
    pty_then_hangup,  // the bytes through a terminal whose far side then hangs up: a read error
    // The bytes typed at a terminal in its line mode, as a user types them: each
    // line end, and each end-of-file character (Ctrl-D), ends a read. What the
    // program leaves unread comes back in input_left.
    pty_typed,
};

enum class output_kind {
    pipe,         // captured
    full_device,  // /dev/full: every write fails
    broken_pipe,  // a pipe whose reader is gone
    file,         // a new regular file, read back once the program has ended
};

struct run_options {
    std::vector<std::string> arguments;
    std::string input;
    input_kind input_from = input_kind::pipe;
    std::size_t piece_bytes = 1;  // input_kind::pipe_in_pieces and pipe_answered
    output_kind output_to = output_kind::pipe;
    bool ignore_sigpipe = true;
    unsigned long long address_space_limit = 0;  // bytes; 0 for none
    // Bytes a file may grow to (SIGXFSZ ignored): the write that crosses it is
    // short, and the next fails with EFBIG. 0 for none.
    unsigned long long file_size_limit = 0;
    std::vector<std::string> environment;        // NAME=VALUE, set in the child only
    // Runs the native program built beside these tests, without the wrapper,
    // whatever the settings say: the reference for the Windows program.
    bool native_reference = false;
    // Files made for the run in a new folder, which is the program's working
    // directory, so that arguments can name them: a name and its bytes, or a name
    // ending in '/' for a folder. All are removed afterwards.
    std::vector<std::pair<std::string, std::string>> files;
    // Windows build only: the exact command line, program name included, handed to
    // the program through the launcher instead of the arguments above.
    std::string windows_command_line;
};

struct run_result {
    std::string out;
    std::string err;
    int status = -1;          // exit status, or -1 when ended by a signal
    int signal = 0;           // the signal that ended it, if any
    long long input_read = -1;  // with input_kind::file: the file offset it left
    std::string input_left;     // with input_kind::pty_typed: what the terminal still holds
    int pieces_unanswered = 0;  // with input_kind::pipe_answered: 1 when a piece had no answer in 10 s
    // With run_options::files: every regular file the folder held after the run
    // (in its folders made for the run too, as "folder/name"), and its bytes.
    std::map<std::string, std::string> files_after;
};

run_result run_quillet(const run_options& options);
run_result run_quillet(std::vector<std::string> arguments, const std::string& input = {});

bool target_is_windows();
bool running_under_wrapper();
// Whether QUILLET_BUFFERS asks for blocks other than the program's own.
bool running_with_small_blocks();

// The report perror writes on this target, "NAME: TEXT" and its line end.
std::string line_end_of_reports();
