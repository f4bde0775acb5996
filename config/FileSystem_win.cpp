#include "FileSystem.h"

#include "TempNames.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

IoError SystemIoError(int error)
{
    // Windows' own numbers are the table's for these four; any other is "I/O error n", among
    // them 32 when another program holds the file locked and 112 for a full disk.
    switch (error) {
    case ErrFileNotFound:
    case ErrInvalidFilename:
    case ErrTooManyOpenFiles:
    case ErrAccessDenied:
        return IoError::OfCode(error);
    default:
        return {error, "I/O error " + std::to_string(error)};
    }
}

namespace {

IoError LastError()
{
    return SystemIoError(static_cast<int>(GetLastError()));
}

// Asks the seam, then makes the call; a failure from either leaves GetLastError() set.
template <typename Call> bool Run(FileOps &ops, FileCall what, Call call)
{
    if (const int injected = ops.Before(what); injected != 0) {
        SetLastError(static_cast<DWORD>(injected));
        return false;
    }
    return call();
}

// A handle that is closed on every way out.
class Handle
{
public:
    explicit Handle(FileOps &ops, HANDLE handle = INVALID_HANDLE_VALUE) : ops_(ops), handle_(handle)
    {}
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle() { close(); }

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
    void reset(HANDLE handle)
    {
        close();
        handle_ = handle;
    }

    // 0, or the error of a failed close; the handle is gone either way.
    DWORD close()
    {
        if (handle_ == INVALID_HANDLE_VALUE)
            return 0;
        const int injected = ops_.Before(FileCall::Close);
        const BOOL closed = CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        if (injected != 0)
            return static_cast<DWORD>(injected);
        return closed ? 0 : GetLastError();
    }

private:
    FileOps &ops_;
    HANDLE handle_;
};

std::wstring Wide(const std::string &name)
{
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), size);
    return wide;
}

// Others may keep reading and writing the file while it is open here.
constexpr DWORD SharedAccess = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Opens the file as Read does and refuses anything that is not a file on a disk (a device
// name such as CON, a pipe) before a byte moves.
std::optional<IoError> OpenPlainFile(FileOps &ops, const std::wstring &name, Handle &file,
                                     BY_HANDLE_FILE_INFORMATION &info)
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    Run(ops, FileCall::Open, [&] {
        handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, SharedAccess, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        return handle != INVALID_HANDLE_VALUE;
    });
    file.reset(handle);
    if (!file)
        return LastError();
    DWORD type = FILE_TYPE_UNKNOWN;
    if (!Run(ops, FileCall::Inspect, [&] {
            type = GetFileType(file.get());
            return type != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
        }))
        return LastError();
    if (type != FILE_TYPE_DISK)
        return IoError::OfCode(ErrAccessDenied);
    if (!Run(ops, FileCall::Inspect,
             [&] { return GetFileInformationByHandle(file.get(), &info) != 0; }))
        return LastError();
    // What Windows itself refuses to write; Wine run by root would let it through.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        return IoError::OfCode(ErrAccessDenied);
    return std::nullopt;
}

std::wstring TempName(const std::string &name)
{
    return Wide(TempFileName(name, GetCurrentProcessId()));
}

// Removes what Saves that died left beside the file: only files of the program's own pattern
// whose process is gone. Best effort.
void RemoveLeftovers(const std::string &name)
{
    WIN32_FIND_DATAW found = {};
    const HANDLE search = FindFirstFileW(Wide(name + ".tmp*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    std::vector<std::wstring> gone;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        const std::wstring entry = found.cFileName;
        if (std::any_of(entry.begin(), entry.end(), [](wchar_t c) { return c > 0x7F; }))
            continue; // not a name of the pattern, which is all ASCII
        const DWORD pid = TempFileOwner(std::string(entry.begin(), entry.end()), name);
        if (pid == 0)
            continue;
        if (const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
            DWORD status = 0;
            const bool running = GetExitCodeProcess(process, &status) && status == STILL_ACTIVE;
            CloseHandle(process);
            if (running)
                continue;
        } else if (GetLastError() != ERROR_INVALID_PARAMETER) {
            continue; // there, but not ours to ask about
        }
        gone.push_back(entry);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    for (const std::wstring &entry : gone)
        DeleteFileW(entry.c_str());
}

std::optional<IoError> WriteAll(FileOps &ops, HANDLE file, std::string_view bytes)
{
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 30));
        DWORD written = 0;
        const int injected = ops.Before(FileCall::Write);
        if (injected != 0 && injected != MovesNothing)
            return SystemIoError(injected);
        if (injected == 0 && !WriteFile(file, bytes.data(), chunk, &written, nullptr))
            return LastError();
        if (written == 0)
            return IoError::OfCode(ErrDiskFull);
        bytes.remove_prefix(written);
    }
    return std::nullopt;
}

std::optional<IoError> Flush(FileOps &ops, HANDLE file)
{
    if (!Run(ops, FileCall::Flush, [&] { return FlushFileBuffers(file) != 0; }))
        return LastError();
    return std::nullopt;
}

bool MoveTo(HANDLE file, std::int64_t position)
{
    LARGE_INTEGER at;
    at.QuadPart = position;
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0;
}

// Rewrites the file itself, for when the new file cannot take its place: other names share
// it, the folder takes no new file, or another program holds it open without letting it be
// replaced. The new size is taken first, so that a full disk fails before any old byte
// changes, and nothing is cut before the new bytes are in. A crash in the middle can still
// leave the file mixed: this is the one path where that can happen.
std::optional<IoError> RewriteInPlace(FileOps &ops, HANDLE file, std::string_view bytes)
{
    LARGE_INTEGER oldSize = {};
    if (!Run(ops, FileCall::Inspect, [&] { return GetFileSizeEx(file, &oldSize) != 0; }))
        return LastError();
    const auto size = static_cast<std::int64_t>(bytes.size());
    // Growing the file takes its clusters now; the old bytes stay where they are.
    if (size > oldSize.QuadPart && !Run(ops, FileCall::Reserve, [&] {
            return MoveTo(file, size) && SetEndOfFile(file) != 0;
        })) {
        const IoError error = LastError();
        if (MoveTo(file, oldSize.QuadPart))
            SetEndOfFile(file);
        return error;
    }
    if (!MoveTo(file, 0))
        return LastError();
    if (std::optional<IoError> error = WriteAll(ops, file, bytes))
        return error;
    if (!Run(ops, FileCall::Truncate,
             [&] { return MoveTo(file, size) && SetEndOfFile(file) != 0; }))
        return LastError();
    return Flush(ops, file);
}

bool FolderRefusesNewFile(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
}

bool HeldByAnother(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

// The attributes that a file carries over when it is replaced: the new file is created with
// them, so that a hidden or system file stays one.
DWORD KeptAttributes(DWORD attributes)
{
    const DWORD kept = attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                     FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    return kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
}

} // namespace

std::optional<IoError> ReadWholeFile(const char *name, std::size_t limit, std::string &bytes,
                                     FileOps &ops)
{
    Handle file(ops);
    BY_HANDLE_FILE_INFORMATION info = {};
    if (std::optional<IoError> error = OpenPlainFile(ops, Wide(name), file, info))
        return error;

    std::string content(limit, '\0');
    std::size_t filled = 0;
    while (filled < content.size()) {
        DWORD got = 0;
        const int injected = ops.Before(FileCall::Read);
        if (injected != 0 && injected != MovesNothing)
            return SystemIoError(injected);
        const auto wanted = static_cast<DWORD>(content.size() - filled);
        if (injected == 0 && !ReadFile(file.get(), content.data() + filled, wanted, &got, nullptr))
            return LastError();
        if (got == 0)
            break;
        filled += got;
    }
    file.close(); // nothing was written, so a failing close loses nothing
    content.resize(filled);
    bytes = std::move(content);
    return std::nullopt;
}

std::optional<IoError> ReplaceWholeFile(const char *name, std::string_view bytes, FileOps &ops)
{
    const std::wstring target = Wide(name);
    RemoveLeftovers(name);

    // The old file is opened for writing first: a read-only one, or one that another program
    // holds without sharing, is refused here and left as it is, as Read refuses it.
    Handle old(ops);
    BY_HANDLE_FILE_INFORMATION oldInfo = {};
    if (std::optional<IoError> error = OpenPlainFile(ops, target, old, oldInfo)) {
        if (old || error->code != ErrFileNotFound)
            return error;
    }
    const bool replacing = static_cast<bool>(old);
    if (replacing && oldInfo.nNumberOfLinks > 1)
        return RewriteInPlace(ops, old.get(), bytes);

    const DWORD attributes =
        replacing ? KeptAttributes(oldInfo.dwFileAttributes) : FILE_ATTRIBUTE_NORMAL;
    std::wstring tempName;
    Handle temp(ops);
    for (int attempt = 0; attempt < 100 && !temp; ++attempt) {
        tempName = TempName(name);
        HANDLE handle = INVALID_HANDLE_VALUE;
        Run(ops, FileCall::Open, [&] {
            handle = CreateFileW(tempName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 attributes, nullptr);
            return handle != INVALID_HANDLE_VALUE;
        });
        temp.reset(handle);
        if (!temp && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (!temp) {
        const DWORD error = GetLastError();
        if (replacing && FolderRefusesNewFile(error))
            return RewriteInPlace(ops, old.get(), bytes);
        return SystemIoError(static_cast<int>(error));
    }

    std::optional<IoError> error = WriteAll(ops, temp.get(), bytes);
    if (!error)
        error = Flush(ops, temp.get());
    if (const DWORD closeError = temp.close(); closeError != 0 && !error)
        error = SystemIoError(static_cast<int>(closeError));
    if (error) {
        DeleteFileW(tempName.c_str());
        return error;
    }

    // An open handle of the old file, even this program's own, stands in the way of the move.
    old.close();
    if (!Run(ops, FileCall::Replace, [&] {
            return MoveFileExW(tempName.c_str(), target.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        })) {
        const DWORD moveError = GetLastError();
        DeleteFileW(tempName.c_str());
        if (!replacing || !HeldByAnother(moveError))
            return SystemIoError(static_cast<int>(moveError));
        if (std::optional<IoError> reopenError = OpenPlainFile(ops, target, old, oldInfo))
            return reopenError;
        return RewriteInPlace(ops, old.get(), bytes);
    }
    return std::nullopt;
}
