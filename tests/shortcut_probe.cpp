// Put in the installed program's place by installer_wine.sh and started through the
// Start-menu shortcut: writes the folder it was started in, the user's Documents folder and
// its arguments, one a line, into C:\korvane-shortcut.txt.
#include <windows.h>

#include <shlobj.h>

#include <cstdio>
#include <cwchar>

int main(int argc, char *argv[])
{
    wchar_t folder[MAX_PATH] = L"";
    wchar_t documents[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, folder);
    SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents);
    FILE *out = _wfopen(L"C:\\korvane-shortcut.txt", L"w");
    if (!out)
        return 1;
    std::fwprintf(out, L"%ls\n%ls\n", folder, documents);
    for (int i = 1; i < argc; ++i)
        std::fprintf(out, "%s%s", argv[i], i + 1 < argc ? " " : "");
    std::fputs("\n", out);
    return std::fclose(out) == 0 ? 0 : 1;
}
