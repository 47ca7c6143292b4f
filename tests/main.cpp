#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // What gtest leaves: our own settings, passed on to the harness as variables.
    const struct {
        const char* flag;
        const char* variable;
    } settings[] = {
        {"--quillet-program=", "QUILLET_PROGRAM"},
        {"--quillet-wrapper=", "QUILLET_WRAPPER"},
        {"--quillet-target=", "QUILLET_TARGET"},
        {"--quillet-launcher=", "QUILLET_LAUNCHER"},
        {"--quillet-buffers=", "QUILLET_BUFFERS"},
        {"--quillet-scan=", "QUILLET_SCAN"},
        {"--quillet-utf8=", "QUILLET_UTF8"},
        {"--quillet-tunable=", "QUILLET_TUNABLE"},
    };
    for (int i = 1; i < argc; ++i) {
        bool known = false;
        for (const auto& s : settings) {
            const std::size_t length = std::strlen(s.flag);
            if (std::strncmp(argv[i], s.flag, length) == 0) {
                setenv(s.variable, argv[i] + length, 1);
                known = true;
            }
        }
        if (!known) {
            std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
            return 2;
        }
    }
    return RUN_ALL_TESTS();
}
