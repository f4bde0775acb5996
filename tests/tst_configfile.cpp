/*
 * Checks how a ConfigData turns into bytes and back, and how those bytes reach a file on disk and
 * are read again. The table-driven tests give the byte layout literally, so encoder and decoder
 * are each held to fixed bytes and not merely to each other. The disk tests work inside a
 * ScratchFolder and use bare file names, so the folder must exist before a file is touched. The
 * failure tests pass a FileOps object to the save or the read, make one chosen call fail, and then
 * look at three things: the error returned, the bytes in the file, and the names left in the
 * folder.
 */
#include "AnsiCodePage.h"
#include "ConfigFile.h"
#include "FileSystem.h"

#include "FailingFileOps.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <new>

namespace {

// Dereferences the result of EncodeConfig unchecked, so the data must be such that it fits the
// file format; an empty optional here would be undefined behaviour.
QByteArray Encoded(const ConfigData &data)
{
    return QByteArray::fromStdString(*EncodeConfig(data));
}

// A seam that throws at one kind of call, the first time, as a failed allocation would.
class ThrowingFileOps : public FileOps
{
public:
    explicit ThrowingFileOps(FileCall at) : at_(at) {}
    CallOutcome Before(FileCall call) override
    {
        // Throws once only, so that a later call of the same kind, made while cleaning up after
        // the failure, goes through.
        if (call == at_ && !thrown_) {
            thrown_ = true;
            throw std::bad_alloc();
        }
        return CallOutcome::Proceed();
    }

private:
    FileCall at_;
    bool thrown_ = false;
};

// Doubles as a marker in the read tests: a result that still equals it was not written to.
ConfigData OneDefaultPort(bool logOn = false, std::string path = {})
{
    return ConfigData{logOn, std::move(path), {ComPortRec{}}};
}

} // namespace

// Qt Test runs the private slots as tests, and calls a slot ending in _data first to build the
// rows for the test of the same name.
class TestConfigFile : public QObject
{
    Q_OBJECT

private slots:
    void encode_data()
    {
        QTest::addColumn<ConfigData>("data");
        QTest::addColumn<QByteArray>("bytes");
        // Flag 00, count 01, then a record of nine bytes. C8 00 is the default time-out, 200, with
        // its low byte first.
        QTest::newRow("log off, one default entry")
            << OneDefaultPort()
            << Bytes({0x00, 0x01, 0x00, 0x05, 0x08, 0x00, 0x00, 0x00, 0xC8, 0x00, 0x00});
        // The path's length takes two bytes, low byte first: 03 00 is followed by three
        // characters, and the last 00 is the count of ports.
        QTest::newRow("log on with C:\\")
            << ConfigData{true, "C:\\", {}} << Bytes({0x01, 0x03, 0x00, 0x43, 0x3A, 0x5C, 0x00});
        QTest::newRow("log off keeps no path")
            << ConfigData{false, "C:\\", {}} << Bytes({0x00, 0x00});
        // The third and fourth members, 2 and 7, change places on the way out and become 07 02;
        // 0x1234 becomes 34 12.
        QTest::newRow("data bits before parity, two stop bits as 2, little-endian time-out")
            << ConfigData{false, {}, {ComPortRec{31, 9, 2, 7, 2, 3, 0x1234, 0xFF}}}
            << Bytes({0x00, 0x01, 0x1F, 0x09, 0x07, 0x02, 0x02, 0x03, 0x34, 0x12, 0xFF});
    }

    void encode()
    {
        QFETCH(ConfigData, data);
        QFETCH(QByteArray, bytes);
        QCOMPARE(Encoded(data), bytes);
    }

    void refusesWhatDoesNotFit()
    {
        ScratchFolder folder;
        // This data sits exactly on the limit, so one more path character, and further down one
        // more port, is enough to tip it over.
        ConfigData data = LargestConfig();
        QVERIFY(FitsConfigFile(data));
        data.logPath.push_back('x');
        QVERIFY(!FitsConfigFile(data));
        QVERIFY(!EncodeConfig(data));
        QCOMPARE(WriteConfigFile(data), IoError::OfCode(ErrInvalidFilename));
        // A refused save must leave nothing behind, not even an empty file.
        QCOMPARE(folder.entries(), QStringList{});
        data.logOn = false; // the path is not written then
        QVERIFY(FitsConfigFile(data));
        data.ports.push_back({});
        QVERIFY(!FitsConfigFile(data));
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("error");
        QTest::addColumn<ConfigData>("data");
        // Read against portRec, byte 07 goes to the fourth member and 01 to the third, stop-bit
        // code 00 becomes 1, and E8 03 is 0x03E8, or 1000.
        const QByteArray port = Bytes({0x02, 0x06, 0x07, 0x01, 0x00, 0x02, 0xE8, 0x03, 0x0A});
        const ComPortRec portRec{2, 6, 1, 7, 1, 2, 1000, 10};

        QTest::newRow("log off, no ports") << Bytes({0x00, 0x00}) << 0 << ConfigData{};
        QTest::newRow("log on with path")
            << Bytes({0x01, 0x03, 0x00, 0x43, 0x3A, 0x5C, 0x01}) + port << 0
            << ConfigData{true, "C:\\", {portRec}};
        // Were 2 taken as on, the 01 after it would be read as the start of a path length.
        QTest::newRow("log flag 2 means off, next byte is the count")
            << Bytes({0x02, 0x01}) + port << 0 << ConfigData{false, {}, {portRec}};
        QTest::newRow("stop-bit code 1 reads as two stop bits")
            << Bytes({0x00, 0x01, 0x00, 0x05, 0x08, 0x00, 0x01, 0x00, 0xC8, 0x00, 0x00}) << 0
            << ConfigData{false, {}, {ComPortRec{0, 5, 0, 8, 2, 0, 200, 0}}};
        QTest::newRow("bytes after the last record are ignored")
            << Bytes({0x00, 0x01}) + port + Bytes({0xFF, 0xFF, 0xFF}) << 0
            << ConfigData{false, {}, {portRec}};
        // Decoding does not check ranges: FF stays 255 and FF FF becomes 65535. The stop bits are
        // the exception, where a code of FF gives 2.
        QTest::newRow("values out of every range")
            << Bytes({0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) << 0
            << ConfigData{false, {}, {ComPortRec{255, 255, 255, 255, 2, 255, 65535, 255}}};
        QTest::newRow("3 records declared, 2 present")
            << Bytes({0x00, 0x03}) + port + port << ErrReadBeyondEnd << ConfigData{};
        // The length promises five characters and two are there.
        QTest::newRow("cut inside the path")
            << Bytes({0x01, 0x05, 0x00, 0x43, 0x3A}) << ErrReadBeyondEnd << ConfigData{};
        QTest::newRow("cut inside the length")
            << Bytes({0x01, 0x05}) << ErrReadBeyondEnd << ConfigData{};
        // Seven bytes end between the two halves of the time-out, after E8.
        QTest::newRow("cut inside a record")
            << Bytes({0x00, 0x01}) + port.left(7) << ErrReadBeyondEnd << ConfigData{};
        QTest::newRow("no count") << Bytes({0x00}) << ErrReadBeyondEnd << ConfigData{};
        QTest::newRow("empty file") << QByteArray() << ErrReadBeyondEnd << ConfigData{};
    }

    void decode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, error);
        QFETCH(ConfigData, data);

        // Differs from an empty ConfigData in every part, so a decoder that fills in fields before
        // it meets the error is caught. In the failing rows this is what the result is compared
        // with, not the data column.
        const ConfigData untouched{true, "untouched", {ComPortRec{9, 9, 9, 9, 9, 9, 9, 9}}};
        ConfigData out = untouched;
        // The size is passed along because the bytes contain zeros, at which a plain C string
        // would end.
        const std::optional<IoError> result =
            DecodeConfig(std::string_view(bytes.constData(), bytes.size()), out);
        if (error == 0) {
            QVERIFY(!result);
            QCOMPARE(out, data);
        } else {
            QVERIFY(result);
            QCOMPARE(result->code, error);
            QCOMPARE(result->text, std::string("Read beyond end of file"));
            QCOMPARE(out, untouched);
        }
    }

    void ansiCodePage()
    {
        const QString path = QString::fromUtf8("D:\\Журнал №1");
        const std::optional<std::string> bytes = ToAnsi(path);
        QVERIFY(bytes);
        // The expected bytes are Windows-1251, with C6 for the first Cyrillic letter and B9 for
        // the number sign. The literal is split before the 1 because a hex escape takes in every
        // hex digit that follows, and would read B91 as one value.
        QCOMPARE(QByteArray::fromStdString(*bytes), QByteArray("D:\\\xC6\xF3\xF0\xED\xE0\xEB \xB9"
                                                               "1"));
        QCOMPARE(FromAnsi(*bytes), path);
        // Characters the code page lacks make the whole conversion fail; they are not replaced by
        // question marks.
        QVERIFY(!ToAnsi(QString::fromUtf8("C:\\日志")));
    }

    void largestFileRoundTrip()
    {
        ScratchFolder folder;
        const ConfigData data = LargestConfig();
        QVERIFY(!WriteConfigFile(data));
        // Ties the size constant to what the encoder really produces for the largest data.
        QCOMPARE(QFileInfo(ConfigFileName).size(), qint64(MaxConfigFileSize));
        ConfigData back;
        QVERIFY(!ReadConfigFile(back));
        QCOMPARE(back, data);
        QCOMPARE(folder.entries(), QStringList{ConfigFileName});
    }

    void readFailuresOnDisk()
    {
        ScratchFolder folder;
        ConfigData out = OneDefaultPort();
        QCOMPARE(ReadConfigFile(out), IoError::OfCode(ErrFileNotFound));
        // A directory under the file's name can't be read as a file, and must be told apart from a
        // missing one.
        QVERIFY(QDir().mkdir(ConfigFileName));
        QCOMPARE(ReadConfigFile(out), IoError::OfCode(ErrAccessDenied));
        QCOMPARE(out, OneDefaultPort());
    }

    void saveOverDirectoryFails()
    {
        ScratchFolder folder;
        QVERIFY(QDir().mkdir(ConfigFileName));
        QCOMPARE(WriteConfigFile(OneDefaultPort()), IoError::OfCode(ErrAccessDenied));
        QCOMPARE(folder.entries(), QStringList{ConfigFileName});
        QVERIFY(QFileInfo(ConfigFileName).isDir());
    }

    void failingSaveKeepsPreviousFile_data()
    {
        QTest::addColumn<bool>("oldFile");
        QTest::addColumn<bool>("secondName");
        QTest::addColumn<bool>("shortTransfer");
        QTest::newRow("over a file, call fails") << true << false << false;
        QTest::newRow("over a file, transfer moves nothing") << true << false << true;
        QTest::newRow("over a file with a second name (in place), call fails")
            << true << true << false;
        QTest::newRow("over a file with a second name (in place), transfer moves nothing")
            << true << true << true;
        QTest::newRow("no file before, call fails") << false << false << false;
    }

    // The promise of every Save: a failure shown means the old bytes are the file's, success
    // means the new ones are; only the folder's flush, after the new file took the old one's
    // place, fails with the new bytes in the file, numbered. Each call fails in turn, and
    // what it must then do is stated for it (WhyIgnored): a failure that the Save swallows
    // where it must be shown fails the row.
    void failingSaveKeepsPreviousFile()
    {
        QFETCH(bool, oldFile);
        QFETCH(bool, secondName);
        QFETCH(bool, shortTransfer);
        const ConfigData data = LargestConfig();
        // The names the folder must hold after a failed save, in the order in which entries()
        // lists them, since the lists are compared in order.
        QStringList names = oldFile ? QStringList{ConfigFileName} : QStringList{};
        if (secondName)
            names.append("other.cfg");
        const auto setUp = [&] {
            if (oldFile)
                WriteFile(ConfigFileName, OldFile);
            // A hard link needs an existing file, so it comes after the write. Both names then
            // share one set of bytes; putting a new file in place of one name would leave the
            // other with the old bytes.
            if (secondName)
                std::filesystem::create_hard_link(ConfigFileName, "other.cfg");
        };
        // A save that succeeds is recorded first, and its list of calls then tells the loop which
        // call to fail in each pass. The inner block ends this folder's life before the loop makes
        // its own.
        std::vector<FileCall> calls;
        {
            ScratchFolder folder;
            setUp();
            RecordingFileOps recording;
            QVERIFY(!WriteConfigFile(data, recording));
            calls = recording.calls;
        }
        const bool transfer = shortTransfer;
        int shown = 0;
        // Two counts run side by side, because a short transfer is numbered among reads and writes
        // alone. If the calls were Open, Read, Write, then failing the Write would need failAt 3
        // in the plain rows but 2 in the short ones.
        for (std::size_t at = 0, transfers = 0; at < calls.size(); ++at) {
            const FileCall call = calls[at];
            const bool isTransfer = call == FileCall::Read || call == FileCall::Write;
            if (transfer && !isTransfer)
                continue;
            transfers += isTransfer ? 1 : 0;
            ScratchFolder folder;
            setUp();
            FailingFileOps ops;
            ops.failAt = transfer ? int(transfers) : int(at) + 1;
            ops.short_ = transfer;
            const std::optional<IoError> error = WriteConfigFile(data, ops);
            const QByteArray context =
                QByteArray(CallName(call)) + " at call " + QByteArray::number(qulonglong(at + 1));
            // Guards the numbering: if the save took another path than the recorded one, the
            // expectations below would be applied to the wrong call.
            QVERIFY2(ops.failedCall == call, context + ": another call failed");
            if (call == FileCall::FlushFolder) {
                QVERIFY2(error == IoError::Numbered(UnnamedError), context);
                QVERIFY2(ReadFile(ConfigFileName) == Encoded(data), context);
                continue;
            }
            // WhyIgnored is not asked about short transfers, so each of those must be shown as an
            // error.
            if (const char *why = transfer ? nullptr : WhyIgnored(calls, at)) {
                QVERIFY2(!error, context + ": " + why);
                QVERIFY2(ReadFile(ConfigFileName) == Encoded(data), context + ": " + why);
                // With no file before, names is empty, yet a save that succeeds leaves one file;
                // hence at least 1.
                QVERIFY2(folder.entries().size() == std::max<qsizetype>(names.size(), 1), context);
                continue;
            }
            ++shown;
            // A write in place first reads the old bytes it may have to put back.
            const IoError expected = !transfer                ? SystemIoError(UnnamedError)
                                     : call == FileCall::Read ? IoError::OfCode(ErrReadBeyondEnd)
                                                              : IoError::OfCode(ErrDiskFull);
            // A failed call must bring the system's own error. A transfer that moves nothing has
            // none, so a read reports the end of the file and a write a full disk.
            QVERIFY2(error == expected,
                     context + ": " + (error ? error->text.c_str() : "no error"));
            QVERIFY2(folder.entries() == names, context);
            if (oldFile)
                QVERIFY2(ReadFile(ConfigFileName) == OldFile, context);
            if (secondName)
                QVERIFY2(ReadFile("other.cfg") == OldFile, context);
        }
        // Keeps the row from passing without having tested anything, as it would if every failure
        // counted as ignorable.
        QVERIFY(shown >= (shortTransfer ? 1 : 4));
    }

    // A file rewritten in place has its old bytes kept in memory meanwhile: one larger than
    // that allows is refused and left as it is.
    void inPlaceRefusesAFileTooLargeToKeep()
    {
        ScratchFolder folder;
        // One byte over the limit. The second name made below is what forces the rewrite in place;
        // without it this limit would not be put to the test.
        const QByteArray large(qsizetype(MaxInPlaceFileSize) + 1, 'x');
        WriteFile(ConfigFileName, large);
        std::filesystem::create_hard_link(ConfigFileName, "other.cfg");
        const std::optional<IoError> error = WriteConfigFile(OneDefaultPort());
        QVERIFY(error);
        QVERIFY2(error->text.starts_with("I/O error "), error->text.c_str());
        QVERIFY(ReadFile(ConfigFileName) == large);
        QCOMPARE(folder.entries(), (QStringList{ConfigFileName, "other.cfg"}));
    }

    void nothingIsThrownOut_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<int>("call");
        QTest::newRow("Save, at the open") << true << int(FileCall::Open);
        // This read happens because the test gives the file a second name, so that the save has
        // old bytes to keep.
        QTest::newRow("Save in place, at reading the old bytes") << true << int(FileCall::Read);
        QTest::newRow("Read, at the lock") << false << int(FileCall::Lock);
        QTest::newRow("Read, at reading") << false << int(FileCall::Read);
    }

    // Memory that runs out inside Save or Read is a failure like any other, shown to the user.
    void nothingIsThrownOut()
    {
        QFETCH(bool, save);
        QFETCH(int, call);
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        std::filesystem::create_hard_link(ConfigFileName, "other.cfg");
        ThrowingFileOps ops{FileCall(call)};
        ConfigData out = OneDefaultPort();
        std::optional<IoError> error;
        try {
            error = save ? WriteConfigFile(LargestConfig(), ops) : ReadConfigFile(out, ops);
        } catch (const std::bad_alloc &) {
            QFAIL("the exception came out");
        }
        QVERIFY(error);
        QVERIFY(ReadFile(ConfigFileName) == OldFile);
        QCOMPARE(out, OneDefaultPort());
        QCOMPARE(folder.entries(), (QStringList{ConfigFileName, "other.cfg"}));
    }

    void failingReadLeavesResultAlone_data()
    {
        QTest::addColumn<bool>("shortTransfer");
        QTest::newRow("call fails") << false;
        QTest::newRow("read ends early") << true;
    }

    void failingReadLeavesResultAlone()
    {
        QFETCH(bool, shortTransfer);
        ScratchFolder folder;
        const ConfigData data = LargestConfig();
        QVERIFY(!WriteConfigFile(data));
        // Fails the first call, then the second, and so on, until failAt lies past the last one.
        // If a read makes five calls that count, the sixth pass sees calls at 5, nothing fails,
        // and the data must arrive whole.
        for (int failAt = 1;; ++failAt) {
            FailingFileOps ops;
            ops.failAt = failAt;
            ops.short_ = shortTransfer;
            // Made anew in each pass, so a change left by one failure can't hide in the next.
            ConfigData out = OneDefaultPort();
            const std::optional<IoError> error = ReadConfigFile(out, ops);
            if (ops.calls < failAt) {
                QVERIFY(!error);
                QCOMPARE(out, data);
                break;
            }
            if (ops.failedCall == FileCall::Close) {
                QVERIFY(!error); // all was read by then
                continue;
            }
            QVERIFY2(error, CallName(ops.failedCall));
            QCOMPARE(error->code, shortTransfer ? ErrReadBeyondEnd : UnnamedError);
            QCOMPARE(out, OneDefaultPort());
        }
    }
};

// Runs the tests without a GUI application. The .moc include below is needed because the Q_OBJECT
// class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestConfigFile)
#include "tst_configfile.moc"
