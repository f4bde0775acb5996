#pragma once

#include <optional>

// The calls under the configuration file, one per primitive of the file layer
// (FilePrimitives.h), so that a test can make any one of them fail on either platform. Each
// primitive asks the seam once, before it makes its system calls; every system call of the
// file layer is made by a primitive, and all but Prepare's (which only tells the process how
// to take a write past its size limit, before any file is touched) can be made to fail here.
enum class FileCall
{
    Open,           // the name and its folder: openat, readlinkat, fstat; CreateFileW
    Inspect,        // what was opened: statx, FS_IOC_GETFLAGS, fstatfs; GetFileInformationByHandle
    MayWrite,       // whether the user may write what was opened: faccessat; the access list
    SameEntry,      // the folder's entry is the opened file: fstatat; the file id
    List,           // the folder's entries: getdents; FindFirstFileW
    RemoveLeftover, // a leftover of a Save that is gone: openat, F_OFD_SETLK, unlinkat
    CreateBeside,   // the new file beside the old one: openat (O_TMPFILE); CreateFileW
    Identity,       // the old file's owner, attributes, ACL, flags and mode: fchown, fsetxattr
    Lock,           // F_OFD_SETLK; LockFileEx, failing at once when another holds it
    Read,           // pread; ReadFile
    Write,          // pwrite; WriteFile
    Room,           // the free space: fstatfs; GetDiskFreeSpaceExW
    Reserve,        // fallocate (FALLOC_FL_KEEP_SIZE); SetEndOfFile past the old end
    Truncate,       // ftruncate; SetEndOfFile
    Flush,          // fsync; FlushFileBuffers
    Name,           // a name for the unnamed new file: linkat
    Replace,        // renameat; the rename of the open file (NtSetInformationFile). A refusal
                    // of a move onto nothing stands for renameat2's answer, after which the
                    // primitive goes on as after the system's
    FlushFolder,    // fsync of the folder; the moved file's flush (Windows)
    Remove,         // unlinkat of what the Save made when it gives up (its new file, or the
                    // file's own name where a link's target was made); DeleteFileW
    Close,          // close; CloseHandle
};

// What the seam lets a call do.
struct CallOutcome
{
    enum class Kind
    {
        Run,         // the call runs
        Fail,        // the call fails with error without running
        MoveNothing, // a read or write runs but moves no byte (a count of 0)
    };
    Kind kind = Kind::Run;
    int error = 0; // the system error number (errno, GetLastError()) when kind is Fail

    static CallOutcome Proceed() { return {}; }
    static CallOutcome Failure(int error) { return {Kind::Fail, error}; }
    static CallOutcome Nothing() { return {Kind::MoveNothing, 0}; }
};

class FileOps
{
public:
    virtual ~FileOps() = default;

    // Asked once by each primitive before it runs. A close that is told to fail still closes.
    virtual CallOutcome Before(FileCall call);
};

// Lets every call run.
FileOps &SystemFileOps();

// The error the seam tells a call to fail with, or 0 to let it run.
inline int Refusal(FileOps &ops, FileCall call)
{
    const CallOutcome outcome = ops.Before(call);
    return outcome.kind == CallOutcome::Kind::Fail ? outcome.error : 0;
}

// For a read or write: nothing to let it run, else what the primitive returns instead of
// running it (the error, or 0 for a transfer that moves nothing).
inline std::optional<int> TransferRefusal(FileOps &ops, FileCall call)
{
    const CallOutcome outcome = ops.Before(call);
    if (outcome.kind == CallOutcome::Kind::Run)
        return std::nullopt;
    return outcome.kind == CallOutcome::Kind::Fail ? outcome.error : 0;
}
