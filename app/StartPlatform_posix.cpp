#include "StartArguments.h"

#include <QFile>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <pwd.h>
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

FolderEntry EnterFolderOf(const QByteArray &name, bool folderOnly)
{
    struct stat status;
    if (::stat(name.constData(), &status) != 0) {
        if (errno == ENAMETOOLONG)
            return FolderEntry::TooLong;
        return errno == EACCES ? FolderEntry::Denied : FolderEntry::Missing;
    }
    QByteArray folder = name;
    if (S_ISREG(status.st_mode) && folderOnly) {
        return FolderEntry::NotAFolder;
    } else if (S_ISREG(status.st_mode)) {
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

// The user's home: HOME, or where the account says it is when HOME is not set.
QByteArray HomeFolder()
{
    QByteArray home = qgetenv("HOME");
    if (home.isEmpty()) {
        if (const passwd *account = ::getpwuid(::getuid()))
            home = account->pw_dir;
    }
    return home;
}

// XDG_DOCUMENTS_DIR's value in the desktop's user-dirs.dirs, as the shell would read the
// line (a quoted value, $HOME at its start, backslashes escaping), byte for byte: Qt reads
// the file as UTF-8 and loses any other byte. found is false when the file or the line is
// not there.
QByteArray DocumentsLine(const QByteArray &file, const QByteArray &home, bool &found)
{
    found = false;
    QFile dirs(QFile::decodeName(file));
    if (!dirs.open(QIODevice::ReadOnly))
        return {};
    QByteArray value;
    for (const QByteArray &line : dirs.readAll().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith("XDG_DOCUMENTS_DIR=")) {
            found = true;
            value = trimmed.mid(18); // the last such line counts, as in a shell
        }
    }
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        value = value.mid(1, value.size() - 2);
    QByteArray unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size())
            ++i;
        unescaped += value[i];
    }
    if (unescaped == "$HOME" || unescaped.startsWith("$HOME/"))
        unescaped = home + unescaped.mid(5);
    return unescaped;
}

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

QByteArray DocumentsFolder(QString &why)
{
    const QByteArray home = HomeFolder();
    if (home.isEmpty()) {
        why = QStringLiteral("HOME is not set, nor the account's home");
        return {};
    }
    QByteArray config = qgetenv("XDG_CONFIG_HOME");
    if (!config.startsWith('/'))
        config = home + "/.config";
    const QByteArray file = config + "/user-dirs.dirs";
    bool found = false;
    const QByteArray folder = DocumentsLine(file, home, found);
    if (!found) // the desktop's own default
        return home + (home.endsWith('/') ? "Documents" : "/Documents");
    if (folder.isEmpty())
        why = QStringLiteral("XDG_DOCUMENTS_DIR in %1 is empty").arg(QFile::decodeName(file));
    return folder;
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
