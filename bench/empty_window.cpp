// The yardstick for start-up: an empty Qt window of the main window's size, nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Empty window"));
    window.setFixedSize(472, 433);
    window.show();
    return QApplication::exec();
}
