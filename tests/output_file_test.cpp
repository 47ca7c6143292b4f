// -o FILE: the document written whole or not at all. The native program only
// (the Windows program's cases run under wine, in WindowsOutputFile): these cases
// make folders, links, a full file system and other users, and send signals, none
// of which goes through the harness's pipes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "checks.h"
#include "utf8_output.h"

namespace {
std::string program()
{
    const char* named = std::getenv("QUILLET_PROGRAM");
    return named != nullptr && *named != '\0' ? named : QUILLET_DEFAULT_PROGRAM;
}

std::string read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::set<std::string> names_in(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.insert(name);
            }
        }
        closedir(dir);
    }
    return names;
}

// A folder of the test's own, removed with all it holds.
struct scratch_folder {
    std::string path;
    scratch_folder()
    {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp != nullptr ? tmp : "/tmp") + "/quillet-o-XXXXXX";
        if (mkdtemp(path.data()) == nullptr) {
            path.clear();
        }
        // Other users must reach into it, for the case run as one of them.
        chmod(path.c_str(), 0755);
    }
    ~scratch_folder()
    {
        if (!path.empty()) {
            const std::string command = "chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
            if (std::system(command.c_str()) != 0) {
                std::fprintf(stderr, "could not remove %s\n", path.c_str());
            }
        }
    }
    std::string operator/(const std::string& name) const
    {
        return path + "/" + name;
    }
};

struct outcome {
    int status = -1;
    int signal = 0;
    std::string out;
    std::string err;
};

// Runs the program in `folder` with standard input from `input` (a path, opened
// before any other user takes over), standard output and error captured in files
// of their own, the command line after `prefix` (setpriv, to run as another user).
outcome run_in(const std::string& folder, const std::vector<std::string>& arguments, const std::string& input,
               const std::vector<std::string>& prefix = {})
{
    const std::string out = folder + "/../" + "stdout." + std::to_string(getpid());
    const std::string err = folder + "/../" + "stderr." + std::to_string(getpid());
    std::vector<std::string> words = prefix;
    words.push_back(program());
    words.insert(words.end(), arguments.begin(), arguments.end());
    const pid_t child = fork();
    if (child == 0) {
        const int in_fd = open(input.c_str(), O_RDONLY);
        const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in_fd < 0 || out_fd < 0 || err_fd < 0 || dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 ||
            dup2(err_fd, 2) < 0 || chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        std::vector<char*> argv;
        for (auto& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    outcome result;
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.out = read_file(out);
    result.err = read_file(err);
    unlink(out.c_str());
    unlink(err.c_str());
    return result;
}

// What the program writes to standard output for the same command line.
std::string document_of(const std::vector<std::string>& arguments, const std::string& input)
{
    return run_quillet(arguments, input).out;
}

// `quillet -o x.xml MODE` started in `folder`, reading the pipe `feed` (whose
// reading end it closes here), its standard output and error on /dev/null where
// `quiet`: for the runs that are stopped in the middle.
pid_t start_writing_x_xml(const std::string& folder, const int feed[2], const char* mode, bool quiet)
{
    const pid_t child = fork();
    if (child == 0) {
        close(feed[1]);
        dup2(feed[0], 0);
        if (quiet) {
            const int null_fd = open("/dev/null", O_WRONLY);
            dup2(null_fd, 1);
            dup2(null_fd, 2);
        }
        if (chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        std::string name = program();
        std::string o = "-o", file = "x.xml", chosen = mode;
        char* argv[] = {name.data(), o.data(), file.data(), chosen.data(), nullptr};
        execv(argv[0], argv);
        _exit(127);
    }
    close(feed[0]);
    return child;
}

class OutputFile : public testing::Test {
protected:
    void SetUp() override
    {
        if (running_under_wrapper() || running_with_small_blocks()) {
            GTEST_SKIP() << "about files, folders and signals, not blocks; the Windows program has its own cases";
        }
        ASSERT_FALSE(folder.path.empty());
        // The scratch folder holds the work folder, and beside it what the runs leave.
        work = folder / "work";
        ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
        input = folder / "in.txt";
        write_file(input, le(u"Tom & Jerry\r\n<cartoon>\r\n"));
    }

    scratch_folder folder;
    std::string work;
    std::string input;
};

TEST_F(OutputFile, NewFileHoldsTheDocumentWithTheShellsPermissions)
{
    const mode_t mask = umask(0);
    umask(mask);
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-OutUTF8"}, {"-NoDTD", "-OutUTF8"}}) {
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"-o", "new.xml", "-csv"});
        SCOPED_TRACE(bracketed(arguments));
        std::vector<std::string> to_stdout = options;
        to_stdout.push_back("-csv");
        const outcome run = run_in(work, arguments, input);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(read_file(work + "/new.xml"), document_of(to_stdout, read_file(input)));
        struct stat status;
        ASSERT_EQ(stat((work + "/new.xml").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
        EXPECT_EQ(names_in(work), std::set<std::string>{"new.xml"});
        unlink((work + "/new.xml").c_str());
    }
}

TEST_F(OutputFile, ExistingFileIsReplacedAndKeepsItsPermissionBits)
{
    const std::string file = work + "/x.xml";
    write_file(file, "the old document, longer than the new one would be if it were not replaced whole");
    chmod(file.c_str(), 0640);
    const outcome run = run_in(work, {"-o", "x.xml", "-OutUTF8", "-p"}, input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(file), document_of({"-OutUTF8", "-p"}, read_file(input)));
    struct stat status;
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(names_in(work), std::set<std::string>{"x.xml"});
}

// A link's file is replaced, as a redirection writes through the link; the link
// stays a link.
TEST_F(OutputFile, LinkedFileIsReplacedThroughTheLink)
{
    write_file(work + "/real.xml", "old");
    ASSERT_EQ(symlink("real.xml", (work + "/link.xml").c_str()), 0);
    const outcome run = run_in(work, {"-o", "link.xml", "-br"}, input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(work + "/real.xml"), document_of({"-br"}, read_file(input)));
    struct stat status;
    ASSERT_EQ(lstat((work + "/link.xml").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(names_in(work), (std::set<std::string>{"link.xml", "real.xml"}));
}

TEST_F(OutputFile, FailedReadLeavesTheFileAsItWas)
{
    const std::string old = "the old document";
    write_file(work + "/x.xml", old);
    // A folder as standard input: every read fails.
    const outcome run = run_in(work, {"-o", "x.xml", "-p"}, folder.path);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    expect_report(run.err, "stdin", EISDIR);
    EXPECT_EQ(read_file(work + "/x.xml"), old);
    EXPECT_EQ(names_in(work), std::set<std::string>{"x.xml"});
}

// The input named as the output, straight and through a link: the input is
// never overwritten, and nothing is read or written.
TEST_F(OutputFile, InputIsNotOverwritten)
{
    const std::string text = read_file(input);
    ASSERT_EQ(symlink("../in.txt", (work + "/link.txt").c_str()), 0);
    for (const std::string name : {"../in.txt", "link.txt"}) {
        SCOPED_TRACE(name);
        const outcome run = run_in(work, {"-o", name, "-p"}, input);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, as_reported("quillet: '" + name + "' is the input file; not overwritten\n"));
        EXPECT_EQ(read_file(input), text);
    }
    EXPECT_EQ(names_in(work), std::set<std::string>{"link.txt"});
}

// A folder, a missing folder, a folder that cannot take a new file: the name
// and the system's reason, status 2, nothing written and nothing read.
TEST_F(OutputFile, FolderThatCannotTakeTheFileIsReported)
{
    ASSERT_EQ(mkdir((work + "/out").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((work + "/locked").c_str(), 0555), 0);
    std::vector<std::string> as_other_user;
    if (geteuid() == 0) {
        // Root writes anywhere: the locked folder's case runs as a user who does not.
        if (access("/usr/bin/setpriv", X_OK) != 0) {
            GTEST_SKIP() << "running as root without setpriv, no user to lack write permission";
        }
        as_other_user = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    }
    const struct {
        std::string name;
        int error_number;
        bool other_user;
    } cases[] = {
        {"out", EISDIR, false},
        {"nodir/x.xml", ENOENT, false},
        {"locked/x.xml", EACCES, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const outcome run = run_in(work, {"-o", c.name, "-p"}, input, c.other_user ? as_other_user : std::vector<std::string>{});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        expect_report(run.err, c.name, c.error_number);
    }
    EXPECT_TRUE(names_in(work + "/locked").empty());
    EXPECT_TRUE(names_in(work + "/out").empty());
}

// A file system that fills up: the write failure's line names the file, and the
// old file stays as it was.
TEST_F(OutputFile, FullFileSystemLeavesTheFileAsItWas)
{
    const std::string small = work + "/small";
    ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    }
    const std::string old = "the old document";
    write_file(small + "/x.xml", old);
    std::u16string text;
    for (int line = 0; line < 4000; ++line) {
        text += u"a line of prose, long enough to fill the folder soon\r\n";
    }
    write_file(input, le(text));
    const outcome run = run_in(work, {"-o", "small/x.xml", "-p"}, input);
    const std::set<std::string> left = names_in(small);
    const std::string now = read_file(small + "/x.xml");
    umount(small.c_str());
    EXPECT_EQ(run.status, 2);
    expect_report(run.err, "small/x.xml", ENOSPC);
    EXPECT_EQ(now, old);
    EXPECT_EQ(left, std::set<std::string>{"x.xml"});
}

// Interrupted in the middle of a run, with part of the document in the temporary
// already: the file is as it was and the temporary is gone. A slow pipe, not a
// large input, keeps the run going.
TEST_F(OutputFile, InterruptedRunLeavesTheFileAsItWas)
{
    for (int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal_number));
        const std::string old = "the old document";
        write_file(work + "/x.xml", old);
        int feed[2];
        ASSERT_EQ(pipe(feed), 0);
        const pid_t child = start_writing_x_xml(work, feed, "-br", true);
        const std::string piece = le(std::u16string(20000, u'x') + u"\r\n");
        // Pieces until the temporary holds some of the document.
        bool started = false;
        for (int tries = 0; tries < 500 && !started; ++tries) {
            ASSERT_EQ(write(feed[1], piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            for (const auto& name : names_in(work)) {
                struct stat status;
                started = started || (name != "x.xml" && stat((work + "/" + name).c_str(), &status) == 0 &&
                                      status.st_size > 0);
            }
        }
        EXPECT_TRUE(started) << "no temporary with part of the document in it";
        kill(child, signal_number);
        int status = 0;
        waitpid(child, &status, 0);
        close(feed[1]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_EQ(read_file(work + "/x.xml"), old);
        EXPECT_EQ(names_in(work), std::set<std::string>{"x.xml"});
    }
}

// The temporary of a run that was killed, which it could not remove, says whose
// it is: the file's name and the program's.
TEST_F(OutputFile, TemporaryOfAKilledRunSaysWhoseItIs)
{
    int feed[2];
    ASSERT_EQ(pipe(feed), 0);
    const pid_t child = start_writing_x_xml(work, feed, "-p", false);
    std::set<std::string> names;
    for (int tries = 0; tries < 500 && names.empty(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        names = names_in(work);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(feed[1]);
    EXPECT_EQ(names, std::set<std::string>{"x.xml.quillet-" + std::to_string(child) + ".tmp"});
}
}  // namespace

// The option on the command line, and the file it names, for the native and the
// Windows program alike (the files in a folder of the run's own).
namespace {
std::string document_for(const std::vector<std::string>& arguments, const std::string& input)
{
    return run_quillet(arguments, input).out;
}

TEST(OutputOption, FaultsOfTheCommandLineAreUsageErrors)
{
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{"-p", "-o"}, "quillet: -o needs a file name\n"},
        {{"-p", "-O"}, "quillet: -o needs a file name\n"},
        {{"-o", "a.xml", "-o"}, "quillet: more than one output file\n"},
        {{"-o", "a.xml", "-p", "-o", "b.xml"}, "quillet: more than one output file\n"},
        {{"-o", "a.xml", "-x", "-p"}, "quillet: unknown option '-x'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(bracketed(c.arguments));
        run_options options;
        options.arguments = c.arguments;
        options.files = {{"in.txt", le(u"a")}};
        const run_result result = run_quillet(options);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, usage_text);
        EXPECT_EQ(result.err, as_reported(c.err));
        EXPECT_EQ(result.files_after.size(), 1u);
    }
    // Help goes to standard output too, and nothing is written.
    run_options options;
    options.arguments = {"-o", "x.xml", "-h"};
    options.files = {{"in.txt", le(u"a")}};
    const run_result help = run_quillet(options);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(usage_text, 0), 0u);
    EXPECT_EQ(help.files_after.size(), 1u);
}

TEST(OutputOption, TheFileHoldsTheDocumentAndStandardOutputNothing)
{
    const std::string text = le(u"Tom & Jerry\r\n<cartoon>\r\n");
    const std::string odd = text + "!";
    // A name in Cyrillic and one in Chinese, as UTF-8: the Windows program takes
    // them from its wide command line.
    const std::string cyrillic = "\xD0\xB4\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82.xml";  // документ.xml
    const std::string cjk = "\xE6\x96\x87\xE6\x9B\xB8.xml";                                                // 文書.xml
    const struct {
        std::vector<std::string> arguments;
        std::string file;  // the file that must hold the document, or "" for standard output
        std::vector<std::string> same_as;
        int status;
    } cases[] = {
        {{"-o", "x.xml", "-p", "in.txt"}, "x.xml", {"-p"}, 0},
        {{"-br", "in.txt", "-o", "old.xml"}, "old.xml", {"-br"}, 0},
        {{"-OutUTF8", "-o", "x.xml", "-csv", "in.txt"}, "x.xml", {"-OutUTF8", "-csv"}, 0},
        {{"-p", "in.txt", "-o", "-"}, "", {"-p"}, 0},
        // The next argument is the file, whatever it is.
        {{"-o", "-p", "-br", "in.txt"}, "-p", {"-br"}, 0},
        // A run that only warned replaces the file (with -Strict, status 1).
        {{"-Strict", "-o", "old.xml", "-p", "odd.txt"}, "old.xml", {"-p"}, 1},
        {{"-o", cyrillic, "-NoDTD", "-p", "in.txt"}, cyrillic, {"-NoDTD", "-p"}, 0},
        {{"-o", cjk, "-NoDTD", "-OutUTF8", "-p", "in.txt"}, cjk, {"-NoDTD", "-OutUTF8", "-p"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(bracketed(c.arguments));
        run_options options;
        options.arguments = c.arguments;
        options.files = {{"in.txt", text}, {"odd.txt", odd}, {"old.xml", "the old document"}};
        options.environment = {"LC_ALL=C.UTF-8"};
        const run_result result = run_quillet(options);
        EXPECT_EQ(result.status, c.status) << result.err;
        const std::string expected = document_for(c.same_as, c.status == 0 ? text : odd);
        std::size_t files = 3;
        if (c.file.empty()) {
            EXPECT_EQ(result.out, expected);
        } else {
            EXPECT_EQ(result.out, "");
            const auto written = result.files_after.find(c.file);
            ASSERT_NE(written, result.files_after.end());
            EXPECT_EQ(written->second, expected);
            files += c.file == "old.xml" ? 0 : 1;
        }
        // No temporary left beside them.
        EXPECT_EQ(result.files_after.size(), files);
    }
}

TEST(OutputOption, FileThatCannotBeWrittenIsNamed)
{
    const std::string text = le(u"a\r\n");
    const struct {
        std::vector<std::string> arguments;
        std::string err;
        int error_number;
    } cases[] = {
        {{"-p", "in.txt", "-o", "in.txt"}, "quillet: 'in.txt' is the input file; not overwritten\n", 0},
        {{"-p", "-o", "out", "in.txt"}, "out", EISDIR},
        {{"-p", "-o", "nodir/x.xml", "in.txt"}, "nodir/x.xml", ENOENT},
        // After --, -o is a file name: the input here, which is not there.
        {{"-p", "--", "-o"}, "-o", ENOENT},
        // The input is opened first, and only its failure is reported.
        {{"-p", "-o", "out", "missing.txt"}, "missing.txt", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(bracketed(c.arguments));
        run_options options;
        options.arguments = c.arguments;
        options.files = {{"in.txt", text}, {"out/", ""}};
        const run_result result = run_quillet(options);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        if (c.error_number == 0) {
            EXPECT_EQ(result.err, as_reported(c.err));
        } else {
            expect_report(result.err, c.err, c.error_number);
        }
        EXPECT_EQ(result.files_after, (std::map<std::string, std::string>{{"in.txt", text}}));
    }
}
}  // namespace
