// A Qt program without the program's compiled-in qt.conf, started by installer_wine.sh beside
// the installed DLLs: it shows that the planted prefix and plugins there are the kind Qt
// would load, so that the program's not loading them means something.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.show();
    QTimer::singleShot(500, &app, &QApplication::quit);
    return QApplication::exec();
}
