// The POSIX steps under the Save and Read algorithm (FileSystem.cpp), on Linux.
#include "FilePrimitives.h"
#include "FileSystem.h"

#include "TempNames.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>

IoError SystemIoError(int error)
{
    switch (error) {
    case ENOENT:
        return IoError::OfCode(ErrFileNotFound);
    case ENAMETOOLONG:
    case EINVAL:
        return IoError::OfCode(ErrInvalidFilename);
    case EMFILE:
    case ENFILE:
        return IoError::OfCode(ErrTooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENXIO: // a socket, or a device with nothing behind it
        return IoError::OfCode(ErrAccessDenied);
    case ENOSPC:
    case EDQUOT:
        return IoError::OfCode(ErrDiskFull);
    default:
        // Not OfCode: errno 5 is EIO here, not the "access denied" of that table.
        return {error, "I/O error " + std::to_string(error)};
    }
}

namespace primitive {

const int TooLargeError = EFBIG;
const int OutOfMemoryError = ENOMEM;

namespace {

int Fd(const Handle &handle)
{
    return static_cast<int>(handle.get());
}

// errno of a call that failed, 0 for one that did not.
int Result(int returned)
{
    return returned < 0 ? errno : 0;
}

std::string SelfPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// A chroot or a small container may have no /proc: then the opened file is reached by its
// name once more, or through its folder, and checked to be the same.
bool HaveProc()
{
    return ::access("/proc/self/fd", F_OK) == 0;
}

// The numbers a user namespace shows for an owner that it does not map (the kernel's
// overflowuid and overflowgid, 65534 unless changed).
constexpr uid_t OverflowId = 65534;

// Inode flags that the owner may set on a new file and that a Save keeps.
constexpr unsigned KeptFlags = FS_SYNC_FL | FS_NOATIME_FL | FS_NODUMP_FL | FS_COMPR_FL |
                               FS_NOCOMP_FL | FS_NOCOW_FL | FS_PROJINHERIT_FL | FS_NOTAIL_FL;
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

int LockWhole(int fd, short type, int command)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    for (;;) {
        if (::fcntl(fd, command, &lock) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

bool SameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The names of a file's extended attributes.
std::vector<std::string> AttributeNames(int fd)
{
    std::vector<std::string> names;
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size <= 0)
        return names;
    std::string list(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::flistxattr(fd, list.data(), list.size());
    if (got <= 0)
        return names;
    list.resize(static_cast<std::size_t>(got));
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find('\0', at);
        names.push_back(list.substr(at, end - at));
        at = end == std::string::npos ? list.size() : end + 1;
    }
    return names;
}

bool IsAcl(const std::string &name)
{
    return name.starts_with("system.posix_acl_");
}

// Makes the new file's extended attributes those of the old one; false when an ACL could
// not be made the same (other attributes, such as security labels, are kept where allowed).
bool CopyAttributes(int from, int to)
{
    const std::vector<std::string> wanted = AttributeNames(from);
    for (const std::string &name : AttributeNames(to)) {
        // A folder's default ACL or label gave the new file what the old one does not have.
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() &&
            ::fremovexattr(to, name.c_str()) != 0 && IsAcl(name))
            return false;
    }
    for (const std::string &name : wanted) {
        const ssize_t length = ::fgetxattr(from, name.c_str(), nullptr, 0);
        std::string value(static_cast<std::size_t>(std::max<ssize_t>(length, 0)), '\0');
        const ssize_t read =
            length < 0 ? -1 : ::fgetxattr(from, name.c_str(), value.data(), value.size());
        const bool set = read >= 0 && ::fsetxattr(to, name.c_str(), value.data(),
                                                  static_cast<std::size_t>(read), 0) == 0;
        if (!set && IsAcl(name))
            return false;
    }
    return true;
}

} // namespace

int Close(FileOps &ops, Native handle)
{
    const int refused = Refusal(ops, FileCall::Close);
    const int result = ::close(static_cast<int>(handle));
    if (refused != 0)
        return refused;
    return result == 0 || errno == EINTR ? 0 : errno;
}

Fault Classify(int error)
{
    switch (error) {
    case 0:
        return Fault::None;
    case ENOENT:
        return Fault::NotFound;
    case EEXIST:
        return Fault::Exists;
    case EACCES:
    case EPERM:
    case EROFS:
        return Fault::Refused;
    case EBUSY:
    case EAGAIN: // a lock that another holds, a lease
        return Fault::Busy;
    default:
        return Fault::Other;
    }
}

int OpenName(FileOps &ops, const char *name, OpenMode mode, Handle &file)
{
    if (const int refused = Refusal(ops, FileCall::Open))
        return refused;
    // Never waits on a FIFO or a device, never makes one the controlling terminal.
    constexpr int always = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (mode == OpenMode::CreateNew || mode == OpenMode::CreateLink) {
        const int flags = O_RDWR | O_CREAT | (mode == OpenMode::CreateNew ? O_EXCL : 0);
        const int fd = ::open(name, flags | always, 0666);
        if (fd < 0)
            return errno;
        file.reset(fd);
        return 0;
    }
    // The name is found first without opening what it stands for, so that a FIFO or a device
    // is never opened (which alone can wake a program waiting on it); a plain file is then
    // opened through that very lookup.
    const int found = ::open(name, O_PATH | O_CLOEXEC);
    if (found < 0)
        return errno;
    struct stat info = {};
    int fd = found;
    if (::fstat(found, &info) != 0 || !S_ISREG(info.st_mode)) {
        file.reset(found); // Inspect tells
        return 0;
    }
    const int flags = (mode == OpenMode::Read ? O_RDONLY : O_RDWR) | always;
    fd = ::open(SelfPath(found).c_str(), flags);
    int error = errno;
    if (fd < 0 && error == ENOENT && !HaveProc()) {
        fd = ::open(name, flags);
        error = errno;
        struct stat opened = {};
        if (fd >= 0 && (::fstat(fd, &opened) != 0 || !SameFile(opened, info))) {
            ::close(fd); // the name changed between the two looks
            fd = -1;
            error = EAGAIN;
        }
    }
    ::close(found);
    if (fd < 0)
        return error;
    file.reset(fd);
    return 0;
}

int Inspect(FileOps &ops, const Handle &file, Facts &facts)
{
    if (const int refused = Refusal(ops, FileCall::Inspect))
        return refused;
    struct statx info = {};
    if (::statx(Fd(file), "", AT_EMPTY_PATH, STATX_BASIC_STATS, &info) != 0)
        return errno;
    facts = Facts{};
    facts.regular = S_ISREG(info.stx_mode);
    facts.device = (std::uint64_t(info.stx_dev_major) << 32) | info.stx_dev_minor;
    facts.id = info.stx_ino;
    facts.size = info.stx_size;
    facts.links = info.stx_nlink;
    facts.mountPoint = (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                       (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    facts.ownerUnmapped = info.stx_uid == OverflowId || info.stx_gid == OverflowId;
    unsigned flags = 0;
    if (facts.regular && Flags(Fd(file), flags) == 0)
        facts.flagsNotKept = (flags & ~(KeptFlags | StorageFlags)) != 0;
    return 0;
}

int MayWrite(FileOps &ops, const Handle &file)
{
    if (const int refused = Refusal(ops, FileCall::MayWrite))
        return refused;
    // Asked of the file that was opened, through its descriptor's name; a read-only file
    // system answers EROFS.
    const int error = Result(::faccessat(AT_FDCWD, SelfPath(Fd(file)).c_str(), W_OK, AT_EACCESS));
    if (error != ENOENT || HaveProc())
        return error;
    // Asked of the descriptor itself (faccessat2).
    return Result(::faccessat(Fd(file), "", W_OK, AT_EACCESS | AT_EMPTY_PATH));
}

int FindFolder(FileOps &ops, const char *name, const Handle &file, Folder &folder)
{
    if (const int refused = Refusal(ops, FileCall::FindFolder))
        return refused;
    // Where the system found the file: only a hint, which SameEntry then checks.
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink(SelfPath(Fd(file)).c_str(), path.data(), path.size());
    if (length < 0 && errno == ENOENT && !HaveProc() && std::strchr(name, '/') == nullptr) {
        // Without /proc a bare name is still known to be in the current folder.
        folder.base = name;
        folder.path = ".";
    } else if (length < 0) {
        return errno;
    } else if (length == 0 || static_cast<std::size_t>(length) == path.size() || path[0] != '/') {
        return ENOENT;
    } else {
        path.resize(static_cast<std::size_t>(length));
        const std::size_t slash = path.rfind('/');
        folder.base = path.substr(slash + 1);
        folder.path = slash == 0 ? std::string("/") : path.substr(0, slash);
    }
    int fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    folder.listable = fd >= 0;
    if (fd < 0 && errno == EACCES) // a folder that may be searched and written, not read
        fd = ::open(folder.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    folder.handle.reset(fd);
    unsigned flags = 0;
    folder.appendOnly = folder.listable && Flags(fd, flags) == 0 && (flags & FS_APPEND_FL) != 0;
    return 0;
}

int SameEntry(FileOps &ops, const Folder &folder, const Handle &file, bool &same)
{
    same = false;
    if (const int refused = Refusal(ops, FileCall::SameEntry))
        return refused;
    struct stat opened = {};
    struct stat entry = {};
    if (::fstat(Fd(file), &opened) != 0 ||
        ::fstatat(Fd(folder.handle), folder.base.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    same = SameFile(opened, entry);
    return 0;
}

int ListLeftovers(FileOps &ops, const Folder &folder, std::vector<std::string> &names)
{
    if (const int refused = Refusal(ops, FileCall::List))
        return refused;
    const int fd = ::openat(Fd(folder.handle), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    DIR *entries = ::fdopendir(fd);
    if (!entries) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    const std::string prefix = folder.base + ".tmp";
    while (const dirent *entry = ::readdir(entries)) {
        if (std::string_view(entry->d_name).starts_with(prefix))
            names.emplace_back(entry->d_name);
    }
    ::closedir(entries);
    return 0;
}

int RemoveLeftover(FileOps &ops, const Folder &folder, const std::string &entry)
{
    if (const int refused = Refusal(ops, FileCall::RemoveLeftover))
        return refused;
    const int dir = Fd(folder.handle);
    // Looked at before it is opened, so that a FIFO or a device of that name is never opened.
    const int found = ::openat(dir, entry.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (found < 0)
        return errno;
    struct stat opened = {};
    const bool plain = ::fstat(found, &opened) == 0 && S_ISREG(opened.st_mode);
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = plain ? ::open(SelfPath(found).c_str(), flags) : -1;
    int openError = errno;
    if (plain && fd < 0 && openError == ENOENT && !HaveProc()) {
        fd = ::openat(dir, entry.c_str(), flags | O_NOFOLLOW);
        openError = errno;
        struct stat reopened = {};
        if (fd >= 0 && (::fstat(fd, &reopened) != 0 || !SameFile(opened, reopened))) {
            ::close(fd);
            fd = -1;
            openError = EAGAIN;
        }
    }
    ::close(found);
    if (!plain)
        return 0;
    if (fd < 0)
        return openError;
    // A running Save holds the lock on its file, whatever PID namespace it runs in.
    struct stat named = {};
    int error = 0;
    if (LockWhole(fd, F_RDLCK, F_OFD_SETLK) == 0 &&
        ::fstatat(dir, entry.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(opened, named))
        error = Result(::unlinkat(dir, entry.c_str(), 0));
    ::close(fd);
    return error;
}

int CreateBeside(FileOps &ops, const Folder &folder, const Handle &old, Handle &temp,
                 std::string &name)
{
    name.clear();
    if (const int refused = Refusal(ops, FileCall::CreateBeside))
        return refused;
    struct stat info = {};
    if (::fstat(Fd(old), &info) != 0)
        return errno;
    // Private until it is complete: no one else may open it meanwhile.
    const mode_t mode = info.st_mode & 0600;
    const int dir = Fd(folder.handle);
    // Unnamed where the file system has them, so that nothing is left if the process dies
    // before the rename.
    // Without /proc only a privileged process could give it a name: then it has one at once.
    int fd = -1;
    if (HaveProc()) {
        fd = ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd >= 0) {
            temp.reset(fd);
            return Lock(ops, temp, LockKind::Exclusive);
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate =
            TempFileName(folder.base, static_cast<std::uint32_t>(::getpid()));
        fd = ::openat(dir, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        temp.reset(fd);
        // The lock tells other Saves' cleanup that this one is live (where the file system
        // has locks); a cleanup that took the name before it leaves no file of this one.
        const int error = Lock(ops, temp, LockKind::Exclusive);
        struct stat opened = {};
        struct stat named = {};
        const bool same = ::fstat(fd, &opened) == 0 &&
                          ::fstatat(dir, candidate.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                          SameFile(opened, named);
        if (error == 0 && same) {
            name = candidate;
            return 0;
        }
        // Given up: nothing of it stays in the folder.
        if (same)
            ::unlinkat(dir, candidate.c_str(), 0);
        temp.close();
        if (error != 0 && Classify(error) != Fault::Busy)
            return error;
    }
    return EEXIST;
}

int GiveIdentity(FileOps &ops, const Handle &old, const Facts &, const Handle &temp)
{
    if (const int refused = Refusal(ops, FileCall::Identity))
        return refused;
    struct stat from = {};
    struct stat to = {};
    if (::fstat(Fd(old), &from) != 0 || ::fstat(Fd(temp), &to) != 0)
        return errno;
    // The owner first: giving it may clear the set-id bits, which the mode then restores.
    if ((from.st_uid != to.st_uid || from.st_gid != to.st_gid) &&
        ::fchown(Fd(temp), from.st_uid, from.st_gid) != 0)
        return errno;
    if (!CopyAttributes(Fd(old), Fd(temp)))
        return EPERM;
    unsigned oldFlags = 0;
    unsigned newFlags = 0;
    if (Flags(Fd(old), oldFlags) == 0 && (oldFlags & KeptFlags) != 0) {
        if (Flags(Fd(temp), newFlags) != 0)
            return EPERM;
        const int wanted = static_cast<int>((oldFlags & KeptFlags) | (newFlags & ~KeptFlags));
        if (::ioctl(Fd(temp), FS_IOC_SETFLAGS, &wanted) != 0 || Flags(Fd(temp), newFlags) != 0 ||
            (newFlags & KeptFlags) != (oldFlags & KeptFlags))
            return EPERM;
    }
    return Result(::fchmod(Fd(temp), from.st_mode & 07777));
}

int Lock(FileOps &ops, const Handle &file, LockKind kind)
{
    int error = Refusal(ops, FileCall::Lock);
    if (error == 0)
        error = LockWhole(Fd(file), kind == LockKind::Shared ? F_RDLCK : F_WRLCK, F_OFD_SETLK);
    if (error == EACCES) // how some systems say that another holds it
        return EAGAIN;
    // A file system without locks (some network ones): nothing to wait for.
    return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL ? 0 : error;
}

int ReadAt(FileOps &ops, const Handle &file, std::uint64_t offset, char *buffer, std::size_t size,
           std::size_t &got)
{
    got = 0;
    if (const std::optional<int> refused = TransferRefusal(ops, FileCall::Read))
        return *refused;
    for (;;) {
        const ssize_t read = ::pread(Fd(file), buffer, size, static_cast<off_t>(offset));
        if (read >= 0) {
            got = static_cast<std::size_t>(read);
            return 0;
        }
        if (errno != EINTR)
            return errno;
    }
}

int WriteAt(FileOps &ops, const Handle &file, std::uint64_t offset, std::string_view bytes,
            std::size_t &written)
{
    written = 0;
    if (const std::optional<int> refused = TransferRefusal(ops, FileCall::Write))
        return *refused;
    for (;;) {
        const ssize_t done =
            ::pwrite(Fd(file), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (done >= 0) {
            written = static_cast<std::size_t>(done);
            return 0;
        }
        if (errno != EINTR)
            return errno;
    }
}

int Reserve(FileOps &ops, const Handle &file, std::uint64_t size)
{
    if (const int refused = Refusal(ops, FileCall::Reserve))
        return refused;
    if (size == 0)
        return 0;
    // The size stays: a full disk leaves no longer file behind.
    if (::fallocate(Fd(file), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0)
        return 0;
    return errno == EOPNOTSUPP || errno == ENOSYS ? 0 : errno;
}

int Truncate(FileOps &ops, const Handle &file, std::uint64_t size)
{
    if (const int refused = Refusal(ops, FileCall::Truncate))
        return refused;
    return Result(::ftruncate(Fd(file), static_cast<off_t>(size)));
}

int Flush(FileOps &ops, const Handle &file)
{
    if (const int refused = Refusal(ops, FileCall::Flush))
        return refused;
    return Result(::fsync(Fd(file)));
}

int Replace(FileOps &ops, const Folder &folder, Handle &temp, std::string &tempName, Handle &)
{
    if (const int refused = Refusal(ops, FileCall::Replace))
        return refused;
    const int dir = Fd(folder.handle);
    for (int attempt = 0; tempName.empty(); ++attempt) {
        if (attempt == 100)
            return EEXIST;
        const std::string candidate =
            TempFileName(folder.base, static_cast<std::uint32_t>(::getpid()));
        int result = ::linkat(AT_FDCWD, SelfPath(Fd(temp)).c_str(), dir, candidate.c_str(),
                              AT_SYMLINK_FOLLOW);
        if (result != 0 && errno == ENOENT) // no /proc: the privileged way
            result = ::linkat(Fd(temp), "", dir, candidate.c_str(), AT_EMPTY_PATH);
        if (result == 0)
            tempName = candidate;
        else if (errno != EEXIST)
            return errno;
    }
    if (::renameat(dir, tempName.c_str(), dir, folder.base.c_str()) != 0)
        return errno;
    tempName.clear();
    temp.close(); // the new content is on disk: a failing close loses nothing
    return 0;
}

FolderFlush FlushFolder(FileOps &ops, const Folder &folder, int &error)
{
    error = Refusal(ops, FileCall::FlushFolder);
    if (error != 0)
        return FolderFlush::Failed;
    if (!folder.listable)
        return FolderFlush::CannotOpen;
    error = Result(::fsync(Fd(folder.handle)));
    return error == 0 ? FolderFlush::Flushed : FolderFlush::Failed;
}

int Remove(FileOps &ops, const Folder &folder, const std::string &name)
{
    if (const int refused = Refusal(ops, FileCall::Remove))
        return refused;
    return Result(::unlinkat(Fd(folder.handle), name.c_str(), 0));
}

} // namespace primitive
