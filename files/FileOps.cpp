/*
 * The default seam, which refuses no call.
 */
#include "FileOps.h"

CallOutcome FileOps::Before(FileCall)
{
    return CallOutcome::Proceed();
}

FileOps &SystemFileOps()
{
    // Built on first use, once even across threads.
    static FileOps ops;
    return ops;
}
