#pragma once

// The steps that each platform's file layer gives the one Save and Read algorithm in
// FileSystem.cpp. Each asks the FileOps seam once, then makes its system call and returns the
// system's error; the few that make several say so. What an error means, retries and other
// ways round are the algorithm's.

#include "FileOps.h"
#include "IoError.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace primitive {

// A file descriptor or a HANDLE.
using Native = std::intptr_t;
inline constexpr Native NoHandle = -1;

// The system's errors for a file too large to rewrite in place (EFBIG, ERROR_FILE_TOO_LARGE),
// for memory that ran out (ENOMEM, ERROR_NOT_ENOUGH_MEMORY), for a file that changed under
// a Save (EAGAIN, ERROR_LOCK_VIOLATION), for too little room (ENOSPC, ERROR_DISK_FULL), for
// a name that is taken (EEXIST, ERROR_FILE_EXISTS) and for one too long for the folder
// (ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE).
extern const SystemError TooLarge, OutOfMemory, Changed, NoRoom, Taken, NameTooLong;

// This process's id, for the names of its new files.
std::uint32_t ProcessId();

// Closes the native handle; it is gone even when the close fails.
SystemError Close(FileOps &ops, Native handle);

// What an error means to the algorithm.
enum class Fault
{
    None,
    NotFound,    // nothing of that name
    Exists,      // a name that the call would have made is there already
    Refused,     // the folder or file system takes no new name or file there
    Busy,        // in use: a file held, locked or mapped by another program
    NoLocks,     // the file system has no locks (some network ones)
    Unsupported, // the file system cannot do this
    Other,
};
Fault Classify(SystemError error);
// The same for an error of Lock, where some systems say that another holds the lock, or that
// the file system has none, in their own ways.
Fault ClassifyLock(SystemError error);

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
    SystemError close()
    {
        const Native native = native_;
        native_ = NoHandle;
        return native == NoHandle ? SystemError{} : Close(*ops_, native);
    }

private:
    FileOps *ops_;
    Native native_ = NoHandle;
};

// The folder that holds the file, known by its own handle.
struct Folder
{
    explicit Folder(FileOps &ops) : handle(ops) {}
    Handle handle;
    std::string path;        // Windows: its path, for the calls that take one
    std::string base;        // the file's name in it
    bool listable = false;   // its entries can be read (for the leftovers) and it can be flushed
    bool appendOnly = false; // it takes names but gives none up
};

// What Inspect finds out about an open file.
struct Facts
{
    bool regular = false;
    std::uint64_t size = 0;
    std::uint32_t links = 0;
    bool readOnly = false; // marked so (Windows), whatever the access list says
    // What InspectStorage adds, for a Save: rewriting it needs room for a second copy of what
    // changes.
    bool copiesOnWrite = false;
};

enum class OpenMode
{
    Read,  // for reading, without waiting on a FIFO or a device
    Write, // an existing file, for reading and writing
};

// Opens what the name stands for and finds the folder that holds it (Fault::NotFound when
// there is nothing of that name yet: folder then is where it would be made, and always held).
// The system's own protections apply; on POSIX the name is followed one part at a time, and
// every link on the way, in the name or in a link's target, only when it is the user's or
// root's (else Fault::Refused, and nothing is made): anyone else's could aim the Save at any
// file. Changed when the file found is gone by the time it is opened, replaced by another
// Save. Windows makes the file a link points to, when there is none yet, empty (created is
// then set). Several calls.
// For a Read, seen is set where the way to the file already told what a Read needs to know
// of it (whether it is a plain file, its size: POSIX), and facts then hold it.
SystemError OpenName(FileOps &ops, const char *name, OpenMode mode, Handle &file, Folder &folder,
                     bool &created, Facts &facts, bool &seen);

SystemError Inspect(FileOps &ops, const Handle &file, Facts &facts);
// How the file system keeps the file, which only a Save needs to know. Two calls.
SystemError InspectStorage(FileOps &ops, const Handle &file, Facts &facts);

// Whether the user may write what was opened, as the system decides it; an append-only file
// (POSIX), which no one may open to rewrite, is refused as well.
SystemError MayWrite(FileOps &ops, const Handle &file);

// Whether the folder's entry name is the opened file itself, not a link or another file.
SystemError SameEntry(FileOps &ops, const Folder &folder, const std::string &name,
                      const Handle &file, bool &same);

// The names in the folder that belong to Saves of this file name (TempNames.h).
SystemError ListLeftovers(FileOps &ops, const Folder &folder, std::vector<std::string> &names);

// Removes the leftover entry if no running Save owns it; no error also when one does. Opens
// it, asks for its lock and looks at the name again before it removes it: several calls.
SystemError RemoveLeftover(FileOps &ops, const Folder &folder, const std::string &entry);

// A new file in the folder, owned by this Save until it is moved: no other Save removes it
// meanwhile (where NewFileHeldByItsOpen, by the open alone; elsewhere once it is locked).
// Beside an old file (like) it is readable and writable by this user alone, or narrower as
// the old file is; with no old file it has what a new file there gets. With an empty name it
// has none (Fault::Unsupported where the file system cannot do that); else it is made under
// name, Fault::Exists when that is taken.
SystemError CreateBeside(FileOps &ops, const Folder &folder, const Handle &like,
                         const std::string &name, Handle &temp);

// Gives the new file the old one's owner, group, extended attributes and ACL, inode flags and
// project (POSIX), its ACL and creation time (Windows), all exactly the old file's, or an
// error when the new file cannot be made the same (an owner that this user namespace does
// not map among them); and then its mode, set-uid, set-gid and sticky bits too. A call for
// each of them.
SystemError GiveIdentity(FileOps &ops, const Handle &old, const Handle &temp);

enum class LockKind
{
    Shared,    // for readers
    Exclusive, // for a writer
};
// Takes the lock on the whole file without waiting; it lasts until the handle is closed.
SystemError Lock(FileOps &ops, const Handle &file, LockKind kind);

SystemError ReadAt(FileOps &ops, const Handle &file, std::uint64_t offset, char *buffer,
                   std::size_t size, std::size_t &got);
SystemError WriteAt(FileOps &ops, const Handle &file, std::uint64_t offset, std::string_view bytes,
                    std::size_t &written);
// Whether the file system has room for size more bytes.
SystemError HasRoom(FileOps &ops, const Handle &file, std::uint64_t size, bool &room);
// Makes room for size bytes, so that writing them cannot run out of space. The size of the
// file is either kept, or set to size (Truncate gives the old one back).
SystemError Reserve(FileOps &ops, const Handle &file, std::uint64_t size);
SystemError Truncate(FileOps &ops, const Handle &file, std::uint64_t size);
SystemError Flush(FileOps &ops, const Handle &file);

// Gives the unnamed new file the name in the folder (Fault::Exists when it is taken).
SystemError Name(FileOps &ops, const Folder &folder, const Handle &temp, const std::string &name);
// Moves the new file, open as moved, from its entry from onto to: replacing what is there, or
// only where nothing is (never replacing, on a file system that cannot refuse to: a second
// name, then the first given up: two calls). It stays open meanwhile, so that no other Save's
// cleanup takes it; once moved, moved may be another handle to it, one that keeps no one else
// out (Windows: the rename, then that open: two calls).
enum class Onto
{
    Replace,
    NothingThere,
};
SystemError Move(FileOps &ops, const Folder &folder, Handle &moved, const std::string &from,
                 const std::string &to, Onto onto);
// Whether the old file must be closed before a move onto it (Windows replaces no file open
// without delete sharing, and Wine none that has any open handle).
extern const bool MoveNeedsOldFileClosed;
// Whether a new file made under a name is out of other Saves' reach while it is open, by the
// open itself (Windows: no delete sharing, which RemoveLeftover needs), so that it needs no
// lock and no second look at its name for that.
extern const bool NewFileHeldByItsOpen;

// Flushes the folder's entries after moved was moved into it; Fault::Unsupported when the
// folder cannot be flushed.
SystemError FlushFolder(FileOps &ops, const Folder &folder, const Handle &moved);

// Removes the folder's entry name, made by this Save, when it gives up.
SystemError Remove(FileOps &ops, const Folder &folder, const std::string &name);

// Prepares the process for Saves: POSIX makes a write past the size limit fail with EFBIG
// rather than end the program.
void Prepare();

} // namespace primitive
