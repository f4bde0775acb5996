#include "FileSystem.h"

#include "FilePrimitives.h"
#include "TempNames.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

using namespace primitive;

namespace {

// How long a Save or Read waits for a lock that another program holds.
constexpr std::chrono::seconds LockPatience{2};
// How many leftovers one Save tries to remove: a folder full of names that look like them
// must not make every Save slow.
constexpr int LeftoversPerSave = 8;
// How often a new name is drawn when the one drawn is taken.
constexpr int NameAttempts = 100;

// Writes all of bytes from the start; short is set when a write moved nothing, offset tells
// how many were written.
SystemError WriteAll(FileOps &ops, const Handle &file, std::string_view bytes, bool &short_,
                     std::uint64_t &offset)
{
    short_ = false;
    offset = 0;
    while (!bytes.empty()) {
        std::size_t written = 0;
        if (const SystemError error = WriteAt(ops, file, offset, bytes, written))
            return error;
        if (written == 0) {
            short_ = true;
            return NoRoom;
        }
        bytes.remove_prefix(written);
        offset += written;
    }
    return {};
}

std::optional<IoError> WriteAllShown(FileOps &ops, const Handle &file, std::string_view bytes,
                                     std::uint64_t &written)
{
    bool short_ = false;
    const SystemError error = WriteAll(ops, file, bytes, short_, written);
    if (short_)
        return IoError::OfCode(ErrDiskFull);
    if (error)
        return ToIoError(error);
    return std::nullopt;
}

// Reads from the start until limit bytes or the end, whichever comes first. size is what the
// file held when it was looked at: the buffer takes one byte more, to see that it grew.
std::optional<IoError> ReadAll(FileOps &ops, const Handle &file, std::uint64_t size,
                               std::size_t limit, std::string &bytes)
{
    std::string content(static_cast<std::size_t>(std::min<std::uint64_t>(limit, size + 1)), '\0');
    std::size_t filled = 0;
    while (filled < content.size()) {
        std::size_t got = 0;
        const std::size_t asked = content.size() - filled;
        if (const SystemError error =
                ReadAt(ops, file, filled, content.data() + filled, asked, got))
            return ToIoError(error);
        filled += got;
        if (got < asked) // a plain file gives less only at its end
            break;
    }
    // Grown past what was seen: the rest, up to the limit.
    while (filled == content.size() && content.size() < limit) {
        content.resize(std::min<std::size_t>(limit, 2 * content.size()));
        std::size_t got = 0;
        if (const SystemError error =
                ReadAt(ops, file, filled, content.data() + filled, content.size() - filled, got))
            return ToIoError(error);
        if (got == 0)
            break;
        filled += got;
    }
    content.resize(filled);
    bytes = std::move(content);
    return std::nullopt;
}

// Takes the lock: no error when it is taken, or when the file system has no locks and so
// nothing to take. With wait, one that another program holds is waited for a little: a
// reader that may only read the file could otherwise hold a Save up for ever.
SystemError TakeLock(FileOps &ops, const Handle &file, LockKind kind, bool wait)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + LockPatience;
    for (;;) {
        const SystemError error = Lock(ops, file, kind);
        const Fault fault = ClassifyLock(error);
        if (fault == Fault::None || fault == Fault::NoLocks)
            return {};
        if (fault == Fault::Busy && wait && steady_clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(20));
            continue;
        }
        return error;
    }
}

// Whether the folder's entry is still the opened file: false also when the entry is gone.
// An entry that cannot be looked at at all is taken as the file (verified stays false).
bool StillThere(FileOps &ops, const Folder &folder, const Handle &file, bool &verified)
{
    bool same = false;
    const SystemError error = SameEntry(ops, folder, folder.base, file, same);
    verified = !error;
    return error ? Classify(error) != Fault::NotFound : same;
}

// The new file beside the old one while a Save works on it: removed unless it took the old
// one's place.
class NewFile
{
public:
    NewFile(FileOps &ops, const Folder &folder) : ops_(ops), folder_(folder), handle(ops) {}
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;
    ~NewFile() { discard(); }

    void discard()
    {
        handle.close();
        if (!name.empty())
            Remove(ops_, folder_, name);
        name.clear();
    }
    // Once it has taken its place under the file's name. It stays open for the flush after the
    // move; its content is on disk by then, so the close, at the end, loses nothing if it fails.
    void placed() { name.clear(); }

private:
    FileOps &ops_;
    const Folder &folder_;

public:
    Handle handle;
    std::string name; // empty while it has none
};

// The one place where new files get names of their own: make is tried with fresh names
// (TempNames.h) until it gives anything but Fault::Exists.
template <class Make>
SystemError UnderFreshName(const Folder &folder, NewFile &file, const Make &make)
{
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        const std::string candidate = TempFileName(folder.base, ProcessId());
        const SystemError error = make(candidate);
        if (Classify(error) != Fault::Exists) {
            if (!error)
                file.name = candidate;
            return error;
        }
    }
    return Taken; // every name drawn was taken, or taken back
}

// Makes the new file: unnamed where the file system can, else under a fresh name, locked so
// that another Save's cleanup leaves it alone. Fault::Refused when the folder takes none.
SystemError CreateNew(FileOps &ops, const Folder &folder, const Handle &like, NewFile &file)
{
    const SystemError unnamed = CreateBeside(ops, folder, like, {}, file.handle);
    if (Classify(unnamed) != Fault::Unsupported)
        return unnamed;
    if (!TempNameFits(folder.base))
        return NameTooLong;
    return UnderFreshName(folder, file, [&](const std::string &candidate) -> SystemError {
        if (const SystemError error = CreateBeside(ops, folder, like, candidate, file.handle))
            return error;
        if (NewFileHeldByItsOpen)
            return {};
        // The lock tells other Saves' cleanup that this one runs; a cleanup that took it
        // first may have removed the name, so another is drawn. The second look is made
        // whatever the lock said.
        const SystemError locked = TakeLock(ops, file.handle, LockKind::Exclusive, false);
        bool same = false;
        const SystemError unseen = SameEntry(ops, folder, candidate, file.handle, same);
        if (!locked && !unseen && same)
            return {};
        file.name = unseen || same ? candidate : std::string(); // else no longer this file's
        file.discard();
        return locked && ClassifyLock(locked) != Fault::Busy ? locked : Taken;
    });
}

std::optional<IoError> FillNew(FileOps &ops, NewFile &file, std::string_view bytes)
{
    std::uint64_t written = 0;
    if (std::optional<IoError> error = WriteAllShown(ops, file.handle, bytes, written))
        return error;
    if (const SystemError error = Flush(ops, file.handle))
        return ToIoError(error);
    return std::nullopt;
}

// The folder's flush after the move: the file holds the new bytes by then, so a failure must
// not read as one of the table's texts, which say that the old file is kept.
std::optional<IoError> FlushFolderAfterMove(FileOps &ops, const Folder &folder, const Handle &moved)
{
    const SystemError error = FlushFolder(ops, folder, moved);
    if (!error || Classify(error) == Fault::Unsupported)
        return std::nullopt;
    return IoError::Numbered(error.code);
}

// Writes bytes into the file itself, for when a new file in its place would not be the same
// file. Writers wait for each other, and readers for them; the room is checked and reserved
// before any old byte changes, and the old bytes, kept here, are written back when a later
// step fails. A crash in the middle can still leave the file mixed: this is the one path
// where that can happen.
std::optional<IoError> RewriteInPlace(FileOps &ops, const Handle &file, const Facts &found,
                                      bool verified, const Folder &folder, std::string_view bytes,
                                      bool &moved)
{
    moved = false;
    if (const SystemError error = TakeLock(ops, file, LockKind::Exclusive, true))
        return ToIoError(error);
    // Another Save may have put a new file in this one's place before the lock was taken.
    if (verified && !StillThere(ops, folder, file, verified)) {
        moved = true;
        return ToIoError(Changed);
    }
    Facts facts;
    if (const SystemError error = Inspect(ops, file, facts))
        return ToIoError(error);
    // The old bytes are kept in memory: a file far larger than any configuration is refused
    // as it is rather than run out of memory.
    if (facts.size > MaxInPlaceFileSize)
        return ToIoError(TooLarge);
    std::string old;
    if (std::optional<IoError> error = ReadAll(ops, file, facts.size, facts.size, old))
        return error;
    if (old.size() != facts.size) // it changed under a writer that does not lock
        return IoError::OfCode(ErrReadBeyondEnd);
    // Where the file system copies on write, overwriting takes new room however large the
    // file already is, and a reservation does not promise it. (InspectStorage found that out:
    // the facts just taken do not say it.)
    if (found.copiesOnWrite) {
        bool room = false;
        if (const SystemError error = HasRoom(ops, file, bytes.size(), room))
            return ToIoError(error);
        if (!room)
            return ToIoError(NoRoom);
    }

    // Writes back the old bytes that may have changed, the first changed of them: on a file
    // system that copies on write each takes new room. With them not back, the failure that
    // kept them out is shown, numbered, never as the ordinary text of the first one.
    const auto restore = [&](const IoError &error,
                             std::uint64_t changed) -> std::optional<IoError> {
        const std::string_view part = std::string_view(old).substr(
            0, static_cast<std::size_t>(std::min<std::uint64_t>(changed, old.size())));
        bool short_ = false;
        std::uint64_t written = 0;
        SystemError back = WriteAll(ops, file, part, short_, written);
        if (!back)
            back = Truncate(ops, file, old.size());
        if (!back)
            back = Flush(ops, file);
        if (back)
            return IoError::Numbered(back.code);
        return error;
    };

    if (const SystemError error = Reserve(ops, file, bytes.size());
        error && Classify(error) != Fault::Unsupported) {
        Truncate(ops, file, old.size()); // gives up what was reserved past the old end
        return ToIoError(error);
    }
    // A write that failed before its first byte changed no old byte: only the size, which
    // the reservation may have set (Windows), is given back.
    std::uint64_t written = 0;
    if (std::optional<IoError> error = WriteAllShown(ops, file, bytes, written))
        return restore(*error, written);
    if (const SystemError error = Truncate(ops, file, bytes.size()))
        return restore(ToIoError(error), bytes.size());
    if (const SystemError error = Flush(ops, file)) // the old tail may be cut off by now
        return restore(ToIoError(error), old.size());
    return std::nullopt;
}

// Removes what Saves that are gone left beside the file: only names of the program's own
// pattern for this file, in the folder that holds it, only when no running Save owns one,
// and only a few each time. Best effort.
void RemoveLeftovers(FileOps &ops, const Folder &folder)
{
    if (!folder.listable || folder.appendOnly)
        return;
    std::vector<std::string> names;
    if (ListLeftovers(ops, folder, names))
        return;
    int tried = 0;
    for (const std::string &name : names) {
        if (TempFileOwner(name, folder.base) == 0)
            continue;
        if (++tried > LeftoversPerSave)
            break;
        RemoveLeftover(ops, folder, name);
    }
}

// What a Save's attempt ended with; again when the file changed under it in a way that a
// fresh start handles (another Save replaced it, or made it first).
struct Attempt
{
    std::optional<IoError> error;
    bool again = false;
    bool moveRefused = false; // the new file was kept out of the old one's place
};

// A Save where nothing has the name yet: the new file gets it only once its bytes are in it,
// so that no empty or partial file ever has the name.
Attempt SaveNew(FileOps &ops, const Folder &folder, std::string_view bytes)
{
    RemoveLeftovers(ops, folder);
    NewFile file(ops, folder);
    const Handle none(ops);
    if (const SystemError error = CreateNew(ops, folder, none, file))
        return {ToIoError(error)};
    if (std::optional<IoError> error = FillNew(ops, file, bytes))
        return {error};
    // Never a move that replaces: another program may have made the file a moment ago.
    const SystemError error = file.name.empty() ? Name(ops, folder, file.handle, folder.base)
                                                : Move(ops, folder, file.handle, file.name,
                                                       folder.base, Onto::NothingThere);
    // Another program made the file meanwhile; or (FUSE) the name's entry changed under the
    // move, which then says that something is not found: either way a fresh start.
    const Fault fault = Classify(error);
    if (fault == Fault::Exists || fault == Fault::NotFound)
        return {ToIoError(error), true};
    if (error)
        return {ToIoError(error)};
    file.placed();
    return {FlushFolderAfterMove(ops, folder, file.handle)};
}

// Puts the new file, complete, in the old one's place. Writers of the file itself are waited
// for, and one that replaced the file first lets this Save start again.
Attempt PutInPlace(FileOps &ops, const Folder &folder, Handle &old, NewFile &file)
{
    if (const SystemError error = TakeLock(ops, old, LockKind::Exclusive, true))
        return {ToIoError(error)};
    bool verified = false;
    if (!StillThere(ops, folder, old, verified))
        return {ToIoError(Changed), true};
    // A mount point, a sticky folder, a program that holds the file, a file of another
    // project: known now, and the next attempt rewrites the file itself.
    const auto keptOut = [](SystemError error) -> Attempt {
        const Fault fault = Classify(error);
        const bool refused = fault == Fault::Busy || fault == Fault::Refused;
        return {ToIoError(error), refused, refused};
    };
    // The unnamed new file is named for the move: locked first, so that another Save's cleanup
    // does not take it for a leftover in the moment before the move.
    if (file.name.empty()) {
        SystemError error = TakeLock(ops, file.handle, LockKind::Exclusive, false);
        if (!error)
            error = UnderFreshName(folder, file, [&](const std::string &candidate) {
                return Name(ops, folder, file.handle, candidate);
            });
        if (error)
            return keptOut(error);
    }
    if (MoveNeedsOldFileClosed)
        old.close(); // nothing was written through it
    if (const SystemError error =
            Move(ops, folder, file.handle, file.name, folder.base, Onto::Replace))
        return keptOut(error);
    file.placed();
    return {FlushFolderAfterMove(ops, folder, file.handle)};
}

// Writes the new file beside the old one; ready tells whether it can take the old one's place.
// An error is a failure of the Save.
std::optional<IoError> PrepareNew(FileOps &ops, const Folder &folder, const Handle &old,
                                  std::string_view bytes, NewFile &file, bool &ready)
{
    ready = false;
    const SystemError created = CreateNew(ops, folder, old, file);
    if (Classify(created) == Fault::Refused)
        return std::nullopt;
    if (created)
        return ToIoError(created);
    if (std::optional<IoError> error = FillNew(ops, file, bytes))
        return error;
    // Only the complete file gets the old one's mode, which may let others open it.
    ready = !GiveIdentity(ops, old, file.handle);
    return std::nullopt;
}

Attempt SaveOnce(const char *name, std::string_view bytes, FileOps &ops, bool moveRefused)
{
    // The old file is opened for writing first: one that the user may not write is refused
    // here and left as it is, as Read refuses it.
    Handle old(ops);
    Folder folder(ops);
    bool created = false;
    Facts facts; // a Save inspects the file itself, for all it needs to know
    bool seen = false;
    const SystemError openError =
        OpenName(ops, name, OpenMode::Write, old, folder, created, facts, seen);
    // Never on with a folder that was not found.
    if (Classify(openError) == Fault::NotFound && folder.handle)
        return SaveNew(ops, folder, bytes);
    if (openError)
        return {ToIoError(openError), openError == Changed};

    bool verified = false; // the folder's entry was seen to be the opened file
    // Gives up a file that this Save made, if its name still stands for it.
    const auto fail = [&](const IoError &error) -> Attempt {
        bool same = false;
        if (created && old && !SameEntry(ops, folder, folder.base, old, same) && same)
            Remove(ops, folder, folder.base);
        return {error};
    };
    if (const SystemError error = Inspect(ops, old, facts))
        return fail(ToIoError(error));
    if (!facts.regular || facts.readOnly)
        return {IoError::OfCode(ErrAccessDenied)};
    if (const SystemError error = InspectStorage(ops, old, facts))
        return fail(ToIoError(error));
    // The name must still stand for what was opened: replaced or renamed away meanwhile, what
    // was opened is no longer the file that this Save was asked to write.
    if (!StillThere(ops, folder, old, verified))
        return {ToIoError(Changed), true};
    if (verified)
        RemoveLeftovers(ops, folder);

    NewFile file(ops, folder);
    // The one decision: a new file takes the old one's place only where it can be the same
    // file in every respect, else the file itself is rewritten. Known before: other names
    // share the file, a folder that gives up no name, a name too long for the new file's, an
    // earlier attempt's new file kept out. Known by trying, which then turns to the rewrite: a
    // new file that cannot be given what the old one has (an owner with no number here, flags
    // it may not have), or that cannot take its place (a mount point, a sticky folder, a
    // program that holds it, another project).
    bool replace = verified && facts.links <= 1 && !folder.appendOnly && !moveRefused &&
                   TempNameFits(folder.base);
    if (replace) {
        if (std::optional<IoError> error = PrepareNew(ops, folder, old, bytes, file, replace))
            return fail(*error);
    }
    if (replace) {
        Attempt attempt = PutInPlace(ops, folder, old, file);
        if (attempt.error && !attempt.again && old)
            return fail(*attempt.error);
        return attempt;
    }
    file.discard();
    bool moved = false;
    if (std::optional<IoError> error =
            RewriteInPlace(ops, old, facts, verified, folder, bytes, moved))
        return moved ? Attempt{error, true} : fail(*error);
    return {};
}

// A Save or Read that met another Save starts once more, as long as the layer's patience
// lasts: Saves that meet each other so take their turns.
template <class Once> std::optional<IoError> Again(const Once &once)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + LockPatience;
    for (int attempt = 0;; ++attempt) {
        const Attempt made = once();
        if (!made.again || steady_clock::now() >= deadline)
            return made.error;
        if (attempt > 0) // not at once again: the other Save needs a moment to finish
            std::this_thread::sleep_for(milliseconds(1));
    }
}

Attempt ReadOnce(const char *name, std::size_t limit, std::string &bytes, FileOps &ops)
{
    Handle file(ops);
    Folder folder(ops);
    bool created = false;
    Facts facts;
    bool seen = false;
    if (const SystemError error =
            OpenName(ops, name, OpenMode::Read, file, folder, created, facts, seen))
        return {ToIoError(error), error == Changed};
    if (!seen) {
        if (const SystemError error = Inspect(ops, file, facts))
            return {ToIoError(error)};
    }
    // A file that the user may not write is refused, as the driver's tools refuse it.
    if (!facts.regular || facts.readOnly)
        return {IoError::OfCode(ErrAccessDenied)};
    if (const SystemError error = MayWrite(ops, file))
        return {ToIoError(error)};
    if (const SystemError error = TakeLock(ops, file, LockKind::Shared, true))
        return {ToIoError(error)};
    std::string content;
    if (std::optional<IoError> error = ReadAll(ops, file, facts.size, limit, content))
        return {error};
    file.close(); // nothing was written, so a failing close loses nothing
    bytes = std::move(content);
    return {};
}

} // namespace

std::optional<IoError> ReadWholeFile(const char *name, std::size_t limit, std::string &bytes,
                                     FileOps &ops)
{
    // Nothing in here throws but a failed allocation.
    try {
        return Again([&] { return ReadOnce(name, limit, bytes, ops); });
    } catch (const std::bad_alloc &) {
        return ToIoError(OutOfMemory);
    }
}

std::optional<IoError> ReplaceWholeFile(const char *name, std::string_view bytes, FileOps &ops)
{
    try {
        Prepare();
        bool moveRefused = false;
        return Again([&] {
            Attempt attempt = SaveOnce(name, bytes, ops, moveRefused);
            moveRefused = moveRefused || attempt.moveRefused;
            return attempt;
        });
    } catch (const std::bad_alloc &) {
        return ToIoError(OutOfMemory);
    }
}
