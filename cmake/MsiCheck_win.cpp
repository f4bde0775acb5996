// The MSI's own check, run before it changes anything (after CostFinalize, when the install
// folder is known): while a program runs from the install folder, or another program holds
// one of its files open (a DLL the driver loaded), an install, an upgrade or a removal would
// leave files behind, staged for a restart, or a half-old install. It stops then, before
// any change, with a message (in the log under /qn) and msiexec's exit status 1602, which a
// quiet install gives for nothing else: close the program, then run it again.
//
// Linked statically: Windows Installer loads it from its temporary folder, where no runtime
// DLL lies beside it.
#include <windows.h>

#include <msi.h>
#include <msiquery.h>
#include <psapi.h>

#include <string>
#include <vector>

namespace {

std::wstring Property(MSIHANDLE install, const wchar_t *name)
{
    wchar_t none[1] = L"";
    DWORD size = 0;
    if (MsiGetPropertyW(install, name, none, &size) != ERROR_MORE_DATA)
        return {};
    std::wstring value(size + 1, L'\0');
    size = static_cast<DWORD>(value.size());
    if (MsiGetPropertyW(install, name, value.data(), &size) != ERROR_SUCCESS)
        return {};
    value.resize(size);
    return value;
}

// Whether the path lies in the folder, which ends with a separator; case as Windows' names.
bool InFolder(const std::wstring &path, const std::wstring &folder)
{
    return path.size() > folder.size() &&
           CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                                static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

// The program file of another process that runs from the folder, or "".
std::wstring RunningFrom(const std::wstring &folder)
{
    std::vector<DWORD> ids(4096);
    DWORD bytes = 0;
    if (!EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes))
        return {};
    ids.resize(bytes / sizeof(DWORD));
    const DWORD self = GetCurrentProcessId();
    for (const DWORD id : ids) {
        if (id == self || id == 0)
            continue;
        const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
        if (!process)
            continue;
        std::wstring image(32768, L'\0');
        DWORD size = static_cast<DWORD>(image.size());
        const BOOL named = QueryFullProcessImageNameW(process, 0, image.data(), &size);
        CloseHandle(process);
        image.resize(named ? size : 0);
        if (named && InFolder(image, folder))
            return image;
    }
    return {};
}

// A file in the folder, or in one inside it, that another program holds open so that it
// could be neither replaced nor removed, or "".
std::wstring HeldIn(const std::wstring &folder, int depth = 0)
{
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L'*').c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return {};
    std::wstring held;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = folder + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            continue; // not followed: what a link leads to is not the folder's
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (depth < 8)
                held = HeldIn(path + L'\\', depth + 1);
            continue;
        }
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            continue;
        }
        const DWORD error = GetLastError();
        // a sharing or lock violation, or a mapped file
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
            error == ERROR_USER_MAPPED_FILE)
            held = path;
    } while (held.empty() && FindNextFileW(search, &found));
    FindClose(search);
    return held;
}

UINT Refuse(MSIHANDLE install, const std::wstring &text)
{
    const MSIHANDLE record = MsiCreateRecord(1);
    MsiRecordSetStringW(record, 0, text.c_str());
    MsiProcessMessage(install, INSTALLMESSAGE(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR),
                      record);
    MsiCloseHandle(record);
    return ERROR_INSTALL_USEREXIT;
}

} // namespace

extern "C" __declspec(dllexport) UINT __stdcall StopIfInUse(MSIHANDLE install)
{
    std::wstring folder = Property(install, L"INSTALLDIR");
    if (folder.empty())
        return ERROR_SUCCESS;
    if (folder.back() != L'\\')
        folder += L'\\';
    if (const std::wstring running = RunningFrom(folder); !running.empty())
        return Refuse(install, L"KorvaneConfig is running (" + running +
                                   L"). Close it, then start this again.");
    if (const std::wstring held = HeldIn(folder); !held.empty())
        return Refuse(install, L"\"" + held +
                                   L"\" is in use by another program. Close it, then start "
                                   L"this again.");
    return ERROR_SUCCESS;
}
