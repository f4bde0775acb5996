#include "LoadPolicy.h"
#include "Look.h"
#include "MUnit.h"
#include "Messages.h"
#include "StartArguments.h"
#include "TextCommands.h"

#include <QApplication>

namespace {

// Answers --help and --version, runs the commands that need no window, refuses a name it
// cannot work with and enters the folder of one it can, before a display is needed. Without
// arguments there is nothing to look at.
std::optional<int> HandleArguments(int &argc, char *argv[])
{
    if (argc < 2)
        return std::nullopt;
    const QCoreApplication probe(argc, argv);
    StartRequest request = ParseStartArguments(QCoreApplication::arguments());
    if (!request.exitStatus && request.command != TextCommand::None)
        request = RunTextCommand(request, argv);
    else if (!request.exitStatus && request.nameIndex > 0)
        request = EnterStartFolder(NativeArgument(request.nameIndex, argv));
    else if (!request.exitStatus && request.documents)
        request = EnterDocumentsFolder();
    if (!request.exitStatus) // only an answer has anything to show
        return std::nullopt;
    return ShowStartAnswer(request);
}

} // namespace

int main(int argc, char *argv[])
{
    RestrictLibraryLoading();
    if (const std::optional<int> status = HandleArguments(argc, argv))
        return *status;

    // The fixed layout, its fonts and pictures grow with the screen's density.
    EnableHighDpiScaling();

    HoldDisplayMessages();
    QApplication app(argc, argv);
    ReleaseDisplayMessages();
    QApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
    // Before any widget: the first one would otherwise load Qt's default font for nothing.
    QApplication::setFont(WindowFont());
    QApplication::setWindowIcon(WindowIcon());

    TForm1 Form1; // makes the port dialog when Add or Edit first shows it
    Form1.show();
    return QApplication::exec();
}
