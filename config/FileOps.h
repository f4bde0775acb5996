#pragma once

#include <sys/stat.h>
#include <sys/types.h>

// The operating-system calls under the configuration file, behind one narrow interface so
// that a test can make any single call fail. Each returns what the POSIX call returns and
// leaves errno set on failure.
class FileOps
{
public:
    virtual ~FileOps() = default;

    virtual int open(const char *path, int flags, mode_t mode);
    virtual ssize_t read(int fd, void *buffer, size_t size);
    virtual ssize_t write(int fd, const void *buffer, size_t size);
    virtual int fsync(int fd);
    virtual int fchmod(int fd, mode_t mode);
    virtual int close(int fd);
    virtual int stat(const char *path, struct stat *info);
    virtual int rename(const char *from, const char *to);
    virtual int unlink(const char *path);
};

// The real calls.
FileOps &SystemFileOps();
