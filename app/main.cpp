#include "Look.h"
#include "MUnit.h"
#include "Messages.h"
#include "RunningMutex.h"
#include "StartArguments.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

#include <cstdio>

namespace {

// Answers --help and --version, and refuses a name it cannot work with, before a display is
// needed. Without arguments there is nothing to look at.
std::optional<int> HandleArguments(int argc, char *argv[], QString &folder)
{
    if (argc < 2)
        return std::nullopt;
    QCoreApplication probe(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("KorvaneConfig"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KORVANE_VERSION));
    const StartRequest request = ParseStartArguments(QCoreApplication::arguments());
    std::fputs(request.output.toLocal8Bit().constData(), stdout);
    std::fputs(request.error.toLocal8Bit().constData(), stderr);
    folder = request.folder;
    return request.exitStatus;
}

} // namespace

int main(int argc, char *argv[])
{
    HoldRunningMutex();
    QString folder;
    if (const std::optional<int> status = HandleArguments(argc, argv, folder))
        return *status;

    // The fixed layout, its fonts and pictures grow with the screen's density.
    EnableHighDpiScaling();

    QApplication app(argc, argv);
    // The configuration file is the one of the folder the program works in.
    if (!folder.isEmpty())
        QDir::setCurrent(folder);
    QApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
    // The sizes of a title bar and a task bar, and both at twice the density; larger ones come
    // from the installed icons.
    QIcon icon;
    icon.addPixmap(PngResource(":/icon-16.png"));
    icon.addPixmap(PngResource(":/icon-32.png"));
    icon.addPixmap(PngResource(":/icon-64.png"));
    QApplication::setWindowIcon(icon);

    TForm1 Form1; // makes the port dialog when Add or Edit first shows it
    Form1.show();
    return QApplication::exec();
}
