#pragma once

#include <string>

inline constexpr int ErrFileNotFound = 2;
inline constexpr int ErrInvalidFilename = 3;
inline constexpr int ErrTooManyOpenFiles = 4;
inline constexpr int ErrAccessDenied = 5;
inline constexpr int ErrReadBeyondEnd = 100;
inline constexpr int ErrDiskFull = 101;

// A failed transfer, with the code and text that the user is shown.
struct IoError
{
    int code = 0;
    std::string text;

    // One of the codes above with its text; any other code n is "I/O error n".
    static IoError OfCode(int code);

    friend bool operator==(const IoError &, const IoError &) = default;
};

// What a system error number (errno, GetLastError()) means to the user: the file system
// layer of each platform maps its own numbers onto the codes above.
IoError SystemIoError(int error);
