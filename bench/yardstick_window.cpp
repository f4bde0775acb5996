// The yardsticks for start-up: an empty Qt window of the main window's size, and built with
// WITH_LABEL the same window with one Cyrillic label, which pays for the font machinery as
// any window with text must.
#include <QApplication>
#include <QWidget>
#ifdef WITH_LABEL
#include <QLabel>
#endif

int main(int argc, char *argv[])
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(472, 433);
#ifdef WITH_LABEL
    window.setWindowTitle(QStringLiteral("Label window"));
    auto *label = new QLabel(QString::fromUtf8("Объявлено COM-портов:"), &window);
    label->move(296, 144);
#else
    window.setWindowTitle(QStringLiteral("Empty window"));
#endif
    window.show();
    return QApplication::exec();
}
