#include "Messages.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

namespace {

MessageHook &Hook()
{
    static MessageHook hook;
    return hook;
}

} // namespace

void SetMessageHook(MessageHook hook)
{
    Hook() = std::move(hook);
}

void ShowMessage(MessageKind kind, const QString &text)
{
    QString shown = text;
    if (kind == MessageKind::IoFailure && !shown.endsWith(QLatin1Char('.')))
        shown += QLatin1Char('.');

    if (Hook()) {
        Hook()(kind, shown);
        return;
    }

    QString caption;
    QStyle::StandardPixmap icon = QStyle::SP_MessageBoxInformation;
    switch (kind) {
    case MessageKind::Error:
        caption = QStringLiteral("Error");
        icon = QStyle::SP_MessageBoxCritical;
        break;
    case MessageKind::Information:
        caption = QStringLiteral("Information");
        break;
    case MessageKind::IoFailure:
        caption = QString::fromLatin1(ApplicationTitle);
        icon = QStyle::SP_MessageBoxCritical;
        break;
    }

    // Parentless, so that it is centred on the screen. The icon is set as a pixmap: a box
    // with a standard icon plays the system sound on some platforms, and these stay silent.
    QMessageBox box;
    box.setWindowTitle(caption);
    box.setText(shown);
    const int size = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    box.setIconPixmap(box.style()->standardIcon(icon, nullptr, &box).pixmap(size, size));
    QPushButton *ok = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}
