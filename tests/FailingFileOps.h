#pragma once

#include "FileOps.h"

// An error number that neither errno nor GetLastError() tables name, so that it reads
// "I/O error 1117" on both platforms.
inline constexpr int UnnamedError = 1117;

inline const char *CallName(FileCall call)
{
    static const char *const names[] = {
        "inspect",     "open",  "read", "write",   "reserve",      "truncate", "flush",
        "permissions", "owner", "link", "replace", "flush folder", "close"};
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

    int Before(FileCall call) override
    {
        const bool transfer = call == FileCall::Read || call == FileCall::Write;
        if (short_ && !transfer)
            return 0;
        if (++calls != failAt)
            return 0;
        failedCall = call;
        return short_ ? MovesNothing : error;
    }
};
