#include "StartArguments.h"

#include <QFile>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QByteArray NativeArgument(int index, char *argv[])
{
    return argv[index];
}

QByteArray NativeName(const QString &name)
{
    return QFile::encodeName(name);
}

QString DisplayName(const QByteArray &name)
{
    return QFile::decodeName(name);
}

FolderEntry EnterFolderOf(const QByteArray &name, FolderOnly only)
{
    struct stat status;
    if (::stat(name.constData(), &status) != 0)
        return errno == EACCES ? FolderEntry::Denied : FolderEntry::Missing;
    QByteArray folder = name;
    if (S_ISREG(status.st_mode)) {
        if (only == FolderOnly::Yes)
            return FolderEntry::NotAFolder;
        const qsizetype slash = name.lastIndexOf('/');
        folder = slash < 0 ? QByteArray(".") : name.left(slash > 0 ? slash : 1);
    } else if (!S_ISDIR(status.st_mode)) {
        return FolderEntry::NeitherFolderNorFile;
    }
    return ::chdir(folder.constData()) == 0 ? FolderEntry::Entered : FolderEntry::Denied;
}

bool IsFolder(const QByteArray &name)
{
    struct stat status;
    return ::stat(name.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

namespace {

int ReadAll(int descriptor, std::size_t limit, QByteArray &bytes)
{
    bytes.clear();
    char block[65536];
    while (static_cast<std::size_t>(bytes.size()) <= limit) {
        const ssize_t got = ::read(descriptor, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            break;
        bytes.append(block, got);
    }
    return 0;
}

} // namespace

int ReadNamedFile(const QByteArray &name, std::size_t limit, QByteArray &bytes)
{
    const int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return errno;
    const int error = ReadAll(descriptor, limit, bytes);
    ::close(descriptor);
    return error;
}

int ReadStandardInput(std::size_t limit, QByteArray &bytes)
{
    return ReadAll(STDIN_FILENO, limit, bytes);
}

int WriteStartAnswer(const StartRequest &request, AnswerBox)
{
    // Standard output is buffered: a full disk or a closed pipe shows up at the flush.
    // UTF-8 whatever the locale: one text for every station.
    const QByteArray output = request.output.toUtf8();
    if (std::fwrite(output.constData(), 1, output.size(), stdout) != std::size_t(output.size()) ||
        std::fflush(stdout) != 0)
        return errno;
    if (std::fputs(request.error.toUtf8().constData(), stderr) < 0)
        return errno;
    return 0;
}
