// The second yardstick for start-up: the empty window with one Cyrillic label, which pays for
// the font machinery as any window with text must.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char *argv[])
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Label window"));
    window.setFixedSize(472, 433);
    auto *label = new QLabel(QString::fromUtf8("Объявлено COM-портов:"), &window);
    label->move(296, 144);
    window.show();
    return QApplication::exec();
}
