#include "StartArguments.h"

#include <QFile>

#include <cerrno>
#include <cstdio>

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

} // namespace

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
    if (std::fputs(request.output.toLocal8Bit().constData(), stdout) < 0 ||
        std::fflush(stdout) != 0)
        return errno;
    if (std::fputs(request.error.toLocal8Bit().constData(), stderr) < 0)
        return errno;
    return 0;
}
