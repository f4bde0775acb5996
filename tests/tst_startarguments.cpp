#include "StartArguments.h"
#include "Version.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#ifdef Q_OS_WIN
#include <string>

#include <shlobj.h>
#include <windows.h>
#else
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
    if (request.exitStatus || request.nameIndex < 0)
        return request;
    return EnterStartFolder(NativeName(arguments.at(request.nameIndex - 1)));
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
        for (const char *name : {"driver", "-driver", "locked"})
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
            QSKIP("root enters any folder");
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

    void help()
    {
        const StartRequest request = ParseStartArguments({"KorvaneConfig", "--help"});
        QCOMPARE(request.exitStatus, std::optional<int>(0));
        QVERIFY2(request.output.contains("[FOLDER | FILE]"), qPrintable(request.output));
        QVERIFY(request.output.contains("--version"));
        QVERIFY(!request.output.contains("--help-all")); // Qt's own options are not described
        QVERIFY(!request.output.contains("platform"));
        QVERIFY(request.error.isEmpty());
    }

    // The real program's answers with its output redirected, as a script or a console gets
    // them; on Windows a window program, which has no console of its own.
    void programAnswers_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("error");
        QTest::newRow("version") << QStringList{"--version"} << 0 << Version() << "";
        QTest::newRow("missing") << QStringList{"nowhere"} << 2 << ""
                                 << "KorvaneConfig: nowhere: no such folder or file\n";
    }

    void programAnswers()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, output);
        QFETCH(QString, error);
        ScratchFolder scratch;
        QProcess program;
        program.start(QStringLiteral(KORVANE_PROGRAM), arguments);
        QVERIFY2(program.waitForFinished(60000), qPrintable(program.errorString()));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), status);
        auto lines = [](const QByteArray &bytes) {
            return QString::fromLocal8Bit(bytes).remove('\r');
        };
        QCOMPARE(lines(program.readAllStandardOutput()), output);
        QCOMPARE(lines(program.readAllStandardError()), error);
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
    // none, it attaches to its parent's console, which this does not reach.
    void answerOnConsole()
    {
        const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
        const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
        FreeConsole();
        QVERIFY(AllocConsole());
        const HANDLE screen =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        // Standard handles that were already set (ctest's pipe) may outlive AllocConsole:
        // this process's output is the new console's, as a console's shell would have it.
        SetStdHandle(STD_OUTPUT_HANDLE, screen);
        SetStdHandle(STD_ERROR_HANDLE, screen);
        std::wstring command =
            L"\"" + QStringLiteral(KORVANE_PROGRAM).toStdWString() + L"\" --version";
        bool started = false;
        DWORD status = 1;
        wchar_t line[80] = {};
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
            GetExitCodeProcess(process.hProcess, &status);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            // The console shows another process's write once it has handled it, which may be
            // after that process ended: wait for the line, not for a time.
            for (QDeadlineTimer deadline(10000); !deadline.hasExpired(); QThread::msleep(20)) {
                ReadConsoleOutputCharacterW(screen, line, 80, COORD{0, 0}, &read);
                if (QString::fromWCharArray(line, static_cast<int>(read)).trimmed().isEmpty())
                    read = 0;
                else
                    break;
            }
        }
        CloseHandle(screen);
        FreeConsole();
        SetStdHandle(STD_OUTPUT_HANDLE, output);
        SetStdHandle(STD_ERROR_HANDLE, error);
        QVERIFY(started);
        QCOMPARE(status, DWORD(0));
        QCOMPARE(QString::fromWCharArray(line, static_cast<int>(read)).trimmed(),
                 Version().trimmed());
    }
#endif
};

QTEST_GUILESS_MAIN(TestStartArguments)
#include "tst_startarguments.moc"
