/*
 * Drives the main form's SaveBut and ReadBut buttons and checks three things together: the
 * messages shown, the bytes of ConfigFileName and the window's state. A test sets up a scratch
 * folder, puts the globals ComPorts and ComCount and the form's controls in a known state, then
 * clicks with a MessageRecorder already in place. State() takes a snapshot of globals and
 * controls, so comparing one from before with one from after shows that a refused or failed
 * command left them alone. The later tests make file calls fail one at a time and send extreme
 * files through Read and then Save.
 */
#include "AnsiCodePage.h"
#include "MUnit.h"
#include "PathLineEdit.h"

#include "FailingFileOps.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace {

using Messages = QList<MessageRecorder::Message>;

// Everything a Read may change, to see that a failed one changed nothing.
struct WindowState
{
    // The order of the fields counts: State() and the expected values in the read tests fill this
    // struct by position.
    std::vector<ComPortRec> ports;
    int count;
    QStringList lines;
    QString countLabel;
    bool logOn;
    QString path;
    bool pathEnabled;
    // Compares every member, so a field added here joins all the before and after checks by
    // itself.
    bool operator==(const WindowState &) const = default;
};

WindowState State(const TForm1 &form)
{
    // The empty braces hold the place of lines, which is filled from the list widget below. Taking
    // the globals as well as the controls catches a command that changes one and leaves the other
    // behind.
    WindowState state{ComPorts,
                      ComCount,
                      {},
                      Child<QLabel>(form, "ComCountLabel")->text(),
                      Child<QCheckBox>(form, "Box1")->isChecked(),
                      Child<QLineEdit>(form, "LogPathEdit")->text(),
                      Child<QLineEdit>(form, "LogPathEdit")->isEnabled()};
    const auto *list = Child<QListWidget>(form, "COMList");
    for (int i = 0; i < list->count(); ++i)
        state.lines << list->item(i)->text();
    return state;
}

// Replaces the list behind the form's back, so RefreshCOMList has to come last to bring the
// display into line. ComCount is one byte: 255 entries fit, while 256 would wrap to 0.
void SetList(TForm1 &form, std::vector<ComPortRec> ports)
{
    ComPorts = std::move(ports);
    ComCount = static_cast<std::uint8_t>(ComPorts.size());
    form.RefreshCOMList();
}

void SetLog(TForm1 &form, bool on, const QString &path)
{
    Child<QCheckBox>(form, "Box1")->setChecked(on);
    Child<QLineEdit>(form, "LogPathEdit")->setText(path);
}

// click() runs the connected slots before it returns, so messages and files can be checked on the
// next line. It does nothing on a disabled button.
void Click(TForm1 &form, const char *button)
{
    Child<QPushButton>(form, button)->click();
}

QString Utf8(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

class TestSaveRead : public QObject
{
    Q_OBJECT

private slots:
    // Each test starts from the state a fresh program has; none leaves anything behind.
    void init() { ResetSharedState(); }
    void cleanup() { CleanUpTest(); }

    void saveRefuses_data()
    {
        QTest::addColumn<std::vector<ComPortRec>>("ports");
        QTest::addColumn<bool>("logOn");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        const QString noPorts = Utf8("Нет СОМ-портов!");
        const QString duplicate = Utf8("Повторяющиеся COM-порты!");
        const QString badPath = Utf8("Неверный путь к LogFile!");
        std::vector<ComPortRec> full;
        // Ports run from 0 to 31 and the last entry, i = 32, gives 0 again, so the list holds
        // exactly one repeated port.
        for (int i = 0; i < 33; ++i)
            full.push_back(ComPortRec{static_cast<std::uint8_t>(i % 32)});

        QTest::newRow("empty list") << std::vector<ComPortRec>{} << false << "" << noPorts;
        // Entries 1 and 3 share port 3 and differ in every other field, with port 4 between them:
        // the port alone makes a duplicate, and the two need not be adjacent.
        QTest::newRow("same port, other fields differ")
            << std::vector<ComPortRec>{{3, 1, 0, 8, 1, 0, 100, 1}, {4}, {3, 9, 2, 7, 2, 3, 5, 2}}
            << false << "" << duplicate;
        QTest::newRow("33 entries") << full << true << "C:\\" << duplicate;
        QTest::newRow("log on, empty path") << std::vector<ComPortRec>{{}} << true << "" << badPath;
        QTest::newRow("log on, path outside the code page")
            << std::vector<ComPortRec>{{}} << true << Utf8("C:\\日志") << badPath;
        // The file keeps the path's length in two bytes, so 65535 is the most it can state; 65536
        // is the first length that does not fit.
        QTest::newRow("log on, path over 65535 bytes")
            << std::vector<ComPortRec>{{}} << true << QString(65536, QLatin1Char('a')) << badPath;
    }

    void saveRefuses()
    {
        QFETCH(std::vector<ComPortRec>, ports);
        QFETCH(bool, logOn);
        QFETCH(QString, path);
        QFETCH(QString, message);
        // Each row runs twice, since a refusal must neither alter an existing file nor create one.
        // The folder is made anew inside the loop, so the second pass starts empty.
        for (const bool oldFile : {true, false}) {
            ScratchFolder folder;
            if (oldFile)
                WriteFile(ConfigFileName, OldFile);
            TForm1 form;
            SetList(form, ports);
            // Must precede SetLog: setText cuts its text to the maximum length, and a cut path
            // would no longer be too long.
            Child<QLineEdit>(form, "LogPathEdit")->setMaxLength(70000); // past the field's limit
            SetLog(form, logOn, path);
            const WindowState before = State(form);

            MessageRecorder recorder;
            Click(form, "SaveBut");
            QCOMPARE(recorder.messages, (Messages{{MessageKind::Error, message}}));
            QCOMPARE(folder.entries(), oldFile ? QStringList{ConfigFileName} : QStringList{});
            if (oldFile)
                QCOMPARE(ReadFile(ConfigFileName), OldFile);
            QVERIFY(State(form) == before);
        }
    }

    void saveWrites_data()
    {
        QTest::addColumn<bool>("logOn");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("bytes");
        // With the log off the file is the flag 0x00, the count 0x01 and one nine-byte record; no
        // path or length is stored. The record's 0xC8 0x00 is 200, low byte first.
        QTest::newRow("log off ignores the path")
            << false << "D:\\Logs"
            << Bytes({0x00, 0x01, 0x00, 0x05, 0x08, 0x00, 0x00, 0x00, 0xC8, 0x00, 0x00});
        // With the log on, a two-byte length and the path stand between flag and count. The length
        // 0x09 0x00 counts bytes: three for the drive and backslash, six for the Cyrillic letters
        // at one byte each.
        QTest::newRow("log on, Cyrillic path in Windows-1251")
            << true << Utf8("D:\\Журнал")
            << Bytes({0x01, 0x09, 0x00, 'D',  ':',  '\\', 0xC6, 0xF3, 0xF0, 0xED, 0xE0,
                      0xEB, 0x01, 0x00, 0x05, 0x08, 0x00, 0x00, 0x00, 0xC8, 0x00, 0x00});
    }

    void saveWrites()
    {
        QFETCH(bool, logOn);
        QFETCH(QString, path);
        QFETCH(QByteArray, bytes);
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        TForm1 form;
        SetList(form, {ComPortRec{}});
        SetLog(form, logOn, path);

        MessageRecorder recorder;
        Click(form, "SaveBut");
        QCOMPARE(recorder.messages, (Messages{{MessageKind::Information, Utf8("Файл сохранен")}}));
        QCOMPARE(ReadFile(ConfigFileName), bytes);
        QCOMPARE(folder.entries(), QStringList{ConfigFileName});
    }

    void readShowsFile()
    {
        ScratchFolder folder;
        // After a seven-byte path come the count 2 and two records. Port bytes are zero-based, so
        // 0x02 shows as COM 3 and 0x1F as COM 32; 0xE8 0x03 is 1000. A record is not a plain copy
        // of ComPortRec: the third and fifth fields of the first are both 1, yet the file has 0x01
        // and 0x00 for them.
        WriteFile(ConfigFileName, Bytes({0x01, 0x07, 0x00, 'D',  ':',  '\\', 0xC6, 0xF3, 0xF0, 0xED,
                                         0x02, 0x02, 0x06, 0x07, 0x01, 0x00, 0x02, 0xE8, 0x03, 0x0A,
                                         0x1F, 0x09, 0x08, 0x02, 0x02, 0x03, 0x00, 0x00, 0xFF}));
        TForm1 form;
        MessageRecorder recorder;
        Click(form, "ReadBut");

        const WindowState expected{
            {ComPortRec{2, 6, 1, 7, 1, 2, 1000, 10}, ComPortRec{31, 9, 2, 8, 2, 3, 0, 255}},
            2,
            {"COM 3-19200-7-Odd-1-DTR-TimeOut=1000 mc-TraceModeAddr=10",
             "COM 32-115200-8-Even-2-RTS,DTR-TimeOut=0 mc-TraceModeAddr=255"},
            "2",
            true,
            Utf8("D:\\Журн"),
            true};
        QVERIFY(State(form) == expected);
        QCOMPARE(recorder.messages, (Messages{{MessageKind::Information, Utf8("Файл прочитан")}}));
    }

    void readEmptyListRebuildsDisplay()
    {
        ScratchFolder folder;
        // Flag off and count 0 is a complete, valid file. Reading it must clear the three old
        // entries and put the path back to its default, and it shows no message, unlike a read
        // that finds ports.
        WriteFile(ConfigFileName, Bytes({0x00, 0x00}));
        TForm1 form;
        SetList(form, {ComPortRec{}, ComPortRec{1}, ComPortRec{2}});
        SetLog(form, true, "D:\\Logs");

        MessageRecorder recorder;
        Click(form, "ReadBut");
        const WindowState expected{{}, 0, {}, "0", false, "C:\\", false};
        QVERIFY(State(form) == expected);
        QVERIFY(recorder.messages.isEmpty());
    }

    void failedReadChangesNothing_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::newRow("no file") << "none"
                                 << "File not found.";
        QTest::newRow("a folder of that name") << "folder"
                                               << "File access denied.";
        QTest::newRow("cut in the third record") << "cut"
                                                 << "Read beyond end of file.";
    }

    void failedReadChangesNothing()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        ScratchFolder folder;
        if (setup == "folder")
            QDir().mkdir(ConfigFileName);
        // The count promises three records, but 9 * 2 + 4 bytes hold two and the first four bytes
        // of a third. The failure thus comes after two good records, which must not reach the
        // window.
        if (setup == "cut")
            WriteFile(ConfigFileName, Bytes({0x00, 0x03}) + QByteArray(9 * 2 + 4, '\1'));
        TForm1 form;
        SetList(form, {ComPortRec{}, ComPortRec{4, 1, 1, 7, 2, 1, 50, 9}});
        SetLog(form, true, "D:\\Logs");
        const WindowState before = State(form);

        MessageRecorder recorder;
        Click(form, "ReadBut");
        QVERIFY(State(form) == before);
        QCOMPARE(recorder.messages, (Messages{{MessageKind::IoFailure, message}}));
    }

    void failureAtEveryCall()
    {
        // Save over the old file and Read of it, with each system call failing in turn: a
        // failure is shown and changes nothing, but where the command may do without that
        // call (WhyIgnored says why), and then the command ends as it would have.
        ScratchFolder folder;
        TForm1 form;
        SetList(form, {ComPortRec{}, ComPortRec{4, 1, 1, 7, 2, 1, 50, 9}});
        SetLog(form, true, "D:\\Logs");
        const WindowState before = State(form);
        const Messages failure{
            {MessageKind::IoFailure, QString("I/O error %1.").arg(UnnamedError)}};
        for (const char *command : {"SaveBut", "ReadBut"}) {
            const bool save = command == QByteArray("SaveBut");
            WriteFile(ConfigFileName, OldFile);
            // A first run lists the file calls the command makes; the loop below then repeats the
            // command once per call. Going by the recording keeps the test in step when the
            // sequence of calls changes.
            RecordingFileOps recording;
            form.setFileOps(recording);
            {
                MessageRecorder recorder;
                Click(form, command);
            }
            form.setFileOps(SystemFileOps());
            // For Save this is the new content, the yardstick for rounds where the file is
            // replaced despite the failure.
            const QByteArray saved = ReadFile(ConfigFileName);
            for (std::size_t at = 0; at < recording.calls.size(); ++at) {
                // File, list and log are set again each round, because a round whose failure is
                // ignored completes the command and leaves its results behind. Without this,
                // before would not describe the start of the next round.
                WriteFile(ConfigFileName, OldFile);
                SetList(form, before.ports);
                SetLog(form, true, "D:\\Logs");
                FailingFileOps ops;
                // failAt counts from 1, at from 0.
                ops.failAt = int(at) + 1;
                form.setFileOps(ops);
                MessageRecorder recorder;
                Click(form, command);
                // The form works through the very object it was given, so the system's operations
                // go back before ops leaves scope. This precedes the checks because a failed
                // QVERIFY2 returns from the function at once.
                form.setFileOps(SystemFileOps());
                const FileCall call = recording.calls[at];
                const QByteArray context = command + QByteArray(" at ") + CallName(call);
                // Confirms that the failure hit the call the recording has at this place;
                // otherwise the expectations chosen below would be those of another call.
                QVERIFY2(ops.failedCall == call, context + ": another call failed");
                if (save && call == FileCall::FlushFolder) {
                    // The file is replaced by then; the file layer's own tests look further.
                    QVERIFY2(recorder.messages == failure, context);
                    QVERIFY2(ReadFile(ConfigFileName) == saved, context);
                    continue;
                }
                // A null result means the failure has to be reported, and the strict checks after
                // this block apply. Otherwise the command must end with a single Information
                // message.
                if (const char *why = WhyIgnored(recording.calls, at)) {
                    QVERIFY2(recorder.messages.size() == 1 &&
                                 recorder.messages[0].kind == MessageKind::Information,
                             context + ": " + why);
                    if (save)
                        QVERIFY2(ReadFile(ConfigFileName) == saved, context);
                    continue;
                }
                QVERIFY2(recorder.messages == failure, context);
                QVERIFY2(State(form) == before, context);
                QVERIFY2(ReadFile(ConfigFileName) == OldFile, context);
                QVERIFY2(folder.entries() == QStringList{ConfigFileName}, context);
            }
        }
    }

    void everyPathByteSurvivesReadThenSave()
    {
        ScratchFolder folder;
        ConfigData data{true, {}, {ComPortRec{}}};
        // The path gets all 256 byte values, 0x00 and line breaks included, so any byte lost or
        // changed between file, edit field and file shows up. Its length, 256, also needs the high
        // byte of the length field.
        for (int byte = 0; byte < 256; ++byte)
            data.logPath.push_back(static_cast<char>(byte));
        QVERIFY(!WriteConfigFile(data));
        const QByteArray original = ReadFile(ConfigFileName);
        TForm1 form;
        MessageRecorder recorder;
        Click(form, "ReadBut");
        // With the file gone, the last comparison can only see what Save wrote.
        QFile::remove(ConfigFileName);
        Click(form, "SaveBut");
        // Index 0 is Read's message, 1 is Save's. value() gives an empty message if there is none,
        // so the comparison fails instead of reading out of range.
        QCOMPARE(recorder.messages.value(1).text, Utf8("Файл сохранен"));
        QCOMPARE(ReadFile(ConfigFileName), original);
    }

    void largestFileReadThenSaved()
    {
        ScratchFolder folder;
        // 255 ports and 65535 path bytes are the most that the one-byte count and the two-byte
        // length can express.
        QVERIFY(!WriteConfigFile(LargestConfig()));
        const QByteArray original = ReadFile(ConfigFileName);
        TForm1 form;
        {
            MessageRecorder recorder;
            Click(form, "ReadBut");
            QCOMPARE(ComCount, 255);
            QCOMPARE(Child<QListWidget>(form, "COMList")->count(), 255);
            QCOMPARE(Child<QLineEdit>(form, "LogPathEdit")->text().size(), 65535);
            // Shown without laying the whole path out; tst_pathedit: with the same pixels.
            QVERIFY(Child<PathLineEdit>(form, "LogPathEdit")->layoutDeferred());
        }
        QVERIFY(ComPorts == LargestConfig().ports);
        QFile::remove(ConfigFileName);
        // The first recorder ended with its block, so this one starts empty and Save's message is
        // at index 0.
        MessageRecorder recorder;
        Click(form, "SaveBut");
        QCOMPARE(recorder.messages.value(0).text, Utf8("Файл сохранен"));
        QCOMPARE(ReadFile(ConfigFileName), original);
    }
};

// Sets up the application object that widgets need before running the slots. The .moc include has
// to follow the class, as Q_OBJECT is used in a .cpp file.
QTEST_MAIN(TestSaveRead)
#include "tst_saveread.moc"
