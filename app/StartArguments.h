#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>

// The uses of the program that need no window (TextCommands.h).
enum class TextCommand
{
    None,     // the window
    Print,    // --print [FILE | FOLDER]
    FromText, // --from-text TEXT [FOLDER]
    Check,    // --check [FILE | FOLDER]
};

// What the command line asks of a start: the argument that names the folder or file to work
// in, or an answer to show and the status to exit with before any window opens.
struct StartRequest
{
    int nameIndex = -1; // in the arguments; -1: work in the current folder
    std::optional<int> exitStatus;
    QString output;         // for standard output
    QString error;          // for standard error
    bool documents = false; // work in the user's Documents folder (--documents)
    TextCommand command = TextCommand::None;
    int textIndex = -1; // --from-text's TEXT in the arguments
    int textSkip = 0;   // characters before it in that argument ("--from-text=")
};

// arguments as QCoreApplication::arguments() gives them, the program's name first. Qt's own
// options (-platform, -style, ...) are let through for the application object to take.
StartRequest ParseStartArguments(const QStringList &arguments);

// Makes the folder that a name stands for the current one: the folder itself, or a file's
// folder, whatever the file is called (with folderOnly, a file is refused). The request
// refuses the start when there is none.
StartRequest EnterStartFolder(const QByteArray &name, bool folderOnly = false);

// Shows the answer: on standard output and error; on Windows, when the program has neither
// them nor a console to attach to (started from Explorer), in a message box, which tests
// replace with box. Gives the status to exit with: the request's, or 1 when the answer could
// not be written (a full disk, a closed pipe), which is then said on standard error.
using AnswerBox = void (*)(const QString &text, bool isError);
int ShowStartAnswer(const StartRequest &request, AnswerBox box = nullptr);

// Holds Qt's messages while the application object opens the display. Without a display Qt
// would print its reasons and abort; instead the start ends with one line and status 1. Once
// the display is open, the held messages go out as they came, but for Qt's note that the
// session names no runtime folder, which the program does not use.
void HoldDisplayMessages();
void ReleaseDisplayMessages();

// Makes the user's Documents folder the current one, wherever the system keeps it now
// (redirected to a server, moved by a synchronising client): what the Start-menu shortcut
// asks for, since a folder written into the shortcut would go stale.
StartRequest EnterDocumentsFolder();

// The rest is per platform.

// Argument index of argv as the system names files: on POSIX its bytes, which need not be
// text in the locale's encoding; on Windows the UTF-8 of the UTF-16 command line.
QByteArray NativeArgument(int index, char *argv[]);
// The same for a name the program has as text.
QByteArray NativeName(const QString &name);
// The name for messages.
QString DisplayName(const QByteArray &name);

enum class FolderEntry
{
    Entered,
    Missing,
    NeitherFolderNorFile,
    NotAFolder, // a file, where only a folder is asked for
    TooLong,    // longer than the system takes a name
    Denied,
};
FolderEntry EnterFolderOf(const QByteArray &name, bool folderOnly);

// The user's Documents folder as the system names it now, byte for byte; empty, with why
// set to what was looked for, when it is not known.
QByteArray DocumentsFolder(QString &why);

// Whether the name stands for a folder (a link to one too).
bool IsFolder(const QByteArray &name);
// A file's bytes, or standard input's, at most limit + 1 of them (more than limit: too many):
// 0, or the system's error number.
int ReadNamedFile(const QByteArray &name, std::size_t limit, QByteArray &bytes);
int ReadStandardInput(std::size_t limit, QByteArray &bytes);

// Writes the answer, or shows it in a box: 0, or the system's error number when a write
// failed.
int WriteStartAnswer(const StartRequest &request, AnswerBox box);
