// What Save and Read do with the names, owners, permissions and special files of a POSIX
// file system, on real files; the Windows file layer has its own test.
#include "ConfigFile.h"
#include "FileSystem.h"

#include "FailingFileOps.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

namespace {

QByteArray Encoded(const ConfigData &data)
{
    return QByteArray::fromStdString(*EncodeConfig(data));
}

const ConfigData NewData{false, {}, {ComPortRec{}}};
// The unprivileged account that a root test drops to.
constexpr uid_t Nobody = 65534;

// What a call through the file layer gave: 0 for success, else the code.
int Code(const std::optional<IoError> &error)
{
    return error ? error->code : 0;
}

// Runs work in a child that has dropped to user (and a group of the same number) and
// returns its result (a code, as above); -1 when the child could not drop. Only the file
// layer runs in the child.
int AsUser(uid_t user, const std::function<int()> &work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 ||
            ::setresuid(user, user, user) != 0)
            ::_exit(255);
        ::_exit(work());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
}

int AsNobody(const std::function<int()> &work)
{
    return AsUser(Nobody, work);
}

bool IsRoot()
{
    return ::geteuid() == 0;
}

// The user that a Save in a folder that may not be read runs as under root, which reads
// every folder: one with a number.
constexpr uid_t FolderOwner = 1001;

// Makes a folder "box" that its user may search and write but not read, holding an old file,
// and goes into it until the returned guard ends; ready tells whether all of it was made.
// Under root both are FolderOwner's.
auto IntoUnreadableFolder(bool &ready)
{
    const QString outside = QDir::currentPath();
    ready = ::chmod(".", 0755) == 0 && ::mkdir("box", 0700) == 0;
    WriteFile("box/Korvane_Q35.cfg", OldFile);
    if (IsRoot())
        ready = ready && ::chown("box", FolderOwner, FolderOwner) == 0 &&
                ::chown("box/Korvane_Q35.cfg", FolderOwner, FolderOwner) == 0;
    ready = ready && QDir::setCurrent("box") && ::chmod(".", 0333) == 0;
    return qScopeGuard([outside] {
        ::chmod(".", 0700);
        QDir::setCurrent(outside);
    });
}

// Runs work in a child, as FolderOwner under root, and returns its result (as AsUser); what
// work writes to the descriptor it is given is put in written.
int InUnreadableFoldersChild(const std::function<int(int)> &work, QByteArray &written)
{
    int out[2];
    if (::pipe(out) != 0)
        return -1;
    const auto inChild = [&] { return work(out[1]); };
    int result = -1;
    if (IsRoot()) {
        result = AsUser(FolderOwner, inChild);
    } else if (const pid_t child = ::fork(); child == 0) {
        ::_exit(inChild());
    } else {
        int status = 0;
        ::waitpid(child, &status, 0);
        result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::close(out[1]);
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        written.append(buffer, got);
    ::close(out[0]);
    return result;
}

// Makes every later syncfs of this process fail with error, so that a test sees it made.
bool FailSyncfs(int error)
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_syncfs, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {sizeof filter / sizeof *filter, filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The seam, told by a function what each call does.
class ScriptedFileOps : public FileOps
{
public:
    explicit ScriptedFileOps(std::function<int(FileCall)> script) : script_(std::move(script)) {}
    CallOutcome Before(FileCall call) override
    {
        const int error = script_(call);
        return error != 0 ? CallOutcome::Failure(error) : CallOutcome::Proceed();
    }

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

QByteArray Path(const char *name)
{
    return QFile::encodeName(QFileInfo(name).absoluteFilePath());
}

// Runs a program and tells whether it ended well.
bool Runs(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Sets fs.protected_symlinks for as long as it lives, when the test may.
class ProtectedSymlinks
{
public:
    ProtectedSymlinks()
    {
        old_ = ReadFile(file_);
        QFile out(file_);
        set_ = !old_.isEmpty() && out.open(QIODevice::WriteOnly) && out.write("1\n") == 2;
    }
    ~ProtectedSymlinks()
    {
        if (set_)
            WriteFile(file_, old_);
    }
    bool set() const { return set_; }

private:
    const QString file_ = "/proc/sys/fs/protected_symlinks";
    QByteArray old_;
    bool set_ = false;
};

// Sets a file under /proc/sys/fs to value for as long as it lives, when the test may.
class FsSetting
{
public:
    FsSetting(const char *name, const char *value) : file_(QString("/proc/sys/fs/") + name)
    {
        old_ = ReadFile(file_);
        QFile out(file_);
        const QByteArray line = QByteArray(value) + "\n";
        set_ = !old_.isEmpty() && out.open(QIODevice::WriteOnly) && out.write(line) == line.size();
    }
    ~FsSetting()
    {
        if (set_)
            WriteFile(file_, old_);
    }
    bool set() const { return set_; }

private:
    QString file_;
    QByteArray old_;
    bool set_ = false;
};

// A child that does work until it is killed; the work runs as Nobody.
class Attacker
{
public:
    explicit Attacker(const std::function<void()> &work)
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(Nobody, Nobody, Nobody) != 0 ||
                ::setresuid(Nobody, Nobody, Nobody) != 0)
                ::_exit(1);
            for (;;)
                work();
        }
    }
    ~Attacker()
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_;
};

// A child that holds a lock of the type given on the file for a while, as another program
// would: a reader's shared lock (F_RDLCK) or a writer's (F_WRLCK). It is ended when the
// holder goes out of scope.
class LockHolder
{
public:
    LockHolder(const char *name, short type, std::chrono::milliseconds hold)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(name, type == F_RDLCK ? O_RDONLY : O_RDWR);
            struct flock lock = {};
            lock.l_type = type;
            lock.l_whence = SEEK_SET;
            const char locked = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0;
            if (::write(ready[1], &locked, 1) != 1)
                ::_exit(1);
            std::this_thread::sleep_for(hold);
            ::_exit(0);
        }
        char locked = 0;
        locked_ = pid_ > 0 && ::read(ready[0], &locked, 1) == 1 && locked;
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~LockHolder()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // Whether the child holds the lock now.
    bool locked() const { return locked_; }

private:
    pid_t pid_ = -1;
    bool locked_ = false;
};

unsigned InodeFlags(const char *name)
{
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK);
    int flags = -1;
    if (fd >= 0)
        ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
    ::close(fd);
    return static_cast<unsigned>(flags);
}

bool SetInodeFlags(const char *name, unsigned flags)
{
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK);
    const int value = static_cast<int>(flags);
    const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &value) == 0;
    ::close(fd);
    return set;
}

// A POSIX ACL in the kernel's form: owner, a named user, group, mask and others.
QByteArray Acl(uid_t user, unsigned userPerms)
{
    QByteArray acl;
    const auto put32 = [&acl](std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            acl.append(char(value >> (8 * i)));
    };
    const auto entry = [&](std::uint16_t tag, std::uint16_t perms, std::uint32_t id) {
        acl.append(char(tag)).append(char(tag >> 8)).append(char(perms)).append(char(perms >> 8));
        put32(id);
    };
    put32(2);
    entry(0x01, 6, ~0u);          // the owner
    entry(0x02, userPerms, user); // a named user
    entry(0x04, 0, ~0u);          // the group
    entry(0x10, userPerms, ~0u);  // the mask
    entry(0x20, 0, ~0u);          // others
    return acl;
}

QByteArray Attribute(const char *name, const char *attribute)
{
    QByteArray value(256, '\0');
    const ssize_t length = ::getxattr(name, attribute, value.data(), value.size());
    return length < 0 ? QByteArray() : value.left(length);
}

// A mount that is taken away again when the test ends, however it ends.
class Mounted
{
public:
    explicit Mounted(QByteArray where) : where_(std::move(where)) {}
    ~Mounted() { ::umount2(where_.constData(), MNT_DETACH); }

private:
    QByteArray where_;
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
        QTest::newRow("ELOOP, a loop of links") << ELOOP << 3 << "Invalid filename";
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

    // The one table reads Windows' numbers too (it is the same code there): 2 to 5 are the
    // table's own, any other is numbered, 5 a refused access and not an I/O error.
    void windowsErrorMeaning_data()
    {
        QTest::addColumn<int>("err");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("ERROR_FILE_NOT_FOUND") << 2 << 2 << "File not found";
        QTest::newRow("ERROR_PATH_NOT_FOUND") << 3 << 3 << "Invalid filename";
        QTest::newRow("ERROR_TOO_MANY_OPEN_FILES") << 4 << 4 << "Too many open files";
        QTest::newRow("ERROR_ACCESS_DENIED") << 5 << 5 << "File access denied";
        QTest::newRow("ERROR_SHARING_VIOLATION") << 32 << 32 << "I/O error 32";
        QTest::newRow("ERROR_DISK_FULL") << 112 << 112 << "I/O error 112";
    }

    void windowsErrorMeaning()
    {
        QFETCH(int, err);
        QFETCH(int, code);
        QFETCH(QString, text);
        const IoError error = ToIoError(SystemError::Windows(err));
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
             ErrInvalidFilename, ErrInvalidFilename,
             [file] { return S_ISLNK(Lstat(file).st_mode); }},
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

        // Another user's file in a sticky folder is saved only where the kernel would let it
        // be opened for creating it (anotherUsersFileInAStickyFolder).
        const FsSetting protection("protected_regular", "0");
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

    // The old bytes of a file rewritten in place are kept in memory: a huge sparse one is
    // refused as it is rather than run out of it.
    void inPlaceOverAHugeSparseFile()
    {
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        QVERIFY(::link(ConfigFileName, "other.cfg") == 0);
        constexpr off_t huge = off_t(1) << 40;
        if (::truncate(ConfigFileName, huge) != 0)
            QSKIP("this file system takes no 1 TiB sparse file");
        QCOMPARE(WriteConfigFile(NewData), SystemIoError(EFBIG));
        QCOMPARE(Lstat(ConfigFileName).st_size, huge);
        QFile file(ConfigFileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.read(OldFile.size()), OldFile);
    }

    void lockHeldByAnother_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("a reader's shared lock: Save in place gives up") << true;
        QTest::newRow("a writer's lock: Read gives up") << false;
    }

    // Anyone who may read the file can lock it: Save and Read wait a little, then fail.
    void lockHeldByAnother()
    {
        QFETCH(bool, save);
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        QVERIFY(::link(ConfigFileName, "other.cfg") == 0);
        const LockHolder holder(ConfigFileName, save ? F_RDLCK : F_WRLCK, std::chrono::seconds(15));
        QVERIFY(holder.locked());
        ConfigData out;
        const std::optional<IoError> error = save ? WriteConfigFile(NewData) : ReadConfigFile(out);
        QCOMPARE(error, SystemIoError(EAGAIN));
        QCOMPARE(error->text, std::string("I/O error 11"));
        QCOMPARE(ReadFile(ConfigFileName), OldFile);
        QCOMPARE(ReadFile("other.cfg"), OldFile);
    }

    void withoutLocks_data()
    {
        QTest::addColumn<bool>("named");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<int>("noLocks");
        QTest::newRow("no locks, unnamed new file") << false << false << ENOLCK;
        QTest::newRow("no locks, named new file") << true << false << ENOLCK;
        QTest::newRow("every new name's lock taken by a cleanup") << true << true << ENOLCK;
        // What some file systems without locks say instead.
        QTest::newRow("no locks (EOPNOTSUPP)") << false << false << EOPNOTSUPP;
        QTest::newRow("no locks (EINVAL)") << false << false << EINVAL;
    }

    // Where the file system has no locks (NFS without its lock service) Save and Read work
    // without them; a new file that a Save gives up is never left behind.
    void withoutLocks()
    {
        QFETCH(bool, named);
        QFETCH(bool, taken);
        QFETCH(int, noLocks);
        ScratchFolder folder;
        std::optional<Mounted> mounted;
        const auto leave = qScopeGuard([named] {
            if (named)
                QDir::setCurrent("..");
        });
        if (named) {
            QVERIFY(::mkdir("plain", 0755) == 0 && ::mkdir("fuse", 0755) == 0);
            if (!Runs("bindfs", {"plain", "fuse"}))
                QSKIP("no FUSE here (bindfs and /dev/fuse, as root)");
            mounted.emplace(Path("fuse"));
            QVERIFY(QDir::setCurrent("fuse"));
        }
        WriteFile(ConfigFileName, OldFile);
        bool creating = false;
        ScriptedFileOps ops([&](FileCall call) {
            if (call == FileCall::CreateBeside)
                creating = true;
            else if (call == FileCall::Write)
                creating = false;
            if (call != FileCall::Lock)
                return 0;
            return taken ? (creating ? EAGAIN : 0) : noLocks;
        });
        const std::optional<IoError> saved = WriteConfigFile(NewData, ops);
        ConfigData out;
        const std::optional<IoError> read = ReadConfigFile(out, ops);
        if (taken) {
            QCOMPARE(saved, SystemIoError(EEXIST));
            QCOMPARE(ReadFile(ConfigFileName), OldFile);
        } else {
            QCOMPARE(saved, std::nullopt);
            QCOMPARE(read, std::nullopt);
            QCOMPARE(out, NewData);
        }
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{ConfigFileName});
    }

    // A chroot or a small container may have no /proc: Read still finds the file, Save still
    // replaces it, and a Save that fails leaves no new file. Played in a mount namespace of
    // its own, where /proc is taken away.
    void withoutProc()
    {
        if (!IsRoot())
            QSKIP("needs root to take /proc away in a mount namespace of its own");
        ScratchFolder folder;
        const pid_t child = ::fork();
        if (child == 0) {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::umount2("/proc", MNT_DETACH) != 0 || ::access("/proc/self/fd", F_OK) == 0)
                ::_exit(255);
            int wrong = 0;
            WriteFile(ConfigFileName, Encoded(NewData));
            ConfigData out;
            if (ReadConfigFile(out) || !(out == NewData))
                wrong |= 1;
            if (WriteConfigFile(LargestConfig()) ||
                ReadFile(ConfigFileName) != Encoded(LargestConfig()))
                wrong |= 2;
            if (QDir().entryList(QDir::Files | QDir::Hidden) != QStringList{ConfigFileName})
                wrong |= 4;
            QFile::remove(ConfigFileName);
            ScriptedFileOps full(
                [](FileCall call) { return call == FileCall::Write ? ENOSPC : 0; });
            if (WriteConfigFile(NewData, full) != IoError::OfCode(ErrDiskFull) ||
                !QDir().entryList(QDir::Files | QDir::Hidden).isEmpty())
                wrong |= 8;
            ::_exit(wrong);
        }
        int status = 0;
        QVERIFY(::waitpid(child, &status, 0) == child && WIFEXITED(status));
        if (WEXITSTATUS(status) == 255)
            QSKIP("cannot take /proc away in a mount namespace here");
        // 1: Read, 2: Save, 4: leftovers, 8: a failed Save of a new file left one.
        QCOMPARE(WEXITSTATUS(status), 0);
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

    // The mode is the old file's exactly, set-uid, set-gid and sticky bits too, which the
    // owner given first would clear.
    void saveKeepsTheSpecialModeBits_data()
    {
        QTest::addColumn<uint>("mode");
        QTest::newRow("set-gid") << 02664u;
        QTest::newRow("set-uid") << 04640u;
        QTest::newRow("sticky") << 01644u;
    }

    void saveKeepsTheSpecialModeBits()
    {
        QFETCH(uint, mode);
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        QCOMPARE(::chmod(ConfigFileName, mode), 0);
        if ((Lstat(ConfigFileName).st_mode & 07777) != mode)
            QSKIP("this file system or user cannot set that mode");
        const ino_t inode = Lstat(ConfigFileName).st_ino;
        QCOMPARE(WriteConfigFile(NewData), std::nullopt);
        QVERIFY(Lstat(ConfigFileName).st_ino != inode); // a new file, given the mode
        QCOMPARE(uint(Lstat(ConfigFileName).st_mode & 07777), mode);
    }

    // The calls of each way, in order: a failure at each call is shown, but a call that is
    // missing fails nothing, so the order of the calls is pinned too (the flushes above all).
    void callsOfEachWay_data()
    {
        QTest::addColumn<int>("way");
        QTest::addColumn<QString>("calls");
        QTest::newRow("a new file in the old one's place")
            << 0
            << "open inspect inspect same entry list create beside write flush identity lock "
               "same entry lock name replace flush folder close close close";
        QTest::newRow("rewritten in place") << 1
                                            << "open inspect inspect same entry list lock same "
                                               "entry inspect read reserve write truncate flush "
                                               "close close";
        QTest::newRow("a first Save") << 2
                                      << "open list create beside write flush name flush folder "
                                         "close close";
        // Nothing listed, and the folder flushed all the same (through its file system).
        QTest::newRow("in a folder that may be written, not read")
            << 3
            << "open inspect inspect same entry create beside write flush identity lock same "
               "entry lock name replace flush folder close close close";
    }

    void callsOfEachWay()
    {
        QFETCH(int, way);
        QFETCH(QString, calls);
        ScratchFolder folder;
        const auto save = [](int out) {
            RecordingFileOps recording;
            const int code = Code(WriteConfigFile(NewData, recording));
            QStringList made;
            for (const FileCall call : recording.calls)
                made << CallName(call);
            const QByteArray line = made.join(' ').toLatin1();
            return ::write(out, line.constData(), line.size()) == line.size() ? code : 254;
        };
        QByteArray made;
        if (way == 3) {
            bool ready = false;
            const auto leave = IntoUnreadableFolder(ready);
            QVERIFY(ready);
            QCOMPARE(InUnreadableFoldersChild(save, made), 0);
            QVERIFY(::chmod(".", 0700) == 0);
        } else {
            if (way != 2)
                WriteFile(ConfigFileName, OldFile);
            if (way == 1)
                QVERIFY(::link(ConfigFileName, "other.cfg") == 0);
            int out[2];
            QVERIFY(::pipe(out) == 0);
            QCOMPARE(save(out[1]), 0);
            ::close(out[1]);
            char buffer[4096];
            for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
                made.append(buffer, got);
            ::close(out[0]);
        }
        QCOMPARE(QString::fromLatin1(made), calls);
        QCOMPARE(ReadFile(way == 3 ? "box/Korvane_Q35.cfg" : ConfigFileName), Encoded(NewData));
    }

    // A folder that may be written but not read cannot be opened to be flushed: its file
    // system is, through the moved file, and a failure of that flush is shown, numbered.
    void unreadableFolderFlushedThroughItsFileSystem()
    {
        ScratchFolder folder;
        bool ready = false;
        const auto leave = IntoUnreadableFolder(ready);
        QVERIFY(ready);
        QByteArray unused;
        const int code = InUnreadableFoldersChild(
            [](int) { return FailSyncfs(ENOLINK) ? Code(WriteConfigFile(NewData)) : 253; }, unused);
        QCOMPARE(code, ENOLINK);
        QVERIFY(::chmod(".", 0700) == 0);
        QCOMPARE(ReadFile(ConfigFileName), Encoded(NewData));
    }

    void inPlaceWhenTheFolderTakesNoNewFile()
    {
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        const ino_t inode = Lstat(ConfigFileName).st_ino;
        // The new file beside the old one is refused.
        ScriptedFileOps ops(
            [](FileCall call) { return call == FileCall::CreateBeside ? EACCES : 0; });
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
        QTest::newRow("before the new file is flushed") << int(FileCall::Flush);
        QTest::newRow("before it takes the old one's place") << int(FileCall::Replace);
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
        const pid_t seen = ::waitpid(child, &status, WUNTRACED);
        // Stopped where it should be or not, it ends before any check.
        if (seen != child || !(WIFEXITED(status) || WIFSIGNALED(status))) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        QCOMPARE(seen, child);
        QVERIFY(WIFSTOPPED(status));
        QCOMPARE(ReadFile(ConfigFileName), OldFile);

        QVERIFY(!WriteConfigFile(NewData));
        QCOMPARE(folder.entries(), QStringList{ConfigFileName});
        QCOMPARE(ReadFile(ConfigFileName), Encoded(NewData));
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

    // What Save and Read do where another user could steer them or where the file is unusual,
    // each row one such case, on real files.
    void steeringAndOddPlaces_data()
    {
        QTest::addColumn<int>("row");
        QTest::newRow("1 link planted in a sticky folder to a root-only file") << 1;
        QTest::newRow("2 the same link while its folders are swapped") << 2;
        QTest::newRow("3 new file named on a file system without unnamed files") << 3;
        QTest::newRow("4 folder default ACL the old file does not have") << 4;
        QTest::newRow("5 file mapped by another program") << 5;
        QTest::newRow("6 restrictive ACL on Windows") << 6;
        QTest::newRow("7 symbolic link on Windows") << 7;
        QTest::newRow("8 two Saves at once in place, with a reader") << 8;
        QTest::newRow("9 in place on a full ext4 disk") << 9;
        QTest::newRow("10 bind-mounted single file") << 10;
        QTest::newRow("11 folder that cannot be read, flush that fails") << 11;
        QTest::newRow("12 owner unmapped in a user namespace") << 12;
        QTest::newRow("13 leftovers of live Saves, reused ids, append-only folder") << 13;
        QTest::newRow("14 link to a folder with a trailing slash") << 14;
        QTest::newRow("15 inode flags") << 15;
        QTest::newRow("16 Read opens nothing for writing") << 16;
    }

    void steeringAndOddPlaces()
    {
        QFETCH(int, row);
        ScratchFolder folder;
        switch (row) {
        case 1:
            return PlantedLink();
        case 2:
            return PlantedLinkWhileFoldersSwap();
        case 3:
            return NamedNewFileStaysPrivate();
        case 4:
            return AclIsTheOldFilesExactly();
        case 5:
        case 6:
        case 7:
            QSKIP("Windows only: tst_filesystem_windows runs it under Wine");
        case 8:
            return ConcurrentSavesInPlace();
        case 9:
            return FullExt4InPlace();
        case 10:
            return BindMountedFile();
        case 11:
            return FolderThatCannotBeRead();
        case 12:
            return UnmappedOwner();
        case 13:
            return Leftovers();
        case 14:
            return LinkToAFolder();
        case 15:
            return InodeFlagsKept();
        case 16:
            return ReadOpensNothingForWriting();
        }
    }

    // The unnamed new file gets a name of its own just before the move: another Save's
    // cleanup of what gone Saves left, running in that moment, must leave it alone.
    void namedNewFileIsNoLeftoverForAnotherSave()
    {
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        // The other Save cleans up, then stops before it makes a file of its own.
        ScriptedFileOps stopsAfterCleanup(
            [](FileCall call) { return call == FileCall::CreateBeside ? EIO : 0; });
        bool cleaned = false;
        ScriptedFileOps racing([&](FileCall call) {
            if (call == FileCall::Replace && !cleaned) {
                cleaned = true;
                ReplaceWholeFile(ConfigFileName, "other", stopsAfterCleanup);
            }
            return 0;
        });
        QCOMPARE(WriteConfigFile(NewData, racing), std::nullopt);
        QVERIFY(cleaned);
        QCOMPARE(ReadFile(ConfigFileName), Encoded(NewData));
        QCOMPARE(folder.entries(), QStringList{ConfigFileName});
    }

    // A link's target whose way passes through another link: that one is followed under the
    // same rule as the first, only when it is the user's or root's, whoever owns its folder.
    void linkOnTheWayOfALinksTarget_data()
    {
        // The folder of the link on the way is 0777 when shared, else Nobody's own 0755;
        // fileThere: the name that the links lead to exists.
        QTest::addColumn<bool>("shared");
        QTest::addColumn<uint>("linkOwner");
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<int>("code");
        QTest::newRow("another user's, in a shared folder, to a new name")
            << true << uint(Nobody) << false << 5;
        QTest::newRow("another user's, in a shared folder, to a file")
            << true << uint(Nobody) << true << 5;
        QTest::newRow("the folder owner's, to a new name") << false << uint(Nobody) << false << 5;
        QTest::newRow("the folder owner's, to a file") << false << uint(Nobody) << true << 5;
        QTest::newRow("root's, in a shared folder, to a new name") << true << 0u << false << 0;
        QTest::newRow("root's, in another user's folder, to a file") << false << 0u << true << 0;
    }

    void linkOnTheWayOfALinksTarget()
    {
        QFETCH(bool, shared);
        QFETCH(uint, linkOwner);
        QFETCH(bool, fileThere);
        QFETCH(int, code);
        if (!IsRoot())
            QSKIP("needs root to make another user's links");
        ScratchFolder folder;
        const QByteArray target = QByteArray("victim/") + ConfigFileName;
        QVERIFY(::chmod(".", 0755) == 0 && ::mkdir("victim", 0755) == 0 &&
                ::mkdir("way", 0755) == 0);
        QVERIFY(shared ? ::chmod("way", 0777) == 0 : ::chown("way", Nobody, Nobody) == 0);
        QVERIFY(::symlink("../victim", "way/sub") == 0 &&
                ::lchown("way/sub", linkOwner, linkOwner) == 0);
        QVERIFY(::symlink((QByteArray("way/sub/") + ConfigFileName).constData(), ConfigFileName) ==
                0);
        if (fileThere)
            WriteFile(target, OldFile);
        QCOMPARE(Code(WriteConfigFile(NewData)), code);
        if (code == 0)
            QCOMPARE(ReadFile(target), Encoded(NewData));
        else if (fileThere)
            QCOMPARE(ReadFile(target), OldFile);
        else
            QCOMPARE(
                QDir("victim").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                QStringList{});
    }

    // Each way a Save can take, with each call failing in turn, and then with each read and
    // write moving nothing: the failure is shown and the name still stands for the old bytes
    // (or for nothing), but where the Save may do without that call (WhyIgnored says why) or
    // where the file is already replaced (the folder's flush, numbered).
    void failureAtEveryCallOfEachWay_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("rewritten in place, a second hard link") << 0;
        QTest::newRow("a first Save") << 1;
        QTest::newRow("a first Save through the user's own link") << 2;
        QTest::newRow("a new file in the old one's place") << 3;
    }

    void failureAtEveryCallOfEachWay()
    {
        QFETCH(int, way);
        const bool oldFile = way == 0 || way == 3;
        const QByteArray target = way == 2 ? "shared/new.cfg" : ConfigFileName;
        const auto setUp = [way, oldFile] {
            if (oldFile)
                WriteFile(ConfigFileName, OldFile);
            if (way == 0)
                QVERIFY(::link(ConfigFileName, "other.cfg") == 0);
            if (way == 2)
                QVERIFY(::mkdir("shared", 0755) == 0 &&
                        ::symlink("shared/new.cfg", ConfigFileName) == 0);
        };
        // Dangling links too.
        const auto entries = [] {
            return QDir().entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                    QDir::NoDotAndDotDot);
        };
        const std::string bytes = *EncodeConfig(LargestConfig());
        const QByteArray newBytes = QByteArray::fromStdString(bytes);
        RecordingFileOps recording;
        {
            ScratchFolder folder;
            setUp();
            QCOMPARE(ReplaceWholeFile(ConfigFileName, bytes, recording), std::nullopt);
            QCOMPARE(ReadFile(target), newBytes);
        }
        std::vector<std::size_t> transfers; // where the reads and writes are among the calls
        for (std::size_t at = 0; at < recording.calls.size(); ++at) {
            if (recording.calls[at] == FileCall::Read || recording.calls[at] == FileCall::Write)
                transfers.push_back(at);
        }
        const IoError failure = SystemIoError(UnnamedError);
        for (std::size_t run = 0; run < recording.calls.size() + transfers.size(); ++run) {
            const bool short_ = run >= recording.calls.size();
            const std::size_t at = short_ ? transfers[run - recording.calls.size()] : run;
            ScratchFolder folder;
            setUp();
            const QStringList before = entries();
            const ino_t inode = Lstat(ConfigFileName).st_ino;
            FailingFileOps ops;
            ops.short_ = short_;
            ops.failAt = int(short_ ? run - recording.calls.size() : run) + 1;
            const std::optional<IoError> error = ReplaceWholeFile(ConfigFileName, bytes, ops);
            const FileCall call = recording.calls[at];
            const QByteArray context = QByteArray(short_ ? "nothing moved at " : "at ") +
                                       CallName(call) + " (call " +
                                       QByteArray::number(qulonglong(at + 1)) + ")";
            QVERIFY2(ops.failedCall == call, context + ": another call failed");
            const char *why = short_ ? nullptr : WhyIgnored(recording.calls, at);
            if (call == FileCall::FlushFolder) {
                QVERIFY2(error == failure, context);
                QVERIFY2(ReadFile(target) == newBytes, context);
            } else if (why) {
                QVERIFY2(!error, context + ": " + why);
                QVERIFY2(ReadFile(target) == newBytes, context + ": " + why);
                // Where the name could not be seen to be the file opened, or the new file could
                // not be made the old one's like.
                const auto first =
                    std::find(recording.calls.begin(), recording.calls.end(), FileCall::SameEntry) -
                    recording.calls.begin();
                if (way == 3 && (std::ptrdiff_t(at) == first || call == FileCall::Identity))
                    QVERIFY2(Lstat(ConfigFileName).st_ino == inode, context + ": not in place");
            } else {
                if (short_ && call == FileCall::Write)
                    QVERIFY2(error == IoError::OfCode(ErrDiskFull), context);
                else
                    QVERIFY2(short_ ? bool(error) : error == failure, context);
                QVERIFY2(oldFile ? ReadFile(target) == OldFile : !QFileInfo::exists(target),
                         context);
                QVERIFY2(way != 0 || ReadFile("other.cfg") == OldFile, context);
            }
            // Nothing is left beside the file, and a first file is there only once complete.
            const bool made = !error || call == FileCall::FlushFolder;
            QVERIFY2(entries() == (way == 1 && made ? QStringList{ConfigFileName} : before),
                     context);
            if (way == 2)
                QVERIFY2(QDir("shared").entryList(QDir::Files | QDir::Hidden) ==
                             (made ? QStringList{"new.cfg"} : QStringList{}),
                         context);
        }
    }

    // What another program does while a Save works, at one of its calls: the Save copes, or
    // fails and leaves the file as the other program made it.
    // A Read takes the file's size from the lookup: another program that makes the file
    // longer or shorter before the read still has its bytes read as they are then.
    void sizeChangedAfterTheLookup_data()
    {
        QTest::addColumn<bool>("longer");
        QTest::newRow("longer") << true;
        QTest::newRow("shorter") << false;
    }
    void sizeChangedAfterTheLookup()
    {
        QFETCH(bool, longer);
        ScratchFolder folder;
        const QByteArray large = Encoded(LargestConfig());
        const QByteArray before = longer ? OldFile : large;
        const QByteArray after = longer ? large : OldFile;
        WriteFile(ConfigFileName, before);
        bool changed = false;
        ScriptedFileOps other([&](FileCall call) -> int {
            if (call == FileCall::MayWrite && !changed) {
                changed = true;
                WriteFile(ConfigFileName, after); // rewritten where it lies, same inode
            }
            return 0;
        });
        std::string bytes;
        QCOMPARE(ReadWholeFile(ConfigFileName, MaxConfigFileSize, bytes, other), std::nullopt);
        QVERIFY(changed);
        QCOMPARE(QByteArray::fromStdString(bytes), after);
    }

    void anotherProgramAtOneCall_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("code");
        QTest::newRow("a writer without a lock cuts the file short while it is read, in place")
            << 0 << ErrReadBeyondEnd;
        QTest::newRow("another first Save names the file first: this one starts once more")
            << 1 << 0;
        QTest::newRow("the move kept out (EBUSY): the file is rewritten in place") << 2 << 0;
        QTest::newRow("a lock told held as EACCES, given up soon, in place") << 3 << 0;
        QTest::newRow("the move refused (EACCES, a security module): in place") << 4 << 0;
        QTest::newRow("the move refused (EPERM, capabilities): in place") << 5 << 0;
        QTest::newRow("the move to another project's folder (EXDEV): in place") << 6 << 0;
        QTest::newRow("the new file's name across projects (EXDEV): in place") << 7 << 0;
        QTest::newRow("no reservation on this file system (EOPNOTSUPP), in place") << 8 << 0;
    }

    void anotherProgramAtOneCall()
    {
        QFETCH(int, row);
        QFETCH(int, code);
        ScratchFolder folder;
        if (row != 1)
            WriteFile(ConfigFileName, OldFile);
        if (row == 0 || row == 3 || row == 8)
            QVERIFY(::link(ConfigFileName, "other.cfg") == 0); // written in place
        const ino_t inode = Lstat(ConfigFileName).st_ino;
        int seen = 0;
        ScriptedFileOps other([&](FileCall call) -> int {
            switch (row) {
            case 0:
                if (call == FileCall::Read && seen++ == 0 && ::truncate(ConfigFileName, 10) != 0)
                    return EIO;
                return 0;
            case 1:
                if (call == FileCall::Name && seen++ == 0)
                    WriteFile(ConfigFileName, OldFile);
                return 0;
            case 2:
                return call == FileCall::Replace ? EBUSY : 0;
            case 3:
                return call == FileCall::Lock && seen++ < 3 ? EACCES : 0;
            case 4:
                return call == FileCall::Replace ? EACCES : 0;
            case 5:
                return call == FileCall::Replace ? EPERM : 0;
            case 6:
                return call == FileCall::Replace ? EXDEV : 0;
            case 7:
                return call == FileCall::Name ? EXDEV : 0;
            default:
                return call == FileCall::Reserve ? EOPNOTSUPP : 0;
            }
        });
        const std::optional<IoError> error = WriteConfigFile(LargestConfig(), other);
        QCOMPARE(Code(error), code);
        if (code != 0) {
            QCOMPARE(ReadFile(ConfigFileName), OldFile.left(10));
        } else {
            QCOMPARE(ReadFile(ConfigFileName), Encoded(LargestConfig()));
            if (row >= 2)
                QCOMPARE(Lstat(ConfigFileName).st_ino, inode);
        }
        QCOMPARE(folder.entries().filter(".tmp"), QStringList{});
    }

    void lockReleasedSoon_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("a reader's lock: Save in place waits for it") << true;
        QTest::newRow("a writer's lock: Read waits for it") << false;
    }

    // A lock that another program gives up soon is waited for: the command then goes on.
    void lockReleasedSoon()
    {
        QFETCH(bool, save);
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        QVERIFY(::link(ConfigFileName, "other.cfg") == 0); // written in place
        const LockHolder holder(ConfigFileName, save ? F_RDLCK : F_WRLCK,
                                std::chrono::milliseconds(300));
        QVERIFY(holder.locked());
        ConfigData out;
        QCOMPARE(save ? WriteConfigFile(NewData) : ReadConfigFile(out), std::nullopt);
        QCOMPARE(ReadFile("other.cfg"), save ? Encoded(NewData) : OldFile);
    }

    // A file in the root folder, whose name has its one slash first.
    void fileInTheRootFolder()
    {
        const QByteArray name = "/korvane-test-" + QByteArray::number(::getpid()) + ".cfg";
        if (::access("/", W_OK) != 0)
            QSKIP("the root folder takes no file here");
        const auto remove = qScopeGuard([&name] { ::unlink(name.constData()); });
        const std::string first = *EncodeConfig(NewData);
        const std::string second = *EncodeConfig(LargestConfig());
        QCOMPARE(ReplaceWholeFile(name.constData(), first, SystemFileOps()), std::nullopt);
        QCOMPARE(ReplaceWholeFile(name.constData(), second, SystemFileOps()), std::nullopt);
        std::string bytes;
        QCOMPARE(ReadWholeFile(name.constData(), MaxConfigFileSize, bytes, SystemFileOps()),
                 std::nullopt);
        QVERIFY(bytes == second);
    }

    // A file rewritten in place whose old bytes could not be written back after a failure:
    // not the ordinary text, which would say that the old bytes are kept. A write that failed
    // before its first byte changed nothing, and then the ordinary text is the truth.
    void inPlaceRestoreThatFails_data()
    {
        // The call that fails first (a write with ENOSPC, others with EIO); negative: with new
        // bytes shorter than the old.
        QTest::addColumn<int>("failing");
        QTest::addColumn<int>(
            "restore"); // how the restore's write fares: 0 well, 1 fails, 2 moves nothing
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("writes"); // how many writes are made in all
        QTest::newRow("the write fails before a byte moves: nothing to write back")
            << int(FileCall::Write) << 1 << ErrDiskFull << 1;
        QTest::newRow("the truncate fails, the old bytes come back")
            << int(FileCall::Truncate) << 0 << EIO << 2;
        QTest::newRow("the truncate fails, and the restore's write")
            << int(FileCall::Truncate) << 1 << ENOSPC << 2;
        QTest::newRow("the flush fails, the restore's write moves nothing")
            << int(FileCall::Flush) << 2 << ENOSPC << 2;
        // The new bytes far fewer than the old: the old file's tail, cut off by then, too.
        QTest::newRow("the flush fails after a shorter file, the old bytes come back")
            << -int(FileCall::Flush) << 0 << EIO << 2;
    }
    void inPlaceRestoreThatFails()
    {
        QFETCH(int, failing);
        QFETCH(int, restore);
        QFETCH(int, code);
        QFETCH(int, writes);
        ScratchFolder folder;
        const bool shorter = failing < 0;
        failing = std::abs(failing);
        const QByteArray old = shorter ? Encoded(LargestConfig()) : OldFile;
        WriteFile(ConfigFileName, old);
        QVERIFY(::link(ConfigFileName, "other.cfg") == 0); // written in place
        struct Failing : FileOps
        {
            FileCall first{};
            int restore = 0;
            bool failed = false;
            int writes = 0;
            CallOutcome Before(FileCall call) override
            {
                if (call == FileCall::Write)
                    ++writes;
                if (!failed && call == first) {
                    failed = true;
                    return CallOutcome::Failure(call == FileCall::Write ? ENOSPC : EIO);
                }
                if (!failed || call != FileCall::Write || restore == 0)
                    return CallOutcome::Proceed();
                return restore == 1 ? CallOutcome::Failure(ENOSPC) : CallOutcome::Nothing();
            }
        } ops;
        ops.first = FileCall(failing);
        ops.restore = restore;
        const std::optional<IoError> error =
            WriteConfigFile(shorter ? NewData : LargestConfig(), ops);
        QVERIFY(error);
        QCOMPARE(error->code, code);
        QCOMPARE(ops.writes, writes);
        if (code == ENOSPC) { // the old bytes are not back: numbered
            QCOMPARE(error->text, "I/O error " + std::to_string(ENOSPC));
        } else {
            QCOMPARE(*error, failing == int(FileCall::Write) ? IoError::OfCode(ErrDiskFull)
                                                             : SystemIoError(EIO));
            QCOMPARE(ReadFile(ConfigFileName), old);
        }
    }

    // A nearly full btrfs, which copies what is overwritten: the file is rewritten in place
    // only when there is room for it, and otherwise left as it was.
    void inPlaceOnANearlyFullCopyOnWriteDisk()
    {
        if (!IsRoot())
            QSKIP("needs root to mount a btrfs image");
        ScratchFolder folder;
        {
            QFile image("disk.img");
            QVERIFY(image.open(QIODevice::WriteOnly) && image.resize(qint64(120) << 20));
        }
        if (!Runs("mkfs.btrfs", {"-q", "-f", "disk.img"}) || ::mkdir("disk", 0755) != 0 ||
            !Runs("mount", {"-o", "loop", "disk.img", "disk"}))
            QSKIP("cannot make and mount a btrfs image here (btrfs-progs, loop devices)");
        const Mounted mounted(Path("disk"));
        const auto leave = qScopeGuard([] { QDir::setCurrent(".."); });
        QVERIFY(QDir::setCurrent("disk"));
        const QByteArray old = Encoded(LargestConfig());
        WriteFile(ConfigFileName, old);
        QVERIFY(::link(ConfigFileName, "other.cfg") == 0); // written in place
        {
            QFile filler("filler");
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        ::sync();
        ConfigData changed = LargestConfig();
        for (char &c : changed.logPath)
            c = 'z';
        RecordingFileOps recording;
        const std::optional<IoError> error = WriteConfigFile(changed, recording);
        const QByteArray now = ReadFile(ConfigFileName);
        QVERIFY2(error || now == Encoded(changed), "no error shown, not the new bytes");
        // Far less room than the file twice over: the room is asked first, before a byte
        // is written or reserved.
        QCOMPARE(recording.count(FileCall::Room), 1);
        QCOMPARE(error, IoError::OfCode(ErrDiskFull));
        QCOMPARE(recording.count(FileCall::Reserve) + recording.count(FileCall::Write), 0);
        // The file system's count of free room is an estimate: where it was wrong and the old
        // bytes could not come back, the failure is numbered, never the ordinary text.
        if (error && error->code == ErrDiskFull)
            QVERIFY2(now == old, "\"Disk full\" shown, not the old bytes");
        else if (error)
            QCOMPARE(*error, IoError::Numbered(ENOSPC));
    }

    // Another user's existing file in a sticky folder that others may write: the kernel
    // would refuse to open it for creating it (fs.protected_regular), and so does Save.
    void anotherUsersFileInAStickyFolder_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("saveCode");
        QTest::newRow("protection off") << 0 << 01777 << 0;
        QTest::newRow("protection 1, everyone may write") << 1 << 01777 << ErrAccessDenied;
        QTest::newRow("protection 1, group may write") << 1 << 01770 << 0;
        QTest::newRow("protection 2, group may write") << 2 << 01770 << ErrAccessDenied;
    }

    void anotherUsersFileInAStickyFolder()
    {
        QFETCH(int, level);
        QFETCH(int, folderMode);
        QFETCH(int, saveCode);
        if (!IsRoot())
            QSKIP("needs root to make another user's file and to set fs.protected_regular");
        const FsSetting protection("protected_regular", QByteArray::number(level));
        if (!protection.set())
            QSKIP("cannot set fs.protected_regular here");
        ScratchFolder folder;
        QVERIFY(::chmod(".", 0755) == 0 && ::mkdir("shared", 0755) == 0 &&
                ::chown("shared", 0, Nobody) == 0 && ::chmod("shared", folderMode) == 0);
        WriteFile("shared/Korvane_Q35.cfg", OldFile);
        // Neither the folder's owner nor the saving user owns it.
        QVERIFY(::chown("shared/Korvane_Q35.cfg", 1001, 1001) == 0 &&
                ::chmod("shared/Korvane_Q35.cfg", 0666) == 0);
        QVERIFY(QDir::setCurrent("shared"));
        const auto leave = qScopeGuard([] { QDir::setCurrent(".."); });
        QCOMPARE(AsNobody([] { return Code(WriteConfigFile(NewData)); }), saveCode);
        QCOMPARE(ReadFile(ConfigFileName), saveCode ? OldFile : Encoded(NewData));
        ConfigData out;
        QCOMPARE(AsNobody([&out] { return Code(ReadConfigFile(out)); }), 0);
    }

    // Links that another user planted where the saving user (root) would follow them: none is
    // followed, for Save or Read, whoever owns the folder and whoever may write it; only the
    // user's own and root's are.
    void linksOfOtherUsers_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<uid_t>("folderOwner");
        QTest::addColumn<uid_t>("linkOwner");
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<int>("saveCode");
        QTest::addColumn<int>("readCode");
        QTest::newRow("another user's folder, his link to a name not yet made")
            << 0755 << Nobody << Nobody << false << ErrAccessDenied << ErrAccessDenied;
        QTest::newRow("another user's folder, his link to a file")
            << 0755 << Nobody << Nobody << true << ErrAccessDenied << ErrAccessDenied;
        QTest::newRow("root's folder, another user's link")
            << 0755 << uid_t(0) << Nobody << true << ErrAccessDenied << ErrAccessDenied;
        QTest::newRow("group-shared folder, another user's link")
            << 02775 << uid_t(0) << Nobody << true << ErrAccessDenied << ErrAccessDenied;
        QTest::newRow("folder everyone may write, another user's link")
            << 0777 << uid_t(0) << Nobody << true << ErrAccessDenied << ErrAccessDenied;
        QTest::newRow("folder everyone may write, the folder owner's link")
            << 0777 << Nobody << Nobody << true << ErrAccessDenied << ErrAccessDenied;
        QTest::newRow("folder everyone may write, root's link")
            << 0777 << uid_t(1001) << uid_t(0) << true << 0 << 0;
        QTest::newRow("another user's folder, root's link to a name not yet made")
            << 0755 << Nobody << uid_t(0) << false << 0 << 0;
    }

    void linksOfOtherUsers()
    {
        QFETCH(int, folderMode);
        QFETCH(uid_t, folderOwner);
        QFETCH(uid_t, linkOwner);
        QFETCH(bool, targetExists);
        QFETCH(int, saveCode);
        QFETCH(int, readCode);
        if (!IsRoot())
            QSKIP("needs root: root saves where another user planted a link");
        ScratchFolder folder;
        QVERIFY(::chmod(".", 0755) == 0 && ::mkdir("victim", 0755) == 0);
        if (targetExists)
            WriteFile("victim/notes.txt", OldFile);
        QVERIFY(::mkdir("shared", 0755) == 0 && ::chown("shared", folderOwner, folderOwner) == 0 &&
                ::chmod("shared", folderMode) == 0);
        const QByteArray target = Path("victim/notes.txt");
        QVERIFY(::symlink(target, "shared/Korvane_Q35.cfg") == 0 &&
                ::lchown("shared/Korvane_Q35.cfg", linkOwner, linkOwner) == 0);
        QVERIFY(QDir::setCurrent("shared"));
        const auto leave = qScopeGuard([] { QDir::setCurrent(".."); });
        QCOMPARE(Code(WriteConfigFile(NewData)), saveCode);
        ConfigData out;
        QCOMPARE(Code(ReadConfigFile(out)), readCode);
        QVERIFY(QDir::setCurrent(".."));
        if (saveCode) {
            QCOMPARE(QDir("victim").entryList(QDir::Files | QDir::Hidden),
                     targetExists ? QStringList{"notes.txt"} : QStringList{});
            if (targetExists)
                QCOMPARE(ReadFile("victim/notes.txt"), OldFile);
        } else {
            QCOMPARE(ReadFile("victim/notes.txt"), Encoded(NewData));
        }
        QVERIFY(QDir::setCurrent("shared"));
    }

    // A Save that rewrites the file itself while another puts a new file in its place: the
    // one that finds the file replaced when it has the lock starts again, and its bytes are
    // the file's; the one that replaces waits for a lock that another writer holds.
    void inPlaceBesideAReplace()
    {
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        const ConfigData other{false, {}, {ComPortRec{9}}};
        bool replaced = false;
        ScriptedFileOps inPlace([&](FileCall call) {
            if (call == FileCall::CreateBeside)
                return EACCES; // no new file here: the file itself is rewritten
            if (call == FileCall::Lock && !replaced) {
                replaced = true;
                if (WriteConfigFile(other))
                    return EIO;
            }
            return 0;
        });
        QCOMPARE(WriteConfigFile(NewData, inPlace), std::nullopt);
        QVERIFY(replaced);
        QCOMPARE(ReadFile(ConfigFileName), Encoded(NewData));
        QCOMPARE(folder.entries(), QStringList{ConfigFileName});
    }

    void replaceWaitsForAWritersLock()
    {
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        const LockHolder holder(ConfigFileName, F_WRLCK, std::chrono::seconds(15));
        QVERIFY(holder.locked());
        QCOMPARE(WriteConfigFile(NewData), SystemIoError(EAGAIN));
        QCOMPARE(ReadFile(ConfigFileName), OldFile);
        QCOMPARE(folder.entries(), QStringList{ConfigFileName});
    }

    // A first Save: no file has the name before its bytes are all in it, whatever call the
    // Save stops or fails at.
    void firstSaveShowsNoPartialFile()
    {
        ScratchFolder folder;
        int seen = 0;
        ScriptedFileOps watching([&](FileCall call) {
            if (call != FileCall::Name && call != FileCall::Replace && call != FileCall::Close &&
                call != FileCall::FlushFolder)
                seen += QFileInfo::exists(ConfigFileName) ? 1 : 0;
            return 0;
        });
        QVERIFY(!WriteConfigFile(LargestConfig(), watching));
        QCOMPARE(seen, 0);
        QCOMPARE(ReadFile(ConfigFileName), Encoded(LargestConfig()));
        QCOMPARE(folder.entries(), QStringList{ConfigFileName});
    }

    void killedFirstSaveLeavesNoFile_data()
    {
        QTest::addColumn<int>("stopAt");
        QTest::newRow("at the write") << int(FileCall::Write);
        QTest::newRow("at the flush") << int(FileCall::Flush);
        QTest::newRow("before it is named") << int(FileCall::Name);
    }

    void killedFirstSaveLeavesNoFile()
    {
        QFETCH(int, stopAt);
        ScratchFolder folder;
        const pid_t child = ::fork();
        if (child == 0) {
            ScriptedFileOps stopping([stopAt](FileCall call) {
                if (call == FileCall(stopAt))
                    ::raise(SIGSTOP);
                return 0;
            });
            WriteConfigFile(NewData, stopping);
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, WUNTRACED), child);
        QVERIFY(WIFSTOPPED(status));
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        QCOMPARE(folder.entries(), QStringList{});
    }

    // Through the user's own link to a name not yet made, on a full disk: nothing is made.
    void firstSaveThroughALinkOnAFullDisk()
    {
        ScratchFolder folder;
        QVERIFY(::mkdir("shared", 0755) == 0 && ::symlink("shared/new.cfg", ConfigFileName) == 0);
        ScriptedFileOps full([](FileCall call) { return call == FileCall::Write ? ENOSPC : 0; });
        QCOMPARE(WriteConfigFile(NewData, full), IoError::OfCode(ErrDiskFull));
        QCOMPARE(QDir("shared").entryList(QDir::Files | QDir::Hidden), QStringList{});
        QVERIFY(S_ISLNK(Lstat(ConfigFileName).st_mode));
    }

    // The folder's flush fails once the new file has taken the old one's place: its own
    // numbered message, never a text that says the old file is kept.
    void folderFlushFailureIsNumbered_data()
    {
        QTest::addColumn<int>("err");
        QTest::newRow("ENOSPC") << ENOSPC;
        QTest::newRow("EACCES") << EACCES;
        QTest::newRow("EIO") << EIO;
    }

    void folderFlushFailureIsNumbered()
    {
        QFETCH(int, err);
        for (const bool first : {false, true}) {
            ScratchFolder folder;
            if (!first)
                WriteFile(ConfigFileName, OldFile);
            ScriptedFileOps failing(
                [err](FileCall call) { return call == FileCall::FlushFolder ? err : 0; });
            QCOMPARE(WriteConfigFile(NewData, failing), IoError::Numbered(err));
            QCOMPARE(ReadFile(ConfigFileName), Encoded(NewData));
        }
    }

    // A file size limit (ulimit -f) below the new file: the write fails, the program lives on
    // and the old bytes stay.
    void fileSizeLimit_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("new file beside the old one") << false;
        QTest::newRow("written in place") << true;
    }

    void fileSizeLimit()
    {
        QFETCH(bool, inPlace);
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        if (inPlace)
            QVERIFY(::link(ConfigFileName, "other.cfg") == 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const struct rlimit limit = {4096, 4096};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(255);
            ::_exit(Code(WriteConfigFile(LargestConfig())) == EFBIG ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(WIFEXITED(status), "the Save ended the program");
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(ReadFile(ConfigFileName), OldFile);
        QCOMPARE(folder.entries(), (inPlace ? QStringList{ConfigFileName, "other.cfg"}
                                            : QStringList{ConfigFileName}));
    }

    // Inode flags that the folder gives every new file are not the old file's: the new file
    // is made to have the old one's, exactly.
    void flagsInheritedFromTheFolder()
    {
        ScratchFolder folder;
        QVERIFY(::mkdir("flagged", 0755) == 0);
        WriteFile("flagged/Korvane_Q35.cfg", OldFile);
        const unsigned inherited = FS_NOATIME_FL | FS_NODUMP_FL;
        if (!SetInodeFlags("flagged", InodeFlags("flagged") | inherited))
            QSKIP("this file system keeps no inode flags");
        QVERIFY(QDir::setCurrent("flagged"));
        const auto leave = qScopeGuard([] { QDir::setCurrent(".."); });
        QCOMPARE(InodeFlags(ConfigFileName) & inherited, 0u);
        QVERIFY(!WriteConfigFile(NewData));
        QCOMPARE(InodeFlags(ConfigFileName) & inherited, 0u);
        QCOMPARE(ReadFile(ConfigFileName), Encoded(NewData));
        if (!IsRoot())
            return;
        // Root's trusted attributes are kept as they are.
        QVERIFY(::setxattr(ConfigFileName, "trusted.korvane", "kept", 4, 0) == 0);
        QVERIFY(!WriteConfigFile(LargestConfig()));
        QCOMPARE(Attribute(ConfigFileName, "trusted.korvane"), QByteArray("kept"));
    }

    // Many names that look like leftovers (another user's, in a shared folder, say): one
    // Save tries only a few of them.
    void cleanupIsBounded()
    {
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        for (int i = 0; i < 200; ++i)
            WriteFile(
                QString("%1.tmp%2-%3").arg(ConfigFileName).arg(1000 + i).arg(i, 16, 16, QChar('0')),
                "x");
        RecordingFileOps recording;
        QVERIFY(!WriteConfigFile(NewData, recording));
        QVERIFY(recording.count(FileCall::RemoveLeftover) > 0);
        QVERIFY2(recording.count(FileCall::RemoveLeftover) <= 8,
                 QByteArray::number(recording.count(FileCall::RemoveLeftover)));
        QCOMPARE(ReadFile(ConfigFileName), Encoded(NewData));
    }

    // The file is renamed away after the name was opened and something else takes the name,
    // as another Save would: the moved file never gets the bytes; the Save starts once more
    // with what has the name now, and fails only where that could not be saved at all.
    void fileRenamedAwayDuringTheSave_data()
    {
        QTest::addColumn<QString>("inPlace");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("written"); // the file that gets the bytes, if any
        QTest::newRow("nothing") << "nothing" << 0 << QByteArray(ConfigFileName);
        QTest::newRow("a folder") << "folder" << ErrAccessDenied << QByteArray();
        QTest::newRow("a FIFO") << "fifo" << ErrAccessDenied << QByteArray();
        QTest::newRow("the user's own link") << "link" << 0 << QByteArray("elsewhere.cfg");
    }

    void fileRenamedAwayDuringTheSave()
    {
        QFETCH(QString, inPlace);
        QFETCH(int, code);
        QFETCH(QByteArray, written);
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        WriteFile("elsewhere.cfg", OldFile);
        bool moved = false;
        ScriptedFileOps moving([&](FileCall call) {
            if (call == FileCall::Inspect && !moved) {
                moved = true;
                bool made = ::rename(ConfigFileName, "moved.cfg") == 0;
                if (inPlace == "folder")
                    made = made && ::mkdir(ConfigFileName, 0755) == 0;
                else if (inPlace == "fifo")
                    made = made && ::mkfifo(ConfigFileName, 0644) == 0;
                else if (inPlace == "link")
                    made = made && ::symlink("elsewhere.cfg", ConfigFileName) == 0;
                if (!made)
                    return EIO;
            }
            return 0;
        });
        QCOMPARE(Code(WriteConfigFile(NewData, moving)), code);
        QVERIFY(moved);
        QCOMPARE(ReadFile("moved.cfg"), OldFile);
        QCOMPARE(ReadFile("elsewhere.cfg"),
                 written == "elsewhere.cfg" ? Encoded(NewData) : OldFile);
        if (!written.isEmpty())
            QCOMPARE(ReadFile(written), Encoded(NewData));
        if (inPlace == "link")
            QVERIFY(S_ISLNK(Lstat(ConfigFileName).st_mode));
        QCOMPARE(folder.entries().filter(".tmp"), QStringList{});
    }

    // A link whose target's name leaves no room for a new file's name beside it: the file is
    // rewritten in place, or made at once when it does not exist yet.
    void longTargetName()
    {
        ScratchFolder folder;
        const QString target = QString(240, 'n');
        QVERIFY(::symlink(QFile::encodeName(target), ConfigFileName) == 0);
        QVERIFY(!WriteConfigFile(NewData));
        QCOMPARE(ReadFile(target), Encoded(NewData));
        QVERIFY(!WriteConfigFile(LargestConfig()));
        QCOMPARE(ReadFile(target), Encoded(LargestConfig()));
        QCOMPARE(folder.entries(), (QStringList{ConfigFileName, target}));
    }

    // Saves that meet each other, first Saves above all: each waits its turn and succeeds,
    // and the file is one of them whole.
    // On FUSE (bindfs) a file that another Save replaced between the lookup and the open is
    // gone by the open: that Save starts once more too.
    void simultaneousSaves_data()
    {
        QTest::addColumn<bool>("first");
        QTest::addColumn<bool>("fuse");
        QTest::newRow("first Saves") << true << false;
        QTest::newRow("Saves of a file that is there") << false << false;
        QTest::newRow("first Saves on FUSE") << true << true;
        QTest::newRow("Saves of a file that is there, on FUSE") << false << true;
    }

    void simultaneousSaves()
    {
        QFETCH(bool, first);
        QFETCH(bool, fuse);
        ScratchFolder scratch;
        std::optional<Mounted> mounted;
        const auto leave = qScopeGuard([&scratch] { QDir::setCurrent(scratch.path()); });
        if (fuse) {
            QVERIFY(::mkdir("plain", 0755) == 0 && ::mkdir("fuse", 0755) == 0);
            if (!IsRoot() || !Runs("bindfs", {"plain", "fuse"}))
                QSKIP("no FUSE here (bindfs and /dev/fuse, as root)");
            mounted.emplace(Path("fuse"));
            QVERIFY(QDir::setCurrent("fuse"));
        }
        const auto entries = [] {
            return QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        const QByteArray largest = Encoded(LargestConfig());
        constexpr int Savers = 4;
        for (int round = 0; round < 25; ++round) {
            ::unlink(ConfigFileName);
            if (!first)
                WriteFile(ConfigFileName, OldFile);
            int go[2];
            QVERIFY(::pipe(go) == 0);
            std::vector<pid_t> children;
            for (int saver = 0; saver < Savers; ++saver) {
                const pid_t child = ::fork();
                if (child == 0) {
                    char byte = 0;
                    ::close(go[1]);
                    if (::read(go[0], &byte, 1) != 0)
                        ::_exit(254);
                    ::_exit(Code(WriteConfigFile(saver % 2 ? NewData : LargestConfig())));
                }
                children.push_back(child);
            }
            ::close(go[0]);
            ::close(go[1]); // all start at once
            for (const pid_t child : children) {
                int status = 0;
                ::waitpid(child, &status, 0);
                QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0,
                         QByteArray::number(WEXITSTATUS(status)) + " in round " +
                             QByteArray::number(round));
            }
            const QByteArray now = ReadFile(ConfigFileName);
            QVERIFY(now == largest || now == Encoded(NewData));
            QCOMPARE(entries(), QStringList{ConfigFileName});
        }
    }

    // On FUSE (bindfs) a file that another Save replaces between the lookup and the open is
    // gone by the open, which goes by the name: each Save meeting that starts once more.
    void replacedBetweenTheLookupAndTheOpenOnFuse()
    {
        ScratchFolder scratch;
        QVERIFY(::mkdir("plain", 0755) == 0 && ::mkdir("fuse", 0755) == 0);
        if (!IsRoot() || !Runs("bindfs", {"plain", "fuse"}))
            QSKIP("no FUSE here (bindfs and /dev/fuse, as root)");
        const Mounted mounted(Path("fuse"));
        QVERIFY(::chmod("plain", 0777) == 0); // the other Save runs as another user
        QVERIFY(QDir::setCurrent("fuse"));
        const auto leave = qScopeGuard([&scratch] { QDir::setCurrent(scratch.path()); });
        WriteFile(ConfigFileName, OldFile);
        QVERIFY(::chmod(ConfigFileName, 0666) == 0);
        int failed = 0;
        std::optional<IoError> failure;
        {
            // Another Save, one after the other: a new file, put in the file's place. A moment
            // between them, as between a user's Saves, so that a busy machine cannot make this
            // one meet it for all of its two seconds.
            const Attacker other([] {
                const int fd = ::open("theirs.cfg", O_WRONLY | O_CREAT | O_TRUNC, 0666);
                if (fd >= 0 && ::write(fd, "theirs", 6) == 6)
                    ::rename("theirs.cfg", ConfigFileName);
                ::close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            });
            for (int save = 0; save < 100; ++save) {
                if (const std::optional<IoError> error = WriteConfigFile(NewData)) {
                    ++failed;
                    failure = error;
                }
            }
        }
        QVERIFY2(failed == 0, QByteArray::number(failed) + " failed, as " +
                                  QByteArray(failure ? failure->text.c_str() : ""));
    }

    // Links are followed at most 40 in all on the way, as the kernel counts them: one more
    // is a loop as far as anyone can tell, "Invalid filename".
    void linksCountedAsTheKernelCounts_data()
    {
        QTest::addColumn<int>("links");
        QTest::addColumn<int>("code");
        QTest::newRow("40 links") << 40 << 0;
        QTest::newRow("41 links") << 41 << ErrInvalidFilename;
    }

    void linksCountedAsTheKernelCounts()
    {
        QFETCH(int, links);
        QFETCH(int, code);
        ScratchFolder folder;
        WriteFile("link0", OldFile);
        for (int i = 1; i < links; ++i)
            QVERIFY(::symlink(QByteArray("link" + QByteArray::number(i - 1)).constData(),
                              QByteArray("link" + QByteArray::number(i)).constData()) == 0);
        QVERIFY(::symlink(QByteArray("link" + QByteArray::number(links - 1)).constData(),
                          ConfigFileName) == 0);
        QCOMPARE(Code(WriteConfigFile(NewData)), code);
        ConfigData out;
        QCOMPARE(Code(ReadConfigFile(out)), code);
        QCOMPARE(ReadFile("link0"), code ? OldFile : Encoded(NewData));
    }

    // A new file with a name of its own (no unnamed files here) whose name another Save's
    // cleanup took away before this Save locked it: the look at the name after the lock sees
    // that, and another name is drawn.
    void namedNewFileTakenAwayBeforeItsLock()
    {
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        int creates = 0;
        bool takenAway = false;
        ScriptedFileOps cleanup([&](FileCall call) {
            if (call == FileCall::CreateBeside && creates++ == 0)
                return EOPNOTSUPP; // no unnamed new file
            if (call == FileCall::Lock && !takenAway) {
                takenAway = true;
                for (const QString &name : QDir().entryList({"*.tmp*"}, QDir::Files | QDir::Hidden))
                    QFile::remove(name);
            }
            return 0;
        });
        QCOMPARE(WriteConfigFile(NewData, cleanup), std::nullopt);
        QVERIFY(takenAway);
        QCOMPARE(creates, 3); // the unnamed one refused, the one taken away, another
        QCOMPARE(ReadFile(ConfigFileName), Encoded(NewData));
        QCOMPARE(folder.entries(), QStringList{ConfigFileName});
    }

    // An append-only file takes no rewrite, so Read refuses it as Save does, and as it refuses
    // a read-only one.
    void appendOnlyFile()
    {
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        if (!SetInodeFlags(ConfigFileName, FS_APPEND_FL))
            QSKIP("needs root and a file system with append-only files");
        const auto clear = qScopeGuard([] { SetInodeFlags(ConfigFileName, 0); });
        ConfigData out;
        QCOMPARE(Code(ReadConfigFile(out)), ErrAccessDenied);
        QCOMPARE(Code(WriteConfigFile(NewData)), ErrAccessDenied);
        SetInodeFlags(ConfigFileName, 0);
        QCOMPARE(ReadFile(ConfigFileName), OldFile);
    }

    // Links in the folders of the name itself are followed under the same rule as the name's
    // own link: only the user's or root's.
    void linkInTheNamesFolders_data()
    {
        QTest::addColumn<uint>("linkOwner");
        QTest::addColumn<bool>("asNobody"); // the saving user; else root
        QTest::addColumn<int>("code");
        QTest::newRow("root saves through another user's link") << uint(Nobody) << false << 5;
        QTest::newRow("root saves through root's link") << 0u << false << 0;
        QTest::newRow("a user saves through root's link") << 0u << true << 0;
        QTest::newRow("a user saves through his own link") << uint(Nobody) << true << 0;
        QTest::newRow("a user saves through another user's link") << 1001u << true << 5;
    }

    void linkInTheNamesFolders()
    {
        QFETCH(uint, linkOwner);
        QFETCH(bool, asNobody);
        QFETCH(int, code);
        if (!IsRoot())
            QSKIP("needs root to make other users' links");
        ScratchFolder folder;
        QVERIFY(::chmod(".", 0755) == 0 && ::mkdir("target", 0777) == 0 &&
                ::chmod("target", 0777) == 0 && ::mkdir("way", 0777) == 0 &&
                ::chmod("way", 0777) == 0);
        WriteFile("target/Korvane_Q35.cfg", OldFile);
        QVERIFY(::chmod("target/Korvane_Q35.cfg", 0666) == 0);
        QVERIFY(::symlink("../target", "way/in") == 0 &&
                ::lchown("way/in", linkOwner, linkOwner) == 0);
        const QByteArray name = Path("way") + "/in/Korvane_Q35.cfg";
        const auto save = [&name] {
            return Code(
                ReplaceWholeFile(name.constData(), *EncodeConfig(NewData), SystemFileOps()));
        };
        QCOMPARE(asNobody ? AsNobody(save) : save(), code);
        QCOMPARE(ReadFile("target/Korvane_Q35.cfg"), code ? OldFile : Encoded(NewData));
    }

    // The name swapped for a link to the very file between the looks: the check of the name
    // sees the link, not the file, so the Save starts once more and writes through the link,
    // which stays a link.
    void nameSwappedForALinkToTheFile()
    {
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        bool swapped = false;
        ScriptedFileOps swapping([&](FileCall call) {
            if (call == FileCall::SameEntry && !swapped) {
                swapped = true;
                if (::rename(ConfigFileName, "real.cfg") != 0 ||
                    ::symlink("real.cfg", ConfigFileName) != 0)
                    return EIO;
            }
            return 0;
        });
        QCOMPARE(WriteConfigFile(NewData, swapping), std::nullopt);
        QVERIFY(swapped);
        QVERIFY(S_ISLNK(Lstat(ConfigFileName).st_mode));
        QCOMPARE(ReadFile("real.cfg"), Encoded(NewData));
    }

    // A first Save whose move finds its name's entry changed under it, as FUSE tells it (not
    // found): it starts once more, and the file is made all the same.
    void firstSaveMoveFindsNothing()
    {
        ScratchFolder folder;
        int creates = 0;
        bool told = false;
        ScriptedFileOps fuse([&](FileCall call) {
            if (call == FileCall::CreateBeside && creates++ == 0)
                return EOPNOTSUPP; // no unnamed new file: one with a name of its own, moved
            if (call == FileCall::Replace && !told) {
                told = true;
                return ENOENT;
            }
            return 0;
        });
        QCOMPARE(WriteConfigFile(NewData, fuse), std::nullopt);
        QVERIFY(told);
        QCOMPARE(ReadFile(ConfigFileName), Encoded(NewData));
        QCOMPARE(folder.entries(), QStringList{ConfigFileName});
    }

    // A FIFO or a device named like a leftover is never opened by the cleanup: a program
    // waiting on it would be woken.
    void leftoverCleanupOpensNoFifo()
    {
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        const QByteArray fifo = QByteArray(ConfigFileName) + ".tmp1-00ff";
        QVERIFY(::mkfifo(fifo.constData(), 0644) == 0);
        const int watch = ::inotify_init1(IN_NONBLOCK);
        QVERIFY(watch >= 0);
        const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
        QVERIFY(::inotify_add_watch(watch, fifo.constData(), IN_OPEN) >= 0);
        RecordingFileOps recording;
        QCOMPARE(WriteConfigFile(NewData, recording), std::nullopt);
        QCOMPARE(recording.count(FileCall::RemoveLeftover), 1); // it was looked at
        char events[4096];
        QCOMPARE(::read(watch, events, sizeof events), ssize_t(-1)); // and never opened
        QVERIFY(S_ISFIFO(Lstat(fifo.constData()).st_mode));
    }

    // Another Save puts its file in this one's place just before this one takes the writer's
    // lock: the second look at the name after the lock sees it, and this Save starts once
    // more, on the other Save's file, never writing the file that is gone or giving its new
    // file that one's mode.
    void replacedJustBeforeTheLock_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("a new file in the old one's place") << false;
        QTest::newRow("rewritten in place") << true;
    }

    void replacedJustBeforeTheLock()
    {
        QFETCH(bool, inPlace);
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        QVERIFY(::chmod(ConfigFileName, 0640) == 0);
        if (inPlace)
            QVERIFY(::link(ConfigFileName, "other.cfg") == 0);
        bool replaced = false;
        ScriptedFileOps other([&](FileCall call) {
            if (call == FileCall::Lock && !replaced) {
                replaced = true;
                WriteFile("theirs.cfg", "theirs");
                if (::chmod("theirs.cfg", 0604) != 0 || ::rename("theirs.cfg", ConfigFileName) != 0)
                    return EIO;
            }
            return 0;
        });
        QCOMPARE(WriteConfigFile(NewData, other), std::nullopt);
        QVERIFY(replaced);
        QCOMPARE(ReadFile(ConfigFileName), Encoded(NewData));
        QCOMPARE(Lstat(ConfigFileName).st_mode & 07777, mode_t(0604));
        if (inPlace)
            QCOMPARE(ReadFile("other.cfg"), OldFile);
    }

    // A first Save never replaces a file that another program made a moment before: it
    // starts once more and saves over that one as over any file there, keeping its mode.
    // Where the new file has a name of its own the move is told to replace nothing; on a
    // file system that cannot refuse to replace (FUSE), it is a second name, not a rename;
    // so it is where the seam gives the move renameat2's answer for that (answer).
    void firstSaveReplacesNothing_data()
    {
        QTest::addColumn<bool>("fuse");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("other"); // another program makes the file meanwhile
        QTest::newRow("a named new file") << false << 0 << true;
        QTest::newRow("a named new file on FUSE") << true << 0 << true;
        QTest::newRow("no refusal to replace (EINVAL)") << false << EINVAL << true;
        QTest::newRow("no renameat2 (ENOSYS)") << false << ENOSYS << true;
        QTest::newRow("no refusal to replace, nothing made meanwhile") << false << EINVAL << false;
    }

    void firstSaveReplacesNothing()
    {
        QFETCH(bool, fuse);
        ScratchFolder folder;
        QVERIFY(::mkdir("plain", 0755) == 0 && ::mkdir("fuse", 0755) == 0);
        std::optional<Mounted> mounted;
        if (fuse) {
            if (!IsRoot() || !Runs("bindfs", {"plain", "fuse"}))
                QSKIP("no FUSE here (bindfs and /dev/fuse, as root)");
            mounted.emplace(QFile::encodeName(folder.path() + "/fuse"));
            const int probe =
                ::renameat2(AT_FDCWD, "fuse/none", AT_FDCWD, "fuse/none2", RENAME_NOREPLACE);
            if (probe == 0 || errno != EINVAL)
                QSKIP("this FUSE file system can refuse to replace");
        }
        QFETCH(int, answer);
        QFETCH(bool, other);
        QVERIFY(QDir::setCurrent(fuse ? "fuse" : "plain"));
        const auto leave = qScopeGuard([&folder] { QDir::setCurrent(folder.path()); });
        bool made = false;
        int creates = 0;
        // What the name held at the call after the first move: theirs, never replaced.
        std::optional<QByteArray> afterMove;
        ScriptedFileOps script([&](FileCall call) {
            if (made && !afterMove)
                afterMove = ReadFile(ConfigFileName);
            if (call == FileCall::CreateBeside && creates++ == 0)
                return EOPNOTSUPP; // no unnamed new file: one with a name of its own
            if (call == FileCall::Replace && !made) {
                made = true;
                if (!other)
                    return answer;
                WriteFile(ConfigFileName, "theirs");
                if (::chmod(ConfigFileName, 0604) != 0)
                    return EIO;
                return answer;
            }
            return 0;
        });
        QCOMPARE(WriteConfigFile(NewData, script), std::nullopt);
        QVERIFY(made);
        QCOMPARE(ReadFile(ConfigFileName), Encoded(NewData));
        if (other) {
            QCOMPARE(afterMove, std::optional<QByteArray>("theirs"));
            QCOMPARE(Lstat(ConfigFileName).st_mode & 07777, mode_t(0604));
        }
        QCOMPARE(folder.entries().filter(".tmp"), QStringList{});
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{ConfigFileName});
    }

    // A folder on the way that is missing gives "Invalid filename" as on Windows, for Save
    // and Read alike; a missing file in a folder that is there stays "File not found".
    void missingFolderOnTheWay_data()
    {
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<int>("saveCode");
        QTest::addColumn<int>("readCode");
        QTest::newRow("no file") << "none" << 0 << ErrFileNotFound;
        QTest::newRow("a link into a missing folder")
            << "link" << ErrInvalidFilename << ErrInvalidFilename;
        QTest::newRow("the working folder removed")
            << "removed" << ErrInvalidFilename << ErrInvalidFilename;
        QTest::newRow("a name through a missing folder")
            << "path" << ErrInvalidFilename << ErrInvalidFilename;
    }

    void missingFolderOnTheWay()
    {
        QFETCH(QString, setUp);
        QFETCH(int, saveCode);
        QFETCH(int, readCode);
        ScratchFolder folder;
        QVERIFY(::mkdir("work", 0755) == 0 && QDir::setCurrent("work"));
        const auto leave = qScopeGuard([&folder] { QDir::setCurrent(folder.path()); });
        if (setUp == "link")
            QVERIFY(::symlink("missing/Korvane_Q35.cfg", ConfigFileName) == 0);
        if (setUp == "removed")
            QVERIFY(::rmdir(QFile::encodeName(folder.path() + "/work")) == 0);
        const char *name = setUp == "path" ? "missing/Korvane_Q35.cfg" : ConfigFileName;
        std::string bytes;
        QCOMPARE(Code(ReadWholeFile(name, MaxConfigFileSize, bytes, SystemFileOps())), readCode);
        QCOMPARE(Code(ReplaceWholeFile(name, *EncodeConfig(NewData), SystemFileOps())), saveCode);
        QCOMPARE(Code(ReadWholeFile(name, MaxConfigFileSize, bytes, SystemFileOps())),
                 saveCode ? readCode : 0);
    }

private:
    // A sticky folder S that everyone may write, beside a root-only folder R.
    static void StickyBesideRootOnly()
    {
        QVERIFY(::chmod(".", 0755) == 0);
        QVERIFY(::mkdir("R", 0700) == 0);
        WriteFile("R/secret", OldFile);
        QVERIFY(::chmod("R/secret", 0600) == 0);
        QVERIFY(::mkdir("S", 01777) == 0);
        QVERIFY(::chmod("S", 01777) == 0);
    }

    static void PlantedLink()
    {
        if (!IsRoot())
            QSKIP("needs root: root saves where another user planted a link");
        ProtectedSymlinks protection;
        if (!protection.set())
            QSKIP("cannot set fs.protected_symlinks here");
        StickyBesideRootOnly();
        QVERIFY(::mkdir("S/dangling", 01777) == 0 && ::chmod("S/dangling", 01777) == 0);
        const QByteArray secret = Path("R/secret");
        const QByteArray made = Path("R/made");
        QCOMPARE(AsNobody([&] {
                     return ::symlink(secret, "S/Korvane_Q35.cfg") == 0 &&
                                    ::symlink(made, "S/dangling/Korvane_Q35.cfg") == 0
                                ? 0
                                : 1;
                 }),
                 0);
        for (const char *place : {"S", "S/dangling"}) {
            const QByteArray context(place);
            QVERIFY(QDir::setCurrent(place));
            const std::optional<IoError> saved = WriteConfigFile(NewData);
            ConfigData out;
            const std::optional<IoError> read = ReadConfigFile(out);
            QVERIFY(QDir::setCurrent(place == QByteArray("S") ? ".." : "../.."));
            QVERIFY2(saved == IoError::OfCode(ErrAccessDenied), context);
            QVERIFY2(read == IoError::OfCode(ErrAccessDenied), context);
        }
        QCOMPARE(ReadFile("R/secret"), OldFile);
        QCOMPARE(QDir("R").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"secret"});
    }

    static void PlantedLinkWhileFoldersSwap()
    {
        if (!IsRoot())
            QSKIP("needs root: root saves where another user planted a link");
        ProtectedSymlinks protection;
        if (!protection.set())
            QSKIP("cannot set fs.protected_symlinks here");
        StickyBesideRootOnly();
        WriteFile("R/Korvane_Q35.cfg", OldFile);
        QVERIFY(::chmod("R/Korvane_Q35.cfg", 0600) == 0);
        const QByteArray root = Path("R");
        const QByteArray through = Path("S/A") + "/a/Korvane_Q35.cfg";
        QCOMPARE(AsNobody([&] {
                     const bool made = ::mkdir("S/A", 0755) == 0 && ::mkdir("S/A/a", 0755) == 0 &&
                                       ::symlink(root, "S/A/b") == 0 &&
                                       ::symlink(through, "S/Korvane_Q35.cfg") == 0;
                     WriteFile("S/A/a/Korvane_Q35.cfg", OldFile);
                     return made ? 0 : 1;
                 }),
                 0);
        {
            const Attacker swapping(
                [] { ::renameat2(AT_FDCWD, "S/A/a", AT_FDCWD, "S/A/b", RENAME_EXCHANGE); });
            QVERIFY(QDir::setCurrent("S"));
            for (int save = 0; save < 300; ++save)
                WriteConfigFile(save % 2 ? NewData : LargestConfig());
            QVERIFY(QDir::setCurrent(".."));
        }
        QCOMPARE(ReadFile("R/secret"), OldFile);
        QCOMPARE(ReadFile("R/Korvane_Q35.cfg"), OldFile);
        const QStringList inRoot =
            QDir("R").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        QCOMPARE(inRoot, (QStringList{"Korvane_Q35.cfg", "secret"}));
        for (const QString &name : inRoot)
            QCOMPARE(Lstat(QFile::encodeName("R/" + name)).st_uid, uid_t(0));
    }

    static void NamedNewFileStaysPrivate()
    {
        QVERIFY(::mkdir("plain", 0755) == 0 && ::mkdir("fuse", 0755) == 0);
        if (!Runs("bindfs", {"plain", "fuse"}))
            QSKIP("no FUSE here (bindfs and /dev/fuse, as root)");
        const QByteArray where = Path("fuse");
        const Mounted mounted(where);
        const auto leave = qScopeGuard([] { QDir::setCurrent(".."); });
        QVERIFY(QDir::setCurrent("fuse"));
        int seen = 0;
        int readable = 0;
        ScriptedFileOps watching([&](FileCall call) {
            if (call == FileCall::Write || call == FileCall::Flush) {
                for (const QString &name : QDir().entryList(QDir::Files | QDir::Hidden)) {
                    if (!name.contains(".tmp"))
                        continue;
                    ++seen;
                    if (Lstat(QFile::encodeName(name)).st_mode & 077)
                        ++readable;
                }
            }
            return 0;
        });
        // A private old file, and one that others may read: the new file is theirs to open
        // only once it is complete.
        for (const mode_t mode : {mode_t(0600), mode_t(0644)}) {
            WriteFile(ConfigFileName, OldFile);
            QVERIFY(::chmod(ConfigFileName, mode) == 0);
            for (int save = 0; save < 20; ++save)
                QVERIFY(!WriteConfigFile(save % 2 ? NewData : LargestConfig(), watching));
            QVERIFY2(seen > 0, "the new file had no name: this file system has unnamed files");
            QCOMPARE(readable, 0);
            QCOMPARE(Lstat(ConfigFileName).st_mode & 07777, mode);
            QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{ConfigFileName});
        }
    }

    static void AclIsTheOldFilesExactly()
    {
        const char *access = "system.posix_acl_access";
        WriteFile(ConfigFileName, OldFile);
        QVERIFY(::chmod(ConfigFileName, 0600) == 0);
        WriteFile("shared.cfg", OldFile);
        const QByteArray own = Acl(4242, 4);
        if (::setxattr("shared.cfg", access, own.constData(), own.size(), 0) != 0)
            QSKIP("this file system keeps no ACLs");
        const QByteArray inherited = Acl(Nobody, 6);
        QVERIFY(::setxattr(".", "system.posix_acl_default", inherited.constData(), inherited.size(),
                           0) == 0);
        QVERIFY(!WriteConfigFile(NewData));
        QCOMPARE(Attribute(ConfigFileName, access), QByteArray());
        QCOMPARE(Lstat(ConfigFileName).st_mode & 07777, mode_t(0600));
        QCOMPARE(ReadFile(ConfigFileName), Encoded(NewData));
        if (IsRoot())
            QCOMPARE(AsNobody([] { return ::open(ConfigFileName, O_RDONLY) < 0 ? 0 : 1; }), 0);

        // A file with its own ACL keeps exactly that one, not the folder's.
        const QByteArray kept = Attribute("shared.cfg", access);
        QVERIFY(::rename("shared.cfg", ConfigFileName) == 0);
        QVERIFY(!WriteConfigFile(NewData));
        QCOMPARE(Attribute(ConfigFileName, access), kept);
        QCOMPARE(ReadFile(ConfigFileName), Encoded(NewData));
    }

    static void ConcurrentSavesInPlace()
    {
        const ConfigData one{true, std::string(300, 'a'), {ComPortRec{}, ComPortRec{3}}};
        const ConfigData two{false, {}, {ComPortRec{7}}};
        const QByteArray first = Encoded(one);
        const QByteArray second = Encoded(two);
        WriteFile(ConfigFileName, first);
        QVERIFY(::link(ConfigFileName, "other.cfg") == 0);
        std::vector<pid_t> writers;
        for (const ConfigData *data : {&one, &two}) {
            const pid_t writer = ::fork();
            if (writer == 0) {
                int failed = 0;
                for (int save = 0; save < 150; ++save)
                    failed += WriteConfigFile(*data) ? 1 : 0;
                ::_exit(failed == 0 ? 0 : 1);
            }
            writers.push_back(writer);
        }
        int mixed = 0;
        int reads = 0;
        for (int running = 2; running > 0; ++reads) {
            std::string bytes;
            if (!ReadWholeFile(ConfigFileName, MaxConfigFileSize, bytes, SystemFileOps())) {
                const QByteArray got = QByteArray::fromStdString(bytes);
                mixed += got != first && got != second;
            }
            running = 0;
            for (const pid_t writer : writers)
                running += ::waitpid(writer, nullptr, WNOHANG) == 0 ? 1 : 0;
        }
        qInfo("%d reads while two Saves wrote in place", reads);
        for (const pid_t writer : writers)
            ::waitpid(writer, nullptr, 0);
        QCOMPARE(mixed, 0);
        const QByteArray last = ReadFile(ConfigFileName);
        QVERIFY(last == first || last == second);
        QCOMPARE(ReadFile("other.cfg"), last);
    }

    static void FullExt4InPlace()
    {
        if (!IsRoot())
            QSKIP("needs root to mount a small ext4 image");
        {
            QFile image("disk.img");
            QVERIFY(image.open(QIODevice::WriteOnly) && image.resize(4 << 20));
        }
        if (!Runs("mkfs.ext4", {"-q", "-F", "disk.img"}) || ::mkdir("disk", 0755) != 0 ||
            !Runs("mount", {"-o", "loop", "disk.img", "disk"}))
            QSKIP("cannot make and mount an ext4 image here");
        const Mounted mounted(Path("disk"));
        const auto leave = qScopeGuard([] { QDir::setCurrent(".."); });
        QVERIFY(QDir::setCurrent("disk"));
        WriteFile(ConfigFileName, OldFile);
        QVERIFY(::link(ConfigFileName, "other.cfg") == 0); // written in place
        {
            QFile filler("filler");
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        const struct stat before = Lstat(ConfigFileName);
        QCOMPARE(WriteConfigFile(LargestConfig()), IoError::OfCode(ErrDiskFull));
        const struct stat after = Lstat(ConfigFileName);
        QCOMPARE(ReadFile(ConfigFileName), OldFile);
        QCOMPARE(after.st_size, before.st_size);
        QCOMPARE(after.st_blocks, before.st_blocks);
    }

    static void BindMountedFile()
    {
        if (!IsRoot())
            QSKIP("needs root to bind-mount a file");
        WriteFile("source.cfg", OldFile);
        WriteFile(ConfigFileName, "");
        if (::mount(Path("source.cfg"), Path(ConfigFileName), nullptr, MS_BIND, nullptr) != 0)
            QSKIP("cannot bind-mount here");
        const Mounted mounted(Path(ConfigFileName));
        QVERIFY(!WriteConfigFile(NewData));
        QCOMPARE(ReadFile("source.cfg"), Encoded(NewData));
        ConfigData out;
        QVERIFY(!ReadConfigFile(out));
        QCOMPARE(out, NewData);
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden),
                 (QStringList{ConfigFileName, "source.cfg"}));
    }

    static void FolderThatCannotBeRead()
    {
        // The new file has taken the old one's place when the folder's flush fails: no
        // "access denied", which would say that the old file is kept.
        WriteFile(ConfigFileName, OldFile);
        ScriptedFileOps failing(
            [](FileCall call) { return call == FileCall::FlushFolder ? EIO : 0; });
        QCOMPARE(WriteConfigFile(LargestConfig(), failing), SystemIoError(EIO));
        QCOMPARE(ReadFile(ConfigFileName), Encoded(LargestConfig()));

        QVERIFY(::mkdir("box", 0700) == 0);
        WriteFile("box/Korvane_Q35.cfg", OldFile);
        QVERIFY(::chmod(".", 0755) == 0);
        // Root reads every folder: the Save runs as another user then, one with a number.
        constexpr uid_t user = 1001;
        if (IsRoot())
            QVERIFY(::chown("box", user, user) == 0 &&
                    ::chown("box/Korvane_Q35.cfg", user, user) == 0);
        QVERIFY(QDir::setCurrent("box"));
        const ino_t inode = Lstat(ConfigFileName).st_ino;
        const auto leave = qScopeGuard([] {
            ::chmod(".", 0700);
            QDir::setCurrent("..");
        });
        QVERIFY(::chmod(".", 0300) == 0);
        const auto save = [] { return Code(WriteConfigFile(NewData)); };
        QCOMPARE(IsRoot() ? AsUser(user, save) : save(), 0);
        QVERIFY(::chmod(".", 0700) == 0);
        QCOMPARE(ReadFile(ConfigFileName), Encoded(NewData));
        QVERIFY(Lstat(ConfigFileName).st_ino != inode); // a new file took its place
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{ConfigFileName});
    }

    static void UnmappedOwner()
    {
        if (!IsRoot())
            QSKIP("needs root to map ids into a user namespace");
        WriteFile(ConfigFileName, OldFile);
        QVERIFY(::chown(ConfigFileName, 1001, 1001) == 0 && ::chmod(ConfigFileName, 0666) == 0);
        int ready[2];
        int go[2];
        QVERIFY(::pipe(ready) == 0 && ::pipe(go) == 0);
        const pid_t child = ::fork();
        if (child == 0) {
            // Its own copy of the end that says "go" would keep it waiting if the test ends.
            ::close(ready[0]);
            ::close(go[1]);
            char byte = ::unshare(CLONE_NEWUSER) == 0 ? 1 : 0;
            if (::write(ready[1], &byte, 1) != 1)
                ::_exit(255);
            if (byte == 0 || ::read(go[0], &byte, 1) != 1 || byte == 0)
                ::_exit(255);
            ::_exit(Code(WriteConfigFile(NewData)));
        }
        ::close(ready[1]);
        ::close(go[0]);
        // Whatever check fails, the child is told nothing more, ends and is waited for.
        bool running = true;
        const auto stop = qScopeGuard([&] {
            ::close(ready[0]);
            ::close(go[1]);
            if (running) {
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
            }
        });
        char byte = 0;
        QVERIFY(::read(ready[0], &byte, 1) == 1);
        // Root and the overflow id are mapped, the file's owner is not.
        const QByteArray map = "0 0 1\n65534 165534 1\n";
        const QString proc = QString("/proc/%1/").arg(child);
        bool mapped = false;
        if (byte == 1) {
            QFile uids(proc + "uid_map");
            QFile gids(proc + "gid_map");
            mapped = uids.open(QIODevice::WriteOnly) && uids.write(map) == map.size() &&
                     gids.open(QIODevice::WriteOnly) && gids.write(map) == map.size();
        }
        byte = mapped ? 1 : 0;
        QVERIFY(::write(go[1], &byte, 1) == 1);
        int status = 0;
        ::waitpid(child, &status, 0);
        running = false;
        if (!mapped)
            QSKIP("no user namespaces here");
        QCOMPARE(WEXITSTATUS(status), 0);
        const struct stat info = Lstat(ConfigFileName);
        QCOMPARE(info.st_uid, uid_t(1001));
        QCOMPARE(info.st_gid, gid_t(1001));
        QCOMPARE(ReadFile(ConfigFileName), Encoded(NewData));
    }

    static void Leftovers()
    {
        WriteFile(ConfigFileName, OldFile);
        // A Save that runs, in another PID namespace where it is process 1 (when the test
        // may make one): it holds its file, whatever its name says.
        const QString live = QString(ConfigFileName) + ".tmp1-0123456789abcdef";
        WriteFile(live, "x");
        int held[2];
        int done[2];
        QVERIFY(::pipe(held) == 0 && ::pipe(done) == 0);
        const pid_t child = ::fork();
        if (child == 0) {
            // Only the test keeps the end that tells the Save to stop: it ends it by closing it.
            ::close(held[0]);
            ::close(done[1]);
            if (IsRoot() && ::unshare(CLONE_NEWPID) == 0 && ::fork() != 0) {
                ::wait(nullptr);
                ::_exit(0);
            }
            const int fd = ::open(QFile::encodeName(live), O_RDWR);
            struct flock lock = {};
            lock.l_type = F_WRLCK;
            char byte = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 1 : 0;
            if (::write(held[1], &byte, 1) != 1 || ::read(done[0], &byte, 1) < 0)
                ::_exit(1);
            ::_exit(0);
        }
        ::close(held[1]);
        ::close(done[0]);
        // Ends the Save in the child, however the test ends.
        bool stopped = false;
        const auto stop = [&] {
            if (!std::exchange(stopped, true)) {
                ::close(held[0]);
                ::close(done[1]);
                ::waitpid(child, nullptr, 0);
            }
        };
        const auto stopAtTheEnd = qScopeGuard(stop);
        char byte = 0;
        QVERIFY(::read(held[0], &byte, 1) == 1 && byte == 1);
        // One whose process id is a live process, this one, but that no Save holds.
        const QString reused = QString("%1.tmp%2-00ff").arg(ConfigFileName).arg(::getpid());
        WriteFile(reused, "x");
        const QStringList others{QString(ConfigFileName) + ".tmpnotapid-1", "other.cfg.tmp1-00ff",
                                 QString(ConfigFileName) + ".tmp1-xyz"};
        for (const QString &name : others)
            WriteFile(name, "x");
        QVERIFY(::mkdir(QFile::encodeName(QString(ConfigFileName) + ".tmp2-00ff"), 0755) == 0);

        QVERIFY(!WriteConfigFile(NewData));
        QVERIFY(QFileInfo::exists(live));
        QVERIFY(!QFileInfo::exists(reused));
        for (const QString &name : others)
            QVERIFY2(QFileInfo::exists(name), qPrintable(name));

        stop();
        QVERIFY(!WriteConfigFile(NewData));
        QVERIFY(!QFileInfo::exists(live));
        QCOMPARE(ReadFile(ConfigFileName), Encoded(NewData));

        // A folder that gives up no name takes the bytes in place and keeps no new file.
        if (!IsRoot())
            QSKIP("needs root to make a folder append-only");
        QVERIFY(::mkdir("append", 0755) == 0);
        WriteFile("append/Korvane_Q35.cfg", OldFile);
        if (!SetInodeFlags("append", InodeFlags("append") | FS_APPEND_FL))
            QSKIP("this file system has no append-only folders");
        const auto unflag = qScopeGuard([] {
            QDir::setCurrent("..");
            SetInodeFlags("append", InodeFlags("append") & ~FS_APPEND_FL);
        });
        QVERIFY(QDir::setCurrent("append"));
        const ino_t inode = Lstat(ConfigFileName).st_ino;
        for (int save = 0; save < 3; ++save)
            QVERIFY(!WriteConfigFile(save % 2 ? NewData : LargestConfig()));
        QCOMPARE(Lstat(ConfigFileName).st_ino, inode);
        QCOMPARE(ReadFile(ConfigFileName), Encoded(LargestConfig()));
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{ConfigFileName});
    }

    static void LinkToAFolder()
    {
        QVERIFY(::mkdir("victimdir", 0755) == 0);
        const QStringList planted{".tmp1-00ff", "Korvane_Q35.cfg.tmp1-00ff"};
        for (const QString &name : planted)
            WriteFile("victimdir/" + name, "x");
        QVERIFY(::symlink("victimdir/", ConfigFileName) == 0);
        QCOMPARE(WriteConfigFile(NewData), IoError::OfCode(ErrAccessDenied));
        ConfigData out;
        QCOMPARE(ReadConfigFile(out), IoError::OfCode(ErrAccessDenied));
        QCOMPARE(QDir("victimdir").entryList(QDir::Files | QDir::Hidden), planted);
    }

    static void InodeFlagsKept()
    {
        WriteFile(ConfigFileName, OldFile);
        const unsigned flags = FS_SYNC_FL | FS_NODUMP_FL | FS_NOATIME_FL;
        if (!SetInodeFlags(ConfigFileName, InodeFlags(ConfigFileName) | flags))
            QSKIP("this file system keeps no inode flags");
        QVERIFY(!WriteConfigFile(NewData));
        QCOMPARE(InodeFlags(ConfigFileName) & flags, flags);
        QCOMPARE(ReadFile(ConfigFileName), Encoded(NewData));
    }

    static void ReadOpensNothingForWriting()
    {
        QVERIFY(!WriteConfigFile(NewData));
        const int watch = ::inotify_init1(IN_NONBLOCK);
        QVERIFY(watch >= 0);
        QVERIFY(::inotify_add_watch(watch, ConfigFileName, IN_ALL_EVENTS) >= 0);
        ConfigData out;
        QVERIFY(!ReadConfigFile(out));
        char events[4096];
        std::uint32_t seen = 0;
        for (ssize_t got = ::read(watch, events, sizeof events); got > 0;
             got = ::read(watch, events, sizeof events)) {
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(events + at);
                seen |= event->mask;
                at += sizeof(inotify_event) + event->len;
            }
        }
        ::close(watch);
        QVERIFY(seen & IN_OPEN);
        QCOMPARE(seen & (IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB), 0u);

        // A program waiting to open a FIFO for reading is not woken by a Read or a Save.
        QVERIFY(QFile::remove(ConfigFileName) && ::mkfifo(ConfigFileName, 0644) == 0);
        const pid_t waiting = ::fork();
        if (waiting == 0)
            ::_exit(::open(ConfigFileName, O_RDONLY) >= 0 ? 0 : 1);
        const auto stop = qScopeGuard([waiting] {
            ::kill(waiting, SIGKILL);
            ::waitpid(waiting, nullptr, 0);
        });
        QCOMPARE(ReadConfigFile(out), IoError::OfCode(ErrAccessDenied));
        QCOMPARE(WriteConfigFile(NewData), IoError::OfCode(ErrAccessDenied));
        QTest::qWait(100);
        QCOMPARE(::waitpid(waiting, nullptr, WNOHANG), 0);
    }
};

QTEST_GUILESS_MAIN(TestFileSystemPosix)
#include "tst_filesystem_posix.moc"
