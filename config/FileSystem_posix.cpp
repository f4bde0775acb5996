#include "FileSystem.h"

#include "TempNames.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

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

namespace {

// Asks the seam, then makes the call; a failure from either leaves errno set.
template <typename Call> auto Run(FileOps &ops, FileCall what, Call call) -> decltype(call())
{
    if (const int injected = ops.Before(what); injected != 0) {
        errno = injected;
        return -1;
    }
    return call();
}

// Transfers may also be told to move nothing; that is a count of 0, not a failure.
template <typename Call> ssize_t Transfer(FileOps &ops, FileCall what, Call call)
{
    const int injected = ops.Before(what);
    if (injected == MovesNothing)
        return 0;
    if (injected != 0) {
        errno = injected;
        return -1;
    }
    return call();
}

// A descriptor that is closed on every way out.
class Descriptor
{
public:
    explicit Descriptor(FileOps &ops, int fd = -1) : ops_(ops), fd_(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() { close(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd)
    {
        close();
        fd_ = fd;
    }

    // 0, or the errno of a failed close; the descriptor is gone either way.
    int close()
    {
        if (fd_ < 0)
            return 0;
        const int injected = ops_.Before(FileCall::Close);
        const int result = ::close(fd_);
        fd_ = -1;
        if (injected != 0)
            return injected;
        return result == 0 || errno == EINTR ? 0 : errno;
    }

private:
    FileOps &ops_;
    int fd_;
};

struct Place
{
    std::string folder; // "" for the current one, else ending in '/'
    std::string base;

    explicit Place(const std::string &path)
    {
        const std::size_t slash = path.rfind('/');
        folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        base = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    std::string folderOrDot() const { return folder.empty() ? std::string(".") : folder; }
};

// How deep a chain of links may go, as Linux itself allows.
constexpr int MaxLinkDepth = 40;

// Follows path through symbolic links to the name it finally stands for, so that Save
// replaces that file and every link keeps pointing at it. A name that does not exist ends
// the chain: a dangling link makes its target, as a write through it would. 0 or an errno.
int FollowLinks(FileOps &ops, std::string &path)
{
    for (int depth = 0;; ++depth) {
        struct stat info = {};
        if (Run(ops, FileCall::Inspect, [&] { return ::lstat(path.c_str(), &info); }) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(info.st_mode))
            return 0;
        if (depth == MaxLinkDepth)
            return ELOOP;
        std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t length = Run(ops, FileCall::Inspect, [&] {
            return ::readlink(path.c_str(), link.data(), link.size());
        });
        if (length < 0)
            return errno;
        if (static_cast<std::size_t>(length) == link.size())
            continue; // the link grew meanwhile: look again
        link.resize(static_cast<std::size_t>(length));
        path = link.starts_with('/') ? link : Place(path).folder + link;
    }
}

std::string TempName(const Place &place)
{
    return place.folder + TempFileName(place.base, static_cast<std::uint32_t>(::getpid()));
}

// Removes what Saves that died left beside the file: only names of the program's own pattern
// whose process is gone, and only plain files. Best effort.
void RemoveLeftovers(const Place &place)
{
    DIR *folder = ::opendir(place.folderOrDot().c_str());
    if (!folder)
        return;
    std::vector<std::string> gone;
    while (const dirent *entry = ::readdir(folder)) {
        const auto pid = static_cast<pid_t>(TempFileOwner(entry->d_name, place.base));
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
            gone.emplace_back(entry->d_name);
    }
    ::closedir(folder);
    for (const std::string &name : gone) {
        const std::string path = place.folder + name;
        struct stat info = {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            ::unlink(path.c_str());
    }
}

bool FolderRefusesNewFile(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

// The new content's file beside the old one. Unnamed where the file system has them, so that
// nothing is left if the process dies before it is named; name stays empty then.
int CreateTemp(FileOps &ops, const Place &place, std::string &name)
{
    name.clear();
    const int unnamed = Run(ops, FileCall::Open, [&] {
        return ::open(place.folderOrDot().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    });
    if (unnamed >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return unnamed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TempName(place);
        const int fd = Run(ops, FileCall::Open, [&] {
            return ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        });
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Gives an unnamed file a fresh name beside the target. 0 or an errno.
int NameTemp(FileOps &ops, int fd, const Place &place, std::string &name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TempName(place);
        int result = Run(ops, FileCall::Link, [&] {
            return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
        });
        if (result != 0 && errno == ENOENT) // no /proc: the privileged way
            result = ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
        if (result == 0)
            return 0;
        if (errno != EEXIST)
            break;
    }
    const int error = errno;
    name.clear();
    return error;
}

// Extended attributes carry ACLs and security labels. Best effort: the target may take
// only some of them.
void CopyAttributes(int from, int to)
{
    const ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size <= 0)
        return;
    std::string names(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::flistxattr(from, names.data(), names.size());
    if (got <= 0)
        return;
    names.resize(static_cast<std::size_t>(got));
    for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
        const char *attribute = names.c_str() + at;
        const ssize_t length = ::fgetxattr(from, attribute, nullptr, 0);
        if (length < 0)
            continue;
        std::string value(static_cast<std::size_t>(length), '\0');
        const ssize_t read = ::fgetxattr(from, attribute, value.data(), value.size());
        if (read >= 0)
            ::fsetxattr(to, attribute, value.data(), static_cast<std::size_t>(read), 0);
    }
}

std::optional<IoError> WriteAll(FileOps &ops, int fd, std::string_view bytes, off_t offset)
{
    while (!bytes.empty()) {
        const ssize_t written = Transfer(
            ops, FileCall::Write, [&] { return ::pwrite(fd, bytes.data(), bytes.size(), offset); });
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return SystemIoError(errno);
        }
        if (written == 0)
            return IoError::OfCode(ErrDiskFull);
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += written;
    }
    return std::nullopt;
}

std::optional<IoError> Flush(FileOps &ops, int fd)
{
    if (Run(ops, FileCall::Flush, [&] { return ::fsync(fd); }) != 0)
        return SystemIoError(errno);
    return std::nullopt;
}

// Rewrites the file itself, for when a new file in its place would not be the same file:
// other names share it, its owner cannot be given to a new file, or the folder takes no new
// file. The size is reserved first, so that a full disk fails before any old byte changes,
// and nothing is cut before the new bytes are in. A crash in the middle can still leave the
// file mixed: this is the one path where that can happen.
std::optional<IoError> RewriteInPlace(FileOps &ops, int fd, std::string_view bytes)
{
    const auto size = static_cast<off_t>(bytes.size());
    if (size > 0) {
        const int error = Run(ops, FileCall::Reserve, [&] {
            const int result = ::posix_fallocate(fd, 0, size);
            errno = result;
            return result == 0 ? 0 : -1;
        });
        if (error != 0)
            return SystemIoError(errno);
    }
    if (std::optional<IoError> error = WriteAll(ops, fd, bytes, 0))
        return error;
    if (Run(ops, FileCall::Truncate, [&] { return ::ftruncate(fd, size); }) != 0)
        return SystemIoError(errno);
    return Flush(ops, fd);
}

// A rename is on disk only once the folder that holds it is.
std::optional<IoError> FlushFolder(FileOps &ops, const Place &place)
{
    Descriptor folder(ops, Run(ops, FileCall::FlushFolder, [&] {
                          return ::open(place.folderOrDot().c_str(),
                                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                      }));
    if (!folder)
        return SystemIoError(errno);
    if (Run(ops, FileCall::FlushFolder, [&] { return ::fsync(folder.get()); }) != 0)
        return SystemIoError(errno);
    return std::nullopt;
}

// Opens what the name stands for as Read does, without waiting on a FIFO or a device, and
// refuses anything that is not a plain file before a byte moves.
std::optional<IoError> OpenPlainFile(FileOps &ops, const std::string &path, int extraFlags,
                                     Descriptor &fd, struct stat &info)
{
    fd.reset(Run(ops, FileCall::Open, [&] {
        return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extraFlags);
    }));
    if (!fd)
        return SystemIoError(errno);
    if (Run(ops, FileCall::Inspect, [&] { return ::fstat(fd.get(), &info); }) != 0)
        return SystemIoError(errno);
    if (!S_ISREG(info.st_mode))
        return IoError::OfCode(ErrAccessDenied);
    return std::nullopt;
}

} // namespace

std::optional<IoError> ReadWholeFile(const char *name, std::size_t limit, std::string &bytes,
                                     FileOps &ops)
{
    Descriptor fd(ops);
    struct stat info = {};
    if (std::optional<IoError> error = OpenPlainFile(ops, name, 0, fd, info))
        return error;

    std::string content(limit, '\0');
    std::size_t filled = 0;
    while (filled < content.size()) {
        const ssize_t got = Transfer(ops, FileCall::Read, [&] {
            return ::read(fd.get(), content.data() + filled, content.size() - filled);
        });
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return SystemIoError(errno);
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    fd.close(); // nothing was written, so a failing close loses nothing
    content.resize(filled);
    bytes = std::move(content);
    return std::nullopt;
}

std::optional<IoError> ReplaceWholeFile(const char *name, std::string_view bytes, FileOps &ops)
{
    std::string target = name;
    if (const int error = FollowLinks(ops, target))
        return SystemIoError(error);
    const Place place(target);
    RemoveLeftovers(place);

    // The old file is opened for writing first: one that the user may not write is refused
    // here and left as it is, as Read refuses it. The links were followed already.
    Descriptor old(ops);
    struct stat oldInfo = {};
    if (std::optional<IoError> error = OpenPlainFile(ops, target, O_NOFOLLOW, old, oldInfo)) {
        if (old || error->code != ErrFileNotFound)
            return error;
    }
    const bool replacing = static_cast<bool>(old);
    if (replacing && oldInfo.st_nlink > 1)
        return RewriteInPlace(ops, old.get(), bytes);

    std::string tempName;
    Descriptor temp(ops, CreateTemp(ops, place, tempName));
    if (!temp) {
        if (replacing && FolderRefusesNewFile(errno))
            return RewriteInPlace(ops, old.get(), bytes);
        return SystemIoError(errno);
    }
    const auto discardTemp = [&] {
        temp.close();
        if (!tempName.empty())
            ::unlink(tempName.c_str());
    };

    if (replacing) {
        struct stat tempInfo = {};
        if (::fstat(temp.get(), &tempInfo) != 0 || tempInfo.st_uid != oldInfo.st_uid ||
            tempInfo.st_gid != oldInfo.st_gid) {
            const int owned = Run(ops, FileCall::Owner, [&] {
                return ::fchown(temp.get(), oldInfo.st_uid, oldInfo.st_gid);
            });
            if (owned != 0) { // a new file could not be the driver's: write the old one
                discardTemp();
                return RewriteInPlace(ops, old.get(), bytes);
            }
        }
        // After the owner, whose change may clear the set-id bits. Best effort: a file
        // system without permission bits still takes the file.
        Run(ops, FileCall::Permissions,
            [&] { return ::fchmod(temp.get(), oldInfo.st_mode & 07777); });
        CopyAttributes(old.get(), temp.get());
    }

    std::optional<IoError> error = WriteAll(ops, temp.get(), bytes, 0);
    if (!error)
        error = Flush(ops, temp.get());
    if (!error && tempName.empty()) {
        if (const int linkError = NameTemp(ops, temp.get(), place, tempName))
            error = SystemIoError(linkError);
    }
    if (!error) {
        if (const int closeError = temp.close())
            error = SystemIoError(closeError);
    }
    if (error) {
        discardTemp();
        return error;
    }

    if (Run(ops, FileCall::Replace, [&] { return ::rename(tempName.c_str(), target.c_str()); }) !=
        0) {
        const int renameError = errno;
        discardTemp();
        // A sticky folder lets only the owner replace a file that others may still write.
        if (replacing && renameError == EPERM)
            return RewriteInPlace(ops, old.get(), bytes);
        return SystemIoError(renameError);
    }
    return FlushFolder(ops, place);
}
