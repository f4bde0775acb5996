// What Save and Read do on a Windows file system: binary bytes, replacing an existing file,
// read-only, locked and mapped files, kept attributes and ACLs, symbolic links, leftovers, and
// the system's ANSI code page.
#include "AnsiCodePage.h"
#include "ConfigFile.h"
#include "FileSystem.h"

#include "FailingFileOps.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// Bytes that text-mode files would turn or stop at: 0A and 1A in records and path.
ConfigData TextModeTraps(std::uint8_t value)
{
    return ConfigData{true,
                      std::string("C:\\\n\x1a\r") + char(value),
                      {ComPortRec{0x0A, 0x1A, 0, 8, 1, 0, 0x0A1A, value}, ComPortRec{value}}};
}

DWORD Attributes()
{
    return GetFileAttributesW(L"Korvane_Q35.cfg");
}

// The file's access list in SDDL.
QString AccessList(const wchar_t *name)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL acl = nullptr;
    if (GetNamedSecurityInfoW(name, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &acl, nullptr, &descriptor) != ERROR_SUCCESS)
        return "none";
    LPWSTR text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                         DACL_SECURITY_INFORMATION, &text, nullptr);
    const QString sddl = text ? QString::fromWCharArray(text) : QString("none");
    LocalFree(text);
    LocalFree(descriptor);
    return sddl;
}

// The tests' other program (other_program_win.cpp), beside the test, run through plain pipes
// that nothing reads once the call has returned. With QProcess, whose reads stay in flight,
// a loaded Wine once overwrote a byte of the next test's memory and crashed in Qt Core.
class OtherProgram
{
public:
    explicit OtherProgram(const QStringList &arguments)
    {
        QString command = '"' +
                          QDir::toNativeSeparators(QCoreApplication::applicationDirPath() +
                                                   "/other_program_win.exe") +
                          '"';
        for (const QString &argument : arguments)
            command += " \"" + argument + '"';
        SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
        HANDLE childInput = nullptr, childOutput = nullptr;
        if (!CreatePipe(&childInput, &input, &inherited, 0) ||
            !CreatePipe(&output, &childOutput, &inherited, 0))
            return;
        SetHandleInformation(input, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = childInput;
        startup.hStdOutput = childOutput;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        std::wstring line = command.toStdWString();
        PROCESS_INFORMATION started = {};
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                           nullptr, &startup, &started)) {
            process = started.hProcess;
            CloseHandle(started.hThread);
        }
        CloseHandle(childInput);
        CloseHandle(childOutput);
    }
    OtherProgram(const OtherProgram &) = delete;
    OtherProgram &operator=(const OtherProgram &) = delete;
    ~OtherProgram()
    {
        closeInput();
        finish();
        for (HANDLE handle : {output, process})
            if (handle)
                CloseHandle(handle);
    }

    // Its first line of output, or nothing once it has ended without one.
    QByteArray readLine()
    {
        QByteArray line;
        char c = 0;
        DWORD got = 0;
        while (output && ReadFile(output, &c, 1, &got, nullptr) && got == 1 && c != '\n')
            line += c;
        return line.trimmed();
    }
    void closeInput()
    {
        if (input)
            CloseHandle(input);
        input = nullptr;
    }
    // Its exit code once it has ended, -1 when it could not be started.
    int finish()
    {
        DWORD code = 0;
        if (!process || WaitForSingleObject(process, 20000) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(process, &code))
            return -1;
        return int(code);
    }

private:
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    HANDLE process = nullptr;
};

int RunOtherProgram(const QStringList &arguments)
{
    OtherProgram program(arguments);
    program.closeInput();
    return program.finish();
}

} // namespace

class TestFileSystemWindows : public QObject
{
    Q_OBJECT

private slots:
    void systemErrorMeaning_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("ERROR_FILE_NOT_FOUND") << 2 << "File not found";
        QTest::newRow("ERROR_PATH_NOT_FOUND") << 3 << "Invalid filename";
        QTest::newRow("ERROR_TOO_MANY_OPEN_FILES") << 4 << "Too many open files";
        QTest::newRow("ERROR_ACCESS_DENIED") << 5 << "File access denied";
        QTest::newRow("ERROR_SHARING_VIOLATION") << 32 << "I/O error 32";
        QTest::newRow("ERROR_DISK_FULL") << 112 << "I/O error 112";
        QTest::newRow("100 is no read beyond the end here") << 100 << "I/O error 100";
    }

    void systemErrorMeaning()
    {
        QFETCH(int, error);
        QFETCH(QString, text);
        const IoError meaning = SystemIoError(error);
        QCOMPARE(meaning.code, error);
        QCOMPARE(QString::fromStdString(meaning.text), text);
    }

    void repeatedSavesReplaceTheFileExactly()
    {
        ScratchFolder folder;
        for (const std::uint8_t value : {0x0A, 0x1A, 0x0D}) {
            const ConfigData data = TextModeTraps(value);
            QCOMPARE(WriteConfigFile(data), std::nullopt);
            QCOMPARE(ReadFile(ConfigFileName), QByteArray::fromStdString(*EncodeConfig(data)));
            ConfigData back;
            QVERIFY(!ReadConfigFile(back));
            QCOMPARE(back, data);
            QCOMPARE(folder.entries(), QStringList{ConfigFileName});
        }
    }

    void readOnlyFileIsRefused()
    {
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        QVERIFY(SetFileAttributesW(L"Korvane_Q35.cfg", FILE_ATTRIBUTE_READONLY));
        QCOMPARE(WriteConfigFile(TextModeTraps(1)), IoError::OfCode(ErrAccessDenied));
        ConfigData out;
        QCOMPARE(ReadConfigFile(out), IoError::OfCode(ErrAccessDenied));
        QCOMPARE(ReadFile(ConfigFileName), OldFile);
        QCOMPARE(folder.entries(), QStringList{ConfigFileName});
        SetFileAttributesW(L"Korvane_Q35.cfg", FILE_ATTRIBUTE_NORMAL);
    }

    void fileHeldOpen_data()
    {
        QTest::addColumn<int>("sharing");
        QTest::addColumn<int>("code");
        QTest::newRow("without sharing: locked") << 0 << 32;
        QTest::newRow("shared for reading and writing, as the driver may keep it")
            << int(FILE_SHARE_READ | FILE_SHARE_WRITE) << 0;
        // Windows 7 replaces no file that is open, however it is shared: the file itself is
        // rewritten after the refused move.
        QTest::newRow("shared for deleting too")
            << int(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE) << 0;
    }

    void fileHeldOpen()
    {
        QFETCH(int, sharing);
        QFETCH(int, code);
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        // Sharing is checked against every open handle, whichever process holds it.
        const HANDLE held =
            CreateFileW(L"Korvane_Q35.cfg", GENERIC_READ | GENERIC_WRITE, DWORD(sharing), nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(held != INVALID_HANDLE_VALUE);
        const ConfigData data = TextModeTraps(2);
        const std::optional<IoError> saved = WriteConfigFile(data);
        ConfigData out;
        const std::optional<IoError> read = ReadConfigFile(out);
        CloseHandle(held);
        if (code == 0) {
            QCOMPARE(saved, std::nullopt);
            QCOMPARE(read, std::nullopt);
            QCOMPARE(ReadFile(ConfigFileName), QByteArray::fromStdString(*EncodeConfig(data)));
        } else {
            QCOMPARE(saved, IoError::OfCode(code));
            QCOMPARE(read, IoError::OfCode(code));
            QCOMPARE(QString::fromStdString(saved->text), QString("I/O error 32"));
            QCOMPARE(ReadFile(ConfigFileName), OldFile);
        }
        QCOMPARE(folder.entries(), QStringList{ConfigFileName});
    }

    void lockHeldByAnother_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("a reader's shared lock: Save in place gives up") << true;
        QTest::newRow("a writer's lock: Read gives up") << false;
    }

    // Anyone who may read the file can lock it: Save and Read wait a little, then fail. Locks
    // belong to handles, so this process's own second handle stands for the other program.
    void lockHeldByAnother()
    {
        QFETCH(bool, save);
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        QVERIFY(CreateHardLinkW(L"other.cfg", L"Korvane_Q35.cfg", nullptr));
        const HANDLE held =
            CreateFileW(L"Korvane_Q35.cfg", GENERIC_READ | (save ? 0 : GENERIC_WRITE),
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(held != INVALID_HANDLE_VALUE);
        OVERLAPPED whole = {};
        const bool locked =
            LockFileEx(held, LOCKFILE_FAIL_IMMEDIATELY | (save ? 0 : LOCKFILE_EXCLUSIVE_LOCK), 0,
                       MAXDWORD, MAXDWORD, &whole);
        ConfigData out;
        const std::optional<IoError> error = !locked ? std::nullopt
                                             : save  ? WriteConfigFile(TextModeTraps(3))
                                                     : ReadConfigFile(out);
        CloseHandle(held);
        QVERIFY(locked);
        QCOMPARE(error, IoError::OfCode(ERROR_LOCK_VIOLATION));
        QCOMPARE(QString::fromStdString(error->text), QString("I/O error 33"));
        QCOMPARE(ReadFile(ConfigFileName), OldFile);
        QCOMPARE(ReadFile("other.cfg"), OldFile);
    }

    void attributesAreKept()
    {
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        QVERIFY(
            SetFileAttributesW(L"Korvane_Q35.cfg", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
        QCOMPARE(WriteConfigFile(TextModeTraps(3)), std::nullopt);
        QVERIFY(Attributes() & FILE_ATTRIBUTE_HIDDEN);
        QVERIFY(Attributes() & FILE_ATTRIBUTE_ARCHIVE);
    }

    void leftoversOfSavesThatAreGoneAreRemoved()
    {
        ScratchFolder folder;
        // A running Save holds its new file open without delete sharing.
        const QString live = "Korvane_Q35.cfg.tmp1-0123456789abcdef";
        // One whose process id is a live process, this one, that no Save holds.
        const QString reused = QString("Korvane_Q35.cfg.tmp%1-00ff").arg(GetCurrentProcessId());
        const QString other = "Korvane_Q35.cfg.tmpnotapid-1";
        for (const QString &name : {live, reused, other})
            WriteFile(name, "x");
        const HANDLE held =
            CreateFileW(reinterpret_cast<const wchar_t *>(live.utf16()), GENERIC_WRITE,
                        FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(held != INVALID_HANDLE_VALUE);
        const std::optional<IoError> saved = WriteConfigFile(TextModeTraps(4));
        CloseHandle(held);
        QCOMPARE(saved, std::nullopt);
        QCOMPARE(folder.entries(), (QStringList{ConfigFileName, live, other}));
        QCOMPARE(WriteConfigFile(TextModeTraps(5)), std::nullopt);
        QCOMPARE(folder.entries(), (QStringList{ConfigFileName, other}));
    }

    void mappedByAnotherProgram_data()
    {
        QTest::addColumn<bool>("longer");
        QTest::newRow("new content shorter: refused, old bytes kept") << false;
        QTest::newRow("new content longer: written in place") << true;
    }

    // A mapped file cannot be replaced or cut shorter: a failure shown must leave it whole.
    void mappedByAnotherProgram()
    {
        QFETCH(bool, longer);
        ScratchFolder folder;
        const QByteArray old(300, 'o');
        WriteFile(ConfigFileName, old);
        OtherProgram mapper({"map", ConfigFileName});
        QCOMPARE(mapper.readLine(), QByteArray("mapped"));
        const ConfigData data = longer ? LargestConfig() : TextModeTraps(6);
        const std::optional<IoError> saved = WriteConfigFile(data);
        mapper.closeInput();
        QCOMPARE(mapper.finish(), 0);
        if (longer) {
            QCOMPARE(saved, std::nullopt);
            QCOMPARE(ReadFile(ConfigFileName), QByteArray::fromStdString(*EncodeConfig(data)));
        } else {
            QCOMPARE(saved, IoError::OfCode(ERROR_USER_MAPPED_FILE));
            QCOMPARE(ReadFile(ConfigFileName), old);
        }
        QCOMPARE(folder.entries(), QStringList{ConfigFileName});
    }

    // Wine keeps an access list as the Unix mode bits: there the restrictive list comes back
    // as what those bits say, and what is checked is that a Save leaves it as it was.
    void accessListIsKept()
    {
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        QCOMPARE(RunOtherProgram({"acl", ConfigFileName, "D:P(A;;FA;;;SY)(A;;FA;;;BA)"}), 0);
        const QString before = AccessList(L"Korvane_Q35.cfg");
        QVERIFY2(!before.contains(";;;WD)"), qPrintable(before));
        QCOMPARE(WriteConfigFile(TextModeTraps(7)), std::nullopt);
        QCOMPARE(AccessList(L"Korvane_Q35.cfg"), before);
        QCOMPARE(folder.entries(), QStringList{ConfigFileName});
    }

    // Read opens the file for reading only and asks the system whether it may be written.
    void fileThatItsAccessListLetsOnlyBeRead()
    {
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        QCOMPARE(RunOtherProgram({"acl", ConfigFileName, "D:P(A;;FR;;;WD)"}), 0);
        ConfigData out;
        const std::optional<IoError> read = ReadConfigFile(out);
        const std::optional<IoError> saved = WriteConfigFile(TextModeTraps(9));
        QCOMPARE(RunOtherProgram({"acl", ConfigFileName, "D:P(A;;FA;;;WD)"}), 0);
        QCOMPARE(read, IoError::OfCode(ErrAccessDenied));
        QCOMPARE(saved, IoError::OfCode(ErrAccessDenied));
        QCOMPARE(ReadFile(ConfigFileName), OldFile);
        QCOMPARE(folder.entries(), QStringList{ConfigFileName});
    }

    // KORVANE_LINK_FOLDER names a folder where the build made Korvane_Q35.cfg a symbolic link
    // to target.cfg (Wine makes none itself); elsewhere the test makes one.
    void symbolicLinkStaysALink()
    {
        ScratchFolder folder;
        const QString fixture = qEnvironmentVariable("KORVANE_LINK_FOLDER");
        if (!fixture.isEmpty()) {
            QVERIFY(QDir::setCurrent(fixture));
            WriteFile("target.cfg", OldFile);
        } else {
            WriteFile("target.cfg", OldFile);
            if (!CreateSymbolicLinkW(L"Korvane_Q35.cfg", L"target.cfg", 0) ||
                Attributes() == INVALID_FILE_ATTRIBUTES ||
                !(Attributes() & FILE_ATTRIBUTE_REPARSE_POINT))
                QSKIP("cannot make a symbolic link here");
        }
        const ConfigData data = TextModeTraps(8);
        QCOMPARE(WriteConfigFile(data), std::nullopt);
        QCOMPARE(ReadFile("target.cfg"), QByteArray::fromStdString(*EncodeConfig(data)));
        ConfigData back;
        QCOMPARE(ReadConfigFile(back), std::nullopt);
        QCOMPARE(back, data);
        if (fixture.isEmpty())
            QVERIFY(Attributes() & FILE_ATTRIBUTE_REPARSE_POINT);
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden | QDir::System),
                 (QStringList{ConfigFileName, "target.cfg"}));
    }

    // A reader beside a saving loop always finds a file: the new file takes the name by one
    // rename, never after the old one was moved aside.
    void nameAlwaysHoldsAFile()
    {
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        std::atomic<bool> done{false};
        std::atomic<int> missing{0};
        std::atomic<int> looks{0};
        std::thread reader([&] {
            while (!done) {
                if (GetFileAttributesW(L"Korvane_Q35.cfg") == INVALID_FILE_ATTRIBUTES &&
                    GetLastError() == ERROR_FILE_NOT_FOUND)
                    ++missing;
                ++looks;
            }
        });
        int failed = 0;
        for (int save = 0; save < 200; ++save)
            failed += WriteConfigFile(TextModeTraps(std::uint8_t(save))) ? 1 : 0;
        done = true;
        reader.join();
        qInfo("%d looks at the name while 200 Saves ran", int(looks));
        QCOMPARE(failed, 0);
        QCOMPARE(int(missing), 0);
        QCOMPARE(folder.entries(), QStringList{ConfigFileName});
    }

    // A folder on the way that is missing is "Invalid filename" (3), as on Linux; a missing
    // file in a folder that is there is "File not found" (2).
    void missingFolderOnTheWay()
    {
        ScratchFolder folder;
        std::string bytes;
        const std::string content = *EncodeConfig(TextModeTraps(1));
        const char *throughMissing = "missing\\Korvane_Q35.cfg";
        QCOMPARE(ReadWholeFile(throughMissing, MaxConfigFileSize, bytes, SystemFileOps()),
                 IoError::OfCode(ErrInvalidFilename));
        QCOMPARE(ReplaceWholeFile(throughMissing, content, SystemFileOps()),
                 IoError::OfCode(ErrInvalidFilename));
        QCOMPARE(ReadWholeFile(ConfigFileName, MaxConfigFileSize, bytes, SystemFileOps()),
                 IoError::OfCode(ErrFileNotFound));
        QCOMPARE(folder.entries(), QStringList{});
    }

    // At a drive's root the folder is the root folder, not the volume: a new file takes the
    // old one's place, what a gone Save left is removed, and a failed first Save leaves
    // nothing. Wine's drive Z: is the root of the Unix side.
    void atADrivesRoot()
    {
        ScratchFolder folder;
        const QString file = "Z:/Korvane_Q35.cfg";
        const QString leftover = "Z:/Korvane_Q35.cfg.tmp1-00ff";
        if (QFileInfo::exists(file) || QFileInfo::exists(leftover) || !QDir::setCurrent("Z:/"))
            QSKIP("Z:\\ is not free for the test here");
        const auto clean = qScopeGuard([&] {
            QDir::setCurrent(folder.path());
            QFile::remove(file);
            QFile::remove(leftover);
        });
        WriteFile(leftover, "x");
        if (!QFileInfo::exists(leftover))
            QSKIP("Z:\\ takes no file here");
        FailingFileOps failing;
        failing.failAt = 1;
        failing.short_ = true; // the first write moves nothing
        QCOMPARE(WriteConfigFile(TextModeTraps(1), failing), IoError::OfCode(ErrDiskFull));
        QVERIFY2(!QFileInfo::exists(file), "a failed first Save left a file");
        QCOMPARE(WriteConfigFile(TextModeTraps(2)), std::nullopt);
        QVERIFY(!QFileInfo::exists(leftover));
        RecordingFileOps recording;
        QCOMPARE(WriteConfigFile(TextModeTraps(3), recording), std::nullopt);
        QVERIFY2(recording.count(FileCall::Replace) == 1, "rewritten in place");
        QCOMPARE(ReadFile(file), QByteArray::fromStdString(*EncodeConfig(TextModeTraps(3))));
    }

    // A folder named otherwise than it is stored (another case, a step through "..") is the
    // same folder: a first Save there gets the name, and the next one replaces the file.
    void folderNamedOtherwise_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("another case") << "SUBDIR\\Korvane_Q35.cfg";
        QTest::newRow("through ..") << "SubDir\\..\\SubDir\\Korvane_Q35.cfg";
    }
    void folderNamedOtherwise()
    {
        QFETCH(QString, name);
        ScratchFolder folder;
        QVERIFY(QDir(folder.path()).mkdir("SubDir"));
        const std::string path = name.toStdString();
        const std::string first = *EncodeConfig(TextModeTraps(1));
        const std::string second = *EncodeConfig(TextModeTraps(2));
        QCOMPARE(ReplaceWholeFile(path.c_str(), first, SystemFileOps()), std::nullopt);
        RecordingFileOps recording;
        QCOMPARE(ReplaceWholeFile(path.c_str(), second, recording), std::nullopt);
        QVERIFY2(recording.count(FileCall::Replace) == 1, "rewritten in place");
        QCOMPARE(ReadFile("SubDir/Korvane_Q35.cfg"), QByteArray::fromStdString(second));
        QCOMPARE(QDir(folder.path() + "/SubDir").entryList(QDir::Files | QDir::Hidden),
                 QStringList{ConfigFileName});
    }

    // Another instance's Save that runs its cleanup in the moment before this Save's move
    // must leave this Save's new file alone: this Save still puts its bytes in place.
    void cleanupBeforeTheMove_data()
    {
        QTest::addColumn<bool>("oldFile");
        QTest::newRow("first Save") << false;
        QTest::newRow("replacing Save") << true;
    }
    void cleanupBeforeTheMove()
    {
        QFETCH(bool, oldFile);
        ScratchFolder folder;
        if (oldFile)
            WriteFile(ConfigFileName, OldFile);
        const std::string other = *EncodeConfig(TextModeTraps(1));
        const std::string mine = *EncodeConfig(TextModeTraps(2));
        // The other Save runs at the first move of this one.
        struct OtherSaveAtMove : FileOps
        {
            const std::string *bytes = nullptr;
            bool ran = false;
            std::optional<IoError> result;
            CallOutcome Before(FileCall call) override
            {
                if (call == FileCall::Replace && !ran) {
                    ran = true;
                    result = ReplaceWholeFile("Korvane_Q35.cfg", *bytes, SystemFileOps());
                }
                return CallOutcome::Proceed();
            }
        } ops;
        ops.bytes = &other;
        const std::optional<IoError> saved = ReplaceWholeFile("Korvane_Q35.cfg", mine, ops);
        if (saved)
            qInfo("the Save answered %d \"%s\"", saved->code, saved->text.c_str());
        QCOMPARE(saved, std::nullopt);
        QVERIFY(ops.ran);
        QCOMPARE(ops.result, std::nullopt);
        QCOMPARE(ReadFile(ConfigFileName), QByteArray::fromStdString(mine));
        QCOMPARE(folder.entries(), QStringList{ConfigFileName});
    }

    // Once the new file has the name, the name is as free to others as the old file was: a
    // second Save, or a reader that opens the file as the C runtime does (sharing reading and
    // writing, not deleting), gets it while the first Save still flushes.
    void othersAfterTheMove_data()
    {
        QTest::addColumn<bool>("oldFile");
        QTest::addColumn<bool>("save");
        QTest::newRow("another Save after a first Save's move") << false << true;
        QTest::newRow("another Save after a replacing Save's move") << true << true;
        QTest::newRow("a reader after a first Save's move") << false << false;
        QTest::newRow("a reader after a replacing Save's move") << true << false;
    }
    void othersAfterTheMove()
    {
        QFETCH(bool, oldFile);
        QFETCH(bool, save);
        ScratchFolder folder;
        if (oldFile)
            WriteFile(ConfigFileName, OldFile);
        const std::string other = *EncodeConfig(TextModeTraps(1));
        const std::string mine = *EncodeConfig(TextModeTraps(2));
        // The other one comes at the flush after the move, the last step of this Save.
        struct OtherAtFlush : FileOps
        {
            const std::string *bytes = nullptr;
            bool save = false;
            bool ran = false;
            std::optional<IoError> result;
            QByteArray read;
            CallOutcome Before(FileCall call) override
            {
                if (call != FileCall::FlushFolder || ran)
                    return CallOutcome::Proceed();
                ran = true;
                if (save) {
                    result = ReplaceWholeFile("Korvane_Q35.cfg", *bytes, SystemFileOps());
                    return CallOutcome::Proceed();
                }
                const HANDLE file = CreateFileW(L"Korvane_Q35.cfg", GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                if (file == INVALID_HANDLE_VALUE) {
                    result = IoError::Numbered(int(GetLastError()));
                    return CallOutcome::Proceed();
                }
                char buffer[4096];
                DWORD got = 0;
                if (::ReadFile(file, buffer, sizeof buffer, &got, nullptr))
                    read = QByteArray(buffer, int(got));
                CloseHandle(file);
                return CallOutcome::Proceed();
            }
        } ops;
        ops.bytes = &other;
        ops.save = save;
        const std::optional<IoError> saved = ReplaceWholeFile("Korvane_Q35.cfg", mine, ops);
        if (ops.result)
            qInfo("the other one got %d \"%s\"", ops.result->code, ops.result->text.c_str());
        QCOMPARE(saved, std::nullopt);
        QVERIFY(ops.ran);
        QCOMPARE(ops.result, std::nullopt);
        if (save)
            QCOMPARE(ReadFile(ConfigFileName), QByteArray::fromStdString(other));
        else
            QCOMPARE(ops.read, QByteArray::fromStdString(mine));
        QCOMPARE(folder.entries(), QStringList{ConfigFileName});
    }

    // The name the new file takes may be of any length, down to one character.
    void shortName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("one character") << "k";
        QTest::newRow("two characters") << "kq";
    }
    void shortName()
    {
        QFETCH(QString, name);
        ScratchFolder folder;
        const std::string path = name.toStdString();
        const std::string first = *EncodeConfig(TextModeTraps(1));
        const std::string second = *EncodeConfig(TextModeTraps(2));
        const std::optional<IoError> made = ReplaceWholeFile(path.c_str(), first, SystemFileOps());
        if (made)
            qInfo("the first Save answered %d \"%s\"", made->code, made->text.c_str());
        QCOMPARE(made, std::nullopt);
        QCOMPARE(ReadFile(name), QByteArray::fromStdString(first));
        RecordingFileOps recording;
        QCOMPARE(ReplaceWholeFile(path.c_str(), second, recording), std::nullopt);
        QVERIFY2(recording.count(FileCall::Replace) == 1, "rewritten in place");
        QCOMPARE(ReadFile(name), QByteArray::fromStdString(second));
        QCOMPARE(folder.entries(), QStringList{name});
    }

    // A folder whose path is longer than MAX_PATH: wherever Read works, Save does too, the
    // first one and the one that replaces the file.
    void longPath()
    {
        ScratchFolder folder;
        QString path = folder.path();
        while (path.size() <= MAX_PATH)
            path += '/' + QString(40, 'k');
        QVERIFY(QDir().mkpath(path));
        const std::string name = QDir::toNativeSeparators(path + "/Korvane_Q35.cfg").toStdString();
        const std::string first = *EncodeConfig(TextModeTraps(1));
        const std::string second = *EncodeConfig(TextModeTraps(2));
        QCOMPARE(ReplaceWholeFile(name.c_str(), first, SystemFileOps()), std::nullopt);
        std::string bytes;
        QCOMPARE(ReadWholeFile(name.c_str(), MaxConfigFileSize, bytes, SystemFileOps()),
                 std::nullopt);
        QCOMPARE(bytes, first);
        RecordingFileOps recording;
        QCOMPARE(ReplaceWholeFile(name.c_str(), second, recording), std::nullopt);
        QVERIFY2(recording.count(FileCall::Replace) == 1, "rewritten in place");
        QCOMPARE(ReadWholeFile(name.c_str(), MaxConfigFileSize, bytes, SystemFileOps()),
                 std::nullopt);
        QCOMPARE(bytes, second);
        QCOMPARE(QDir(path).entryList(QDir::Files | QDir::Hidden), QStringList{ConfigFileName});
    }

    // Run with Wine's code page 1251 and again with 1252 (KORVANE_EXPECT_ACP tells which).
    void ansiCodePage()
    {
        const UINT expected = qEnvironmentVariableIntValue("KORVANE_EXPECT_ACP");
        QVERIFY2(expected != 0, "KORVANE_EXPECT_ACP is not set");
        QCOMPARE(GetACP(), expected);
        const QString path = QString::fromUtf8("C:\\Журнал");
        const std::optional<std::string> bytes = ToAnsi(path);
        if (expected == 1251) {
            QVERIFY(bytes);
            QCOMPARE(QByteArray::fromStdString(*bytes),
                     QByteArray("\x43\x3a\x5c\xc6\xf3\xf0\xed\xe0\xeb"));
            QCOMPARE(FromAnsi(*bytes), path);
        } else {
            QVERIFY(!bytes); // not "C:\???????"
        }
        QVERIFY(!ToAnsi(QString::fromUtf8("C:\\日志")));
        QCOMPARE(ToAnsi(QString("C:\\Logs")), std::optional<std::string>("C:\\Logs"));
    }
};

QTEST_GUILESS_MAIN(TestFileSystemWindows)
#include "tst_filesystem_windows.moc"
