#include "system/platform.h"

#include <cerrno>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>

void set_binary_mode(std::FILE* stream)
{
    _setmode(_fileno(stream), _O_BINARY);
}

// The runtime's _read and _write take an unsigned int count; a block is far smaller.
long read_standard_input(void* bytes, std::size_t size)
{
    int count;
    do {
        count = _read(0, bytes, static_cast<unsigned>(size));
    } while (count < 0 && errno == EINTR);
    return count;
}

bool standard_output_is_storage()
{
    return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_DISK;
}

bool standard_input_is_storage()
{
    return GetFileType(GetStdHandle(STD_INPUT_HANDLE)) == FILE_TYPE_DISK;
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
#include <sys/stat.h>
#include <unistd.h>

namespace {
unsigned char fold_ascii_case(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}
}  // namespace

int lstrcmpiA(const char* first, const char* second)
{
    for (;; ++first, ++second) {
        const unsigned char a = fold_ascii_case(static_cast<unsigned char>(*first));
        const unsigned char b = fold_ascii_case(static_cast<unsigned char>(*second));
        if (a != b) {
            return a < b ? -1 : 1;
        }
        if (a == '\0') {
            return 0;
        }
    }
}

void set_binary_mode(std::FILE*)
{
}

long read_standard_input(void* bytes, std::size_t size)
{
    ssize_t count;
    do {
        count = read(0, bytes, size);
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
    return is_storage(0);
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
