// The yardsticks for start-up: an empty Qt window of the main window's size; built with
// WITH_LABEL the same window with one Cyrillic label, which pays for the font machinery as
// any window with text must; built with WITH_CONTROLS the main window's controls, plain, at
// the same places and sizes and with texts as long, in the application's style: what the
// platform itself takes to draw such a window, whatever the program adds to it.
#include <QApplication>
#include <QWidget>
#ifdef WITH_LABEL
#include <QLabel>
#endif
#ifdef WITH_CONTROLS
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#endif

namespace {

#ifdef WITH_CONTROLS
template <typename Widget> Widget *Put(QWidget *parent, QRect geometry)
{
    auto *widget = new Widget(parent);
    widget->setGeometry(geometry);
    return widget;
}

QPushButton *Button(QWidget *parent, const char *text, QRect geometry)
{
    auto *button = Put<QPushButton>(parent, geometry);
    button->setText(QString::fromUtf8(text));
    return button;
}

void AddControls(QWidget &window)
{
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Arial"),
                      QStringLiteral("Liberation Sans")});
    font.setPixelSize(11);
    window.setFont(font);
    auto *header = Put<QFrame>(&window, {8, 2, 289, 83});
    header->setAutoFillBackground(true);
    QPalette white = header->palette();
    white.setColor(QPalette::Window, Qt::white);
    header->setPalette(white);
    auto *status = Put<QStatusBar>(&window, {0, 414, 472, 19});
    status->setSizeGripEnabled(false);
    status->showMessage(QString::fromUtf8("Файл конфигурации: C:\\users\\Public\\korvane.cfg"));
    Button(&window, "Сохранить список в файл", {8, 384, 457, 26});
    Button(&window, "Прочитать список из файла", {8, 352, 457, 25});
    Button(&window, "Очистить список", {8, 319, 457, 26});
    auto *pages = Put<QTabWidget>(&window, {8, 88, 457, 193});
    auto *page = new QWidget;
    pages->addTab(page, QString::fromUtf8("Параметры COM-портов"));
    Put<QListWidget>(page, {8, 6, 433, 91});
    Button(page, "Добавить...", {8, 108, 83, 25});
    Button(page, "Правка...", {197, 108, 83, 25});
    Button(page, "Удалить...", {358, 108, 83, 25});
    Put<QLabel>(page, {296, 144, 120, 13})->setText(QString::fromUtf8("Объявлено COM-портов:"));
    Put<QLabel>(page, {432, 144, 8, 13})->setText(QStringLiteral("0"));
    Put<QCheckBox>(&window, {8, 291, 137, 17})->setText(QString::fromUtf8("Вести журнал событий"));
    auto *path = Put<QLineEdit>(&window, {166, 288, 299, 21});
    path->setText(QStringLiteral("C:\\"));
    path->setEnabled(false);
}
#endif

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(472, 433);
#if defined(WITH_LABEL)
    window.setWindowTitle(QStringLiteral("Label window"));
    auto *label = new QLabel(QString::fromUtf8("Объявлено COM-портов:"), &window);
    label->move(296, 144);
#elif defined(WITH_CONTROLS)
    window.setWindowTitle(QStringLiteral("Controls window"));
    AddControls(window);
#else
    window.setWindowTitle(QStringLiteral("Empty window"));
#endif
    window.show();
    return QApplication::exec();
}
