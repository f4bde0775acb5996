#pragma once

#include <cstdint>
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
    // "I/O error n" whatever n is: for a failure after which the file may no longer hold
    // its old bytes, which no text of the table may suggest.
    static IoError Numbered(int code);

    friend bool operator==(const IoError &, const IoError &) = default;
};

// An error as the system gave it, with the space its number belongs to: errno 5 is an
// input/output error, Windows' 5 a refused access.
struct SystemError
{
    enum class Space : std::uint8_t
    {
        None,
        Errno,
        Windows,
    };
    Space space = Space::None;
    int code = 0;

    static SystemError Errno(int code) { return {code ? Space::Errno : Space::None, code}; }
    static SystemError Windows(int code) { return {code ? Space::Windows : Space::None, code}; }
    // A number in this platform's own space (errno on POSIX, GetLastError() on Windows), as
    // the FileOps seam gives them.
    static SystemError Native(int code);

    explicit operator bool() const { return code != 0; }
    friend bool operator==(const SystemError &, const SystemError &) = default;
};

// What the user is shown for a system error: the one table of both spaces.
IoError ToIoError(SystemError error);

// The same for a number in this platform's own space.
IoError SystemIoError(int error);
