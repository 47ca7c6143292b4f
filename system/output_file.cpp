#include "system/output_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include "system/platform.h"

namespace {
// How long a name of the temporary may be: the folder, the file's own name and the
// program's part; a longer one is refused as too long.
constexpr std::size_t path_room = 4096;

// Turns a count into decimal digits after `to`; the end of the digits.
template <typename character>
character* put_decimal(character* to, unsigned long value)
{
    character digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<character>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        *to++ = digits[--count];
    }
    return to;
}

template <typename character>
std::size_t length_of(const character* text)
{
    std::size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

// The temporary's name: the file's, then ".quillet-", the process, a try count
// after the first and ".tmp", in the same folder. False when it would not fit.
template <typename character>
bool make_temporary_name(character* to, const character* name, unsigned long process, unsigned attempt)
{
    const std::size_t length = length_of(name);
    if (length + 64 > path_room) {
        return false;
    }
    std::memcpy(to, name, length * sizeof(character));
    character* at = to + length;
    for (const char* part = ".quillet-"; *part != '\0'; ++part) {
        *at++ = static_cast<character>(*part);
    }
    at = put_decimal(at, process);
    if (attempt != 0) {
        *at++ = static_cast<character>('-');
        at = put_decimal(at, attempt);
    }
    for (const char* part = ".tmp"; *part != '\0'; ++part) {
        *at++ = static_cast<character>(*part);
    }
    *at = 0;
    return true;
}
}  // namespace

#if defined(_WIN32)
#include <windows.h>

namespace {
HANDLE temporary = INVALID_HANDLE_VALUE;
// Written straight: a device, where there is nothing to rename.
HANDLE straight = INVALID_HANDLE_VALUE;
wchar_t target_name[path_room];
wchar_t temporary_name[path_room];
volatile LONG temporary_exists = 0;

int errno_of(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
        return EINVAL;
    default:
        return EIO;
    }
}

// Ctrl-C, Ctrl-Break, the console closed: the temporary goes (it was opened with
// FILE_SHARE_DELETE, so that it can go while it is open), then the run ends as
// it would have.
BOOL WINAPI on_console_event(DWORD)
{
    if (InterlockedExchange(&temporary_exists, 0) != 0) {
        DeleteFileW(temporary_name);
    }
    return FALSE;
}

bool same_file(HANDLE first, HANDLE second)
{
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    return GetFileInformationByHandle(first, &a) && GetFileInformationByHandle(second, &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}
}  // namespace

output_opening open_output_file(const path_char* name, const path_char* input_name)
{
    if (length_of(name) + 1 > path_room) {
        errno = ENAMETOOLONG;
        return output_opening::failed;
    }
    std::memcpy(target_name, name, (length_of(name) + 1) * sizeof(wchar_t));
    const HANDLE existing = CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION information;
        const bool known = GetFileInformationByHandle(existing, &information) != 0;
        const DWORD type = GetFileType(existing);
        const HANDLE input = input_name == nullptr
                                 ? GetStdHandle(STD_INPUT_HANDLE)
                                 : CreateFileW(input_name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        const bool is_input = input != INVALID_HANDLE_VALUE && input != nullptr && same_file(existing, input);
        if (input_name != nullptr && input != INVALID_HANDLE_VALUE) {
            CloseHandle(input);
        }
        CloseHandle(existing);
        if (known && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            errno = EISDIR;
            return output_opening::failed;
        }
        if (is_input) {
            return output_opening::is_input;
        }
        if (type != FILE_TYPE_DISK) {
            straight = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
            if (straight == INVALID_HANDLE_VALUE) {
                errno = errno_of(GetLastError());
                return output_opening::failed;
            }
            return output_opening::opened;
        }
    }
    SetConsoleCtrlHandler(on_console_event, TRUE);
    for (unsigned attempt = 0;; ++attempt) {
        if (!make_temporary_name(temporary_name, name, GetCurrentProcessId(), attempt)) {
            errno = ENAMETOOLONG;
            return output_opening::failed;
        }
        temporary = CreateFileW(temporary_name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (temporary != INVALID_HANDLE_VALUE) {
            InterlockedExchange(&temporary_exists, 1);
            return output_opening::opened;
        }
        const DWORD error = GetLastError();
        if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 100) {
            errno = errno_of(error);
            return output_opening::failed;
        }
    }
}

long write_output(const void* bytes, std::size_t size)
{
    const HANDLE to = temporary != INVALID_HANDLE_VALUE ? temporary : straight;
    if (to == INVALID_HANDLE_VALUE) {
        return write_standard_output(bytes, size);
    }
    DWORD written = 0;
    if (!WriteFile(to, bytes, static_cast<DWORD>(size), &written, nullptr)) {
        errno = errno_of(GetLastError());
        return -1;
    }
    return static_cast<long>(written);
}

bool output_is_storage()
{
    if (temporary != INVALID_HANDLE_VALUE) {
        return true;
    }
    if (straight != INVALID_HANDLE_VALUE) {
        return false;
    }
    return standard_output_is_storage();
}

bool commit_output_file()
{
    if (straight != INVALID_HANDLE_VALUE) {
        CloseHandle(straight);
        straight = INVALID_HANDLE_VALUE;
        return true;
    }
    if (temporary == INVALID_HANDLE_VALUE) {
        return true;
    }
    bool done = FlushFileBuffers(temporary) != 0;
    DWORD error = done ? 0 : GetLastError();
    if (!CloseHandle(temporary) && done) {
        done = false;
        error = GetLastError();
    }
    temporary = INVALID_HANDLE_VALUE;
    if (done && !MoveFileExW(temporary_name, target_name, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        done = false;
        error = GetLastError();
    }
    if (InterlockedExchange(&temporary_exists, 0) != 0 && !done) {
        DeleteFileW(temporary_name);
    }
    if (!done) {
        errno = errno_of(error);
    }
    return done;
}

void discard_output_file()
{
    if (straight != INVALID_HANDLE_VALUE) {
        CloseHandle(straight);
        straight = INVALID_HANDLE_VALUE;
    }
    if (temporary != INVALID_HANDLE_VALUE) {
        CloseHandle(temporary);
        temporary = INVALID_HANDLE_VALUE;
        if (InterlockedExchange(&temporary_exists, 0) != 0) {
            DeleteFileW(temporary_name);
        }
    }
}
#else
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
int descriptor = -1;
bool is_temporary = false;
char target_name[path_room];
char temporary_name[path_room];
// Read by the signal handler: set while the temporary is there to remove.
volatile std::sig_atomic_t temporary_exists = 0;

constexpr int ended_by[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary goes, then the signal ends the process as it would have.
extern "C" void on_ending_signal(int number)
{
    if (temporary_exists != 0) {
        unlink(temporary_name);
        temporary_exists = 0;
    }
    signal(number, SIG_DFL);
    raise(number);
}

// Signals held back while the temporary comes or goes, so that the handler never
// sees it half made. (Calls, not a struct with a destructor: its cleanup would
// bring in the C++ runtime's unwinding, which the program does without.)
sigset_t hold_ending_signals()
{
    sigset_t held;
    sigset_t before;
    sigemptyset(&held);
    for (int number : ended_by) {
        sigaddset(&held, number);
    }
    sigprocmask(SIG_BLOCK, &held, &before);
    return before;
}

void release_ending_signals(const sigset_t& before)
{
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void handle_ending_signals()
{
    for (int number : ended_by) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        // A signal that the caller of quillet ignores (nohup) stays ignored.
        if (sigaction(number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
            continue;
        }
        std::memset(&action, 0, sizeof action);
        action.sa_handler = on_ending_signal;
        sigemptyset(&action.sa_mask);
        for (int other : ended_by) {
            sigaddset(&action.sa_mask, other);
        }
        sigaction(number, &action, nullptr);
    }
}

bool copy_name(char* to, const char* name)
{
    const std::size_t length = length_of(name);
    if (length + 1 > path_room) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(to, name, length + 1);
    return true;
}

// The folder of a name, for its flush after the rename: "." for a name without one.
int open_folder_of(const char* name)
{
    char folder[path_room];
    std::memcpy(folder, name, length_of(name) + 1);
    char* slash = std::strrchr(folder, '/');
    if (slash == nullptr) {
        return open(".", O_RDONLY | O_CLOEXEC);
    }
    slash[slash == folder ? 1 : 0] = '\0';
    return open(folder, O_RDONLY | O_CLOEXEC);
}
}  // namespace

output_opening open_output_file(const path_char* name, const path_char* input_name)
{
    // The file a link names is replaced, as a redirection writes through the link;
    // a link that names no file yet is replaced itself.
    struct stat link;
    if (!copy_name(target_name, name)) {
        return output_opening::failed;
    }
    if (lstat(name, &link) == 0 && S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(name, resolved) != nullptr && !copy_name(target_name, resolved)) {
            return output_opening::failed;
        }
    }
    struct stat existing;
    const bool exists = stat(target_name, &existing) == 0;
    if (!exists && errno != ENOENT) {
        return output_opening::failed;
    }
    if (exists) {
        if (S_ISDIR(existing.st_mode)) {
            errno = EISDIR;
            return output_opening::failed;
        }
        struct stat input;
        const int looked_at = input_name == nullptr ? fstat(0, &input) : stat(input_name, &input);
        if (looked_at == 0 && input.st_dev == existing.st_dev &&
            input.st_ino == existing.st_ino && S_ISREG(existing.st_mode)) {
            return output_opening::is_input;
        }
        if (!S_ISREG(existing.st_mode)) {
            descriptor = open(target_name, O_WRONLY | O_CLOEXEC);
            return descriptor >= 0 ? output_opening::opened : output_opening::failed;
        }
        // A file that a redirection could not write is not replaced either.
        if (access(target_name, W_OK) != 0) {
            return output_opening::failed;
        }
    }
    handle_ending_signals();
    const sigset_t before = hold_ending_signals();
    for (unsigned attempt = 0;; ++attempt) {
        if (!make_temporary_name(temporary_name, target_name, static_cast<unsigned long>(getpid()), attempt)) {
            release_ending_signals(before);
            errno = ENAMETOOLONG;
            return output_opening::failed;
        }
        descriptor = open(temporary_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            break;
        }
        if (errno != EEXIST || attempt == 100) {
            const int error = errno;
            release_ending_signals(before);
            errno = error;
            return output_opening::failed;
        }
    }
    is_temporary = true;
    temporary_exists = 1;
    release_ending_signals(before);
    if (exists) {
        // Root replacing another user's file gives it back to that user; anyone
        // else cannot, and keeps only the bits.
        if (fchown(descriptor, existing.st_uid, existing.st_gid) != 0) {
            errno = 0;
        }
        fchmod(descriptor, existing.st_mode & 07777);
    }
    return output_opening::opened;
}

long write_output(const void* bytes, std::size_t size)
{
    if (descriptor < 0) {
        return write_standard_output(bytes, size);
    }
    ssize_t count;
    do {
        count = write(descriptor, bytes, size);
    } while (count < 0 && errno == EINTR);
    return static_cast<long>(count);
}

bool output_is_storage()
{
    if (descriptor < 0) {
        return standard_output_is_storage();
    }
    struct stat status;
    return fstat(descriptor, &status) == 0 && (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode));
}

bool commit_output_file()
{
    if (descriptor < 0) {
        return true;
    }
    if (!is_temporary) {
        const bool closed = close(descriptor) == 0;
        descriptor = -1;
        return closed;
    }
    bool done = fsync(descriptor) == 0;
    int error = errno;
    if (close(descriptor) != 0 && done) {
        done = false;
        error = errno;
    }
    descriptor = -1;
    const sigset_t before = hold_ending_signals();
    if (done && rename(temporary_name, target_name) != 0) {
        done = false;
        error = errno;
    }
    if (!done) {
        unlink(temporary_name);
    }
    temporary_exists = 0;
    is_temporary = false;
    release_ending_signals(before);
    if (done) {
        // The rename itself on storage too; a folder that cannot be flushed has
        // the document already, so its failure is not the run's.
        const int folder = open_folder_of(target_name);
        if (folder >= 0) {
            fsync(folder);
            close(folder);
        }
        return true;
    }
    errno = error;
    return false;
}

void discard_output_file()
{
    if (descriptor < 0) {
        return;
    }
    close(descriptor);
    descriptor = -1;
    if (is_temporary) {
        const sigset_t before = hold_ending_signals();
        unlink(temporary_name);
        temporary_exists = 0;
        is_temporary = false;
        release_ending_signals(before);
    }
}
#endif
