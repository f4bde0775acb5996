// The Windows steps under the Save and Read algorithm (FileSystem.cpp), within the Windows 7
// API.
#include "FilePrimitives.h"
#include "FileSystem.h"

#include "TempNames.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace primitive {

const SystemError TooLarge = SystemError::Windows(ERROR_FILE_TOO_LARGE),
                  OutOfMemory = SystemError::Windows(ERROR_NOT_ENOUGH_MEMORY),
                  Changed = SystemError::Windows(ERROR_LOCK_VIOLATION),
                  NoRoom = SystemError::Windows(ERROR_DISK_FULL),
                  Taken = SystemError::Windows(ERROR_FILE_EXISTS),
                  NameTooLong = SystemError::Windows(ERROR_FILENAME_EXCED_RANGE);

std::uint32_t ProcessId()
{
    return GetCurrentProcessId();
}

const bool MoveNeedsOldFileClosed = true;
const bool NewFileHeldByItsOpen = true;

namespace {

HANDLE Raw(const Handle &handle)
{
    return reinterpret_cast<HANDLE>(handle.get());
}

Native Wrap(HANDLE handle)
{
    return reinterpret_cast<Native>(handle);
}

SystemError LastError()
{
    return SystemError::Windows(static_cast<int>(GetLastError()));
}

SystemError Result(BOOL succeeded)
{
    return succeeded ? SystemError{} : LastError();
}

SystemError Refused(int refusal)
{
    return SystemError::Native(refusal);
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

// The paths of the folder's entries are built from the folder's path: of the calls Windows 7
// has, only the native rename (Move) takes a name relative to a folder's handle.
std::wstring InFolder(const Folder &folder, const std::string &name)
{
    const bool root = !folder.path.empty() && folder.path.back() == '\\';
    return Wide(folder.path + (root ? "" : "\\") + name);
}

// Splits a full path into its folder and its last part. A drive's root keeps its backslash:
// without it, "\\?\F:" is the volume, not its root folder.
bool SplitPath(const std::wstring &path, Folder &folder)
{
    const std::size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos)
        return false;
    std::wstring where = path.substr(0, slash);
    if (!where.empty() && where.back() == L':')
        where.push_back(L'\\');
    folder.path = Narrow(where);
    folder.base = Narrow(path.substr(slash + 1));
    return true;
}

// Holds the folder open without delete sharing, so that it can be neither renamed nor
// removed meanwhile.
SystemError HoldFolder(Folder &folder)
{
    const HANDLE held = CreateFileW(Wide(folder.path).c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (held == INVALID_HANDLE_VALUE)
        return LastError();
    folder.handle.reset(Wrap(held));
    folder.listable = true;
    return {};
}

// Others may keep reading and writing the file while it is open here, and a Save may put a
// new file in its place.
constexpr DWORD SharedAccess = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What a file is and holds, asked of the handle alone. GetFileInformationByHandle would add
// the volume's serial number, which Wine asks of its mount manager on every call, at about a
// millisecond each.
SystemError BasicInfo(HANDLE file, FILE_BASIC_INFO &info)
{
    return Result(GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info));
}

// The file's number on its volume, which Windows 7 gives only through the native call.
SystemError FileId(HANDLE file, std::uint64_t &id)
{
    constexpr auto internalInformation = static_cast<FILE_INFORMATION_CLASS>(6);
    IO_STATUS_BLOCK status = {};
    LARGE_INTEGER number = {};
    const NTSTATUS result =
        NtQueryInformationFile(file, &status, &number, sizeof number, internalInformation);
    if (!NT_SUCCESS(result))
        return SystemError::Windows(static_cast<int>(RtlNtStatusToDosError(result)));
    id = static_cast<std::uint64_t>(number.QuadPart);
    return {};
}

// The object's own name (\??\C:\...) in the form GetFinalPathNameByHandleW gives
// (\\?\C:\...); false where the system names it otherwise (a device path).
bool ObjectPath(HANDLE handle, std::wstring &path)
{
    std::vector<std::byte> buffer(4096);
    for (;;) {
        ULONG needed = 0;
        const NTSTATUS result = NtQueryObject(handle, ObjectNameInformation, buffer.data(),
                                              static_cast<ULONG>(buffer.size()), &needed);
        if (result == static_cast<NTSTATUS>(0x80000005L) || // STATUS_BUFFER_OVERFLOW
            result == static_cast<NTSTATUS>(0xC0000004L)) { // STATUS_INFO_LENGTH_MISMATCH
            if (needed <= buffer.size() || buffer.size() > 0x20000)
                return false;
            buffer.resize(needed);
            continue;
        }
        if (result < 0)
            return false;
        const auto *name = reinterpret_cast<const UNICODE_STRING *>(buffer.data());
        const std::wstring text(name->Buffer, name->Length / sizeof(wchar_t));
        if (text.size() < 7 || text.compare(0, 4, L"\\??\\") != 0 || text[5] != L':')
            return false;
        path = L"\\\\?\\" + text.substr(4);
        return true;
    }
}

// The path the system reaches the open file or folder by, links followed, names as stored.
SystemError FinalPath(HANDLE handle, std::wstring &path)
{
    path.assign(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        // Wine's (8.0) asks the system for the name into a buffer of MAX_PATH of its own and
        // fails so with a longer one, whatever buffer it was given: the name is taken then as
        // that call takes it.
        if (length == 0 && GetLastError() == ERROR_MORE_DATA && ObjectPath(handle, path))
            return {};
        if (length == 0)
            return LastError();
        if (length < path.size()) {
            path.resize(length);
            return {};
        }
        path.resize(length + 1);
    }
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

// The process's token as an impersonation token, for AccessCheck: made once, kept for the
// life of the process (nullptr when it could not be had).
HANDLE UserToken()
{
    static const HANDLE token = [] {
        HANDLE process = nullptr;
        HANDLE duplicate = nullptr;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process)) {
            if (!DuplicateToken(process, SecurityImpersonation, &duplicate))
                duplicate = nullptr;
            CloseHandle(process);
        }
        return duplicate;
    }();
    return token;
}

// A descriptor that gives this process's user alone full access, or none (then the folder's
// inherited entries apply) when the user cannot be told. Made once, kept for the life of the
// process.
PSECURITY_DESCRIPTOR PrivateDescriptor()
{
    static const PSECURITY_DESCRIPTOR made = []() -> PSECURITY_DESCRIPTOR {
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
    }();
    return made;
}

// The folder where a file of that name would be made.
SystemError FolderOfName(const char *name, Folder &folder)
{
    const std::wstring wide = Wide(name);
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring path(size, L'\0');
    const DWORD length = size == 0 ? 0 : GetFullPathNameW(wide.c_str(), size, path.data(), nullptr);
    if (length == 0 || length >= size)
        return length == 0 ? LastError() : SystemError::Windows(ERROR_PATH_NOT_FOUND);
    path.resize(length);
    if (!SplitPath(path, folder) || folder.base.empty())
        return SystemError::Windows(ERROR_PATH_NOT_FOUND);
    if (const SystemError error = HoldFolder(folder))
        return error;
    // From here on the folder is named as the system names what is held, as it is for an
    // opened file's folder: SameEntry compares the entries' own paths with it.
    std::wstring held;
    if (const SystemError error = FinalPath(Raw(folder.handle), held))
        return error;
    folder.path = Narrow(held);
    return {};
}

} // namespace

SystemError Close(FileOps &ops, Native handle)
{
    const int refused = Refusal(ops, FileCall::Close);
    const BOOL closed = CloseHandle(reinterpret_cast<HANDLE>(handle));
    return refused != 0 ? Refused(refused) : Result(closed);
}

Fault Classify(SystemError error)
{
    switch (error.code) {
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
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
        return Fault::Unsupported;
    default:
        return Fault::Other;
    }
}

Fault ClassifyLock(SystemError error)
{
    const Fault fault = Classify(error);
    return fault == Fault::Unsupported ? Fault::NoLocks : fault;
}

SystemError OpenName(FileOps &ops, const char *name, OpenMode mode, Handle &file, Folder &folder,
                     bool &created, Facts &, bool &seen)
{
    created = false;
    seen = false; // Inspect asks the handle
    if (const int refused = Refusal(ops, FileCall::Open))
        return Refused(refused);
    const std::wstring wide = Wide(name);
    const DWORD access = mode == OpenMode::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    HANDLE opened = CreateFileW(wide.c_str(), access, SharedAccess, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE && mode == OpenMode::Write &&
        GetLastError() == ERROR_FILE_NOT_FOUND) {
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES ||
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            // Nothing of that name: the new file gets it once complete.
            if (const SystemError error = FolderOfName(name, folder))
                return error;
            return SystemError::Windows(ERROR_FILE_NOT_FOUND);
        }
        // A link to a file not yet made makes it, as any write through it would.
        opened = CreateFileW(wide.c_str(), access, SharedAccess, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        created = opened != INVALID_HANDLE_VALUE && GetLastError() != ERROR_ALREADY_EXISTS;
    }
    if (opened == INVALID_HANDLE_VALUE)
        return LastError();
    file.reset(Wrap(opened));
    if (mode == OpenMode::Read || GetFileType(opened) != FILE_TYPE_DISK)
        return {}; // a Read needs no folder; Inspect tells what is not a file on a disk
    // The folder that holds it, from the path the system reached it by, links followed;
    // SameEntry then checks that its entry is the file.
    std::wstring path;
    if (const SystemError error = FinalPath(opened, path))
        return error;
    if (!SplitPath(path, folder))
        return SystemError::Windows(ERROR_PATH_NOT_FOUND);
    return HoldFolder(folder);
}

SystemError InspectStorage(FileOps &ops, const Handle &, Facts &)
{
    // Windows 7's file systems keep no flags of their own and overwrite a file where it lies.
    if (const int refused = Refusal(ops, FileCall::Inspect))
        return Refused(refused);
    return {};
}

SystemError Inspect(FileOps &ops, const Handle &file, Facts &facts)
{
    if (const int refused = Refusal(ops, FileCall::Inspect))
        return Refused(refused);
    facts = Facts{};
    // A device name such as CON, a pipe: not a file on a disk.
    const DWORD type = GetFileType(Raw(file));
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR)
        return LastError();
    if (type != FILE_TYPE_DISK)
        return {};
    FILE_BASIC_INFO basic = {};
    FILE_STANDARD_INFO standard = {};
    if (const SystemError error = BasicInfo(Raw(file), basic))
        return error;
    if (!GetFileInformationByHandleEx(Raw(file), FileStandardInfo, &standard, sizeof standard))
        return LastError();
    facts.regular = !standard.Directory && (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    // What Windows itself refuses to write; Wine run by root would let it through.
    facts.readOnly = (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    facts.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    facts.links = standard.NumberOfLinks;
    return {};
}

SystemError MayWrite(FileOps &ops, const Handle &file)
{
    if (const int refused = Refusal(ops, FileCall::MayWrite))
        return Refused(refused);
    // The file's access list, asked for this user's token without opening it for writing.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(Raw(file), SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                            DACL_SECURITY_INFORMATION,
                        nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return {}; // no list to ask: the open for writing decides
    BOOL allowed = TRUE;
    if (const HANDLE token = UserToken()) {
        GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                                   FILE_ALL_ACCESS};
        PRIVILEGE_SET privileges = {};
        DWORD privilegesSize = sizeof privileges;
        DWORD granted = 0;
        if (!AccessCheck(descriptor, token, FILE_WRITE_DATA, &mapping, &privileges, &privilegesSize,
                         &granted, &allowed))
            allowed = TRUE;
    }
    LocalFree(descriptor);
    return allowed ? SystemError{} : SystemError::Windows(ERROR_ACCESS_DENIED);
}

SystemError SameEntry(FileOps &ops, const Folder &folder, const std::string &name,
                      const Handle &file, bool &same)
{
    same = false;
    if (const int refused = Refusal(ops, FileCall::SameEntry))
        return Refused(refused);
    // The entry itself, not what a link there points at.
    const HANDLE entry = CreateFileW(
        InFolder(folder, name).c_str(), FILE_READ_ATTRIBUTES, SharedAccess, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (entry == INVALID_HANDLE_VALUE)
        return LastError();
    // The same number, and the entry where the folder's path says: a file's number is its
    // own only on its volume, and the path the system gives back for the entry names the
    // volume it is on (any folder on the way swapped for a link would show in it too).
    std::uint64_t named = 0;
    std::uint64_t opened = 0;
    SystemError error = FileId(entry, named);
    if (!error)
        error = FileId(Raw(file), opened);
    if (!error && named == opened) {
        std::wstring where;
        error = FinalPath(entry, where);
        same = !error && where == InFolder(folder, name);
    }
    CloseHandle(entry);
    return error;
}

SystemError ListLeftovers(FileOps &ops, const Folder &folder, std::vector<std::string> &names)
{
    if (const int refused = Refusal(ops, FileCall::List))
        return Refused(refused);
    WIN32_FIND_DATAW found = {};
    const HANDLE search = FindFirstFileW(InFolder(folder, folder.base + ".tmp*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? SystemError{} : LastError();
    do {
        const std::wstring entry = found.cFileName;
        // The pattern is all ASCII.
        if (std::none_of(entry.begin(), entry.end(), [](wchar_t c) { return c > 0x7F; }))
            names.push_back(Narrow(entry));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return {};
}

SystemError RemoveLeftover(FileOps &ops, const Folder &folder, const std::string &entry)
{
    if (const int refused = Refusal(ops, FileCall::RemoveLeftover))
        return Refused(refused);
    // A running Save holds its file open without delete sharing: then this open fails.
    const HANDLE file =
        CreateFileW(InFolder(folder, entry).c_str(), DELETE | FILE_READ_ATTRIBUTES, SharedAccess,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION ? SystemError{} : LastError();
    FILE_BASIC_INFO info = {};
    SystemError error = BasicInfo(file, info);
    if (!error &&
        (info.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
        FILE_DISPOSITION_INFO dispose = {TRUE};
        error =
            Result(SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose));
    }
    CloseHandle(file);
    return error;
}

SystemError CreateBeside(FileOps &ops, const Folder &folder, const Handle &like,
                         const std::string &name, Handle &temp)
{
    if (const int refused = Refusal(ops, FileCall::CreateBeside))
        return Refused(refused);
    if (name.empty())
        return SystemError::Windows(ERROR_NOT_SUPPORTED); // no unnamed files
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    PSECURITY_DESCRIPTOR privateOnly = nullptr;
    if (like) {
        FILE_BASIC_INFO info = {};
        if (const SystemError error = BasicInfo(Raw(like), info))
            return error;
        attributes = KeptAttributes(info.FileAttributes);
        // Private until it is complete: only this user may open it.
        privateOnly = PrivateDescriptor();
    }
    SECURITY_ATTRIBUTES security = {sizeof security, privateOnly, FALSE};
    // Without delete sharing while it is open: no other Save removes it meanwhile. Moved by
    // this very handle, which needs delete access; shared for writing so that Move can open it
    // again without that access once it has the name.
    const HANDLE file = CreateFileW(
        InFolder(folder, name).c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC | DELETE,
        FILE_SHARE_READ | FILE_SHARE_WRITE, privateOnly ? &security : nullptr, CREATE_NEW,
        attributes, nullptr);
    const SystemError error = file == INVALID_HANDLE_VALUE ? LastError() : SystemError{};
    if (!error)
        temp.reset(Wrap(file));
    return error;
}

SystemError GiveIdentity(FileOps &ops, const Handle &old, const Handle &temp)
{
    if (const int refused = Refusal(ops, FileCall::Identity))
        return Refused(refused);
    // The move keeps the new file's own ACL: it is made exactly the old file's.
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
        return SystemError::Windows(static_cast<int>(error));
    FILE_BASIC_INFO info = {};
    if (const SystemError error = BasicInfo(Raw(old), info))
        return error;
    FILETIME created = {};
    created.dwLowDateTime = info.CreationTime.LowPart;
    created.dwHighDateTime = static_cast<DWORD>(info.CreationTime.HighPart);
    return Result(SetFileTime(Raw(temp), &created, nullptr, nullptr));
}

SystemError Lock(FileOps &ops, const Handle &file, LockKind kind)
{
    if (const int refused = Refusal(ops, FileCall::Lock))
        return Refused(refused);
    OVERLAPPED whole = {};
    const DWORD flags =
        LOCKFILE_FAIL_IMMEDIATELY | (kind == LockKind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    return Result(LockFileEx(Raw(file), flags, 0, MAXDWORD, MAXDWORD, &whole));
}

SystemError ReadAt(FileOps &ops, const Handle &file, std::uint64_t offset, char *buffer,
                   std::size_t size, std::size_t &got)
{
    got = 0;
    if (const std::optional<int> refused = TransferRefusal(ops, FileCall::Read))
        return Refused(*refused);
    OVERLAPPED at = At(offset);
    DWORD read = 0;
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 30));
    if (!ReadFile(Raw(file), buffer, wanted, &read, &at) && GetLastError() != ERROR_HANDLE_EOF)
        return LastError();
    got = read;
    return {};
}

SystemError WriteAt(FileOps &ops, const Handle &file, std::uint64_t offset, std::string_view bytes,
                    std::size_t &written)
{
    written = 0;
    if (const std::optional<int> refused = TransferRefusal(ops, FileCall::Write))
        return Refused(*refused);
    OVERLAPPED at = At(offset);
    DWORD done = 0;
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 30));
    if (!WriteFile(Raw(file), bytes.data(), wanted, &done, &at))
        return LastError();
    written = done;
    return {};
}

SystemError HasRoom(FileOps &ops, const Handle &, std::uint64_t, bool &room)
{
    // Windows 7's file systems overwrite a file where it lies: Inspect never asks for this.
    room = true;
    if (const int refused = Refusal(ops, FileCall::Room))
        return Refused(refused);
    return {};
}

SystemError Reserve(FileOps &ops, const Handle &file, std::uint64_t size)
{
    if (const int refused = Refusal(ops, FileCall::Reserve))
        return Refused(refused);
    // Windows 7 reserves no space without the size: the file grows now, and Truncate gives
    // the old size back when the Save fails. Three calls.
    LARGE_INTEGER current = {};
    if (!GetFileSizeEx(Raw(file), &current))
        return LastError();
    if (size <= static_cast<std::uint64_t>(current.QuadPart))
        return {};
    return Result(MoveTo(Raw(file), size) && SetEndOfFile(Raw(file)));
}

SystemError Truncate(FileOps &ops, const Handle &file, std::uint64_t size)
{
    if (const int refused = Refusal(ops, FileCall::Truncate))
        return Refused(refused);
    return Result(MoveTo(Raw(file), size) && SetEndOfFile(Raw(file)));
}

SystemError Flush(FileOps &ops, const Handle &file)
{
    if (const int refused = Refusal(ops, FileCall::Flush))
        return Refused(refused);
    return Result(FlushFileBuffers(Raw(file)));
}

SystemError Name(FileOps &ops, const Folder &, const Handle &, const std::string &)
{
    if (const int refused = Refusal(ops, FileCall::Name))
        return Refused(refused);
    return SystemError::Windows(ERROR_NOT_SUPPORTED); // CreateBeside makes no unnamed file
}

SystemError Move(FileOps &ops, const Folder &folder, Handle &moved, const std::string &,
                 const std::string &to, Onto onto)
{
    if (const int refused = Refusal(ops, FileCall::Replace))
        return Refused(refused);
    // One rename, of the open file by its handle: the name holds the old file or the new one
    // at every moment, and the new file is never closed, so never another Save's to remove,
    // before it has the name. Named in the held folder.
    const std::wstring name = Wide(to);
    const std::size_t nameBytes = name.size() * sizeof(wchar_t);
    // The system takes no less than the whole structure, whose name has room for one
    // character and padding.
    const std::size_t size = std::max(offsetof(FILE_RENAME_INFORMATION, FileName) + nameBytes,
                                      sizeof(FILE_RENAME_INFORMATION));
    std::vector<ULONG_PTR> buffer((size + sizeof(ULONG_PTR) - 1) / sizeof(ULONG_PTR));
    auto *rename = reinterpret_cast<FILE_RENAME_INFORMATION *>(buffer.data());
    rename->ReplaceIfExists = onto == Onto::Replace;
    rename->RootDirectory = Raw(folder.handle);
    rename->FileNameLength = static_cast<ULONG>(nameBytes);
    std::memcpy(rename->FileName, name.data(), nameBytes);
    constexpr auto renameInformation = static_cast<FILE_INFORMATION_CLASS>(10);
    IO_STATUS_BLOCK status = {};
    const NTSTATUS result = NtSetInformationFile(Raw(moved), &status, rename,
                                                 static_cast<ULONG>(size), renameInformation);
    if (!NT_SUCCESS(result))
        return SystemError::Windows(static_cast<int>(RtlNtStatusToDosError(result)));
    // Under the name it is held as anyone may share it: the handle it was moved by, with
    // delete access and no delete sharing, would keep other Saves and most readers out until
    // it is closed.
    const HANDLE shared = ReOpenFile(Raw(moved), GENERIC_WRITE, SharedAccess, 0);
    if (shared != INVALID_HANDLE_VALUE)
        moved.reset(Wrap(shared)); // a failing close of the handle it moved by loses nothing
    return {};
}

SystemError FlushFolder(FileOps &ops, const Folder &, const Handle &moved)
{
    if (const int refused = Refusal(ops, FileCall::FlushFolder))
        return Refused(refused);
    // No folder can be flushed here; the file's own flush writes the volume's journal, and
    // with it the rename, to the disk.
    return Result(FlushFileBuffers(Raw(moved)));
}

SystemError Remove(FileOps &ops, const Folder &folder, const std::string &name)
{
    if (const int refused = Refusal(ops, FileCall::Remove))
        return Refused(refused);
    return Result(DeleteFileW(InFolder(folder, name).c_str()));
}

void Prepare() {}

} // namespace primitive
