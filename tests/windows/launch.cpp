// Test helper for the Windows build: starts a program with an exact command line,
// as cmd.exe or a shortcut would, so that the C runtime's own splitting of that
// line (quotes, the program's name) is what the program sees.
//
//   QUILLET_LAUNCH_PROGRAM   path of the program to start
//   QUILLET_LAUNCH_LINE      the whole command line it gets, its name included
//
// The standard handles are passed on, and the program's exit code is returned. Both
// are taken and handed on as wide text, so that a line may hold any script.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {
std::wstring variable(const wchar_t* name)
{
    wchar_t value[32768];
    DWORD length = GetEnvironmentVariableW(name, value, sizeof value / sizeof value[0]);
    return length > 0 && length < sizeof value / sizeof value[0] ? std::wstring(value, length) : std::wstring();
}
}  // namespace

int main()
{
    std::wstring program = variable(L"QUILLET_LAUNCH_PROGRAM");
    std::wstring line = variable(L"QUILLET_LAUNCH_LINE");
    if (program.empty()) {
        std::fputs("launch: QUILLET_LAUNCH_PROGRAM is not set\n", stderr);
        return 125;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "launch: cannot start %ls (error %lu)\n", program.c_str(), GetLastError());
        return 126;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 127;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
