// The POSIX steps under the Save and Read algorithm (FileSystem.cpp), on Linux.
#include "FilePrimitives.h"
#include "FileSystem.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace primitive {

const SystemError TooLarge = SystemError::Errno(EFBIG), OutOfMemory = SystemError::Errno(ENOMEM),
                  Changed = SystemError::Errno(EAGAIN), NoRoom = SystemError::Errno(ENOSPC),
                  Taken = SystemError::Errno(EEXIST),
                  NameTooLong = SystemError::Errno(ENAMETOOLONG);

std::uint32_t ProcessId()
{
    return static_cast<std::uint32_t>(::getpid());
}

const bool MoveNeedsOldFileClosed = false;
// A cleanup tells a running Save's file by its lock.
const bool NewFileHeldByItsOpen = false;

namespace {

int Fd(const Handle &handle)
{
    return static_cast<int>(handle.get());
}

SystemError Errno()
{
    return SystemError::Errno(errno);
}

// The error of a call that returns -1 on failure.
SystemError Result(long returned)
{
    return returned < 0 ? Errno() : SystemError{};
}

std::string SelfPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// A chroot or a small container may have no /proc: then the opened file is reached through
// its folder once more, and checked to be the same.
bool HaveProc()
{
    return ::access("/proc/self/fd", F_OK) == 0;
}

// The numbers a user namespace shows for an owner that it does not map (the kernel's
// overflowuid and overflowgid, 65534 unless changed).
constexpr uid_t OverflowId = 65534;

// How the file system stores the file: nothing the new file needs to copy.
constexpr unsigned StorageFlags = FS_EXTENT_FL | FS_HUGE_FILE_FL | FS_INDEX_FL | 0x10000000u;

int Flags(int fd, unsigned &flags)
{
    int value = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &value) != 0)
        return errno;
    flags = static_cast<unsigned>(value);
    return 0;
}

bool SameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A descriptor that is closed on every way out, for the steps inside one primitive.
class Fd_
{
public:
    explicit Fd_(int fd = -1) : fd_(fd) {}
    Fd_(const Fd_ &) = delete;
    Fd_ &operator=(const Fd_ &) = delete;
    ~Fd_() { reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// The one rule for links, wherever they are on the way to the file: a link is followed only
// when it is this user's or root's. Anyone else's could aim a Save at any file the user may
// write, whoever owns the folder that holds it.
bool MayFollow(const struct stat &link)
{
    return link.st_uid == ::geteuid() || link.st_uid == 0;
}

// The kernel refuses to open another user's existing file in a sticky folder that others
// may write for creating it (fs.protected_regular: 1 for folders everyone may write, 2 for
// group-writable ones too; unknown, without /proc, taken as 1). A Save opens the file without
// creating it, so that check never runs: it is made here.
bool MayCreateIn(const struct stat &file, const struct stat &folder)
{
    if ((folder.st_mode & S_ISVTX) == 0 || !S_ISREG(file.st_mode) || file.st_uid == folder.st_uid ||
        file.st_uid == ::geteuid())
        return true;
    char level = '1';
    if (const int fd = ::open("/proc/sys/fs/protected_regular", O_RDONLY | O_CLOEXEC); fd >= 0) {
        if (::read(fd, &level, 1) != 1)
            level = '1';
        ::close(fd);
    }
    if (level <= '0')
        return true;
    return (folder.st_mode & S_IWOTH) == 0 && ((folder.st_mode & S_IWGRP) == 0 || level < '2');
}

// A folder of the name's way that is missing, or was removed (the working folder, say): what
// Windows calls a path not found, "Invalid filename".
constexpr int MissingFolder = ENOTDIR;

// Opens a folder; a link of that name is not followed (ENOTDIR).
int OpenFolder(int at, const char *path, Fd_ &folder)
{
    folder.reset(::openat(at, path, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return folder.get() >= 0 ? 0 : errno;
}

// The folder and the last part that the name leads to. entry is the last part opened without
// following it, or -1 when there is nothing of that name (then the walk ends with ENOENT and
// folder is where it would be made).
struct Way
{
    Fd_ folder;
    std::string base;
    struct stat folderInfo = {};
    Fd_ entry;
    struct stat info = {};
};

// The folder that the walk looks in. A bare name's is the working folder, held only once the
// walk needs it as a folder of its own (its owner and mode, a name not there): a Read of a
// plain file there needs neither the call nor its close.
int FolderAt(const Way &way)
{
    return way.folder.get() >= 0 ? way.folder.get() : AT_FDCWD;
}

// The parts of a way, put on a stack so that the next is last. A way that ends in a slash
// ends in an empty part: what it names must be a folder.
void PushParts(std::vector<std::string> &rest, std::string_view way)
{
    if (way.ends_with('/'))
        rest.emplace_back();
    for (std::size_t end = way.size(); end > 0;) {
        const std::size_t slash = way.rfind('/', end - 1);
        const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
        if (end > begin)
            rest.emplace_back(way.substr(begin, end - begin));
        end = slash == std::string_view::npos ? 0 : slash;
    }
}

// Follows the name one part at a time, as the kernel would, but every link, in the name or in
// a link's target, only under MayFollow, and at most 40 of them in all, as the kernel counts.
int Walk(const char *name, bool forWriting, Way &way)
{
    const std::string_view whole(name);
    std::vector<std::string> rest;
    PushParts(rest, whole);
    if (whole.starts_with('/') && OpenFolder(AT_FDCWD, "/", way.folder) != 0)
        return errno;
    int links = 0;
    while (!rest.empty()) {
        std::string part = std::move(rest.back());
        rest.pop_back();
        const bool last = rest.empty();
        if (part.empty() && last) // the name ends in a slash: a folder
            return EISDIR;
        if (part.empty() || (part == "." && !last))
            continue;
        if (!last) {
            // A folder on the way is opened as one; only what is not one is looked at.
            Fd_ next;
            if (OpenFolder(FolderAt(way), part.c_str(), next) == 0) {
                way.folder.reset(next.release());
                continue;
            }
            if (errno != ENOTDIR)
                return errno == ENOENT ? MissingFolder : errno;
        }
        way.entry.reset(::openat(FolderAt(way), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        const int error = way.entry.get() < 0 ? errno : 0;
        if (error == 0 && ::fstat(way.entry.get(), &way.info) != 0)
            return errno;
        const bool link = error == 0 && S_ISLNK(way.info.st_mode);
        if (!last && !link)
            return error == ENOENT || error == 0 ? MissingFolder : error;
        if (last && (forWriting || error == ENOENT)) {
            // The folder is looked at where its owner and mode matter, or to tell a missing
            // file from a removed folder.
            if (way.folder.get() < 0 && OpenFolder(AT_FDCWD, ".", way.folder) != 0)
                return errno == ENOENT ? MissingFolder : errno;
            if (::fstat(way.folder.get(), &way.folderInfo) != 0)
                return errno;
            if (way.folderInfo.st_nlink == 0)
                return MissingFolder;
        }
        if (error != 0 || !link) {
            way.base = std::move(part);
            if (error != 0)
                way.entry.reset();
            return error;
        }
        if (!MayFollow(way.info))
            return EACCES;
        if (++links > 40)
            return ELOOP;
        std::string target(4096, '\0');
        const ssize_t length = ::readlinkat(way.entry.get(), "", target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) == target.size())
            return length < 0 ? errno : ENOENT;
        target.resize(static_cast<std::size_t>(length));
        if (target.starts_with('/') && OpenFolder(AT_FDCWD, "/", way.folder) != 0)
            return errno;
        PushParts(rest, target);
    }
    return EISDIR; // nothing but slashes and dots: a folder
}

// Opens what a lookup found (entry, opened as a path only, and its facts info) for reading or
// writing: through /proc, or where there is none by its name once more, checked to be the same
// file. Changed (EAGAIN) when the name no longer stands for it: another Save replaced it.
int Reopen(int dir, const std::string &base, const Fd_ &entry, const struct stat &info, int flags,
           Fd_ &opened)
{
    opened.reset(::open(SelfPath(entry.get()).c_str(), flags));
    bool checked = opened.get() >= 0; // the same inode, by its descriptor
    if (!checked && errno == ENOENT && !HaveProc())
        opened.reset(::openat(dir, base.c_str(), flags | O_NOFOLLOW));
    if (opened.get() < 0)
        return errno == ENOENT ? EAGAIN : errno;
    struct stat now = {};
    if (!checked && (::fstat(opened.get(), &now) != 0 || !SameFile(now, info)))
        return EAGAIN;
    return 0;
}

// Gives the folder of the walk to the algorithm: readable where it may be read, so that
// its entries can be listed and it can be flushed.
void TakeFolder(Way &way, Folder &folder)
{
    const int readable = ::openat(FolderAt(way), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    folder.listable = readable >= 0;
    folder.handle.reset(readable >= 0 ? readable : way.folder.release());
    folder.base = way.base;
    unsigned flags = 0;
    folder.appendOnly =
        folder.listable && Flags(Fd(folder.handle), flags) == 0 && (flags & FS_APPEND_FL) != 0;
}

// The names of a file's extended attributes.
int AttributeNames(int fd, std::vector<std::string> &names)
{
    names.clear();
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP ? 0 : errno;
    std::string list(static_cast<std::size_t>(size), '\0');
    const ssize_t got = size == 0 ? 0 : ::flistxattr(fd, list.data(), list.size());
    if (got < 0)
        return errno;
    list.resize(static_cast<std::size_t>(got));
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find('\0', at);
        names.push_back(list.substr(at, end - at));
        at = end == std::string::npos ? list.size() : end + 1;
    }
    return 0;
}

// Makes the new file's extended attributes exactly those of the old one.
bool CopyAttributes(int from, int to)
{
    std::vector<std::string> wanted;
    std::vector<std::string> present;
    if (AttributeNames(from, wanted) != 0 || AttributeNames(to, present) != 0)
        return false;
    for (const std::string &name : present) {
        // A folder's default ACL or label gave the new file what the old one does not have.
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() &&
            ::fremovexattr(to, name.c_str()) != 0)
            return false;
    }
    for (const std::string &name : wanted) {
        const ssize_t length = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (length < 0)
            return false;
        std::string value(static_cast<std::size_t>(length), '\0');
        const ssize_t read = ::fgetxattr(from, name.c_str(), value.data(), value.size());
        if (read < 0 ||
            ::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(read), 0) != 0)
            return false;
    }
    return true;
}

// Makes the new file's inode flags the old one's, as far as the owner may set them.
bool CopyFlags(int from, int to)
{
    unsigned oldFlags = 0;
    unsigned newFlags = 0;
    if (Flags(from, oldFlags) != 0)
        return Flags(to, newFlags) != 0 || (newFlags & ~StorageFlags) == 0;
    if (Flags(to, newFlags) != 0)
        return false;
    if ((newFlags & ~StorageFlags) == (oldFlags & ~StorageFlags))
        return true;
    const int wanted = static_cast<int>((oldFlags & ~StorageFlags) | (newFlags & StorageFlags));
    return ::ioctl(to, FS_IOC_SETFLAGS, &wanted) == 0 && Flags(to, newFlags) == 0 &&
           (newFlags & ~StorageFlags) == (oldFlags & ~StorageFlags);
}

// Makes the new file's project (xfs, ext4 quotas) the old one's.
bool CopyProject(int from, int to)
{
    struct fsxattr old = {};
    struct fsxattr made = {};
    if (::ioctl(from, FS_IOC_FSGETXATTR, &old) != 0)
        return true; // no projects here
    if (::ioctl(to, FS_IOC_FSGETXATTR, &made) != 0)
        return false;
    if (made.fsx_projid == old.fsx_projid)
        return true;
    made.fsx_projid = old.fsx_projid;
    return ::ioctl(to, FS_IOC_FSSETXATTR, &made) == 0 &&
           ::ioctl(to, FS_IOC_FSGETXATTR, &made) == 0 && made.fsx_projid == old.fsx_projid;
}

// File systems that copy what is overwritten, so that a rewrite needs new room.
bool CopiesOnWrite(int fd, unsigned flags)
{
    struct statfs info = {};
    if (::fstatfs(fd, &info) != 0 || (flags & FS_NOCOW_FL) != 0)
        return false;
    constexpr long bcachefs = 0xca451a4e;
    constexpr long zfs = 0x2fc12fc1;
    return info.f_type == BTRFS_SUPER_MAGIC || info.f_type == bcachefs || info.f_type == zfs;
}

} // namespace

SystemError Close(FileOps &ops, Native handle)
{
    const int refused = Refusal(ops, FileCall::Close);
    const int result = ::close(static_cast<int>(handle));
    if (refused != 0)
        return SystemError::Native(refused);
    // After EINTR the descriptor is gone on Linux, and what was written is not lost.
    return result == 0 || errno == EINTR ? SystemError{} : Errno();
}

Fault Classify(SystemError error)
{
    switch (error.code) {
    case 0:
        return Fault::None;
    case ENOENT:
        return Fault::NotFound;
    case EEXIST:
        return Fault::Exists;
    case EACCES:
    case EPERM:
    case EROFS:
    case EXDEV: // a file of another project (xfs) under a folder that hands on its own
        return Fault::Refused;
    case EBUSY:
    case EAGAIN:
        return Fault::Busy;
    case ENOLCK:
        return Fault::NoLocks;
    case EOPNOTSUPP:
    case ENOSYS:
        return Fault::Unsupported;
    default:
        return Fault::Other;
    }
}

Fault ClassifyLock(SystemError error)
{
    switch (error.code) {
    case EACCES: // how some systems say that another holds it
        return Fault::Busy;
    case EOPNOTSUPP: // file systems without locks, in their words
    case EINVAL:
        return Fault::NoLocks;
    default:
        return Classify(error);
    }
}

SystemError OpenName(FileOps &ops, const char *name, OpenMode mode, Handle &file, Folder &folder,
                     bool &created, Facts &facts, bool &seen)
{
    created = false;
    seen = false;
    if (const int refused = Refusal(ops, FileCall::Open))
        return SystemError::Native(refused);
    // The name is found first without opening what it stands for, so that a FIFO or a device
    // is never opened (which alone can wake a program waiting on it); a plain file is then
    // opened through that very lookup.
    Way way;
    const int error = Walk(name, mode == OpenMode::Write, way);
    if (error == ENOENT)
        TakeFolder(way, folder);
    if (error != 0)
        return SystemError::Errno(error);
    if (mode == OpenMode::Write && !MayCreateIn(way.info, way.folderInfo))
        return SystemError::Errno(EACCES);
    if (!S_ISREG(way.info.st_mode)) {
        TakeFolder(way, folder);
        file.reset(way.entry.release()); // Inspect tells
        return {};
    }
    // Never waits on a FIFO or a device, never makes one the controlling terminal.
    const int flags =
        (mode == OpenMode::Read ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    Fd_ opened;
    if (const int reopened = Reopen(FolderAt(way), way.base, way.entry, way.info, flags, opened))
        return SystemError::Errno(reopened);
    if (mode == OpenMode::Write) { // a Read needs no folder
        TakeFolder(way, folder);
    } else {
        // What was opened is the file the lookup looked at (the same inode through /proc, or
        // checked to be): what a Read needs to know of it was told on the way.
        facts = Facts{};
        facts.regular = true;
        facts.size = static_cast<std::uint64_t>(way.info.st_size);
        facts.links = static_cast<std::uint32_t>(way.info.st_nlink);
        seen = true;
    }
    file.reset(opened.release());
    return {};
}

SystemError Inspect(FileOps &ops, const Handle &file, Facts &facts)
{
    if (const int refused = Refusal(ops, FileCall::Inspect))
        return SystemError::Native(refused);
    struct statx info = {};
    if (::statx(Fd(file), "", AT_EMPTY_PATH, STATX_BASIC_STATS, &info) != 0)
        return Errno();
    facts = Facts{};
    facts.regular = S_ISREG(info.stx_mode);
    facts.size = info.stx_size;
    facts.links = info.stx_nlink;
    return {};
}

SystemError InspectStorage(FileOps &ops, const Handle &file, Facts &facts)
{
    if (const int refused = Refusal(ops, FileCall::Inspect))
        return SystemError::Native(refused);
    unsigned flags = 0;
    Flags(Fd(file), flags); // none where the file system keeps none
    facts.copiesOnWrite = CopiesOnWrite(Fd(file), flags);
    return {};
}

SystemError MayWrite(FileOps &ops, const Handle &file)
{
    if (const int refused = Refusal(ops, FileCall::MayWrite))
        return SystemError::Native(refused);
    // Asked of the descriptor itself (faccessat2); a read-only file system answers EROFS.
    // A kernel without faccessat2 is asked through the descriptor's name in /proc.
    SystemError error = Result(::faccessat(Fd(file), "", W_OK, AT_EACCESS | AT_EMPTY_PATH));
    if (error.code == ENOSYS || error.code == EINVAL)
        error = Result(::faccessat(AT_FDCWD, SelfPath(Fd(file)).c_str(), W_OK, AT_EACCESS));
    // An append-only file passes that check, yet no one may open it to rewrite it, as a
    // Save must.
    unsigned flags = 0;
    if (!error && Flags(Fd(file), flags) == 0 && (flags & FS_APPEND_FL) != 0)
        return SystemError::Errno(EPERM);
    return error;
}

SystemError SameEntry(FileOps &ops, const Folder &folder, const std::string &name,
                      const Handle &file, bool &same)
{
    same = false;
    if (const int refused = Refusal(ops, FileCall::SameEntry))
        return SystemError::Native(refused);
    struct stat opened = {};
    struct stat entry = {};
    if (::fstat(Fd(file), &opened) != 0 ||
        ::fstatat(Fd(folder.handle), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return Errno();
    same = SameFile(opened, entry);
    return {};
}

SystemError ListLeftovers(FileOps &ops, const Folder &folder, std::vector<std::string> &names)
{
    if (const int refused = Refusal(ops, FileCall::List))
        return SystemError::Native(refused);
    const int fd = ::openat(Fd(folder.handle), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Errno();
    DIR *entries = ::fdopendir(fd);
    if (!entries) {
        const SystemError error = Errno();
        ::close(fd);
        return error;
    }
    const std::string prefix = folder.base + ".tmp";
    while (const dirent *entry = ::readdir(entries)) {
        if (std::string_view(entry->d_name).starts_with(prefix))
            names.emplace_back(entry->d_name);
    }
    ::closedir(entries);
    return {};
}

SystemError RemoveLeftover(FileOps &ops, const Folder &folder, const std::string &entry)
{
    if (const int refused = Refusal(ops, FileCall::RemoveLeftover))
        return SystemError::Native(refused);
    const int dir = Fd(folder.handle);
    // Looked at before it is opened, so that a FIFO or a device of that name is never opened.
    Fd_ found(::openat(dir, entry.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (found.get() < 0)
        return Errno();
    struct stat opened = {};
    if (::fstat(found.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
        return {};
    Fd_ fd;
    if (Reopen(dir, entry, found, opened, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, fd) != 0)
        return {}; // gone, or another file by now: not this one's to remove
    // A running Save holds the lock on its file, whatever PID namespace it runs in.
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    struct stat named = {};
    if (::fcntl(fd.get(), F_OFD_SETLK, &lock) == 0 &&
        ::fstatat(dir, entry.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(opened, named))
        return Result(::unlinkat(dir, entry.c_str(), 0));
    return {};
}

SystemError CreateBeside(FileOps &ops, const Folder &folder, const Handle &like,
                         const std::string &name, Handle &temp)
{
    if (const int refused = Refusal(ops, FileCall::CreateBeside))
        return SystemError::Native(refused);
    // Private until it is complete: no one else may open it meanwhile. A first file gets
    // what the umask gives.
    mode_t mode = 0666;
    if (like) {
        struct stat info = {};
        if (::fstat(Fd(like), &info) != 0)
            return Errno();
        mode = info.st_mode & 0600;
    }
    const int dir = Fd(folder.handle);
    int fd = -1;
    if (name.empty()) {
        // Unnamed, so that nothing is left if the process dies before it takes its place.
        // Without /proc only a privileged process could give it a name later.
        if (!HaveProc())
            return SystemError::Errno(EOPNOTSUPP);
        fd = ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        // O_TMPFILE's ways of saying that the file system has no unnamed files.
        if (fd < 0 && (errno == EISDIR || errno == EINVAL))
            return SystemError::Errno(EOPNOTSUPP);
    } else {
        fd = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    }
    if (fd < 0)
        return Errno();
    temp.reset(fd);
    return {};
}

SystemError GiveIdentity(FileOps &ops, const Handle &old, const Handle &temp)
{
    if (const int refused = Refusal(ops, FileCall::Identity))
        return SystemError::Native(refused);
    struct stat from = {};
    struct stat to = {};
    if (::fstat(Fd(old), &from) != 0 || ::fstat(Fd(temp), &to) != 0)
        return Errno();
    // An owner or group that reads as the overflow id is one that this user namespace may not
    // map: given to the new file, that number would be another owner.
    if (from.st_uid == OverflowId || from.st_gid == OverflowId)
        return SystemError::Errno(EPERM);
    // The owner first: giving it may clear the set-id bits, which the mode then restores.
    if ((from.st_uid != to.st_uid || from.st_gid != to.st_gid) &&
        ::fchown(Fd(temp), from.st_uid, from.st_gid) != 0)
        return Errno();
    if (!CopyAttributes(Fd(old), Fd(temp)) || !CopyFlags(Fd(old), Fd(temp)) ||
        !CopyProject(Fd(old), Fd(temp)))
        return SystemError::Errno(EPERM);
    return Result(::fchmod(Fd(temp), from.st_mode & 07777));
}

SystemError Lock(FileOps &ops, const Handle &file, LockKind kind)
{
    if (const int refused = Refusal(ops, FileCall::Lock))
        return SystemError::Native(refused);
    struct flock lock = {};
    lock.l_type = kind == LockKind::Shared ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    while (::fcntl(Fd(file), F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR)
            return Errno();
    }
    return {};
}

SystemError ReadAt(FileOps &ops, const Handle &file, std::uint64_t offset, char *buffer,
                   std::size_t size, std::size_t &got)
{
    got = 0;
    if (const std::optional<int> refused = TransferRefusal(ops, FileCall::Read))
        return SystemError::Native(*refused);
    for (;;) {
        const ssize_t read = ::pread(Fd(file), buffer, size, static_cast<off_t>(offset));
        if (read >= 0) {
            got = static_cast<std::size_t>(read);
            return {};
        }
        if (errno != EINTR)
            return Errno();
    }
}

SystemError WriteAt(FileOps &ops, const Handle &file, std::uint64_t offset, std::string_view bytes,
                    std::size_t &written)
{
    written = 0;
    if (const std::optional<int> refused = TransferRefusal(ops, FileCall::Write))
        return SystemError::Native(*refused);
    for (;;) {
        const ssize_t done =
            ::pwrite(Fd(file), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (done >= 0) {
            written = static_cast<std::size_t>(done);
            return {};
        }
        if (errno != EINTR)
            return Errno();
    }
}

SystemError HasRoom(FileOps &ops, const Handle &file, std::uint64_t size, bool &room)
{
    room = false;
    if (const int refused = Refusal(ops, FileCall::Room))
        return SystemError::Native(refused);
    struct statfs info = {};
    if (::fstatfs(Fd(file), &info) != 0)
        return Errno();
    // The data twice over, and a few megabytes for what the file system writes about it:
    // its count of free room is an estimate.
    const std::uint64_t free = std::uint64_t(info.f_bavail) * std::uint64_t(info.f_bsize);
    room = free >= 2 * size + (std::uint64_t(4) << 20);
    return {};
}

SystemError Reserve(FileOps &ops, const Handle &file, std::uint64_t size)
{
    if (const int refused = Refusal(ops, FileCall::Reserve))
        return SystemError::Native(refused);
    if (size == 0)
        return {};
    // The size stays: a full disk leaves no longer file behind.
    return Result(::fallocate(Fd(file), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)));
}

SystemError Truncate(FileOps &ops, const Handle &file, std::uint64_t size)
{
    if (const int refused = Refusal(ops, FileCall::Truncate))
        return SystemError::Native(refused);
    return Result(::ftruncate(Fd(file), static_cast<off_t>(size)));
}

SystemError Flush(FileOps &ops, const Handle &file)
{
    if (const int refused = Refusal(ops, FileCall::Flush))
        return SystemError::Native(refused);
    return Result(::fsync(Fd(file)));
}

SystemError Name(FileOps &ops, const Folder &folder, const Handle &temp, const std::string &name)
{
    if (const int refused = Refusal(ops, FileCall::Name))
        return SystemError::Native(refused);
    return Result(::linkat(AT_FDCWD, SelfPath(Fd(temp)).c_str(), Fd(folder.handle), name.c_str(),
                           AT_SYMLINK_FOLLOW));
}

SystemError Move(FileOps &ops, const Folder &folder, Handle &, const std::string &from,
                 const std::string &to, Onto onto)
{
    const int refused = Refusal(ops, FileCall::Replace);
    const int dir = Fd(folder.handle);
    if (onto == Onto::Replace)
        return refused ? SystemError::Native(refused)
                       : Result(::renameat(dir, from.c_str(), dir, to.c_str()));
    // The seam's refusal stands for renameat2's own answer. EINVAL (the file system) or ENOSYS
    // (the kernel) says that it cannot refuse to replace: a second name then, which fails
    // where the name is taken, and the first one given up; never a rename.
    const int error = refused ? refused
                      : ::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0
                          ? 0
                          : errno;
    if (error == 0)
        return {};
    if (error != EINVAL && error != ENOSYS)
        return SystemError::Errno(error);
    if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0)
        return Errno();
    ::unlinkat(dir, from.c_str(), 0); // at worst a leftover, which a later Save removes
    return {};
}

SystemError FlushFolder(FileOps &ops, const Folder &folder, const Handle &moved)
{
    if (const int refused = Refusal(ops, FileCall::FlushFolder))
        return SystemError::Native(refused);
    // A folder that may be searched and written, not read, cannot be opened to be flushed:
    // then its whole file system is, through the moved file.
    if (!folder.listable)
        return Result(::syncfs(Fd(moved)));
    return Result(::fsync(Fd(folder.handle)));
}

SystemError Remove(FileOps &ops, const Folder &folder, const std::string &name)
{
    if (const int refused = Refusal(ops, FileCall::Remove))
        return SystemError::Native(refused);
    return Result(::unlinkat(Fd(folder.handle), name.c_str(), 0));
}

void Prepare()
{
    // A write past the process's file size limit (ulimit -f) fails with EFBIG, which the
    // Save can show and undo, instead of ending the program with the user's edits.
    struct sigaction current = {};
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        ::signal(SIGXFSZ, SIG_IGN);
}

} // namespace primitive
