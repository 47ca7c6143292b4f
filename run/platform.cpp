#include "run/platform.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>

void set_binary_mode(std::FILE* stream)
{
    _setmode(_fileno(stream), _O_BINARY);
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
#endif
