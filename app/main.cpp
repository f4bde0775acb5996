#include "AddCOMUnit.h"
#include "Look.h"
#include "MUnit.h"
#include "Messages.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    // The windows are laid out in fixed pixels; scaling for the screen's density would blur
    // them and move nothing into place. Qt reads this before the application exists.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
    QIcon icon;
    icon.addPixmap(PngResource(":/icon-32.png"));
    icon.addPixmap(PngResource(":/icon-256.png"));
    QApplication::setWindowIcon(icon);

    TForm1 Form1;
    TForm2 Form2(&Form1); // hidden until Add or Edit shows it
    Form1.setPortDialog(&Form2);
    Form1.show();
    return QApplication::exec();
}
