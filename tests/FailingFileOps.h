#pragma once

#include "FileOps.h"

#include <cstddef>
#include <vector>

// An error number that neither errno nor GetLastError() tables name, so that it reads
// "I/O error 1117" on both platforms.
inline constexpr int UnnamedError = 1117;

inline const char *CallName(FileCall call)
{
    static const char *const names[] = {
        "open",          "inspect",  "may write", "same entry", "list",    "remove leftover",
        "create beside", "identity", "lock",      "read",       "write",   "room",
        "reserve",       "truncate", "flush",     "name",       "replace", "flush folder",
        "remove",        "close"};
    static_assert(sizeof names / sizeof *names == int(FileCall::Close) + 1);
    return names[static_cast<int>(call)];
}

// Lets every call run but the n-th (counting from 1), which fails with error; or, with
// short_, the n-th read or write moves nothing (then only transfers are counted).
class FailingFileOps : public FileOps
{
public:
    int failAt = 0; // 0: nothing fails
    int error = UnnamedError;
    bool short_ = false;
    int calls = 0;
    FileCall failedCall{};

    CallOutcome Before(FileCall call) override
    {
        const bool transfer = call == FileCall::Read || call == FileCall::Write;
        if (short_ && !transfer)
            return CallOutcome::Proceed();
        if (++calls != failAt)
            return CallOutcome::Proceed();
        failedCall = call;
        return short_ ? CallOutcome::Nothing() : CallOutcome::Failure(error);
    }
};

// Lets every call run and notes them, in order.
class RecordingFileOps : public FileOps
{
public:
    CallOutcome Before(FileCall call) override
    {
        calls.push_back(call);
        return CallOutcome::Proceed();
    }
    int count(FileCall call) const
    {
        int times = 0;
        for (const FileCall made : calls)
            times += made == call ? 1 : 0;
        return times;
    }
    std::vector<FileCall> calls;
};

// What a failure of a command's call must do, given the calls of a run where none failed and
// the place of the failing one among them: nothing when the failure must be shown (and a
// Save must leave the old bytes), else why the command may go on without that call. The
// folder's flush is neither: it is shown, numbered, with the new bytes in place.
inline const char *WhyIgnored(const std::vector<FileCall> &calls, std::size_t at)
{
    switch (calls.at(at)) {
    case FileCall::List:
    case FileCall::RemoveLeftover:
        return "removing what gone Saves left is best effort";
    case FileCall::SameEntry:
        return "an entry that cannot be looked at is taken to be the file: it is written in place";
    case FileCall::Identity:
        return "a new file that cannot be made the old one's like: the file itself is rewritten";
    case FileCall::Close:
        return "closed after the flush, or after reading only: nothing is lost";
    default:
        return nullptr;
    }
}
