#pragma once

// The system calls under the configuration file, named by what they do, so that a test can
// make any one of them fail on either platform. Each platform's file layer asks the seam
// before every call it makes and uses the subset of calls it has.
enum class FileCall
{
    Inspect,     // lstat, readlink, fstat; GetFileType, GetFileInformationByHandle
    Open,        // open; CreateFileW
    Read,        // read; ReadFile
    Write,       // write, pwrite; WriteFile
    Reserve,     // posix_fallocate; SetEndOfFile past the old end
    Truncate,    // ftruncate; SetEndOfFile
    Flush,       // fsync; FlushFileBuffers
    Permissions, // fchmod
    Owner,       // fchown
    Link,        // linkat: names an unnamed file
    Replace,     // rename; MoveFileExW
    FlushFolder, // open and fsync of the folder after a rename
    Close,       // close; CloseHandle
};

// Returned by FileOps::Before for a read or write: the transfer moves no byte.
inline constexpr int MovesNothing = -1;

class FileOps
{
public:
    virtual ~FileOps() = default;

    // Asked before each call. 0 lets it run; any other value makes it fail with that system
    // error number (errno, GetLastError()) without running, but a close still closes.
    virtual int Before(FileCall call);
};

// Lets every call run.
FileOps &SystemFileOps();
