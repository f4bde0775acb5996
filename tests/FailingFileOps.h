#pragma once

#include "FileOps.h"

// An error number that neither errno nor GetLastError() tables name, so that it reads
// "I/O error 1117" on both platforms.
inline constexpr int UnnamedError = 1117;

inline const char *CallName(FileCall call)
{
    static const char *const names[] = {
        "open",          "inspect",  "may write", "same entry", "list",     "remove leftover",
        "create beside", "identity", "lock",      "read",       "write",    "room",
        "reserve",       "truncate", "flush",     "name",       "replace",  "flush folder",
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
