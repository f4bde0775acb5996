// What Save and Read do with the names, owners, permissions and special files of a POSIX
// file system, on real files; the Windows file layer has its own test.
#include "ConfigFile.h"
#include "FileSystem.h"

#include "FailingFileOps.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>

namespace {

QByteArray Encoded(const ConfigData &data)
{
    return QByteArray::fromStdString(EncodeConfig(data));
}

const ConfigData NewData{false, {}, {ComPortRec{}}};
const QByteArray OldFile =
    Bytes({0x00, 0x01, 0x03, 0x05, 0x08, 0x00, 0x00, 0x00, 0x10, 0x00, 0x07});

// The unprivileged account that a root test drops to.
constexpr uid_t Nobody = 65534;

// What a call through the file layer gave: 0 for success, else the code.
int Code(const std::optional<IoError> &error)
{
    return error ? error->code : 0;
}

// Runs work in a child that has dropped to Nobody and returns its result (a code, as
// above); -1 when the child could not drop. Only the file layer runs in the child.
int AsNobody(const std::function<int()> &work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(Nobody, Nobody, Nobody) != 0 ||
            ::setresuid(Nobody, Nobody, Nobody) != 0)
            ::_exit(255);
        ::_exit(work());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
}

bool IsRoot()
{
    return ::geteuid() == 0;
}

// The seam, told by a function what each call does.
class ScriptedFileOps : public FileOps
{
public:
    explicit ScriptedFileOps(std::function<int(FileCall)> script) : script_(std::move(script)) {}
    int Before(FileCall call) override { return script_(call); }

private:
    std::function<int(FileCall)> script_;
};

struct stat Lstat(const char *path)
{
    struct stat info = {};
    ::lstat(path, &info);
    return info;
}

QString LinkTarget(const QString &path)
{
    return QFileInfo(path).symLinkTarget();
}

// One situation on disk: how it is set up, what Save and Read then give, and what must
// hold afterwards.
struct Situation
{
    const char *name;
    bool needsRoot;
    std::function<void()> setUp;
    int saveCode;
    int readCode;
    std::function<bool()> holds;
    bool asNobody = false;
};

} // namespace

class TestFileSystemPosix : public QObject
{
    Q_OBJECT

private slots:
    void systemErrorMeaning_data()
    {
        QTest::addColumn<int>("err");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("ENOENT") << ENOENT << 2 << "File not found";
        QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << 3 << "Invalid filename";
        QTest::newRow("EINVAL") << EINVAL << 3 << "Invalid filename";
        QTest::newRow("EMFILE") << EMFILE << 4 << "Too many open files";
        QTest::newRow("ENFILE") << ENFILE << 4 << "Too many open files";
        QTest::newRow("EACCES") << EACCES << 5 << "File access denied";
        QTest::newRow("EPERM") << EPERM << 5 << "File access denied";
        QTest::newRow("EROFS") << EROFS << 5 << "File access denied";
        QTest::newRow("EISDIR") << EISDIR << 5 << "File access denied";
        QTest::newRow("ENXIO, a socket") << ENXIO << 5 << "File access denied";
        QTest::newRow("ENOSPC") << ENOSPC << 101 << "Disk full";
        QTest::newRow("EDQUOT") << EDQUOT << 101 << "Disk full";
        QTest::newRow("EIO is not access denied") << EIO << EIO << QString("I/O error %1").arg(EIO);
        QTest::newRow("ELOOP") << ELOOP << ELOOP << QString("I/O error %1").arg(ELOOP);
    }

    void systemErrorMeaning()
    {
        QFETCH(int, err);
        QFETCH(int, code);
        QFETCH(QString, text);
        const IoError error = SystemIoError(err);
        QCOMPARE(error.code, code);
        QCOMPARE(QString::fromStdString(error.text), text);
    }

    void situations()
    {
        const QByteArray newBytes = Encoded(NewData);
        const auto isNew = [newBytes](const char *name) { return ReadFile(name) == newBytes; };
        const auto isOld = [](const char *name) { return ReadFile(name) == OldFile; };
        const auto old = [](const char *name) { WriteFile(name, OldFile); };
        const auto link = [](const char *target, const char *name) {
            return ::symlink(target, name) == 0;
        };
        const char *const file = ConfigFileName;

        const Situation situations[] = {
            {"FIFO", false, [file] { ::mkfifo(file, 0644); }, 5, 5,
             [file] { return S_ISFIFO(Lstat(file).st_mode); }},
            {"folder", false, [file] { QDir().mkdir(file); }, 5, 5,
             [file] { return QFileInfo(file).isDir(); }},
            {"link to a device", false, [&] { link("/dev/null", file); }, 5, 5,
             [file] {
                 return S_ISCHR(Lstat("/dev/null").st_mode) && S_ISLNK(Lstat(file).st_mode);
             }},
            {"socket", false,
             [file] {
                 sockaddr_un address = {};
                 address.sun_family = AF_UNIX;
                 std::strcpy(address.sun_path, file);
                 const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                 ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
                 ::close(fd);
             },
             5, 5, [file] { return S_ISSOCK(Lstat(file).st_mode); }},
            {"relative link", false,
             [&] {
                 QDir().mkdir("shared");
                 old("shared/target.cfg");
                 link("shared/target.cfg", file);
             },
             0, 0,
             [&] {
                 return isNew("shared/target.cfg") &&
                        LinkTarget(file).endsWith("shared/target.cfg");
             }},
            {"absolute link", false,
             [&] {
                 old("target.cfg");
                 link(QFileInfo("target.cfg").absoluteFilePath().toLocal8Bit(), file);
             },
             0, 0, [&] { return isNew("target.cfg") && S_ISLNK(Lstat(file).st_mode); }},
            {"chain of links, each relative to its own folder", false,
             [&] {
                 QDir().mkpath("a/b");
                 QDir().mkdir("shared");
                 old("shared/target.cfg");
                 link("a/b/second", file);
                 link("../../shared/target.cfg", "a/b/second");
             },
             0, 0,
             [&] {
                 return isNew("shared/target.cfg") && S_ISLNK(Lstat(file).st_mode) &&
                        S_ISLNK(Lstat("a/b/second").st_mode);
             }},
            {"dangling link makes its target", false,
             [&] {
                 QDir().mkdir("shared");
                 link("shared/new.cfg", file);
             },
             0, 0, [&] { return isNew("shared/new.cfg") && S_ISLNK(Lstat(file).st_mode); }},
            {"loop of links", false,
             [&] {
                 link("other", file);
                 link(file, "other");
             },
             ELOOP, ELOOP, [file] { return S_ISLNK(Lstat(file).st_mode); }},
            {"second hard link", false,
             [&] {
                 old(file);
                 QVERIFY(::link(file, "other.cfg") == 0);
             },
             0, 0,
             [&] {
                 return isNew(file) && isNew("other.cfg") &&
                        Lstat(file).st_ino == Lstat("other.cfg").st_ino;
             }},
            {"file of the driver's account, saved by root", true,
             [&] {
                 old(file);
                 QVERIFY(::chown(file, 1001, 1002) == 0);
                 ::chmod(file, 0640);
             },
             0, 0,
             [&] {
                 const struct stat info = Lstat(file);
                 return isNew(file) && info.st_uid == 1001 && info.st_gid == 1002 &&
                        (info.st_mode & 07777) == 0640;
             }},
            {"read-only file", true,
             [&] {
                 ::chmod(".", 0777);
                 old(file);
                 QVERIFY(::chown(file, Nobody, Nobody) == 0);
                 ::chmod(file, 0444);
             },
             5, 5, [&] { return isOld(file); }, true},
            {"another user's file", true,
             [&] {
                 ::chmod(".", 0777);
                 old(file);
                 ::chmod(file, 0644);
             },
             5, 5, [&] { return isOld(file) && Lstat(file).st_uid == 0; }, true},
            {"another user's writable file in a sticky folder", true,
             [&] {
                 ::chmod(".", 01777);
                 old(file);
                 ::chmod(file, 0666);
             },
             0, 0,
             [&] {
                 const struct stat info = Lstat(file);
                 return isNew(file) && info.st_uid == 0 && (info.st_mode & 07777) == 0666;
             },
             true},
        };

        for (const Situation &situation : situations) {
            const QByteArray context(situation.name);
            if (situation.needsRoot && !IsRoot()) {
                qInfo("skipped, needs root to make: %s", situation.name);
                continue;
            }
            ScratchFolder folder;
            situation.setUp();
            const auto run = [&situation](const std::function<int()> &work) {
                return situation.asNobody ? AsNobody(work) : work();
            };
            const int saved = run([] { return Code(WriteConfigFile(NewData)); });
            QVERIFY2(saved == situation.saveCode, context + " save: " + QByteArray::number(saved));
            ConfigData out;
            const int read = run([&out] { return Code(ReadConfigFile(out)); });
            QVERIFY2(read == situation.readCode, context + " read: " + QByteArray::number(read));
            if (read == 0 && !situation.asNobody)
                QVERIFY2(out == NewData, context);
            QVERIFY2(situation.holds(), context);
            const QStringList left = folder.entries().filter(".tmp");
            QVERIFY2(left.isEmpty(), context + " left " + left.join(' ').toUtf8());
        }
    }

    void fifoWithWriterAttached()
    {
        ScratchFolder folder;
        QCOMPARE(::mkfifo(ConfigFileName, 0644), 0);
        const int writer = ::open(ConfigFileName, O_RDWR | O_NONBLOCK);
        QVERIFY(writer >= 0);
        ConfigData out;
        QCOMPARE(ReadConfigFile(out), IoError::OfCode(ErrAccessDenied));
        QCOMPARE(WriteConfigFile(NewData), IoError::OfCode(ErrAccessDenied));
        ::close(writer);
        QVERIFY(S_ISFIFO(Lstat(ConfigFileName).st_mode));
    }

    void saveKeepsPermissionsAndAttributes()
    {
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        QCOMPARE(::chmod(ConfigFileName, 0640), 0);
        const bool attributes = ::setxattr(ConfigFileName, "user.korvane", "driver", 6, 0) == 0;
        QVERIFY(!WriteConfigFile(NewData));
        QCOMPARE(Lstat(ConfigFileName).st_mode & 07777, mode_t(0640));
        QCOMPARE(ReadFile(ConfigFileName), Encoded(NewData));
        if (!attributes)
            QSKIP("this file system keeps no user attributes");
        char value[16] = {};
        QCOMPARE(::getxattr(ConfigFileName, "user.korvane", value, sizeof value), ssize_t(6));
        QCOMPARE(QByteArray(value), QByteArray("driver"));
    }

    void inPlaceWhenTheFolderTakesNoNewFile()
    {
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        const ino_t inode = Lstat(ConfigFileName).st_ino;
        int opens = 0;
        ScriptedFileOps ops([&opens](FileCall call) {
            // The old file opens; the new one beside it is refused.
            return call == FileCall::Open && ++opens == 2 ? EACCES : 0;
        });
        QVERIFY(!WriteConfigFile(NewData, ops));
        QCOMPARE(ReadFile(ConfigFileName), Encoded(NewData));
        QCOMPARE(Lstat(ConfigFileName).st_ino, inode);
        QCOMPARE(folder.entries(), QStringList{ConfigFileName});
    }

    void folderIsFlushedAfterTheRename()
    {
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        std::vector<FileCall> calls;
        ScriptedFileOps recording([&calls](FileCall call) {
            calls.push_back(call);
            return 0;
        });
        QVERIFY(!WriteConfigFile(NewData, recording));
        const auto renamed = std::find(calls.begin(), calls.end(), FileCall::Replace);
        QVERIFY(renamed != calls.end());
        QVERIFY(std::find(renamed, calls.end(), FileCall::FlushFolder) != calls.end());

        ScriptedFileOps failing(
            [](FileCall call) { return call == FileCall::FlushFolder ? EIO : 0; });
        QCOMPARE(WriteConfigFile(NewData, failing), SystemIoError(EIO));
    }

    void killedSaveLeavesNothingForLong_data()
    {
        QTest::addColumn<int>("stopAt");
        QTest::newRow("before the new file has a name") << int(FileCall::Flush);
        QTest::newRow("named, before the rename") << int(FileCall::Replace);
    }

    void killedSaveLeavesNothingForLong()
    {
        QFETCH(int, stopAt);
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        const pid_t child = ::fork();
        if (child == 0) {
            ScriptedFileOps stopping([stopAt](FileCall call) {
                if (call == FileCall(stopAt))
                    ::raise(SIGSTOP);
                return 0;
            });
            WriteConfigFile(ConfigData{true, "C:\\", {ComPortRec{}}}, stopping);
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, WUNTRACED), child);
        QVERIFY(WIFSTOPPED(status));
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        QCOMPARE(ReadFile(ConfigFileName), OldFile);

        QVERIFY(!WriteConfigFile(NewData));
        QCOMPARE(folder.entries(), QStringList{ConfigFileName});
        QCOMPARE(ReadFile(ConfigFileName), Encoded(NewData));
    }

    void leftoversOfLiveProcessesAndOtherNamesStay()
    {
        ScratchFolder folder;
        // The names the program once used, planted for a process that is alive: this one.
        const QString own = QString("%1.tmp%2-").arg(ConfigFileName).arg(::getpid());
        for (int attempt = 0; attempt < 100; ++attempt)
            WriteFile(own + QString::number(attempt), "x");
        WriteFile(QString(ConfigFileName) + ".tmpnotapid-1", "x");
        // And one of a process that is gone.
        const pid_t gone = ::fork();
        if (gone == 0)
            ::_exit(0);
        ::waitpid(gone, nullptr, 0);
        const QString dead = QString("%1.tmp%2-00ff").arg(ConfigFileName).arg(gone);
        WriteFile(dead, "x");
        QVERIFY(!WriteConfigFile(NewData));
        QCOMPARE(ReadFile(ConfigFileName), Encoded(NewData));
        QVERIFY(!QFileInfo::exists(dead));
        QCOMPARE(folder.entries().size(), 102);
    }

    void fullDisk_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("new file beside the old one") << false;
        QTest::newRow("folder takes no new file, written in place") << true;
    }

    void fullDisk()
    {
        QFETCH(bool, inPlace);
        ScratchFolder folder;
        const QByteArray disk = QFile::encodeName(folder.path() + "/disk");
        QVERIFY(QDir().mkdir("disk"));
        if (::mount("tmpfs", disk.constData(), "tmpfs", 0, "size=64k,mode=0755") != 0)
            QSKIP("cannot mount a small file system here (needs root)");
        const auto unmount = qScopeGuard([&disk, &folder] {
            QDir::setCurrent(folder.path());
            ::umount2(disk.constData(), MNT_DETACH);
        });
        QDir::setCurrent("disk");

        WriteFile(ConfigFileName, OldFile);
        if (inPlace) {
            // Nobody may write the file but not the folder, which is root's.
            QCOMPARE(::chown(ConfigFileName, Nobody, Nobody), 0);
            QCOMPARE(::chmod(folder.path().toLocal8Bit(), 0755), 0);
        }
        {
            QFile filler("filler");
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        const auto save = [] { return Code(WriteConfigFile(LargestConfig())); };
        QCOMPARE(inPlace ? AsNobody(save) : save(), ErrDiskFull);
        QCOMPARE(ReadFile(ConfigFileName), OldFile);
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase),
                 (QStringList{"filler", ConfigFileName}));
    }
};

QTEST_GUILESS_MAIN(TestFileSystemPosix)
#include "tst_filesystem_posix.moc"
