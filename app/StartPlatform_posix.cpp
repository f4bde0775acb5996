/*
 * Handles start names as raw bytes and turns them into text only for display, enters the folder a
 * name stands for, and writes answers through the C streams, handing back errno when a write
 * fails.
 */
#include "StartArguments.h"

#include <QFile>

#include <cerrno>
#include <cstdio>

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

FolderEntry EnterFolderOf(const QByteArray &name)
{
    struct stat status;
    // stat follows symbolic links, so a link to a folder counts as that folder.
    if (::stat(name.constData(), &status) != 0)
        return errno == EACCES ? FolderEntry::Denied : FolderEntry::Missing;
    QByteArray folder = name;
    if (S_ISREG(status.st_mode)) {
        const qsizetype slash = name.lastIndexOf('/');
        // "a/b.ini" gives "a", a bare "b.ini" gives ".", and "/b.ini" keeps its slash, since an
        // empty path could not be entered.
        folder = slash < 0 ? QByteArray(".") : name.left(slash > 0 ? slash : 1);
    } else if (!S_ISDIR(status.st_mode)) {
        return FolderEntry::NeitherFolderNorFile;
    }
    return ::chdir(folder.constData()) == 0 ? FolderEntry::Entered : FolderEntry::Denied;
}

int WriteStartAnswer(const StartRequest &request, AnswerBox)
{
    // Standard output is buffered: a full disk or a closed pipe shows up at the flush.
    if (std::fputs(request.output.toLocal8Bit().constData(), stdout) < 0 ||
        std::fflush(stdout) != 0)
        return errno;
    if (std::fputs(request.error.toLocal8Bit().constData(), stderr) < 0)
        return errno;
    return 0;
}
