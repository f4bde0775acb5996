// Put beside the console twin in the program's place by tst_startarguments: it says on
// standard output whether the handle named by KORVANE_PROBE_HANDLE came to it, starts a copy
// of itself that inherits its standard output and error and keeps running for a minute (as
// a program the exe starts would), says that copy's process id, and ends with status 5.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

int main(int argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "linger") == 0) {
        Sleep(60000);
        return 0;
    }
    if (const char *probe = std::getenv("KORVANE_PROBE_HANDLE")) {
        const auto handle = reinterpret_cast<HANDLE>(std::strtoull(probe, nullptr, 16));
        DWORD flags = 0;
        // A handle of that value here is the probe only if it is an event (the probe's kind).
        const bool inherited = GetHandleInformation(handle, &flags) &&
                               WaitForSingleObject(handle, 0) == WAIT_TIMEOUT;
        std::printf("probe %s\n", inherited ? "inherited" : "not inherited");
    }
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    wchar_t command[MAX_PATH + 16];
    std::swprintf(command, sizeof command / sizeof *command, L"\"%ls\" linger", self);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(self, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process))
        return 1;
    std::printf("lingering %lu\n", process.dwProcessId);
    std::fflush(stdout);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 5;
}
