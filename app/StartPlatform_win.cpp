#include "StartArguments.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <windows.h>

QByteArray NativeArgument(int index, char *[])
{
    // Needs a living application object, and an index into that same argument list.
    return QCoreApplication::arguments().at(index).toUtf8();
}

QByteArray NativeName(const QString &name)
{
    return name.toUtf8();
}

QString DisplayName(const QByteArray &name)
{
    return QString::fromUtf8(name);
}

FolderEntry EnterFolderOf(const QByteArray &name, bool folderOnly)
{
    const QFileInfo info(QString::fromUtf8(name));
    if (!info.exists())
        return FolderEntry::Missing;
    QString folder;
    if (info.isDir())
        folder = info.absoluteFilePath();
    else if (info.isFile() && folderOnly)
        return FolderEntry::NotAFolder;
    else if (info.isFile())
        folder = info.absolutePath();
    else
        return FolderEntry::NeitherFolderNorFile;
    return QDir::setCurrent(folder) ? FolderEntry::Entered : FolderEntry::Denied;
}

bool IsFolder(const QByteArray &name)
{
    return QFileInfo(QString::fromUtf8(name)).isDir();
}

namespace {

DWORD ReadAll(HANDLE handle, std::size_t limit, QByteArray &bytes)
{
    bytes.clear();
    char block[65536];
    while (static_cast<std::size_t>(bytes.size()) <= limit) {
        DWORD got = 0;
        if (!ReadFile(handle, block, sizeof block, &got, nullptr)) {
            const DWORD error = GetLastError();
            // A pipe whose writer has gone has simply ended.
            return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ? 0 : error;
        }
        if (got == 0)
            break;
        bytes.append(block, static_cast<int>(got));
    }
    return 0;
}

} // namespace

int ReadNamedFile(const QByteArray &name, std::size_t limit, QByteArray &bytes)
{
    const QString path = QString::fromUtf8(name);
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return static_cast<int>(GetLastError());
    const DWORD error = ReadAll(file, limit, bytes);
    CloseHandle(file);
    return static_cast<int>(error);
}

int ReadStandardInput(std::size_t limit, QByteArray &bytes)
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) { // none: an empty text
        bytes.clear();
        return 0;
    }
    return static_cast<int>(ReadAll(input, limit, bytes));
}

QByteArray DocumentsFolder(QString &why)
{
    // The shell's own answer, redirections included.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    why = QStringLiteral("the shell names none");
    return NativeName(folder);
}

namespace {

// 0, or the error of the failed write.
DWORD Write(HANDLE handle, const QString &text)
{
    if (text.isEmpty())
        return 0;
    DWORD written = 0;
    DWORD mode = 0;
    BOOL done = FALSE;
    if (GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode)) {
        // A console takes UTF-16 as it is.
        done =
            WriteConsoleW(handle, text.utf16(), static_cast<DWORD>(text.size()), &written, nullptr);
    } else {
        // A file or a pipe takes UTF-8 on every platform: one text for every station.
        const QByteArray bytes = text.toUtf8();
        done = WriteFile(handle, bytes.constData(), static_cast<DWORD>(bytes.size()), &written,
                         nullptr);
    }
    return done ? 0 : GetLastError();
}

bool Usable(HANDLE handle)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

void SystemBox(const QString &text, bool isError)
{
    MessageBoxW(nullptr, reinterpret_cast<const wchar_t *>(text.utf16()), L"KorvaneConfig",
                MB_OK | (isError ? MB_ICONERROR : MB_ICONINFORMATION));
}

} // namespace

// A window program has no console of its own: started with redirected output it writes there,
// started from a console it writes to that console, and otherwise it shows a box.
int WriteStartAnswer(const StartRequest &request, AnswerBox box)
{
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (!Usable(output) && !Usable(error) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        // Both texts share this one handle. If opening fails, Usable rejects it and the box is
        // shown.
        output = error = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    }
    // A text that is empty needs no handle; one non-empty text without a handle sends the answer
    // to the box.
    const bool toOutput = request.output.isEmpty() || Usable(output);
    const bool toError = request.error.isEmpty() || Usable(error);
    if (toOutput && toError) {
        const DWORD failed = Write(output, request.output);
        // After a failed output write the error text is not tried, and the first error is
        // returned.
        return static_cast<int>(failed ? failed : Write(error, request.error));
    }
    const bool isError = !request.error.isEmpty();
    (box ? box : SystemBox)((isError ? request.error : request.output).trimmed(), isError);
    return 0;
}
