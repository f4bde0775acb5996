#include "HexSpinEdit.h"

#include "Accessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyleOptionSpinBox>
#include <QStylePainter>

#include <algorithm>

int DigitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    int digit = -1;
    if (u >= u'0' && u <= u'9')
        digit = u - u'0';
    else if (u >= u'a' && u <= u'f')
        digit = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        digit = u - u'A' + 10;
    return digit < base ? digit : -1;
}

HexSpinEdit::HexSpinEdit(QWidget *parent) : QAbstractSpinBox(parent), beep_(&QApplication::beep)
{
    setValue(Minimum);
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] { setValue(value()); });
    connect(lineEdit(), &QLineEdit::textChanged, this, &HexSpinEdit::TextChanged);
}

void HexSpinEdit::TextChanged()
{
    const int now = value();
    if (now == shown_)
        return;
    shown_ = now;
    // Told for every step, so that a screen reader speaks each one, not the first alone.
    QAccessibleValueChangeEvent event(this, now);
    TellReaders(&event);
    emit valueChanged(now);
}

quint32 HexSpinEdit::ParseHex(const QString &text)
{
    quint32 value = 0;
    int significant = 0;
    for (const QChar c : text) {
        const int digit = DigitValue(c, 16);
        if (digit < 0)
            return 0;
        value = value * 16 + static_cast<quint32>(digit);
        if (value != 0 && ++significant > 8)
            return 0;
    }
    return value;
}

int HexSpinEdit::value() const
{
    return static_cast<int>(std::min<quint32>(ParseHex(text()), Maximum));
}

void HexSpinEdit::setValue(int value)
{
    lineEdit()->setText(QString::number(std::clamp(value, Minimum, Maximum), 16).toUpper());
}

void HexSpinEdit::stepBy(int steps)
{
    setValue(value() + steps);
    selectAll();
}

QValidator::State HexSpinEdit::validate(QString &, int &) const
{
    // Anything may stand in the field, pasted text included; reading it decides its value.
    return QValidator::Acceptable;
}

QAbstractSpinBox::StepEnabled HexSpinEdit::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    StepEnabled enabled = StepNone;
    if (value() < Maximum)
        enabled |= StepUpEnabled;
    if (value() > Minimum)
        enabled |= StepDownEnabled;
    return enabled;
}

void HexSpinEdit::keyPressEvent(QKeyEvent *event)
{
    const QString typed = event->text();
    const bool shortcut =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!shortcut && typed.size() == 1 && typed.at(0).isPrint() &&
        DigitValue(typed.at(0), 16) < 0 && typed.at(0) != QLatin1Char('+') &&
        typed.at(0) != QLatin1Char('-')) {
        if (beep_)
            beep_();
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void HexSpinEdit::paintEvent(QPaintEvent *)
{
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    // Fusion draws a spin box a row short at its top and at its bottom, where it draws a line
    // edit to its edges: grown by those rows, it fills the height it is given, as the edit
    // above it does.
    if (style()->inherits("QFusionStyle"))
        option.rect.adjust(0, -1, 0, 1);
    QStylePainter painter(this);
    painter.drawComplexControl(QStyle::CC_SpinBox, option);
}
