// The Windows steps under the Save and Read algorithm (FileSystem.cpp), within the Windows 7
// API.
#include "FilePrimitives.h"
#include "FileSystem.h"

#include "TempNames.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>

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

namespace primitive {

const int TooLargeError = ERROR_FILE_TOO_LARGE;
const int OutOfMemoryError = ERROR_NOT_ENOUGH_MEMORY;

namespace {

HANDLE Raw(const Handle &handle)
{
    return reinterpret_cast<HANDLE>(handle.get());
}

Native Wrap(HANDLE handle)
{
    return reinterpret_cast<Native>(handle);
}

int LastError()
{
    return static_cast<int>(GetLastError());
}

// 0 when the call succeeded, else GetLastError().
int Result(BOOL succeeded)
{
    return succeeded ? 0 : LastError();
}

std::wstring Wide(const std::string &text)
{
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string Narrow(const std::wstring &text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                        nullptr, nullptr);
    return narrow;
}

std::wstring InFolder(const Folder &folder, const std::string &name)
{
    return Wide(folder.path + "\\" + name);
}

// Others may keep reading and writing the file while it is open here, and a Save may put a
// new file in its place.
constexpr DWORD SharedAccess = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::uint64_t Id(const BY_HANDLE_FILE_INFORMATION &info)
{
    return (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

// The attributes that a file carries over when it is replaced.
DWORD KeptAttributes(DWORD attributes)
{
    const DWORD kept = attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                     FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    return kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
}

bool MoveTo(HANDLE file, std::uint64_t position)
{
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(position);
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0;
}

OVERLAPPED At(std::uint64_t offset)
{
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

// A descriptor that gives this process's user alone full access, or none (then the folder's
// inherited entries apply) when the user cannot be told.
PSECURITY_DESCRIPTOR PrivateDescriptor()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return nullptr;
    std::string user(256, '\0');
    DWORD size = 0;
    LPWSTR sid = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()),
                            &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(user.data())->User.Sid, &sid)) {
        const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                  &descriptor, nullptr))
            descriptor = nullptr;
        LocalFree(sid);
    }
    CloseHandle(token);
    return descriptor;
}

// Opens the file at path again after a move that did not happen, if it is still the one
// that was opened.
void Reopen(const Folder &folder, Handle &old)
{
    const HANDLE file =
        CreateFileW(InFolder(folder, folder.base).c_str(), GENERIC_READ | GENERIC_WRITE,
                    SharedAccess, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    BY_HANDLE_FILE_INFORMATION info = {};
    if (GetFileInformationByHandle(file, &info) && info.dwVolumeSerialNumber == folder.device &&
        Id(info) == folder.id)
        old.reset(Wrap(file));
    else
        CloseHandle(file);
}

} // namespace

int Close(FileOps &ops, Native handle)
{
    const int refused = Refusal(ops, FileCall::Close);
    const BOOL closed = CloseHandle(reinterpret_cast<HANDLE>(handle));
    return refused != 0 ? refused : Result(closed);
}

Fault Classify(int error)
{
    switch (error) {
    case 0:
        return Fault::None;
    case ERROR_FILE_NOT_FOUND:
        return Fault::NotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return Fault::Exists;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return Fault::Refused;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
        return Fault::Busy;
    default:
        return Fault::Other;
    }
}

int OpenName(FileOps &ops, const char *name, OpenMode mode, Handle &file)
{
    if (const int refused = Refusal(ops, FileCall::Open))
        return refused;
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
    case OpenMode::Read:
        access = GENERIC_READ;
        break;
    case OpenMode::Write:
        break;
    case OpenMode::CreateNew:
        disposition = CREATE_NEW;
        break;
    case OpenMode::CreateLink:
        disposition = OPEN_ALWAYS;
        break;
    }
    const HANDLE opened = CreateFileW(Wide(name).c_str(), access, SharedAccess, nullptr,
                                      disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return LastError();
    file.reset(Wrap(opened));
    BY_HANDLE_FILE_INFORMATION info = {};
    // What Windows itself refuses to write; Wine run by root would let it through.
    if (mode == OpenMode::Write && GetFileType(opened) == FILE_TYPE_DISK &&
        GetFileInformationByHandle(opened, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        return ERROR_ACCESS_DENIED;
    return 0;
}

int Inspect(FileOps &ops, const Handle &file, Facts &facts)
{
    if (const int refused = Refusal(ops, FileCall::Inspect))
        return refused;
    facts = Facts{};
    // A device name such as CON, a pipe: not a file on a disk.
    const DWORD type = GetFileType(Raw(file));
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR)
        return LastError();
    if (type != FILE_TYPE_DISK)
        return 0;
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(Raw(file), &info))
        return LastError();
    facts.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    facts.device = info.dwVolumeSerialNumber;
    facts.id = Id(info);
    facts.size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    facts.links = info.nNumberOfLinks;
    return 0;
}

int MayWrite(FileOps &ops, const Handle &file)
{
    if (const int refused = Refusal(ops, FileCall::MayWrite))
        return refused;
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(Raw(file), &info))
        return LastError();
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        return ERROR_ACCESS_DENIED;
    // The file's access list, asked for this user's token without opening it for writing.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(Raw(file), SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                            DACL_SECURITY_INFORMATION,
                        nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return 0; // no list to ask: the open for writing decides
    HANDLE process = nullptr;
    HANDLE token = nullptr;
    BOOL allowed = TRUE;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process) &&
        DuplicateToken(process, SecurityImpersonation, &token)) {
        GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                                   FILE_ALL_ACCESS};
        PRIVILEGE_SET privileges = {};
        DWORD privilegesSize = sizeof privileges;
        DWORD granted = 0;
        if (!AccessCheck(descriptor, token, FILE_WRITE_DATA, &mapping, &privileges, &privilegesSize,
                         &granted, &allowed))
            allowed = TRUE;
    }
    if (token)
        CloseHandle(token);
    if (process)
        CloseHandle(process);
    LocalFree(descriptor);
    return allowed ? 0 : ERROR_ACCESS_DENIED;
}

int FindFolder(FileOps &ops, const char *, const Handle &file, Folder &folder)
{
    if (const int refused = Refusal(ops, FileCall::FindFolder))
        return refused;
    // The path the system reached the file by, links followed: only a hint until SameEntry.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFinalPathNameByHandleW(Raw(file), path.data(), static_cast<DWORD>(path.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return LastError();
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(length + 1);
    }
    const std::size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos)
        return ERROR_PATH_NOT_FOUND;
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(Raw(file), &info))
        return LastError();
    folder.device = info.dwVolumeSerialNumber;
    folder.id = Id(info);
    folder.base = Narrow(path.substr(slash + 1));
    folder.path = Narrow(path.substr(0, slash));
    // Held without delete sharing, the folder can be neither renamed nor removed meanwhile.
    const HANDLE held =
        CreateFileW(path.substr(0, slash).c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (held == INVALID_HANDLE_VALUE)
        return LastError();
    folder.handle.reset(Wrap(held));
    folder.listable = true;
    return 0;
}

int SameEntry(FileOps &ops, const Folder &folder, const Handle &file, bool &same)
{
    same = false;
    if (const int refused = Refusal(ops, FileCall::SameEntry))
        return refused;
    // The entry itself, not what a link there points at.
    const HANDLE entry =
        CreateFileW(InFolder(folder, folder.base).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (entry == INVALID_HANDLE_VALUE)
        return LastError();
    BY_HANDLE_FILE_INFORMATION named = {};
    BY_HANDLE_FILE_INFORMATION opened = {};
    const int error = Result(GetFileInformationByHandle(entry, &named) &&
                             GetFileInformationByHandle(Raw(file), &opened));
    CloseHandle(entry);
    same = error == 0 && named.dwVolumeSerialNumber == opened.dwVolumeSerialNumber &&
           Id(named) == Id(opened);
    return error;
}

int ListLeftovers(FileOps &ops, const Folder &folder, std::vector<std::string> &names)
{
    if (const int refused = Refusal(ops, FileCall::List))
        return refused;
    WIN32_FIND_DATAW found = {};
    const HANDLE search = FindFirstFileW(InFolder(folder, folder.base + ".tmp*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : LastError();
    do {
        const std::wstring entry = found.cFileName;
        // The pattern is all ASCII.
        if (std::none_of(entry.begin(), entry.end(), [](wchar_t c) { return c > 0x7F; }))
            names.push_back(Narrow(entry));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return 0;
}

int RemoveLeftover(FileOps &ops, const Folder &folder, const std::string &entry)
{
    if (const int refused = Refusal(ops, FileCall::RemoveLeftover))
        return refused;
    // A running Save holds its file open without delete sharing: then this open fails.
    const HANDLE file = CreateFileW(InFolder(folder, entry).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION ? 0 : LastError();
    BY_HANDLE_FILE_INFORMATION info = {};
    int error = Result(GetFileInformationByHandle(file, &info));
    if (error == 0 &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
        FILE_DISPOSITION_INFO dispose = {TRUE};
        error =
            Result(SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose));
    }
    CloseHandle(file);
    return error;
}

int CreateBeside(FileOps &ops, const Folder &folder, const Handle &old, Handle &temp,
                 std::string &name)
{
    name.clear();
    if (const int refused = Refusal(ops, FileCall::CreateBeside))
        return refused;
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(Raw(old), &info))
        return LastError();
    // Private until it is complete: only this user may open it.
    PSECURITY_DESCRIPTOR privateOnly = PrivateDescriptor();
    SECURITY_ATTRIBUTES security = {sizeof security, privateOnly, FALSE};
    int error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
        const std::string candidate = TempFileName(folder.base, GetCurrentProcessId());
        // Without delete sharing while it is open: no other Save removes it meanwhile.
        const HANDLE file = CreateFileW(
            InFolder(folder, candidate).c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC,
            FILE_SHARE_READ, &security, CREATE_NEW, KeptAttributes(info.dwFileAttributes), nullptr);
        error = file == INVALID_HANDLE_VALUE ? LastError() : 0;
        if (error == 0) {
            temp.reset(Wrap(file));
            name = candidate;
        }
    }
    LocalFree(privateOnly);
    return error;
}

int GiveIdentity(FileOps &ops, const Handle &old, const Facts &, const Handle &temp)
{
    if (const int refused = Refusal(ops, FileCall::Identity))
        return refused;
    // The replace keeps the old file's ACL where it can; the new file has it too, for a move
    // that cannot.
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetSecurityInfo(Raw(old), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &acl, nullptr, &descriptor);
    if (error == ERROR_SUCCESS) {
        // Exactly that list, protected from the folder's inheritable entries, which would
        // otherwise be added; the old file's inherited entries are among those copied. Set on
        // the handle as the kernel object's own (Wine applies nothing else to the file).
        SECURITY_DESCRIPTOR exact = {};
        if (!InitializeSecurityDescriptor(&exact, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorDacl(&exact, TRUE, acl, FALSE) ||
            !SetSecurityDescriptorControl(&exact, SE_DACL_PROTECTED, SE_DACL_PROTECTED) ||
            !SetKernelObjectSecurity(
                Raw(temp), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, &exact))
            error = GetLastError();
        LocalFree(descriptor);
    }
    if (error != ERROR_SUCCESS)
        return static_cast<int>(error);
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(Raw(old), &info))
        return LastError();
    return Result(SetFileTime(Raw(temp), &info.ftCreationTime, nullptr, nullptr));
}

int Lock(FileOps &ops, const Handle &file, LockKind kind)
{
    if (const int refused = Refusal(ops, FileCall::Lock))
        return refused;
    OVERLAPPED whole = {};
    const DWORD flags =
        LOCKFILE_FAIL_IMMEDIATELY | (kind == LockKind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    return Result(LockFileEx(Raw(file), flags, 0, MAXDWORD, MAXDWORD, &whole));
}

int ReadAt(FileOps &ops, const Handle &file, std::uint64_t offset, char *buffer, std::size_t size,
           std::size_t &got)
{
    got = 0;
    if (const std::optional<int> refused = TransferRefusal(ops, FileCall::Read))
        return *refused;
    OVERLAPPED at = At(offset);
    DWORD read = 0;
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 30));
    if (!ReadFile(Raw(file), buffer, wanted, &read, &at) && GetLastError() != ERROR_HANDLE_EOF)
        return LastError();
    got = read;
    return 0;
}

int WriteAt(FileOps &ops, const Handle &file, std::uint64_t offset, std::string_view bytes,
            std::size_t &written)
{
    written = 0;
    if (const std::optional<int> refused = TransferRefusal(ops, FileCall::Write))
        return *refused;
    OVERLAPPED at = At(offset);
    DWORD done = 0;
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 30));
    if (!WriteFile(Raw(file), bytes.data(), wanted, &done, &at))
        return LastError();
    written = done;
    return 0;
}

int Reserve(FileOps &ops, const Handle &file, std::uint64_t size)
{
    if (const int refused = Refusal(ops, FileCall::Reserve))
        return refused;
    // Windows 7 reserves no space without the size: the file grows now, and Truncate gives
    // the old size back when the Save fails.
    LARGE_INTEGER current = {};
    if (!GetFileSizeEx(Raw(file), &current))
        return LastError();
    if (size <= static_cast<std::uint64_t>(current.QuadPart))
        return 0;
    return Result(MoveTo(Raw(file), size) && SetEndOfFile(Raw(file)));
}

int Truncate(FileOps &ops, const Handle &file, std::uint64_t size)
{
    if (const int refused = Refusal(ops, FileCall::Truncate))
        return refused;
    return Result(MoveTo(Raw(file), size) && SetEndOfFile(Raw(file)));
}

int Flush(FileOps &ops, const Handle &file)
{
    if (const int refused = Refusal(ops, FileCall::Flush))
        return refused;
    return Result(FlushFileBuffers(Raw(file)));
}

int Replace(FileOps &ops, const Folder &folder, Handle &temp, std::string &tempName, Handle &old)
{
    if (const int refused = Refusal(ops, FileCall::Replace))
        return refused;
    const std::wstring target = InFolder(folder, folder.base);
    const std::wstring replacement = InFolder(folder, tempName);
    // Both must be closed here: the replace opens them itself, and Wine refuses to move over
    // a file that has any open handle.
    temp.close();
    old.close();
    // Wine's replace leaves a file of its own behind when the old file is held: ask first.
    const HANDLE held =
        CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE && Classify(LastError()) == Fault::Busy) {
        const int error = LastError();
        Reopen(folder, old);
        return error;
    }
    if (held != INVALID_HANDLE_VALUE)
        CloseHandle(held);
    int error = Result(ReplaceFileW(target.c_str(), replacement.c_str(), nullptr,
                                    REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr));
    // A file system without what the replace needs: a plain move, with the new file's own
    // ACL and times, which are the old file's.
    if (error != 0 && Classify(error) != Fault::Busy && Classify(error) != Fault::Refused)
        error = Result(MoveFileExW(replacement.c_str(), target.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    if (error == 0) {
        tempName.clear();
        return 0;
    }
    Reopen(folder, old);
    return error;
}

FolderFlush FlushFolder(FileOps &ops, const Folder &, int &error)
{
    // The replace and the move write their change through; a folder has nothing to flush.
    error = Refusal(ops, FileCall::FlushFolder);
    return error != 0 ? FolderFlush::Failed : FolderFlush::Flushed;
}

int Remove(FileOps &ops, const Folder &folder, const std::string &name)
{
    if (const int refused = Refusal(ops, FileCall::Remove))
        return refused;
    return Result(DeleteFileW(InFolder(folder, name).c_str()));
}

} // namespace primitive
