#include "StartArguments.h"
#include "Version.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLibraryInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <functional>

#ifdef Q_OS_WIN
#include <set>
#include <string>

#include <shlobj.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString Version()
{
    return QStringLiteral("KorvaneConfig " KORVANE_VERSION "\n");
}

// Parses the arguments and enters the folder they name, as the program does.
StartRequest Start(const QStringList &arguments)
{
    const StartRequest request = ParseStartArguments(QStringList{"KorvaneConfig"} + arguments);
    if (!request.exitStatus && request.documents)
        return EnterDocumentsFolder();
    if (request.exitStatus || request.nameIndex <= 0) // 0, the program's name: none either
        return request;
    return EnterStartFolder(NativeName(arguments.at(request.nameIndex - 1)));
}

// What the program says when its answer could not be written: on Linux into /dev/full, on
// Windows, which has no such device, into a handle that takes no writes.
QString WriteError()
{
#ifdef Q_OS_WIN
    const int error = ERROR_ACCESS_DENIED;
#else
    const int error = ENOSPC;
#endif
    return QStringLiteral("KorvaneConfig: write error: %1\n").arg(qt_error_string(error));
}

#ifdef Q_OS_WIN
// A file's handle that refuses every write, as a full disk does, or the null device, which
// takes any.
HANDLE OutputHandle(bool full, const QString &readOnlyFile, bool inheritable = false)
{
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, inheritable};
    if (full)
        return CreateFileW(reinterpret_cast<const wchar_t *>(readOnlyFile.utf16()), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &security, OPEN_EXISTING, 0,
                           nullptr);
    return CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                       OPEN_EXISTING, 0, nullptr);
}
#endif

// Runs answer with standard output going where writes fail (full) or into nothing, and
// standard error into a file: gives what it wrote there.
QString WithOutputInto(bool full, const std::function<void()> &answer)
{
    QTemporaryFile errors;
    if (!errors.open())
        return QStringLiteral("no file for standard error");
#ifdef Q_OS_WIN
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    const HANDLE target = OutputHandle(full, errors.fileName());
    const HANDLE errorFile =
        CreateFileW(reinterpret_cast<const wchar_t *>(errors.fileName().utf16()), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    SetStdHandle(STD_OUTPUT_HANDLE, target);
    SetStdHandle(STD_ERROR_HANDLE, errorFile);
    answer();
    SetStdHandle(STD_OUTPUT_HANDLE, output);
    SetStdHandle(STD_ERROR_HANDLE, error);
    CloseHandle(target);
    CloseHandle(errorFile);
#else
    std::fflush(stdout);
    const int output = ::dup(1);
    const int error = ::dup(2);
    const int target = ::open(full ? "/dev/full" : "/dev/null", O_WRONLY);
    ::dup2(target, 1);
    ::dup2(errors.handle(), 2);
    answer();
    ::dup2(output, 1);
    ::dup2(error, 2);
    for (const int descriptor : {output, error, target})
        ::close(descriptor);
    std::clearerr(stdout);
#endif
    return QString::fromUtf8(ReadFile(errors.fileName())).remove('\r');
}

#ifdef Q_OS_WIN
// Closes the message boxes captioned "KorvaneConfig" on the desktop that are not closed yet:
// Qt 5 shows one before it gives up on its platform.
BOOL CALLBACK CloseBox(HWND window, LPARAM closed)
{
    wchar_t kind[16] = {};
    wchar_t title[32] = {};
    GetClassNameW(window, kind, 16);
    GetWindowTextW(window, title, 32);
    if (IsWindowVisible(window) && std::wstring(kind) == L"#32770" &&
        std::wstring(title) == L"KorvaneConfig" &&
        reinterpret_cast<std::set<HWND> *>(closed)->insert(window).second)
        PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

void CloseBoxes(std::set<HWND> &closed)
{
    EnumWindows(CloseBox, reinterpret_cast<LPARAM>(&closed));
}
#endif

#ifdef Q_OS_WIN
// Without a console, as the test has none: Wine's console host of a console program (the
// twin) would hold on to the working folder for a moment after the program ended.
void WithoutConsole(QProcess::CreateProcessArguments *process)
{
    process->flags = (process->flags & ~CREATE_NO_WINDOW) | DETACHED_PROCESS;
}

// A console of the test's own, in the Russian code page, as a console's shell would have it,
// for as long as the object lives; the test's standard handles are given back after it.
struct ConsoleOfItsOwn
{
    ConsoleOfItsOwn()
        : output(GetStdHandle(STD_OUTPUT_HANDLE)), error(GetStdHandle(STD_ERROR_HANDLE))
    {
        FreeConsole();
        made = AllocConsole();
        SetConsoleOutputCP(866);
        screen =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        // Standard handles that were already set (ctest's pipe) may outlive AllocConsole:
        // this process's output is the new console's.
        SetStdHandle(STD_OUTPUT_HANDLE, screen);
        SetStdHandle(STD_ERROR_HANDLE, screen);
    }
    ~ConsoleOfItsOwn()
    {
        CloseHandle(screen);
        FreeConsole();
        SetStdHandle(STD_OUTPUT_HANDLE, output);
        SetStdHandle(STD_ERROR_HANDLE, error);
    }
    ConsoleOfItsOwn(const ConsoleOfItsOwn &) = delete;
    ConsoleOfItsOwn &operator=(const ConsoleOfItsOwn &) = delete;

    const HANDLE output;
    const HANDLE error;
    HANDLE screen = INVALID_HANDLE_VALUE;
    bool made = false;
};
#endif

// The environment of a start that finds no display: the text commands need none.
QProcessEnvironment WithoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
}

// Waits for the process to end, closing the boxes it shows: how many there were.
std::optional<int> Finished(QProcess &process)
{
#ifdef Q_OS_WIN
    std::set<HWND> closed;
#endif
    for (QDeadlineTimer deadline(60000); !deadline.hasExpired(); process.waitForFinished(100)) {
#ifdef Q_OS_WIN
        CloseBoxes(closed);
        if (process.state() == QProcess::NotRunning)
            return static_cast<int>(closed.size());
#else
        if (process.state() == QProcess::NotRunning)
            return 0;
#endif
    }
    return std::nullopt;
}

// The program's answers are UTF-8 in a file or a pipe, on every platform.
QString Lines(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes).remove('\r');
}

struct Answer
{
    QString text;
    bool isError = false;
};
Answer shownAnswer;

} // namespace

class TestStartArguments : public QObject
{
    Q_OBJECT

private slots:
    void arguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("folder"); // relative to the scratch folder; "" for none
        QTest::addColumn<int>("status");     // -1: the program goes on
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("error");
        QTest::newRow("none") << QStringList{} << "" << -1 << ""
                              << "";
        QTest::newRow("a folder") << QStringList{"driver"} << "driver" << -1 << ""
                                  << "";
        QTest::newRow("a folder, absolute") << QStringList{"@/driver"} << "driver" << -1 << ""
                                            << "";
        QTest::newRow("the file itself")
            << QStringList{"driver/Korvane_Q35.cfg"} << "driver" << -1 << ""
            << "";
        QTest::newRow("a file of another name")
            << QStringList{"driver/notes.txt"} << "driver" << -1 << ""
            << "";
        QTest::newRow("a file, absolute")
            << QStringList{"@/driver/notes.txt"} << "driver" << -1 << ""
            << "";
        QTest::newRow("a file of the current folder") << QStringList{"top.txt"} << "." << -1 << ""
                                                      << "";
        QTest::newRow("a name after --") << QStringList{"--", "-driver"} << "-driver" << -1 << ""
                                         << "";
        QTest::newRow("a folder named -") << QStringList{"-"} << "-" << -1 << ""
                                          << "";
        QTest::newRow("Qt's options")
            << QStringList{"-platform", "offscreen", "-style=fusion", "--reverse", "-stylesheet",
                           "x.qss",     "driver",    "--platform",    "minimal"}
            << "driver" << -1 << ""
            << "";
        QTest::newRow("Qt's option without its value")
            << QStringList{"-platform"} << "" << 2 << ""
            << "KorvaneConfig: Missing value after '-platform'.\n";
        QTest::newRow("missing") << QStringList{"nowhere"} << "" << 2 << ""
                                 << "KorvaneConfig: nowhere: no such folder or file\n";
        QTest::newRow("a file's missing folder")
            << QStringList{"nowhere/Korvane_Q35.cfg"} << "" << 2 << ""
            << "KorvaneConfig: nowhere/Korvane_Q35.cfg: no such folder or file\n";
        QTest::newRow("two names") << QStringList{"driver", "driver"} << "" << 2 << ""
                                   << "KorvaneConfig: one folder or file at most, not 2\n";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "" << 2 << ""
                                        << "KorvaneConfig: Unknown option 'bogus'.\n";
        QTest::newRow("unknown option, one dash") << QStringList{"-xyz"} << "" << 2 << ""
                                                  << "KorvaneConfig: Unknown option 'xyz'.\n";
        QTest::newRow("version") << QStringList{"--version"} << "" << 0 << Version() << "";
        QTest::newRow("version, with Qt's options")
            << QStringList{"-platform", "offscreen", "-v"} << "" << 0 << Version() << "";
        QTest::newRow("documents and a folder")
            << QStringList{"--documents", "driver"} << "" << 2 << ""
            << "KorvaneConfig: --documents or a folder or file, not both\n";
#ifndef Q_OS_WIN // Windows has no FIFO in a folder, and Wine enters every folder
        QTest::newRow("neither folder nor file")
            << QStringList{"driver/pipe"} << "" << 2 << ""
            << "KorvaneConfig: driver/pipe: neither a folder nor a file\n";
        QTest::newRow("a folder that may not be entered")
            << QStringList{"locked"} << "" << 2 << ""
            << "KorvaneConfig: locked: the folder cannot be entered\n";
        QTest::newRow("a file in a folder that may not be entered")
            << QStringList{"locked/Korvane_Q35.cfg"} << "" << 2 << ""
            << "KorvaneConfig: locked/Korvane_Q35.cfg: the folder cannot be entered\n";
#endif
    }

    void arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, folder);
        QFETCH(int, status);
        QFETCH(QString, output);
        QFETCH(QString, error);
        ScratchFolder scratch;
        for (const char *name : {"driver", "-driver", "-", "locked"})
            QVERIFY(QDir().mkdir(name));
        WriteFile("driver/Korvane_Q35.cfg", "");
        WriteFile("driver/notes.txt", "");
        WriteFile("locked/Korvane_Q35.cfg", "");
        WriteFile("top.txt", "");
#ifndef Q_OS_WIN
        QCOMPARE(::mkfifo("driver/pipe", 0644), 0);
        QCOMPARE(::chmod("locked", 0600), 0);
        const QByteArray locked = QFile::encodeName(scratch.path() + "/locked");
        const auto unlock = qScopeGuard([&locked] { ::chmod(locked.constData(), 0700); });
        if (arguments.join(' ').contains("locked") && ::geteuid() == 0)
            QSKIP("root enters any folder: tst_startarguments_unprivileged runs this row");
#endif
        arguments.replaceInStrings("@", scratch.path());
        const StartRequest request = Start(arguments);
        const QString expected = folder.isEmpty() ? scratch.path() : scratch.path() + "/" + folder;
        QCOMPARE(QDir::currentPath(), QDir::cleanPath(expected));
        QCOMPARE(request.exitStatus.value_or(-1), status);
        QCOMPARE(request.output, output);
        QCOMPARE(request.error, error);
    }

#ifndef Q_OS_WIN // Windows names are UTF-16 text, decoded without loss
    // A folder whose name is not text in the locale's encoding is entered by its bytes.
    void folderOfAnyBytes()
    {
        ScratchFolder scratch;
        const QByteArray name("driver-\xff\xfe");
        QCOMPARE(::mkdir(name.constData(), 0755), 0);
        const QByteArray path = QFile::encodeName(scratch.path()) + "/" + name;
        const auto removal = qScopeGuard([&path] { ::rmdir(path.constData()); }); // Qt cannot
        const QString decoded = QFile::decodeName(name);
        const StartRequest request = ParseStartArguments({"KorvaneConfig", decoded});
        QCOMPARE(request.nameIndex, 1);
        QCOMPARE(EnterStartFolder(name).exitStatus, std::nullopt);
        char current[4096];
        QVERIFY(::getcwd(current, sizeof current));
        QCOMPARE(QByteArray(current), path);
    }
#endif

#ifndef Q_OS_WIN // the one root folder of POSIX names
    // A file right in the root folder: the folder to work in is "/", not an empty name.
    void fileInTheRootFolder()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to put a file in /");
        ScratchFolder scratch; // the current folder to come back to
        const QByteArray name = "/korvane-start-" + QByteArray::number(::getpid()) + ".cfg";
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
        const auto removal = qScopeGuard([&name] { ::unlink(name.constData()); });
        const StartRequest request = Start({QFile::decodeName(name)});
        QCOMPARE(request.error, QString());
        QCOMPARE(request.exitStatus, std::nullopt);
        QCOMPARE(QDir::currentPath(), QStringLiteral("/"));
    }
#endif

    // --documents enters the Documents folder as the system names it now, not a folder fixed
    // when the shortcut was made.
    void documentsFolder()
    {
        ScratchFolder scratch;
#ifdef Q_OS_WIN
        wchar_t folder[MAX_PATH] = L"";
        QCOMPARE(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder),
                 S_OK);
        const QString documents = QDir::fromNativeSeparators(QString::fromWCharArray(folder));
#else
        // The user's folders as the desktop names them (xdg-user-dirs), here moved elsewhere.
        const QByteArray config = qgetenv("XDG_CONFIG_HOME");
        const auto restore = qScopeGuard([&config] { qputenv("XDG_CONFIG_HOME", config); });
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.path()));
        const QString documents = scratch.path() + "/Moved documents";
        WriteFile("user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(documents) + "\"\n");
        QVERIFY(QDir().mkdir(documents));
#endif
        const StartRequest request = Start({"--documents"});
        QCOMPARE(request.exitStatus, std::nullopt);
        QCOMPARE(QDir::currentPath(), QDir::cleanPath(documents));
        QVERIFY(QDir::setCurrent(scratch.path()));
#ifndef Q_OS_WIN
        // Gone, it is refused as any folder that is not there.
        QVERIFY(QDir().rmdir(documents));
        const StartRequest refused = Start({"--documents"});
        QCOMPARE(refused.exitStatus, std::optional<int>(2));
        QCOMPARE(refused.error, "KorvaneConfig: " + documents + ": no such folder or file\n");
#endif
    }

    // The commands without a window: which one, and where its names are in the arguments.
    void textCommands_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("nameIndex");
        QTest::addColumn<int>("textIndex");
        QTest::addColumn<int>("textSkip");
        QTest::addColumn<QString>("error"); // with status 2
        const int print = int(TextCommand::Print);
        const int fromText = int(TextCommand::FromText);
        const int check = int(TextCommand::Check);
        QTest::newRow("print") << QStringList{"--print"} << print << -1 << -1 << 0 << "";
        QTest::newRow("print a file")
            << QStringList{"--print", "a.cfg"} << print << 2 << -1 << 0 << "";
        QTest::newRow("print, name first")
            << QStringList{"a.cfg", "--print"} << print << 1 << -1 << 0 << "";
        QTest::newRow("check a name after --")
            << QStringList{"--check", "--", "-a"} << check << 3 << -1 << 0 << "";
        QTest::newRow("from text")
            << QStringList{"--from-text", "t.txt"} << fromText << -1 << 2 << 0 << "";
        QTest::newRow("from text into a folder")
            << QStringList{"--from-text", "t.txt", "there"} << fromText << 3 << 2 << 0 << "";
        QTest::newRow("from standard input, folder first")
            << QStringList{"there", "--from-text", "-"} << fromText << 1 << 3 << 0 << "";
        QTest::newRow("from text after =")
            << QStringList{"--from-text=t.txt", "there"} << fromText << 2 << 1 << 12 << "";
        QTest::newRow("from text after =, one dash")
            << QStringList{"-from-text=-"} << fromText << -1 << 1 << 11 << "";
        QTest::newRow("from text, a text named as a number")
            << QStringList{"--from-text", "7"} << fromText << -1 << 2 << 0 << "";
        QTest::newRow("from text without one")
            << QStringList{"--from-text"} << 0 << -1 << -1 << 0
            << "KorvaneConfig: Missing value after '--from-text'.\n";
        QTest::newRow("from text, an option as the text")
            << QStringList{"--from-text", "--check"} << 0 << -1 << -1 << 0
            << "KorvaneConfig: --from-text needs a text: a file, or - for standard input\n";
        QTest::newRow("two texts") << QStringList{"--from-text", "a", "--from-text", "b"} << 0 << -1
                                   << -1 << 0 << "KorvaneConfig: one --from-text at a time\n";
        QTest::newRow("two commands") << QStringList{"--print", "--check"} << 0 << -1 << -1 << 0
                                      << "KorvaneConfig: one of --print, --from-text and --check "
                                         "at a time\n";
        QTest::newRow("two names") << QStringList{"--print", "a", "b"} << 0 << -1 << -1 << 0
                                   << "KorvaneConfig: one folder or file at most, not 2\n";
        QTest::newRow("with --documents")
            << QStringList{"--documents", "--print"} << 0 << -1 << -1 << 0
            << "KorvaneConfig: --documents works in the window only\n";
    }

    void textCommands()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, command);
        QFETCH(int, nameIndex);
        QFETCH(int, textIndex);
        QFETCH(int, textSkip);
        QFETCH(QString, error);
        const StartRequest request = ParseStartArguments(QStringList{"KorvaneConfig"} + arguments);
        QCOMPARE(request.error, error);
        QCOMPARE(request.exitStatus, error.isEmpty() ? std::nullopt : std::optional<int>(2));
        if (!error.isEmpty())
            return;
        QCOMPARE(int(request.command), command);
        QCOMPARE(request.nameIndex, nameIndex);
        QCOMPARE(request.textIndex, textIndex);
        QCOMPARE(request.textSkip, textSkip);
        if (textIndex > 0) // the name that the command reads
            QCOMPARE(arguments.at(textIndex - 1).mid(textSkip),
                     arguments.join(' ').contains("7")       ? QString("7")
                     : arguments.join(' ').contains("t.txt") ? QString("t.txt")
                                                             : QString("-"));
    }

#ifndef Q_OS_WIN
    // The Documents folder as the desktop names it, whatever its bytes: a name that is not
    // a folder is refused as it is, one that is not UTF-8 is entered byte for byte, and what
    // is not known is said with what was looked for.
    void documentsFolderOddities_data()
    {
        QTest::addColumn<QByteArray>("line"); // user-dirs.dirs, "-" for none
        QTest::addColumn<QByteArray>("make"); // "folder", "file" or nothing, under the value
        QTest::addColumn<QString>("error");   // "" when entered; %1 the scratch folder
        const QByteArray latin1 = "/Dokumente f\xfcr alle";
        QTest::newRow("a plain file")
            << QByteArray("XDG_DOCUMENTS_DIR=\"$HOME/notes\"") << QByteArray("file")
            << "KorvaneConfig: %1/notes: not a folder\n";
        QTest::newRow("a name that is not UTF-8")
            << "XDG_DOCUMENTS_DIR=\"$HOME" + latin1 + "\"" << QByteArray("folder") << "";
        QTest::newRow("quoted, with an escaped quote")
            << QByteArray("XDG_DOCUMENTS_DIR=\"$HOME/say \\\"hi\\\"\"") << QByteArray("folder")
            << "";
        QTest::newRow("an empty value") << QByteArray("XDG_DOCUMENTS_DIR=\"\"") << QByteArray()
                                        << "KorvaneConfig: the Documents folder is not known: "
                                           "XDG_DOCUMENTS_DIR in %1/user-dirs.dirs is empty\n";
        QTest::newRow("no line: Documents in the home folder")
            << QByteArray("-") << QByteArray("folder") << "";
    }

    void documentsFolderOddities()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, make);
        QFETCH(QString, error);
        ScratchFolder scratch;
        const QByteArray root = QFile::encodeName(scratch.path());
        const QByteArray config = qgetenv("XDG_CONFIG_HOME");
        const QByteArray homeBefore = qgetenv("HOME");
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_CONFIG_HOME", config);
            qputenv("HOME", homeBefore);
        });
        qputenv("XDG_CONFIG_HOME", root);
        qputenv("HOME", root);
        QByteArray value; // what the line names
        if (line != "-") {
            WriteFile("user-dirs.dirs", "# written by the desktop\n" + line + "\n");
            value = line.mid(19, line.size() - 20).replace("$HOME", root).replace("\\", "");
        } else {
            value = root + "/Documents";
        }
        if (make == "folder")
            QVERIFY(::mkdir(value.constData(), 0755) == 0);
        else if (make == "file")
            WriteFile(QFile::decodeName(value), "x");
        const StartRequest request = Start({"--documents"});
        char here[4096] = "";
        const QByteArray now = ::getcwd(here, sizeof here) ? QByteArray(here) : QByteArray();
        QVERIFY(QDir::setCurrent(scratch.path()));
        QCOMPARE(request.error, error.contains("%1") ? error.arg(scratch.path()) : error);
        if (error.isEmpty()) {
            QCOMPARE(request.exitStatus, std::nullopt);
            QCOMPARE(now, value);
        } else {
            QCOMPARE(request.exitStatus, std::optional<int>(2));
        }
    }

    // Without HOME, the home folder is the account's, never the root folder's "//Documents".
    void documentsFolderWithoutHome()
    {
        ScratchFolder scratch;
        const QByteArray config = qgetenv("XDG_CONFIG_HOME");
        const QByteArray home = qgetenv("HOME");
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_CONFIG_HOME", config);
            qputenv("HOME", home);
        });
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.path()));
        qunsetenv("HOME");
        const passwd *account = ::getpwuid(::getuid());
        const QString expected =
            account ? QFile::decodeName(account->pw_dir) + "/Documents" : QString();
        const StartRequest request = Start({"--documents"});
        QVERIFY(QDir::setCurrent(scratch.path()));
        if (!account) // a user without an account: nothing to go by
            QCOMPARE(request.error, QStringLiteral("KorvaneConfig: the Documents folder is not "
                                                   "known: HOME is not set, nor the account's "
                                                   "home\n"));
        else if (QFileInfo(expected).isDir())
            QCOMPARE(request.error, QString());
        else
            QCOMPARE(request.error,
                     "KorvaneConfig: " + QDir::cleanPath(expected) + ": no such folder or file\n");
        QVERIFY(!request.error.contains("//Documents"));
    }

    // A name longer than the system takes is refused as that, not as one that is missing.
    void argumentLongerThanTheSystemTakes()
    {
        ScratchFolder scratch;
        QByteArray name = QFile::encodeName(scratch.path());
        while (name.size() <= 4096)
            name += "/.";
        const StartRequest request = Start({QFile::decodeName(name)});
        QCOMPARE(request.exitStatus, std::optional<int>(2));
        QCOMPARE(request.error, "KorvaneConfig: " + QFile::decodeName(name) +
                                    ": a name longer than the system takes\n");
    }
#endif

    void help()
    {
        const StartRequest request = ParseStartArguments({"/build/app/KorvaneConfig", "--help"});
        QCOMPARE(request.exitStatus, std::optional<int>(0));
        QVERIFY2(request.output.contains("[FOLDER | FILE]"), qPrintable(request.output));
        // The program's name, not the path it was started by; lines a terminal shows whole.
        QVERIFY2(request.output.startsWith("Usage: KorvaneConfig [options] [FOLDER | FILE]\n"),
                 qPrintable(request.output));
        QVERIFY(!request.output.contains("/build/"));
        for (const QString &line : request.output.split('\n'))
            QVERIFY2(line.size() <= 80, qPrintable(line));
        for (const char *use :
             {"--print [FILE | FOLDER]", "--from-text TEXT [FOLDER]", "--check [FILE | FOLDER]"})
            QVERIFY2(request.output.contains(QStringLiteral("KorvaneConfig ") + use), use);
        QVERIFY(request.output.contains("--version"));
        QVERIFY(!request.output.contains("--help-all")); // Qt's own options are not described
        QVERIFY(!request.output.contains("platform"));
        QVERIFY(request.error.isEmpty());
    }

    // The real program's answers with its output redirected, as a script or a console gets
    // them; on Windows a window program, which has no console of its own.
    void programAnswers_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("full"); // standard output where writes fail
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("boxes"); // Qt's
        // Each row for the program and, on Windows, for its console twin, which must answer
        // the same.
        const auto row = [](const char *name, const QStringList &arguments, bool full, int status,
                            const QString &output, const QString &error, int boxes = 0) {
            QTest::newRow(name) << QStringLiteral(KORVANE_PROGRAM) << arguments << full << status
                                << output << error << boxes;
#ifdef Q_OS_WIN
            QTest::addRow("%s, console twin", name)
                << QStringLiteral(KORVANE_CONSOLE_TWIN) << arguments << full << status << output
                << error << boxes;
#endif
        };
        row("version", {"--version"}, false, 0, Version(), "");
        // No X display on Linux; on Windows no such platform at all, where Qt 5 shows why in a
        // box and then ends the same way.
#ifdef Q_OS_WIN
        const int qtBoxes = 1;
#else
        const int qtBoxes = 0;
#endif
        row("no display", {"-platform", "xcb"}, false, 1, "",
            "KorvaneConfig: no display could be opened\n", qtBoxes);
        row("missing", {"nowhere"}, false, 2, "",
            "KorvaneConfig: nowhere: no such folder or file\n");
        row("version, full", {"--version"}, true, 1, "", WriteError());
        row("help, full", {"--help"}, true, 1, "", WriteError());
        row("print, no file", {"--print", "nowhere.cfg"}, false, 1, "",
            "KorvaneConfig: nowhere.cfg: File not found.\n");
        row("check, no file", {"--check"}, false, 1, "",
            "KorvaneConfig: Korvane_Q35.cfg: File not found.\n");
        row("print, full", {"--print", "station.cfg"}, true, 1, "", WriteError());
        row("from an empty text", {"--from-text", "empty.txt"}, false, 1, "",
            QString::fromUtf8("KorvaneConfig: Нет СОМ-портов!\n"));
    }

    void programAnswers()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(bool, full);
        QFETCH(int, status);
        QFETCH(QString, output);
        QFETCH(QString, error);
        QFETCH(int, boxes);
        ScratchFolder scratch;
        WriteFile("station.cfg", Bytes({0, 1, 0, 5, 8, 0, 0, 0, 0xC8, 0, 0}));
        WriteFile("empty.txt", "");
        QProcess started;
        started.setProcessEnvironment(WithoutDisplay());
#ifdef Q_OS_WIN
        WriteFile("read-only", "");
        const HANDLE target = OutputHandle(true, scratch.path() + "/read-only", true);
        const auto closing = qScopeGuard([target] { CloseHandle(target); });
        started.setCreateProcessArgumentsModifier(
            [target, full](QProcess::CreateProcessArguments *process) {
                WithoutConsole(process);
                if (full)
                    process->startupInfo->hStdOutput = target;
            });
#else
        if (full)
            started.setStandardOutputFile(QStringLiteral("/dev/full"));
#endif
        started.start(program, arguments);
        const std::optional<int> shownBoxes = Finished(started);
        QVERIFY2(shownBoxes, qPrintable(started.errorString()));
        QCOMPARE(*shownBoxes, boxes);
        QCOMPARE(started.exitStatus(), QProcess::NormalExit);
        QCOMPARE(started.exitCode(), status);
        QCOMPARE(Lines(started.readAllStandardOutput()), output);
        QCOMPARE(Lines(started.readAllStandardError()), error);
    }

    // The text commands through pipes, as a script runs them: the text is UTF-8 on standard
    // output whatever the code page, the text comes in on standard input, the messages are
    // UTF-8 on standard error; on Windows the same through the console twin.
    void textThroughPipes_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("the program") << QStringLiteral(KORVANE_PROGRAM);
#ifdef Q_OS_WIN
        QTest::newRow("the console twin") << QStringLiteral(KORVANE_CONSOLE_TWIN);
#endif
    }

    void textThroughPipes()
    {
        QFETCH(QString, program);
        ScratchFolder scratch;
        const QByteArray file = Bytes(
            {1, 7, 0, 'D', ':', '\\', 0xC6, 0xF3, 0xF0, 0xED, 1, 2, 6, 7, 1, 0, 2, 0xE8, 3, 0x0A});
        const QByteArray text =
            "# Korvane_Q35.cfg as text: KorvaneConfig --from-text makes the file from it.\n"
            "event-log on\nlog-folder D:\\" +
            QString::fromUtf8("Журн").toUtf8() +
            "\n#    port  baud    data  parity  stop  flow     time-out  address\n"
            "port COM3  19200   7     Odd     1     DTR      1000      A\n";
        WriteFile("station.cfg", file);
        QVERIFY(QDir().mkdir("made"));
        const auto run = [&program](const QStringList &arguments, const QByteArray &input,
                                    QByteArray &output, QByteArray &error) {
            QProcess started;
            started.setProcessEnvironment(WithoutDisplay());
#ifdef Q_OS_WIN
            started.setCreateProcessArgumentsModifier(WithoutConsole);
#endif
            started.start(program, arguments);
            started.write(input);
            started.closeWriteChannel();
            if (!started.waitForFinished(60000))
                return -1;
            output = started.readAllStandardOutput();
            error = started.readAllStandardError();
            return started.exitStatus() == QProcess::NormalExit ? started.exitCode() : -1;
        };
        QByteArray output;
        QByteArray error;
        QCOMPARE(run({"--print", "station.cfg"}, {}, output, error), 0);
        QCOMPARE(output, text);
        QCOMPARE(error, QByteArray());

        QCOMPARE(run({"--from-text", "-", "made"}, text, output, error), 0);
        QCOMPARE(ReadFile("made/Korvane_Q35.cfg"), file);
        QCOMPARE(output + error, QByteArray());

        // Refused: the message in UTF-8, nothing on standard output, the file as it was.
        QCOMPARE(run({"--from-text", "-", "made"}, "event-log off\n", output, error), 1);
        QCOMPARE(output, QByteArray());
        QCOMPARE(Lines(error), QString::fromUtf8("KorvaneConfig: Нет СОМ-портов!\n"));
        QCOMPARE(ReadFile("made/Korvane_Q35.cfg"), file);
        QCOMPARE(run({"--from-text", "-", "made"}, "port COM1 9600 8 None 1 None 200 0x1\n", output,
                     error),
                 1);
        QCOMPARE(Lines(error), QString::fromUtf8("KorvaneConfig: standard input:1: address "
                                                 "\"0x1\": 0 to FF in hexadecimal, as the port "
                                                 "dialog shows it\n"));
        QCOMPARE(ReadFile("made/Korvane_Q35.cfg"), file);

        QCOMPARE(run({"--check", "made"}, {}, output, error), 0);
        QCOMPARE(output + error, QByteArray());
    }

    // What Qt says while it opens the display is held, and said once the display is open:
    // here how it loaded the platform plugin, which it loads nowhere else.
    void messagesWhileOpening()
    {
        ScratchFolder scratch;
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_DEBUG_PLUGINS", "1");
#ifdef Q_OS_WIN
        // The program takes plugins from its own folder only, where the build puts the
        // Windows platform's alone.
        environment.insert("QT_QPA_PLATFORM", "windows");
        const QByteArray expected("qwindows");
#else
        // In the build tree the program's own folder has no plugins: Qt's, as the test has them.
        environment.insert("QT_PLUGIN_PATH", QLibraryInfo::path(QLibraryInfo::PluginsPath));
        const QByteArray expected("qoffscreen");
#endif
        program.setProcessEnvironment(environment);
        program.setReadChannel(QProcess::StandardError);
        program.start(QStringLiteral(KORVANE_PROGRAM), QStringList{});
        const auto ending = qScopeGuard([&program] {
            program.kill();
            program.waitForFinished(10000);
        });
        QByteArray error;
        for (QDeadlineTimer deadline(60000); !deadline.hasExpired() && !error.contains(expected);)
            if (program.waitForReadyRead(1000))
                error += program.readAllStandardError();
        QVERIFY2(error.contains(expected), error.constData());
        QCOMPARE(program.state(), QProcess::Running);
    }

    // Of what Qt says while the display opens, its note that the session names no runtime
    // folder is left out, and that only: what comes after the display is open, and any other
    // warning about the folder, is told as it came.
    void heldMessagesAllButTheMissingRuntimeFolder()
    {
        static QStringList told;
        told.clear();
        const QtMessageHandler before = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { told << text; });
        const auto restore = qScopeGuard([before] { qInstallMessageHandler(before); });
        const char *const missing =
            "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'";
        const char *const unusable = "QStandardPaths: wrong permissions on runtime directory "
                                     "/run/user/0, 0755 instead of 0700";
        HoldDisplayMessages();
        qWarning("%s", missing);
        qWarning("%s", unusable);
        qInfo("qt.qpa.xcb: the display opened");
        ReleaseDisplayMessages();
        qWarning("%s", missing);
        QCOMPARE(told, (QStringList{QString::fromLatin1(unusable),
                                    QStringLiteral("qt.qpa.xcb: the display opened"),
                                    QString::fromLatin1(missing)}));
    }

    // An answer that cannot be written ends with status 1 and says why on standard error,
    // so that a script never takes it for one; written into nothing, it is an answer as any.
    void answerWrittenInto_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("full");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("version, full") << QStringList{"--version"} << true << 1 << WriteError();
        QTest::newRow("help, full") << QStringList{"--help"} << true << 1 << WriteError();
        QTest::newRow("refused, output full")
            << QStringList{"--bogus"} << true << 2 << "KorvaneConfig: Unknown option 'bogus'.\n";
        QTest::newRow("version, into nothing") << QStringList{"--version"} << false << 0 << "";
    }

    void answerWrittenInto()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, full);
        QFETCH(int, status);
        QFETCH(QString, error);
        const StartRequest request = ParseStartArguments(QStringList{"KorvaneConfig"} + arguments);
        shownAnswer = {};
        int shownStatus = -1;
        const QString written = WithOutputInto(full, [&] {
            shownStatus = ShowStartAnswer(request, [](const QString &shown, bool shownIsError) {
                shownAnswer = {shown, shownIsError};
            });
        });
        QCOMPARE(shownStatus, status);
        QCOMPARE(written, error);
        QCOMPARE(shownAnswer.text, QString()); // no box where there is somewhere to write
    }

#ifdef Q_OS_WIN // only a Windows window program can lack standard output and a console
    // Without standard handles and a console to attach to, the answer goes to a box.
    void answerWithoutConsole_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isError");
        QTest::newRow("version") << QStringList{"--version"} << Version().trimmed() << false;
        QTest::newRow("refused") << QStringList{"--bogus"}
                                 << "KorvaneConfig: Unknown option 'bogus'." << true;
    }

    void answerWithoutConsole()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, text);
        QFETCH(bool, isError);
        const StartRequest request = ParseStartArguments(QStringList{"KorvaneConfig"} + arguments);
        const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
        const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
        FreeConsole();
        SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
        SetStdHandle(STD_ERROR_HANDLE, nullptr);
        shownAnswer = {};
        ShowStartAnswer(request, [](const QString &shown, bool shownIsError) {
            shownAnswer = {shown, shownIsError};
        });
        SetStdHandle(STD_OUTPUT_HANDLE, output);
        SetStdHandle(STD_ERROR_HANDLE, error);
        QCOMPARE(shownAnswer.text, text);
        QCOMPARE(shownAnswer.isError, isError);
    }

    // Started from a console without redirection, the program writes on that console. Wine
    // hands the console to it as its standard handles; where Windows hands a window program
    // none, it attaches to its parent's console, which this does not reach. The console twin
    // writes there what the program wrote into its pipe in the ANSI code page.
    void answerOnConsole_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("status");
        const QString refused = QStringLiteral("KorvaneConfig: нет: no such folder or file");
        // Save's refusal of an empty text, in Cyrillic, which a console in the OEM code page
        // (866 in Russia, not the ANSI 1251) shows as it is.
        const QString noPorts = QStringLiteral("KorvaneConfig: Нет СОМ-портов!");
        for (const auto &[name, program] : {std::pair{"", KORVANE_PROGRAM}, std::pair {
                                                ", console twin",
                                                KORVANE_CONSOLE_TWIN
                                            }}) {
            QTest::addRow("version%s", name) << program << "--version" << Version().trimmed() << 0;
            QTest::addRow("refused%s", name) << program << "нет" << refused << 2;
            QTest::addRow("from an empty text%s", name)
                << program << "--from-text NUL" << noPorts << 1;
        }
    }

    void answerOnConsole()
    {
        QFETCH(QString, program);
        QFETCH(QString, arguments);
        QFETCH(QString, line);
        QFETCH(int, status);
        std::optional<ConsoleOfItsOwn> console(std::in_place);
        QVERIFY(console->made);
        const HANDLE screen = console->screen;
        std::wstring command = ('"' + program + "\" " + arguments).toStdWString();
        bool started = false;
        DWORD shownStatus = 1;
        wchar_t shown[80] = {};
        DWORD read = 0;
        // Wine's console now and then shows nothing of a window program started into it, when
        // many other Wine programs run beside it: a few tries, each waiting for the line.
        for (int attempt = 0; attempt < 3 && read == 0; ++attempt) {
            STARTUPINFOW startup{};
            startup.cb = sizeof startup;
            PROCESS_INFORMATION process{};
            started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                     nullptr, &startup, &process);
            if (!started)
                break;
            WaitForSingleObject(process.hProcess, 60000);
            GetExitCodeProcess(process.hProcess, &shownStatus);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            // The console shows another process's write once it has handled it, which may be
            // after that process ended: wait for the line, not for a time.
            for (QDeadlineTimer deadline(10000); !deadline.hasExpired(); QThread::msleep(20)) {
                ReadConsoleOutputCharacterW(screen, shown, 80, COORD{0, 0}, &read);
                if (QString::fromWCharArray(shown, static_cast<int>(read)).trimmed().isEmpty())
                    read = 0;
                else
                    break;
            }
        }
        console.reset(); // so that a failure is reported where the test's output goes
        QVERIFY(started);
        QCOMPARE(shownStatus, DWORD(status));
        QCOMPARE(QString::fromWCharArray(shown, static_cast<int>(read)).trimmed(), line);
    }

    // The twin shows a long text on a console whole: a character whose UTF-8 a read of the
    // pipe cut in two waits for its other bytes: 105 bytes come before the path's 6-byte
    // groups, which puts the end of the first 4096 inside a "Ж".
    void consoleTwinShowsLongText()
    {
        ScratchFolder scratch;
        QByteArray path = "D:\\x";
        QString shownPath = QStringLiteral("D:\\x");
        for (int i = 0; i < 1000; ++i) {
            path += Bytes({0xC6, 0xB9, 'a'}); // Ж, № and a: 2, 3 and 1 bytes of UTF-8
            shownPath += QString::fromUtf8("Ж№a");
        }
        const int size = int(path.size());
        WriteFile("Korvane_Q35.cfg", Bytes({1, size & 0xFF, size >> 8}) + path + Bytes({0}));
        std::optional<ConsoleOfItsOwn> console(std::in_place);
        QVERIFY(console->made);
        const HANDLE screen = console->screen;
        SetConsoleScreenBufferSize(screen, COORD{80, 200});
        // Started elsewhere: Wine's console host holds the folder a console program ran in
        // for a moment after it ended, which the scratch folder's removal would meet.
        std::wstring command =
            (QStringLiteral("\"%1\" --print \"%2\"")
                 .arg(KORVANE_CONSOLE_TWIN,
                      QDir::toNativeSeparators(scratch.path() + "/Korvane_Q35.cfg")))
                .toStdWString();
        const std::wstring elsewhere = QDir::toNativeSeparators(QDir::tempPath()).toStdWString();
        const QString expected = "log-folder " + shownPath;
        std::wstring shown(expected.size(), L' ');
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0,
                                            nullptr, elsewhere.c_str(), &startup, &process);
        DWORD status = 1;
        if (started) {
            WaitForSingleObject(process.hProcess, 60000);
            GetExitCodeProcess(process.hProcess, &status);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            // The folder's line is the third, from its start on, across the rows it fills.
            for (QDeadlineTimer deadline(10000); !deadline.hasExpired(); QThread::msleep(20)) {
                DWORD read = 0;
                ReadConsoleOutputCharacterW(screen, shown.data(), DWORD(shown.size()), COORD{0, 2},
                                            &read);
                if (QString::fromStdWString(shown) == expected)
                    break;
            }
        }
        console.reset();
        QVERIFY(started);
        QCOMPARE(status, DWORD(0));
        QCOMPARE(QString::fromStdWString(shown), expected);
    }

    // The console twin starts the program beside it and no other: not one that the current
    // folder or PATH holds, and it loads no DLL planted in the current folder (it imports
    // none that could be). Alone in its folder, it says that it cannot start the program.
    void consoleTwinStartsOnlyItsOwn_data()
    {
        QTest::addColumn<QStringList>("planted");
        QTest::newRow("a program in the current folder and on PATH")
            << QStringList{"KorvaneConfig.exe"};
        QTest::newRow("DLLs in the current folder")
            << QStringList{"libgcc_s_dw2-1.dll", "libstdc++-6.dll", "libwinpthread-1.dll"};
    }

    void consoleTwinStartsOnlyItsOwn()
    {
        QFETCH(QStringList, planted);
        ScratchFolder scratch;
        for (const char *name : {"alone", "work"})
            QVERIFY(QDir().mkdir(name));
        QVERIFY(QFile::copy(KORVANE_CONSOLE_TWIN, "alone/KorvaneConfig.com"));
        for (const QString &name : planted) {
            if (name.endsWith(".exe")) // the real program, which would answer
                QVERIFY(QFile::copy(KORVANE_PROGRAM, "work/" + name));
            else // a start that loaded one would fail
                WriteFile("work/" + name, "not a DLL");
        }
        QProcess twin;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString work = QDir::toNativeSeparators(scratch.path() + "/work");
        environment.insert("PATH", work + ';' + environment.value("PATH"));
        twin.setProcessEnvironment(environment);
        twin.setCreateProcessArgumentsModifier(WithoutConsole);
        twin.setWorkingDirectory(work);
        twin.start(scratch.path() + "/alone/KorvaneConfig.com", {"--version"});
        QVERIFY2(twin.waitForFinished(60000), qPrintable(twin.errorString()));
        const QString error = Lines(twin.readAllStandardError());
        const QString expected = "KorvaneConfig: cannot start " +
                                 QDir::toNativeSeparators(scratch.path() + "/alone/") +
                                 "KorvaneConfig.exe: ";
        QVERIFY2(error.startsWith(expected) && error.endsWith('\n'), qPrintable(error));
        QCOMPARE(Lines(twin.readAllStandardOutput()), QString());
        QCOMPARE(twin.exitCode(), 1);
    }

    // The twin ends with its exe, not with the pipes it handed to it: a program that the exe
    // starts may hold them for as long as it runs. And the exe gets only the three handles the
    // twin means it to have, not one that the twin itself inherited.
    void consoleTwinEndsWithItsExe()
    {
        ScratchFolder scratch;
        QVERIFY(QDir().mkdir("pair"));
        QVERIFY(QFile::copy(KORVANE_CONSOLE_TWIN, "pair/KorvaneConfig.com"));
        QVERIFY(QFile::copy(KORVANE_TWIN_STAND_IN, "pair/KorvaneConfig.exe"));
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        const HANDLE probe = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
        QVERIFY(probe != nullptr);
        const auto closeProbe = qScopeGuard([probe] { CloseHandle(probe); });
        QProcess twin;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KORVANE_PROBE_HANDLE",
                           QString::number(reinterpret_cast<quintptr>(probe), 16));
        twin.setProcessEnvironment(environment);
        twin.setCreateProcessArgumentsModifier(WithoutConsole);
        twin.start(scratch.path() + "/pair/KorvaneConfig.com", QStringList());
        // The program the stand-in started lingers for a minute.
        const bool finished = twin.waitForFinished(30000);
        const QStringList lines = Lines(twin.readAllStandardOutput()).split('\n');
        for (const QString &line : lines) {
            if (!line.startsWith("lingering "))
                continue;
            const DWORD id = line.mid(10).toULong();
            if (const HANDLE lingering = OpenProcess(PROCESS_TERMINATE, FALSE, id)) {
                TerminateProcess(lingering, 0);
                CloseHandle(lingering);
            }
        }
        QVERIFY2(finished, "the twin waits for what its exe started");
        QCOMPARE(twin.exitCode(), 5);
        QCOMPARE(lines.value(0), QString("probe not inherited"));
        QVERIFY2(lines.value(1).startsWith("lingering "), qPrintable(lines.join('|')));
    }

    // cmd takes KorvaneConfig.com before KorvaneConfig.exe from the same folder, waits for it
    // and takes its status: the real pair, and a pair whose exe cannot start, which only the
    // twin reports so.
    void consoleTwinFromCmd_data()
    {
        QTest::addColumn<bool>("real");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("the program")
            << true << 2 << "KorvaneConfig: nowhere: no such folder or file\n";
        QTest::newRow("an exe that cannot start") << false << 1 << "KorvaneConfig: cannot start ";
    }

    void consoleTwinFromCmd()
    {
        QFETCH(bool, real);
        QFETCH(int, status);
        QFETCH(QString, error);
        ScratchFolder scratch;
        QString folder = QFileInfo(KORVANE_CONSOLE_TWIN).absolutePath();
        if (!real) {
            folder = scratch.path() + "/pair";
            QVERIFY(QDir().mkdir(folder));
            QVERIFY(QFile::copy(KORVANE_CONSOLE_TWIN, folder + "/KorvaneConfig.com"));
            WriteFile(folder + "/KorvaneConfig.exe", "not a program");
            error += QDir::toNativeSeparators(folder + "/KorvaneConfig.exe: ");
        }
        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PATH",
                           QDir::toNativeSeparators(folder) + ';' + environment.value("PATH"));
        shell.setProcessEnvironment(environment);
        shell.start("cmd", {"/c", "KorvaneConfig", "nowhere"});
        QVERIFY2(shell.waitForFinished(60000), qPrintable(shell.errorString()));
        const QString shown = Lines(shell.readAllStandardError());
        QVERIFY2(real ? shown == error : shown.startsWith(error), qPrintable(shown));
        QCOMPARE(shell.exitCode(), status);
    }

    // A station's script in cmd: each command's status in %errorlevel%, the text made and
    // printed through the console twin, which cmd takes for KorvaneConfig.
    void textCommandsInABatchFile()
    {
        ScratchFolder scratch;
        QVERIFY(QDir().mkdir("station"));
        WriteFile("station.txt", "event-log off\r\nport COM2 9600 8 None 1 RTS 300 1F\r\n");
        WriteFile("wrong.txt", "port COM2 9600 8 None 1 RTS 300 1F 0\r\n");
        WriteFile("run.bat", "@KorvaneConfig --from-text station.txt station\r\n"
                             "@echo made %errorlevel%\r\n"
                             "@KorvaneConfig --check station\r\n"
                             "@echo checked %errorlevel%\r\n"
                             "@KorvaneConfig --print station > printed.txt\r\n"
                             "@echo printed %errorlevel%\r\n"
                             "@KorvaneConfig --from-text wrong.txt station 2> refused.txt\r\n"
                             "@echo refused %errorlevel%\r\n"
                             "@type station.txt | KorvaneConfig --from-text - station\r\n"
                             "@echo piped %errorlevel%\r\n"
                             "@KorvaneConfig --print nowhere\r\n"
                             "@echo missing %errorlevel%\r\n");
        QProcess shell;
        QProcessEnvironment environment = WithoutDisplay();
        environment.insert(
            "PATH", QDir::toNativeSeparators(QFileInfo(KORVANE_CONSOLE_TWIN).absolutePath()) + ';' +
                        environment.value("PATH"));
        shell.setProcessEnvironment(environment);
        shell.start("cmd", {"/c", "run.bat"});
        QVERIFY2(shell.waitForFinished(60000), qPrintable(shell.errorString()));
        QCOMPARE(Lines(shell.readAllStandardOutput()),
                 QString("made 0\nchecked 0\nprinted 0\nrefused 1\npiped 0\nmissing 1\n"));
        QCOMPARE(Lines(shell.readAllStandardError()),
                 QString("KorvaneConfig: nowhere: File not found.\n"));
        QCOMPARE(ReadFile("station/Korvane_Q35.cfg"),
                 Bytes({0, 1, 1, 5, 8, 0, 0, 1, 0x2C, 1, 0x1F}));
        QVERIFY(ReadFile("printed.txt")
                    .endsWith("port COM2  9600    8     None    1     RTS      300       1F\n"));
        QCOMPARE(Lines(ReadFile("refused.txt")),
                 QString("KorvaneConfig: wrong.txt:1: a port takes 8 values (port, baud, data "
                         "bits, parity, stop bits, flow control, time-out in ms, address in hex), "
                         "not 9\n"));
    }
#endif
};

QTEST_GUILESS_MAIN(TestStartArguments)
#include "tst_startarguments.moc"
