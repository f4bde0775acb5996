#include "ConfigFile.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

IoError IoError::OfCode(int code)
{
    switch (code) {
    case ErrFileNotFound:
        return {code, "File not found"};
    case ErrInvalidFilename:
        return {code, "Invalid filename"};
    case ErrTooManyOpenFiles:
        return {code, "Too many open files"};
    case ErrAccessDenied:
        return {code, "File access denied"};
    case ErrReadBeyondEnd:
        return {code, "Read beyond end of file"};
    case ErrDiskFull:
        return {code, "Disk full"};
    default:
        return {code, "I/O error " + std::to_string(code)};
    }
}

IoError IoError::OfErrno(int err)
{
    switch (err) {
    case ENOENT:
        return OfCode(ErrFileNotFound);
    case ENAMETOOLONG:
    case EINVAL:
        return OfCode(ErrInvalidFilename);
    case EMFILE:
    case ENFILE:
        return OfCode(ErrTooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return OfCode(ErrAccessDenied);
    case ENOSPC:
    case EDQUOT:
        return OfCode(ErrDiskFull);
    default:
        // Not OfCode: errno 5 is EIO here, not the "access denied" of that table.
        return {err, "I/O error " + std::to_string(err)};
    }
}

bool FitsConfigFile(const ConfigData &data)
{
    return (!data.logOn || data.logPath.size() <= MaxLogPathBytes) &&
           data.ports.size() <= MaxPortRecords;
}

std::string EncodeConfig(const ConfigData &data)
{
    if (!FitsConfigFile(data))
        throw std::invalid_argument("configuration does not fit the file format");

    std::string bytes;
    auto put = [&bytes](unsigned value) { bytes.push_back(static_cast<char>(value & 0xFF)); };

    if (data.logOn) {
        put(1);
        put(data.logPath.size());
        put(data.logPath.size() >> 8);
        bytes += data.logPath;
    } else {
        put(0);
    }
    put(data.ports.size());
    for (const ComPortRec &port : data.ports) {
        // Data bits come before parity in the file, and stop bits are the serial API's codes.
        put(port.PortIndex);
        put(port.BaudIndex);
        put(port.DataBits);
        put(port.Parity);
        put(port.StopBits == 1 ? 0 : 2);
        put(port.FlowControl);
        put(port.TimeoutMs);
        put(port.TimeoutMs >> 8);
        put(port.TraceModeAddr);
    }
    return bytes;
}

namespace {

// Hands out the fields in file order; running out is the "read beyond end" failure.
class FieldReader
{
public:
    explicit FieldReader(std::string_view bytes) : bytes_(bytes) {}

    bool take(std::size_t size, std::string_view &field)
    {
        if (bytes_.size() - pos_ < size)
            return false;
        field = bytes_.substr(pos_, size);
        pos_ += size;
        return true;
    }

    bool byte(std::uint8_t &value)
    {
        std::string_view field;
        if (!take(1, field))
            return false;
        value = static_cast<std::uint8_t>(field[0]);
        return true;
    }

    bool word(std::uint16_t &value)
    {
        std::uint8_t low = 0;
        std::uint8_t high = 0;
        if (!byte(low) || !byte(high))
            return false;
        value = static_cast<std::uint16_t>(low | high << 8);
        return true;
    }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

bool ReadRecord(FieldReader &in, ComPortRec &port)
{
    std::uint8_t stopCode = 0;
    const bool ok = in.byte(port.PortIndex) && in.byte(port.BaudIndex) && in.byte(port.DataBits) &&
                    in.byte(port.Parity) && in.byte(stopCode) && in.byte(port.FlowControl) &&
                    in.word(port.TimeoutMs) && in.byte(port.TraceModeAddr);
    port.StopBits = stopCode == 0 ? 1 : 2;
    return ok;
}

} // namespace

std::optional<IoError> DecodeConfig(std::string_view bytes, ConfigData &out)
{
    const IoError beyondEnd = IoError::OfCode(ErrReadBeyondEnd);
    FieldReader in(bytes);
    ConfigData data;

    std::uint8_t flag = 0;
    if (!in.byte(flag))
        return beyondEnd;
    // Only 1 switches the log on; any other flag is "off" with nothing more in the block.
    data.logOn = flag == 1;
    if (data.logOn) {
        std::uint16_t length = 0;
        std::string_view path;
        if (!in.word(length) || !in.take(length, path))
            return beyondEnd;
        data.logPath = path;
    }

    std::uint8_t count = 0;
    if (!in.byte(count))
        return beyondEnd;
    data.ports.resize(count);
    for (ComPortRec &port : data.ports) {
        if (!ReadRecord(in, port))
            return beyondEnd;
    }

    out = std::move(data);
    return std::nullopt;
}

namespace {

std::optional<IoError> WriteAll(FileOps &ops, int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ops.write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return IoError::OfErrno(errno);
        }
        if (written == 0)
            return IoError::OfCode(ErrDiskFull);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return std::nullopt;
}

// Writes, flushes and closes fd; the descriptor is closed whatever happens.
std::optional<IoError> FinishFile(FileOps &ops, int fd, std::string_view bytes)
{
    std::optional<IoError> error = WriteAll(ops, fd, bytes);
    if (!error && ops.fsync(fd) != 0)
        error = IoError::OfErrno(errno);
    if (ops.close(fd) != 0 && !error)
        error = IoError::OfErrno(errno);
    return error;
}

bool FolderRefusesNewFile(int err)
{
    return err == EACCES || err == EPERM || err == EROFS;
}

// Creates a new file beside the configuration file and names it in name; -1 with errno set
// when the folder takes none.
int CreateBeside(FileOps &ops, std::string &name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = std::string(ConfigFileName) + ".tmp" + std::to_string(::getpid()) + "-" +
               std::to_string(attempt);
        const int fd = ops.open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

std::optional<IoError> WriteConfigFile(const ConfigData &data, FileOps &ops)
{
    const std::string bytes = EncodeConfig(data);

    struct stat existing = {};
    const bool replacing = ops.stat(ConfigFileName, &existing) == 0;

    std::string tempName;
    const int fd = CreateBeside(ops, tempName);
    if (fd < 0) {
        if (!FolderRefusesNewFile(errno))
            return IoError::OfErrno(errno);
        // The folder is closed to new files, but the file itself may still be writable.
        const int direct = ops.open(ConfigFileName, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (direct < 0)
            return IoError::OfErrno(errno);
        return FinishFile(ops, direct, bytes);
    }

    // Best effort: a file system without permission bits still takes the file.
    if (replacing && S_ISREG(existing.st_mode))
        ops.fchmod(fd, existing.st_mode & 07777);

    std::optional<IoError> error = FinishFile(ops, fd, bytes);
    if (!error && ops.rename(tempName.c_str(), ConfigFileName) != 0)
        error = IoError::OfErrno(errno);
    if (error)
        ops.unlink(tempName.c_str());
    return error;
}

std::optional<IoError> ReadConfigFile(ConfigData &out, FileOps &ops)
{
    // Opened for reading and writing, as it always has been: a file that may be read but not
    // written is refused.
    const int fd = ops.open(ConfigFileName, O_RDWR | O_CLOEXEC, 0);
    if (fd < 0)
        return IoError::OfErrno(errno);

    std::string bytes(MaxConfigFileSize, '\0');
    std::size_t filled = 0;
    std::optional<IoError> error;
    while (filled < bytes.size()) {
        const ssize_t got = ops.read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = IoError::OfErrno(errno);
            break;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    ops.close(fd); // nothing was written, so a failing close loses nothing
    if (error)
        return error;

    bytes.resize(filled);
    return DecodeConfig(bytes, out);
}
