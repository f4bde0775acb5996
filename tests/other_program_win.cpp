// Another program for the Windows file layer's tests: "map FILE" holds the file open, as most
// programs do, without delete sharing, and maps it until its input ends; "acl FILE SDDL" gives
// the file that access list; "sddl FILE" prints its owner and access list.
#include <windows.h>

#include <sddl.h>

#include <cstdio>
#include <string>

namespace {

std::wstring Wide(const char *text)
{
    // The length -1 makes the count include the terminating null, which the resize below drops:
    // "abc" gives 4, then 3.
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), size);
    wide.resize(wide.size() - 1);
    return wide;
}

int Map(const std::wstring &file)
{
    const HANDLE held =
        CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // An invalid handle must not reach CreateFileMappingW, which would take it as a request for
    // memory backed by the paging file. Sizes of 0 stand for the file's current length, so an
    // empty file fails here.
    const HANDLE mapping = held == INVALID_HANDLE_VALUE
                               ? nullptr
                               : CreateFileMappingW(held, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    const void *view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (!view)
        return 1;
    // Flushed because stdout to a pipe is buffered: a parent waiting for this line would not see
    // it while the loop below blocks.
    std::puts("mapped");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(held);
    return 0;
}

int Acl(const std::wstring &file, const std::wstring &sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return 1;
    // Only the access list is taken from the SDDL, not an owner; the protected flag keeps out
    // entries inherited from the folder.
    const BOOL set = SetFileSecurityW(
        file.c_str(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, descriptor);
    LocalFree(descriptor);
    return set ? 0 : 1;
}

int Sddl(const std::wstring &file)
{
    const SECURITY_INFORMATION asked = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    // Expected to fail for want of a buffer, but it sets size to the bytes needed.
    GetFileSecurityW(file.c_str(), asked, nullptr, 0, &size);
    std::string buffer(size, '\0');
    LPWSTR text = nullptr;
    if (!size || !GetFileSecurityW(file.c_str(), asked, buffer.data(), size, &size) ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorW(buffer.data(), SDDL_REVISION_1,
                                                              asked, &text, nullptr))
        return 1;
    std::printf("%ls\n", text);
    LocalFree(text);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // With fewer than two arguments the command is empty, so argv[2] is not read and the result is
    // 2; a command that fails gives 1.
    const std::string command = argc > 2 ? argv[1] : "";
    if (command == "map")
        return Map(Wide(argv[2]));
    if (command == "acl" && argc > 3)
        return Acl(Wide(argv[2]), Wide(argv[3]));
    if (command == "sddl")
        return Sddl(Wide(argv[2]));
    std::fputs("usage: other_program_win map FILE | acl FILE SDDL | sddl FILE\n", stderr);
    return 2;
}
