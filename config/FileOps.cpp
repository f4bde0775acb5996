/*
 * Answers 0 to every call through one instance built on first use.
 */
#include "FileOps.h"

int FileOps::Before(FileCall)
{
    return 0;
}

FileOps &SystemFileOps()
{
    static FileOps ops;
    return ops;
}
