#include "AddCOMUnit.h"

#include "Accessibility.h"
#include "DataUnit.h"
#include "Desktop.h"
#include "HexSpinEdit.h"
#include "Look.h"
#include "Messages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyledItemDelegate>

#include <algorithm>
#include <limits>

namespace {

// The 73-pixel drop-downs as a Windows drop-down list lays them out: a 2-pixel frame and a
// 16-pixel button. The wider buttons of Qt's own styles cut "RTS, DTR" to "RTS, DTF" in the
// fonts used where "MS Sans Serif" is missing.
class DropDownStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl part,
                         const QWidget *widget) const override
    {
        constexpr int Frame = 2;
        constexpr int Button = 16;
        const QRect box = option->rect;
        if (control == CC_ComboBox && part == SC_ComboBoxArrow)
            return {box.right() - Frame - Button + 1, box.top(), Button, box.height()};
        if (control == CC_ComboBox && part == SC_ComboBoxEditField)
            return box.adjusted(Frame, Frame, -Frame - Button, -Frame);
        return QProxyStyle::subControlRect(control, option, part, widget);
    }

    // A list that drops down below its box, as on Windows, rather than one laid over the box
    // around the current item as Fusion and macOS do.
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QComboBox *PlaceList(QWidget *parent, const char *name, QPoint position, const QStringList &items)
{
    auto *list = Place<QComboBox>(parent, name, QRect(position, QSize(73, 21)));
    // One style object for the dialog's lists, over the style the application uses.
    auto *style = parent->findChild<DropDownStyle *>();
    // The key the style was made by (QStyle::name() is newer than Qt 5).
    if (!style) {
        style = new DropDownStyle(QStyleFactory::create(QApplication::style()->objectName()));
        style->setParent(parent);
    }
    list->setStyle(style);
    // A plain delegate honours the item height; the style's menu delegate would not.
    list->setItemDelegate(new QStyledItemDelegate(list));
    list->addItems(items);
    list->setMaxVisibleItems(8); // a Windows drop-down list's length
    for (int i = 0; i < list->count(); ++i)
        list->setItemData(i, QSize(0, 13), Qt::SizeHintRole);
    return list;
}

QStringList PortItems()
{
    QStringList items;
    for (int port = 1; port <= 32; ++port)
        items << QStringLiteral("COM%1").arg(port, -2); // "COM1 " keeps its blank
    return items;
}

// A stored value that has no item (from a damaged file) leaves the list without a selection.
void Select(QComboBox *list, int position)
{
    list->setCurrentIndex(position >= 0 && position < list->count() ? position : -1);
}

// Stores the selected position plus offset; a list left without a selection keeps the value.
void Store(const QComboBox *list, std::uint8_t &field, int offset = 0)
{
    if (list->currentIndex() >= 0)
        field = static_cast<std::uint8_t>(list->currentIndex() + offset);
}

std::optional<std::int64_t> Digits(QStringView digits, int base)
{
    if (digits.isEmpty())
        return std::nullopt;
    std::int64_t value = 0;
    for (const QChar c : digits) {
        const int digit = DigitValue(c, base);
        if (digit < 0)
            return std::nullopt;
        value = value * base + digit;
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<std::int32_t> StrToInt(const QString &text)
{
    QStringView rest(text);
    while (rest.startsWith(QLatin1Char(' ')))
        rest = rest.mid(1);

    std::optional<std::int64_t> value;
    bool negative = false;
    if (rest.startsWith(QLatin1Char('$')) ||
        rest.startsWith(QLatin1Char('x'), Qt::CaseInsensitive)) {
        value = Digits(rest.mid(1), 16);
    } else if (rest.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        value = Digits(rest.mid(2), 16);
    } else {
        negative = rest.startsWith(QLatin1Char('-'));
        if (negative || rest.startsWith(QLatin1Char('+')))
            rest = rest.mid(1);
        value = Digits(rest, 10);
    }
    if (!value)
        return std::nullopt;
    const std::int64_t signedValue = negative ? -*value : *value;
    if (signedValue < std::numeric_limits<std::int32_t>::min() ||
        signedValue > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(signedValue);
}

std::uint16_t TimeoutFromText(const QString &text)
{
    const std::optional<std::int32_t> value = StrToInt(text);
    if (!value)
        return 1000;
    return static_cast<std::uint16_t>(std::clamp<std::int32_t>(*value, 0, 65535));
}

TForm2::TForm2(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    InstallAccessibleInterfaces(); // before any control asks for its interface
    setObjectName(QStringLiteral("Form2"));
    setFont(WindowFont());
    setFixedSize(235, 229);
    HoldFixedSize(this);
    HoldHiddenPlace(this);
    PaintBeforeOwner(this);

    BR = PlaceList(this, "BR", {152, 27},
                   {QStringLiteral("300  "), QStringLiteral("600  "), QStringLiteral("1200 "),
                    QStringLiteral("2400 "), QStringLiteral("4800 "), QStringLiteral("9600 "),
                    QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("57600"),
                    QStringLiteral("115200")});
    P = PlaceList(this, "P", {152, 75},
                  {QStringLiteral("None"), QStringLiteral("Odd "), QStringLiteral("Even")});
    SB = PlaceList(this, "SB", {152, 100}, {QStringLiteral("1"), QStringLiteral("2")});
    OkBut = Place<QPushButton>(this, "OkBut", {13, 200, 75, 24});
    OkBut->setDefault(true);
    CancelBut = Place<QPushButton>(this, "CancelBut", {149, 200, 75, 24});
    DB = PlaceList(this, "DB", {152, 52}, {QStringLiteral("7"), QStringLiteral("8")});
    FlowCTRLbox = PlaceList(this, "FlowCTRLbox", {152, 124},
                            {QStringLiteral("None"), QStringLiteral("RTS"), QStringLiteral("DTR"),
                             QStringLiteral("RTS, DTR")});
    ComNum = PlaceList(this, "ComNum", {152, 4}, PortItems());
    NetworkEdit = Place<HexSpinEdit>(this, "NetworkEdit", {151, 170, 74, 21});
    TimeoutEdit = Place<QLineEdit>(this, "TimeoutEdit", {150, 147, 73, 21});
    TimeoutEdit->setMaxLength(std::numeric_limits<int>::max()); // free text, no limit
    // Created in tab order, so that the dialog opens with the focus on BR.
    SetTabOrder({BR, P, SB, OkBut, CancelBut, DB, FlowCTRLbox, ComNum, NetworkEdit, TimeoutEdit});

    Label1 = Place<QLabel>(this, "Label1", {15, 8, 0, 0});
    Label2 = Place<QLabel>(this, "Label2", {15, 31, 0, 0});
    Label3 = Place<QLabel>(this, "Label3", {15, 56, 0, 0});
    Label4 = Place<QLabel>(this, "Label4", {15, 79, 0, 0});
    Label5 = Place<QLabel>(this, "Label5", {15, 104, 0, 0});
    Label6 = Place<QLabel>(this, "Label6", {15, 128, 0, 0});
    Label7 = Place<QLabel>(this, "Label7", {16, 152, 0, 0});
    Label9 = Place<QLabel>(this, "Label9", {15, 176, 0, 0});

    connect(OkBut, &QPushButton::clicked, this, &TForm2::OkButClick);
    connect(CancelBut, &QPushButton::clicked, this, &TForm2::CancelButClick);
    SetUpAccessibility();

    FormCreate();
}

void TForm2::SetUpAccessibility()
{
    // Each label names its field for a reader. The captions hold no "&", so no key or
    // underline comes with it, and the tab order stays as it is.
    const std::pair<QLabel *, QWidget *> buddies[] = {
        {Label1, ComNum}, {Label2, BR},          {Label3, DB},          {Label4, P},
        {Label5, SB},     {Label6, FlowCTRLbox}, {Label7, TimeoutEdit}, {Label9, NetworkEdit}};
    for (const auto &[label, field] : buddies)
        label->setBuddy(field);
}

void TForm2::FormCreate()
{
    const std::pair<QLabel *, TextKey> labels[] = {{Label1, sPortNumber}, {Label2, sBaudRate},
                                                   {Label3, sDataBits},   {Label4, sParity},
                                                   {Label5, sStopBits},   {Label6, sFlowControl},
                                                   {Label7, sTimeout},    {Label9, sTraceModeAddr}};
    for (const auto &[label, key] : labels) {
        label->setText(UiText(key));
        label->adjustSize();
    }
    OkBut->setText(UiText(sOk));
    CancelBut->setText(UiText(sCancel));
}

void TForm2::ShowAddForm()
{
    if (EditIndex < 0 || EditIndex >= static_cast<int>(ComPorts.size()))
        return;
    const ComPortRec &entry = ComPorts[EditIndex];

    setWindowTitle(UiText(AddMode ? sAddPortCaption : sEditPortCaption));
    Select(ComNum, entry.PortIndex);
    Select(BR, entry.BaudIndex);
    Select(P, entry.Parity);
    Select(DB, entry.DataBits - 7);
    Select(SB, entry.StopBits - 1);
    Select(FlowCTRLbox, entry.FlowControl);
    TimeoutEdit->setText(QString::number(entry.TimeoutMs));
    NetworkEdit->setValue(entry.TraceModeAddr);
    OkPressed = false;
    CancelPressed = false;
    // Only the first time: from then on the dialog keeps the place it was left at (done()).
    if (!testAttribute(Qt::WA_Moved) && parentWidget())
        CentreOnWindow(this, parentWidget());
    exec();
}

void TForm2::OkButClick()
{
    ComPortRec &entry = ComPorts[EditIndex];
    Store(ComNum, entry.PortIndex);
    Store(BR, entry.BaudIndex);
    Store(P, entry.Parity);
    Store(DB, entry.DataBits, 7);
    Store(SB, entry.StopBits, 1);
    Store(FlowCTRLbox, entry.FlowControl);
    entry.TimeoutMs = TimeoutFromText(TimeoutEdit->text());
    entry.TraceModeAddr = static_cast<std::uint8_t>(NetworkEdit->value());
    OkPressed = true;
    accept();
}

void TForm2::CancelButClick()
{
    DropAddedEntry();
    CancelPressed = true;
    reject();
}

void TForm2::FormClose()
{
    // Closed by the title bar, Alt+F4 or Esc: the same as Cancel.
    if (!OkPressed && !CancelPressed) {
        DropAddedEntry();
        CancelPressed = true;
    }
}

void TForm2::done(int result)
{
    // Hidden, not closed: Qt 6 closes a dialog by destroying its window, and one made anew
    // is placed in the layout's pixels, which at a factor of 1.5 miss every third pixel of
    // the screen; the dialog would come back a pixel away from where it was left. Kept, it
    // comes back exactly there.
    setResult(result);
    hide();
    emit finished(result);
    if (result == Accepted)
        emit accepted();
    else if (result == Rejected)
        emit rejected();
    FormClose();
}

void TForm2::closeEvent(QCloseEvent *event)
{
    // The title bar's close button or Alt+F4: Cancel, the window kept as done() keeps it.
    event->ignore();
    reject();
}

void TForm2::DropAddedEntry()
{
    if (AddMode && ComCount > 0) {
        --ComCount;
        ResizeComPorts();
    }
}
