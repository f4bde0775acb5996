#include "Look.h"
#include "MUnit.h"
#include "Messages.h"
#include "StartArguments.h"

#include <QApplication>
#include <QIcon>

namespace {

// Answers --help and --version, refuses a name it cannot work with and enters the folder of
// one it can, before a display is needed. Without arguments there is nothing to look at.
std::optional<int> HandleArguments(int &argc, char *argv[])
{
    if (argc < 2)
        return std::nullopt;
    const QCoreApplication probe(argc, argv);
    StartRequest request = ParseStartArguments(QCoreApplication::arguments());
    if (!request.exitStatus && request.nameIndex > 0)
        request = EnterStartFolder(NativeArgument(request.nameIndex, argv));
    if (request.exitStatus) // only an answer has anything to show
        ShowStartAnswer(request);
    return request.exitStatus;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> status = HandleArguments(argc, argv))
        return *status;

    // The windows are laid out in fixed pixels; scaling for the screen's density would blur
    // them and move nothing into place. Qt reads this before the application exists.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
    // Before any widget: the first one would otherwise load Qt's default font for nothing.
    QApplication::setFont(WindowFont());
    // The sizes of a title bar and a task bar; larger ones come from the installed icons.
    QIcon icon;
    icon.addPixmap(PngResource(":/icon-16.png"));
    icon.addPixmap(PngResource(":/icon-32.png"));
    QApplication::setWindowIcon(icon);

    TForm1 Form1; // makes the port dialog when Add or Edit first shows it
    Form1.show();
    return QApplication::exec();
}
