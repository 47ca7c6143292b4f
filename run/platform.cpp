#include "run/platform.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>

void set_binary_mode(std::FILE* stream)
{
    _setmode(_fileno(stream), _O_BINARY);
}

void set_full_buffering(std::FILE* stream)
{
    // The size the library gives a file; the buffer itself is the library's.
    std::setvbuf(stream, nullptr, _IOFBF, 4096);
}
#else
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

// glibc already buffers files, pipes and /dev/null fully. A terminal stays
// line-buffered, so that output keeps up with what is typed, as in any Unix filter.
void set_full_buffering(std::FILE*)
{
}
#endif
