// KorvaneConfig.com, the console twin of the window program KorvaneConfig.exe beside it.
// cmd does not wait for a window program, nor see what it writes or its exit status; it
// takes KorvaneConfig.com first (PATHEXT lists .COM before .EXE) and waits for it as for any
// console program. The twin starts the exe with the same arguments, passes on what it writes
// on standard output and error, and ends with its status.
//
// Only the system's own DLLs: nothing that a file planted in the current folder could stand in
// for (the program is linked statically).

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The twin could not do its work: the exe could not be started, or its answer not passed on.
constexpr DWORD FailedStatus = 1;

std::wstring OwnPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// What follows the program's own name on the command line, as it was written, so that the exe
// gets its arguments exactly as they came. The name ends at the first blank outside quotes, as
// the C runtime reads it.
const wchar_t *Arguments(const wchar_t *line)
{
    bool quoted = false;
    for (; *line != L'\0' && (quoted || (*line != L' ' && *line != L'\t')); ++line) {
        if (*line == L'"')
            quoted = !quoted;
    }
    return line;
}

bool Usable(HANDLE handle)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

bool WriteAll(HANDLE to, const char *bytes, DWORD size)
{
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(to, bytes, size, &written, nullptr) || written == 0)
            return false;
        bytes += written;
        size -= written;
    }
    return true;
}

// How many of the first size bytes of UTF-8 make whole characters: a character that a read cut
// off waits for its other bytes (a sequence that no more bytes could complete is passed on).
DWORD WholeCharacters(const char *bytes, DWORD size)
{
    DWORD start = size;
    for (DWORD back = 0; back < 4 && start > 0; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[start - 1]);
        if ((byte & 0xC0) != 0x80) { // the last character's first byte
            const DWORD length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            return size - (start - 1) < length ? start - 1 : size;
        }
        --start;
    }
    return size;
}

// The exe's standard input: the twin's own when it is a file or a pipe (--from-text -), which
// the exe then reads as the twin would; else the null device, so that the exe never takes the
// twin's console input.
HANDLE InputForExe(SECURITY_ATTRIBUTES &inherited)
{
    const HANDLE own = GetStdHandle(STD_INPUT_HANDLE);
    const DWORD type = Usable(own) ? GetFileType(own) : FILE_TYPE_UNKNOWN;
    HANDLE input = nullptr;
    if ((type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) &&
        DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &input, 0, TRUE,
                        DUPLICATE_SAME_ACCESS))
        return input;
    return CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                       OPEN_EXISTING, 0, nullptr);
}

// One of the exe's two outputs, read from its pipe and written where the twin's own goes.
struct Relay
{
    HANDLE from;
    HANDLE to;
    DWORD error = 0; // of the first failed write
    HANDLE process = nullptr; // the exe
    bool ended = false; // the exe has ended: what it wrote is all in the pipe
    DWORD left = MAXDWORD; // of that, what is still to be read, when known
};

// How often an output whose pipe is empty looks again whether the exe has ended.
constexpr DWORD PollMilliseconds = 20;

// Reads what the exe wrote into its pipe, waiting while the exe runs, and returns false at the
// end of it: once the exe has ended and what it wrote has been read. The end of the pipe is
// not waited for: a process the exe started may hold the pipe for as long as it runs, and
// what that one writes is not the exe's answer. Never blocks on an empty pipe while the
// pipe has other writers.
bool ReadFromExe(Relay &relay, char *bytes, DWORD size, DWORD *read)
{
    *read = 0;
    for (;;) {
        DWORD available = 0;
        if (!relay.ended && WaitForSingleObject(relay.process, 0) == WAIT_OBJECT_0) {
            relay.ended = true;
            if (PeekNamedPipe(relay.from, nullptr, 0, nullptr, &available, nullptr))
                relay.left = available;
        }
        if (!PeekNamedPipe(relay.from, nullptr, 0, nullptr, &available, nullptr)) {
            // Every writer has closed its end: what is left comes without waiting.
            return relay.left > 0 && ReadFile(relay.from, bytes, std::min(size, relay.left),
                                               read, nullptr) &&
                   *read > 0;
        }
        available = std::min(available, relay.left);
        if (available > 0) {
            if (!ReadFile(relay.from, bytes, std::min(size, available), read, nullptr))
                return false;
            if (relay.ended)
                relay.left -= *read;
            return *read > 0;
        }
        if (relay.ended)
            return false;
        WaitForSingleObject(relay.process, PollMilliseconds);
    }
}

// The exe writes UTF-8 into its pipe. A console takes UTF-16, so that text shows in any
// console's code page (a Russian console's is not the ANSI one); a file or a pipe takes the
// bytes as they are, UTF-8 as on every platform.
DWORD WINAPI PassOn(void *parameter)
{
    Relay &relay = *static_cast<Relay *>(parameter);
    DWORD mode = 0;
    const bool console = Usable(relay.to) && GetFileType(relay.to) == FILE_TYPE_CHAR &&
                         GetConsoleMode(relay.to, &mode);
    char bytes[4096];
    DWORD kept = 0; // the first bytes of a character that a read cut off
    DWORD read = 0;
    // Read to the end even when writes fail, so that the exe never waits on a full pipe.
    while (ReadFromExe(relay, bytes + kept, sizeof bytes - kept, &read)) {
        DWORD size = kept + read;
        kept = 0;
        if (!Usable(relay.to) || relay.error != 0)
            continue;
        bool done = true;
        if (console) {
            const DWORD whole = WholeCharacters(bytes, size);
            wchar_t text[sizeof bytes];
            const int length =
                MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(whole), text, sizeof bytes);
            DWORD written = 0;
            done = length == 0 ||
                   WriteConsoleW(relay.to, text, static_cast<DWORD>(length), &written, nullptr);
            kept = size - whole;
            MoveMemory(bytes, bytes + whole, kept);
        } else {
            done = WriteAll(relay.to, bytes, size);
        }
        if (!done)
            relay.error = GetLastError();
    }
    return 0;
}

void SayError(const wchar_t *what, const std::wstring &name, DWORD error)
{
    wchar_t *reason = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                   reinterpret_cast<wchar_t *>(&reason), 0, nullptr);
    std::wstring text = L"KorvaneConfig: " + std::wstring(what) + name;
    text += L": ";
    if (reason != nullptr) {
        text += reason;
    } else { // a code the system has no text for
        text += L"error ";
        const std::size_t digits = text.size();
        do
            text.insert(digits, 1, static_cast<wchar_t>(L'0' + error % 10));
        while ((error /= 10) != 0);
    }
    LocalFree(reason);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    text += L"\r\n";
    const HANDLE to = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    DWORD written = 0;
    if (!Usable(to))
        return;
    if (GetFileType(to) == FILE_TYPE_CHAR && GetConsoleMode(to, &mode)) {
        WriteConsoleW(to, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    std::string bytes(text.size() * 3, '\0');
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                            static_cast<int>(bytes.size()), nullptr, nullptr);
    WriteAll(to, bytes.data(), static_cast<DWORD>(size > 0 ? size : 0));
}

} // namespace

int main()
{
    // Beside the twin by its full name: never one that a search of the current folder or of
    // PATH would find first.
    std::wstring program = OwnPath();
    const std::size_t folder = program.find_last_of(L'\\');
    if (folder == std::wstring::npos) {
        SayError(L"cannot find its own folder", L"", GetLastError());
        return FailedStatus;
    }
    program.resize(folder + 1);
    program += L"KorvaneConfig.exe";
    std::wstring command = L"\"" + program + L"\"" + Arguments(GetCommandLineW());

    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    Relay relays[] = {{nullptr, GetStdHandle(STD_OUTPUT_HANDLE)},
                      {nullptr, GetStdHandle(STD_ERROR_HANDLE)}};
    HANDLE ends[2] = {};
    for (int i = 0; i < 2; ++i) {
        // The exe's end is inherited, the twin's is not.
        if (!CreatePipe(&relays[i].from, &ends[i], &inherited, 0) ||
            !SetHandleInformation(relays[i].from, HANDLE_FLAG_INHERIT, 0)) {
            SayError(L"cannot start ", program, GetLastError());
            return FailedStatus;
        }
    }
    const HANDLE input = InputForExe(inherited);

    if (!Usable(input)) {
        SayError(L"cannot start ", program, GetLastError());
        return FailedStatus;
    }

    // The exe gets these three handles and no other that the twin may hold inheritable (one
    // its own parent passed it, one Wine or a DLL made): whatever holds a pipe's end keeps
    // its reader waiting.
    HANDLE passed[] = {input, ends[0], ends[1]};
    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<unsigned char> listBytes(listSize);
    const auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBytes.data());
    if (listSize == 0 || !InitializeProcThreadAttributeList(list, 1, 0, &listSize)) {
        SayError(L"cannot start ", program, GetLastError());
        return FailedStatus;
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = ends[0];
    startup.StartupInfo.hStdError = ends[1];
    startup.lpAttributeList = list;
    PROCESS_INFORMATION process{};
    const bool started =
        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, passed,
                                  sizeof passed, nullptr, nullptr) &&
        CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                       EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                       &process);
    const DWORD error = GetLastError();
    DeleteProcThreadAttributeList(list);
    if (!started) {
        SayError(L"cannot start ", program, error);
        return FailedStatus;
    }
    CloseHandle(process.hThread);
    // Only the exe holds the pipes' other ends now: its end is theirs.
    for (const HANDLE end : ends)
        CloseHandle(end);
    CloseHandle(input);

    HANDLE threads[2] = {};
    DWORD running = 0;
    for (Relay &relay : relays) {
        relay.process = process.hProcess;
        if (const HANDLE thread = CreateThread(nullptr, 0, PassOn, &relay, 0, nullptr))
            threads[running++] = thread;
        else
            PassOn(&relay);
    }
    // Each output ends with the exe, once what it wrote is passed on.
    WaitForSingleObject(process.hProcess, INFINITE);
    WaitForMultipleObjects(running, threads, TRUE, INFINITE);
    DWORD status = FailedStatus;
    GetExitCodeProcess(process.hProcess, &status);

    if (relays[0].error != 0) {
        SayError(L"write error", L"", relays[0].error);
        if (status == 0)
            status = FailedStatus;
    }
    return static_cast<int>(status);
}
