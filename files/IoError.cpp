#include "IoError.h"

#include <cerrno>

IoError IoError::OfCode(int code)
{
    switch (code) {
    case ErrFileNotFound:
        return {code, "File not found"};
    case ErrInvalidFilename:
        return {code, "Invalid filename"};
    case ErrTooManyOpenFiles:
        return {code, "Too many open files"};
    case ErrAccessDenied:
        return {code, "File access denied"};
    case ErrReadBeyondEnd:
        return {code, "Read beyond end of file"};
    case ErrDiskFull:
        return {code, "Disk full"};
    default:
        return Numbered(code);
    }
}

IoError IoError::Numbered(int code)
{
    return {code, "I/O error " + std::to_string(code)};
}

SystemError SystemError::Native(int code)
{
#ifdef _WIN32
    return Windows(code);
#else
    return Errno(code);
#endif
}

namespace {

// errno's numbers for the table's situations; any other is "I/O error n" with its own
// number (errno 5 is EIO, not the table's "access denied").
IoError FromErrno(int error)
{
    switch (error) {
    case ENOENT:
        return IoError::OfCode(ErrFileNotFound);
    case ENOTDIR: // a folder on the way that is not one, as Windows' 3
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP: // a loop of links: a name that leads to no file
        return IoError::OfCode(ErrInvalidFilename);
    case EMFILE:
    case ENFILE:
        return IoError::OfCode(ErrTooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENXIO: // a socket, or a device with nothing behind it
        return IoError::OfCode(ErrAccessDenied);
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return IoError::OfCode(ErrDiskFull);
    default:
        return IoError::Numbered(error);
    }
}

} // namespace

IoError ToIoError(SystemError error)
{
    switch (error.space) {
    case SystemError::Space::Errno:
        return FromErrno(error.code);
    case SystemError::Space::Windows:
        // Windows' own numbers are the table's for 2 to 5; any other is "I/O error n", among
        // them 32 when another program holds the file locked and 112 for a full disk.
        if (error.code >= ErrFileNotFound && error.code <= ErrAccessDenied)
            return IoError::OfCode(error.code);
        return IoError::Numbered(error.code);
    case SystemError::Space::None:
        break;
    }
    return IoError::Numbered(error.code);
}

IoError SystemIoError(int error)
{
    return ToIoError(SystemError::Native(error));
}
