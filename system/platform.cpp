#include "system/platform.h"

#include <cerrno>
#include <cstdlib>
#include <type_traits>

namespace {
// The descriptor the input is read from: standard input's, or the named file's
// (which may be 0 too, when standard input was closed).
int input_descriptor = 0;
bool input_is_a_file = false;

unsigned fold_ascii_case(unsigned character)
{
    return (character >= 'A' && character <= 'Z') ? character - 'A' + 'a' : character;
}

// Whether the characters (8-bit bytes or UTF-16 units) spell the ASCII name, its
// letters regardless of case.
template <typename character>
bool spells(const character* argument, const char* name)
{
    for (;; ++argument, ++name) {
        const unsigned given = static_cast<unsigned>(static_cast<std::make_unsigned_t<character>>(*argument));
        const unsigned wanted = static_cast<unsigned char>(*name);
        if (given >= 0x80 || fold_ascii_case(given) != fold_ascii_case(wanted)) {
            return false;
        }
        if (wanted == '\0') {
            return true;
        }
    }
}
}  // namespace

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

// The C runtime's own split of the wide command line (GetCommandLineW), by the
// rules it splits the 8-bit one with: quotes and backslashes read as before, and
// no other DLL loaded. CommandLineToArgvW would split the same line but brings
// shell32.dll and a dozen DLLs behind it, which made every start under wine about
// 35 ms slower (0.07 s in place of 0.035 s for a line of text).
namespace {
struct startup_information {
    int new_mode;
};
}  // namespace
extern "C" int __wgetmainargs(int* count, wchar_t*** arguments, wchar_t*** environment, int expand_wildcards,
                              startup_information* information);

namespace {
wchar_t** wide_arguments = nullptr;
char** ansi_arguments = nullptr;
int argument_count = 0;

void forget_arguments()
{
    for (int i = 0; i < argument_count; ++i) {
        std::free(ansi_arguments[i]);
    }
    std::free(ansi_arguments);
    wide_arguments = nullptr;
    ansi_arguments = nullptr;
    argument_count = 0;
}

// The argument in the ANSI code page, as the C runtime would have given it; an
// empty text when even that fails.
char* in_ansi_code_page(const wchar_t* wide)
{
    const int size = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    char* text = static_cast<char*>(std::malloc(size > 0 ? static_cast<std::size_t>(size) : 1));
    if (text != nullptr && (size <= 0 || WideCharToMultiByte(CP_ACP, 0, wide, -1, text, size, nullptr, nullptr) <= 0)) {
        text[0] = '\0';
    }
    return text;
}
}  // namespace

int take_arguments(int, char*[])
{
    forget_arguments();
    int count = 0;
    wchar_t** environment = nullptr;
    startup_information information = {0};
    if (__wgetmainargs(&count, &wide_arguments, &environment, 0, &information) < 0 || wide_arguments == nullptr ||
        count < 1) {
        return 0;
    }
    // The first is the program's name.
    ansi_arguments = static_cast<char**>(std::calloc(static_cast<std::size_t>(count), sizeof(char*)));
    if (ansi_arguments == nullptr) {
        return 0;
    }
    argument_count = count - 1;
    for (int i = 0; i < argument_count; ++i) {
        ansi_arguments[i] = in_ansi_code_page(wide_arguments[i + 1]);
        if (ansi_arguments[i] == nullptr) {
            argument_count = i;
            break;
        }
    }
    return argument_count;
}

const char* argument_text(int index)
{
    return ansi_arguments[index];
}

const path_char* argument_path(int index)
{
    return wide_arguments[index + 1];
}

bool argument_starts_with(int index, char first)
{
    return wide_arguments[index + 1][0] == static_cast<wchar_t>(first);
}

bool argument_is(int index, const char* name)
{
    return spells(wide_arguments[index + 1], name);
}

void set_binary_mode(std::FILE* stream)
{
    _setmode(_fileno(stream), _O_BINARY);
}

int open_input_file(const path_char* name)
{
    const DWORD attributes = GetFileAttributesW(name);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return EISDIR;
    }
    const int descriptor = _wopen(name, _O_RDONLY | _O_BINARY);
    if (descriptor < 0) {
        return errno;
    }
    input_descriptor = descriptor;
    input_is_a_file = true;
    return 0;
}

void close_input_file()
{
    if (input_is_a_file) {
        _close(input_descriptor);
    }
    input_descriptor = 0;
    input_is_a_file = false;
}

// The runtime's _read and _write take an unsigned int count; a block is far smaller.
long read_standard_input(void* bytes, std::size_t size)
{
    int count;
    do {
        count = _read(input_descriptor, bytes, static_cast<unsigned>(size));
    } while (count < 0 && errno == EINTR);
    return count;
}

bool standard_output_is_storage()
{
    return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_DISK;
}

bool standard_input_is_storage()
{
    const HANDLE handle = !input_is_a_file ? GetStdHandle(STD_INPUT_HANDLE)
                                                : reinterpret_cast<HANDLE>(_get_osfhandle(input_descriptor));
    return GetFileType(handle) == FILE_TYPE_DISK;
}

long write_standard_output(const void* bytes, std::size_t size)
{
    int count;
    do {
        count = _write(1, bytes, static_cast<unsigned>(size));
    } while (count < 0 && errno == EINTR);
    return count;
}
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
char** arguments = nullptr;
}  // namespace

int take_arguments(int argc, char* argv[])
{
    arguments = argc > 1 ? argv + 1 : nullptr;
    return argc > 1 ? argc - 1 : 0;
}

const char* argument_text(int index)
{
    return arguments[index];
}

const path_char* argument_path(int index)
{
    return arguments[index];
}

bool argument_starts_with(int index, char first)
{
    return arguments[index][0] == first;
}

bool argument_is(int index, const char* name)
{
    return spells(arguments[index], name);
}

void set_binary_mode(std::FILE*)
{
}

int open_input_file(const path_char* name)
{
    int flags = O_RDONLY | O_CLOEXEC;
#ifdef O_LARGEFILE
    // A 32-bit program reads a file past 2 GiB as it reads one redirected by the shell.
    flags |= O_LARGEFILE;
#endif
    int descriptor;
    do {
        descriptor = open(name, flags);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        return errno;
    }
    struct stat status;
    if (fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
        close(descriptor);
        return EISDIR;
    }
    input_descriptor = descriptor;
    input_is_a_file = true;
    return 0;
}

void close_input_file()
{
    if (input_is_a_file) {
        close(input_descriptor);
    }
    input_descriptor = 0;
    input_is_a_file = false;
}

long read_standard_input(void* bytes, std::size_t size)
{
    ssize_t count;
    do {
        count = read(input_descriptor, bytes, size);
    } while (count < 0 && errno == EINTR);
    return static_cast<long>(count);
}

namespace {
bool is_storage(int descriptor)
{
    struct stat status;
    return fstat(descriptor, &status) == 0 && (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode));
}
}  // namespace

bool standard_output_is_storage()
{
    return is_storage(1);
}

bool standard_input_is_storage()
{
    return is_storage(input_descriptor);
}

long write_standard_output(const void* bytes, std::size_t size)
{
    ssize_t count;
    do {
        count = write(1, bytes, size);
    } while (count < 0 && errno == EINTR);
    return static_cast<long>(count);
}
#endif
