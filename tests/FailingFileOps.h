#pragma once

#include "FileOps.h"

#include <cerrno>
#include <string>

// The real calls, but the n-th one (counting from 1) fails with an errno; or, with short_,
// the n-th read or write moves nothing (then only transfers are counted).
class FailingFileOps : public FileOps
{
public:
    int failAt = 0;      // 0: nothing fails
    int error = EIO;     // errno of the failing call
    bool short_ = false; // the failing read or write returns 0 instead
    int calls = 0;
    std::string failedCall;

    int open(const char *path, int flags, mode_t mode) override
    {
        return Fails("open", false) ? -1 : FileOps::open(path, flags, mode);
    }
    ssize_t read(int fd, void *buffer, size_t size) override
    {
        if (Fails("read", true))
            return short_ ? 0 : -1;
        return FileOps::read(fd, buffer, size);
    }
    ssize_t write(int fd, const void *buffer, size_t size) override
    {
        if (Fails("write", true))
            return short_ ? 0 : -1;
        return FileOps::write(fd, buffer, size);
    }
    int fsync(int fd) override { return Fails("fsync", false) ? -1 : FileOps::fsync(fd); }
    int fchmod(int fd, mode_t mode) override
    {
        return Fails("fchmod", false) ? -1 : FileOps::fchmod(fd, mode);
    }
    int close(int fd) override
    {
        // The descriptor is gone even when close reports a failure.
        const int result = FileOps::close(fd);
        return Fails("close", false) ? -1 : result;
    }
    int stat(const char *path, struct stat *info) override
    {
        return Fails("stat", false) ? -1 : FileOps::stat(path, info);
    }
    int rename(const char *from, const char *to) override
    {
        return Fails("rename", false) ? -1 : FileOps::rename(from, to);
    }
    int unlink(const char *path) override { return FileOps::unlink(path); } // clean-up

private:
    bool Fails(const char *call, bool transfer)
    {
        if (short_ && !transfer)
            return false;
        if (++calls != failAt)
            return false;
        failedCall = call;
        errno = error;
        return true;
    }
};
