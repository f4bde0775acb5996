#pragma once

// The steps that each platform's file layer provides to the one Save and Read algorithm in
// FileSystem.cpp. Each asks the FileOps seam once and returns 0 or the system's error number
// (errno, GetLastError()); nothing here looks a path up again once the name was opened: every
// later step works through the opened file and the handle of its folder.

#include "FileOps.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace primitive {

// A file descriptor or a HANDLE.
using Native = std::intptr_t;
inline constexpr Native NoHandle = -1;

// The system's numbers for a file too large to rewrite in place (EFBIG, ERROR_FILE_TOO_LARGE)
// and for memory that ran out (ENOMEM, ERROR_NOT_ENOUGH_MEMORY).
extern const int TooLargeError;
extern const int OutOfMemoryError;

// How long a Save or Read waits for a lock that another program holds.
inline constexpr std::chrono::seconds LockPatience{2};

// Closes the native handle; 0 or the error of a failed close. It is gone either way.
int Close(FileOps &ops, Native handle);

// What an error number means to the algorithm.
enum class Fault
{
    None,
    NotFound, // nothing of that name
    Exists,   // a name that the call would have made is there already
    Refused,  // the folder or file system takes no new name or file there
    Busy,     // in use: a mount point, a file held, locked or mapped by another program
    Other,
};
Fault Classify(int error);

// A handle that is closed on every way out.
class Handle
{
public:
    explicit Handle(FileOps &ops) : ops_(&ops) {}
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle() { close(); }

    Native get() const { return native_; }
    explicit operator bool() const { return native_ != NoHandle; }
    void reset(Native native)
    {
        close();
        native_ = native;
    }
    int close()
    {
        const Native native = native_;
        native_ = NoHandle;
        return native == NoHandle ? 0 : Close(*ops_, native);
    }

private:
    FileOps *ops_;
    Native native_ = NoHandle;
};

enum class OpenMode
{
    Read,       // for reading, without waiting on a FIFO or a device
    Write,      // an existing file, for reading and writing
    CreateNew,  // a new file of that name, or Fault::Exists (a link among them)
    CreateLink, // through a link whose target does not exist, as any write through it would
};

// Opens the name as any program would: the system follows links and applies its protections.
int OpenName(FileOps &ops, const char *name, OpenMode mode, Handle &file);

// What Inspect finds out about an open file.
struct Facts
{
    bool regular = false;
    std::uint64_t device = 0;
    std::uint64_t id = 0;
    std::uint64_t size = 0;
    std::uint32_t links = 0;
    // Reasons to rewrite the file itself rather than put a new file in its place.
    bool mountPoint = false;    // a file mounted on its own: no rename can replace it
    bool ownerUnmapped = false; // its owner has no number here: a new file could not be his
    bool flagsNotKept = false;  // inode flags that a new file could not be given
};
int Inspect(FileOps &ops, const Handle &file, Facts &facts);

// Whether the user may write what was opened, as the system decides it (0 or the error).
int MayWrite(FileOps &ops, const Handle &file);

// The folder that holds what was opened, known by its own handle.
struct Folder
{
    explicit Folder(FileOps &ops) : handle(ops) {}
    Handle handle;
    std::string path;         // for the calls of a platform without handle-relative ones
    std::string base;         // the opened file's name in it
    std::uint64_t device = 0; // the opened file's, as Inspect gives them
    std::uint64_t id = 0;
    bool listable = false;   // its entries can be read (for the leftovers) and it can be flushed
    bool appendOnly = false; // it takes names but gives none up
};
// name is what was opened: a platform may need it to find the folder.
int FindFolder(FileOps &ops, const char *name, const Handle &file, Folder &folder);

// Whether folder's entry base is the opened file itself, not a link or another file.
int SameEntry(FileOps &ops, const Folder &folder, const Handle &file, bool &same);

// The names in the folder that belong to Saves of this file name (TempNames.h).
int ListLeftovers(FileOps &ops, const Folder &folder, std::vector<std::string> &names);

// Removes the leftover entry if no running Save owns it; 0 also when one does.
int RemoveLeftover(FileOps &ops, const Folder &folder, const std::string &entry);

// A new file beside the old one, readable and writable by the owner alone (or narrower when
// the old file is), owned by this Save until it is moved: no other Save removes it meanwhile.
// name stays empty while the file has none (an unnamed file that Replace names).
int CreateBeside(FileOps &ops, const Folder &folder, const Handle &old, Handle &temp,
                 std::string &name);

// Gives the new file the old one's owner, group, extended attributes and ACL (exactly the
// old file's), inode flags and mode. Fault::Refused when the new file cannot be made the
// same: then the old file is rewritten instead.
int GiveIdentity(FileOps &ops, const Handle &old, const Facts &facts, const Handle &temp);

enum class LockKind
{
    Shared,    // for readers
    Exclusive, // for a writer of the file itself
};
// Takes the lock on the whole file without waiting, Fault::Busy while another holds one in
// the way; it lasts until the handle is closed. 0 also where the file system has no locks.
int Lock(FileOps &ops, const Handle &file, LockKind kind);

int ReadAt(FileOps &ops, const Handle &file, std::uint64_t offset, char *buffer, std::size_t size,
           std::size_t &got);
int WriteAt(FileOps &ops, const Handle &file, std::uint64_t offset, std::string_view bytes,
            std::size_t &written);
// Makes room for size bytes, so that writing them cannot run out of space. The size of the
// file is either kept, or set to size (Truncate gives the old one back).
int Reserve(FileOps &ops, const Handle &file, std::uint64_t size);
int Truncate(FileOps &ops, const Handle &file, std::uint64_t size);
int Flush(FileOps &ops, const Handle &file);

// Puts the new file in the place of folder's entry base (the old file, or nothing yet). On
// success temp is closed. On failure old is open on the old file again (a platform may have
// to close it for the move) or closed when it could not be, and tempName names the new file
// if it has a name by then.
int Replace(FileOps &ops, const Folder &folder, Handle &temp, std::string &tempName, Handle &old);

enum class FolderFlush
{
    Flushed,
    CannotOpen, // the folder could not be opened for it: no claim either way
    Failed,
};
FolderFlush FlushFolder(FileOps &ops, const Folder &folder, int &error);

// Removes the folder's entry name, made by this Save, when it gives up.
int Remove(FileOps &ops, const Folder &folder, const std::string &name);

} // namespace primitive
