#include "FileSystem.h"

#include "FilePrimitives.h"
#include "TempNames.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

using namespace primitive;

namespace {

std::optional<IoError> Failed(int error)
{
    if (error == 0)
        return std::nullopt;
    return SystemIoError(error);
}

std::optional<IoError> WriteAll(FileOps &ops, const Handle &file, std::string_view bytes)
{
    std::uint64_t offset = 0;
    while (!bytes.empty()) {
        std::size_t written = 0;
        if (const int error = WriteAt(ops, file, offset, bytes, written))
            return SystemIoError(error);
        if (written == 0)
            return IoError::OfCode(ErrDiskFull);
        bytes.remove_prefix(written);
        offset += written;
    }
    return std::nullopt;
}

// Reads from the start until limit bytes or the end, whichever comes first.
std::optional<IoError> ReadAll(FileOps &ops, const Handle &file, std::size_t limit,
                               std::string &bytes)
{
    std::string content(limit, '\0');
    std::size_t filled = 0;
    while (filled < content.size()) {
        std::size_t got = 0;
        if (const int error =
                ReadAt(ops, file, filled, content.data() + filled, content.size() - filled, got))
            return SystemIoError(error);
        if (got == 0)
            break;
        filled += got;
    }
    content.resize(filled);
    bytes = std::move(content);
    return std::nullopt;
}

// Takes the lock, waiting a little for one that another program holds: a reader that may
// only read the file could otherwise hold a Save up for ever.
int LockWaiting(FileOps &ops, const Handle &file, LockKind kind)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + LockPatience;
    for (;;) {
        const int error = Lock(ops, file, kind);
        if (Classify(error) != Fault::Busy || steady_clock::now() >= deadline)
            return error;
        std::this_thread::sleep_for(milliseconds(20));
    }
}

// Opens what the name stands for and refuses anything that is not a plain file before a
// byte moves.
std::optional<IoError> OpenPlainFile(FileOps &ops, const char *name, OpenMode mode, Handle &file,
                                     Facts &facts)
{
    if (const int error = OpenName(ops, name, mode, file))
        return SystemIoError(error);
    if (const int error = Inspect(ops, file, facts))
        return SystemIoError(error);
    if (!facts.regular)
        return IoError::OfCode(ErrAccessDenied);
    return std::nullopt;
}

// Writes bytes into the file itself, for when a new file in its place would not be the same
// file. Writers of the file itself wait for each other, and readers for them; the size is
// reserved before any old byte changes, and the old bytes, kept here, are written back when
// a later step fails. A crash in the middle can still leave the file mixed: this is the one
// path where that can happen.
std::optional<IoError> RewriteInPlace(FileOps &ops, const Handle &file, std::string_view bytes)
{
    if (const int error = LockWaiting(ops, file, LockKind::Exclusive))
        return SystemIoError(error);
    Facts facts;
    if (const int error = Inspect(ops, file, facts))
        return SystemIoError(error);
    // The old bytes are kept in memory: a file far larger than any configuration is refused
    // as it is rather than run out of memory.
    if (facts.size > MaxInPlaceFileSize)
        return SystemIoError(TooLargeError);
    std::string old;
    if (std::optional<IoError> error = ReadAll(ops, file, facts.size, old))
        return error;
    if (old.size() != facts.size) // it changed under a writer that does not lock
        return IoError::OfCode(ErrReadBeyondEnd);

    const auto restore = [&](const IoError &error) -> std::optional<IoError> {
        // Best effort beyond this: with the old bytes not back, that failure is the one shown.
        if (std::optional<IoError> back = WriteAll(ops, file, old))
            return back;
        if (const int back = Truncate(ops, file, old.size()))
            return SystemIoError(back);
        if (const int back = Flush(ops, file))
            return SystemIoError(back);
        return error;
    };

    if (const int error = Reserve(ops, file, bytes.size())) {
        Truncate(ops, file, old.size()); // gives up what was reserved past the old end
        return SystemIoError(error);
    }
    if (std::optional<IoError> error = WriteAll(ops, file, bytes))
        return restore(*error);
    if (const int error = Truncate(ops, file, bytes.size()))
        return restore(SystemIoError(error));
    if (const int error = Flush(ops, file))
        return restore(SystemIoError(error));
    return std::nullopt;
}

// Removes what Saves that are gone left beside the file: only names of the program's own
// pattern for this file, in the folder that was verified, and only when no running Save owns
// one. Best effort.
void RemoveLeftovers(FileOps &ops, const Folder &folder)
{
    if (folder.base.empty() || !folder.listable || folder.appendOnly)
        return;
    std::vector<std::string> names;
    if (ListLeftovers(ops, folder, names) != 0)
        return;
    for (const std::string &name : names) {
        if (TempFileOwner(name, folder.base) != 0)
            RemoveLeftover(ops, folder, name);
    }
}

std::optional<IoError> ReadName(const char *name, std::size_t limit, std::string &bytes,
                                FileOps &ops)
{
    Handle file(ops);
    Facts facts;
    if (std::optional<IoError> error = OpenPlainFile(ops, name, OpenMode::Read, file, facts))
        return error;
    if (const int error = MayWrite(ops, file))
        return SystemIoError(error);
    if (const int error = LockWaiting(ops, file, LockKind::Shared))
        return SystemIoError(error);
    std::string content;
    if (std::optional<IoError> error = ReadAll(ops, file, limit, content))
        return error;
    file.close(); // nothing was written, so a failing close loses nothing
    bytes = std::move(content);
    return std::nullopt;
}

std::optional<IoError> ReplaceName(const char *name, std::string_view bytes, FileOps &ops)
{
    // The old file is opened for writing first: one that the user may not write is refused
    // here and left as it is, as Read refuses it.
    Handle old(ops);
    bool created = false;
    int openError = OpenName(ops, name, OpenMode::Write, old);
    if (Classify(openError) == Fault::NotFound) {
        // A new file: made empty first, so that the new content is put in its place.
        openError = OpenName(ops, name, OpenMode::CreateNew, old);
        created = openError == 0;
        if (Classify(openError) == Fault::Exists)
            openError = OpenName(ops, name, OpenMode::CreateLink, old);
    }
    if (openError != 0)
        return SystemIoError(openError);
    Facts facts;
    const int inspectError = Inspect(ops, old, facts);
    if (inspectError == 0 && !facts.regular)
        return IoError::OfCode(ErrAccessDenied);

    Folder folder(ops);
    bool verified = false;
    if (FindFolder(ops, name, old, folder) != 0 || SameEntry(ops, folder, old, verified) != 0)
        verified = false;
    // Gives up a file that this Save made, if its name still stands for it.
    const auto fail = [&](const IoError &error) -> std::optional<IoError> {
        bool same = false;
        if (created && verified && SameEntry(ops, folder, old, same) == 0 && same)
            Remove(ops, folder, folder.base);
        return error;
    };
    const auto inPlace = [&]() -> std::optional<IoError> {
        if (std::optional<IoError> error = RewriteInPlace(ops, old, bytes))
            return fail(*error);
        return std::nullopt;
    };
    if (inspectError != 0)
        return fail(SystemIoError(inspectError));
    if (verified)
        RemoveLeftovers(ops, folder);

    if (!verified || facts.links > 1 || facts.mountPoint || facts.ownerUnmapped ||
        facts.flagsNotKept || folder.appendOnly)
        return inPlace();

    Handle temp(ops);
    std::string tempName;
    if (const int error = CreateBeside(ops, folder, old, temp, tempName)) {
        if (Classify(error) == Fault::Refused)
            return inPlace();
        return fail(SystemIoError(error));
    }
    const auto discardTemp = [&] {
        temp.close();
        if (!tempName.empty())
            Remove(ops, folder, tempName);
    };

    std::optional<IoError> error = WriteAll(ops, temp, bytes);
    if (!error)
        error = Failed(Flush(ops, temp));
    if (error) {
        discardTemp();
        return fail(*error);
    }
    // Only the complete file gets the old one's mode, which may let others open it.
    if (GiveIdentity(ops, old, facts, temp) != 0) {
        discardTemp();
        return inPlace();
    }

    if (const int replaceError = Replace(ops, folder, temp, tempName, old)) {
        discardTemp();
        const Fault fault = Classify(replaceError);
        // A mount point, a sticky folder that lets only the owner replace a file that others
        // may write, a file that another program holds: the file itself still takes bytes.
        if (old && (fault == Fault::Busy || fault == Fault::Refused))
            return inPlace();
        return fail(SystemIoError(replaceError));
    }
    int flushError = 0;
    if (FlushFolder(ops, folder, flushError) == FolderFlush::Failed)
        return SystemIoError(flushError);
    return std::nullopt;
}

} // namespace

std::optional<IoError> ReadWholeFile(const char *name, std::size_t limit, std::string &bytes,
                                     FileOps &ops)
{
    // Nothing in here throws but a failed allocation.
    try {
        return ReadName(name, limit, bytes, ops);
    } catch (...) {
        return SystemIoError(OutOfMemoryError);
    }
}

std::optional<IoError> ReplaceWholeFile(const char *name, std::string_view bytes, FileOps &ops)
{
    try {
        return ReplaceName(name, bytes, ops);
    } catch (...) {
        return SystemIoError(OutOfMemoryError);
    }
}
