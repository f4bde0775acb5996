#include "Accessibility.h"

#include "HexSpinEdit.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabWidget>

#include <algorithm>
#include <cmath>

namespace {

AccessibleEventHook eventHook;

// A control's text as readers read it, with the caret and the selection of the line edit
// that shows it, where there is one.
class ShownText : public QAccessibleTextInterface
{
public:
    virtual QString shownText() const = 0;
    virtual QLineEdit *field() const { return nullptr; }

    QString text(int start, int end) const override
    {
        const QString shown = shownText();
        if (end < 0 || end > shown.size())
            end = static_cast<int>(shown.size());
        start = std::clamp(start, 0, end);
        return shown.mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(shownText().size()); }
    int cursorPosition() const override { return field() ? field()->cursorPosition() : 0; }
    void setCursorPosition(int position) override
    {
        if (field())
            field()->setCursorPosition(position);
    }
    int selectionCount() const override { return field() && field()->hasSelectedText() ? 1 : 0; }
    void selection(int, int *start, int *end) const override
    {
        *start = *end = 0;
        if (selectionCount() > 0) {
            *start = field()->selectionStart();
            *end = *start + static_cast<int>(field()->selectedText().size());
        }
    }
    void setSelection(int, int start, int end) override
    {
        if (field())
            field()->setSelection(start, end - start);
    }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override
    {
        if (field())
            field()->deselect();
    }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *start, int *end) const override
    {
        *start = *end = offset;
        return {};
    }
};

// A drop-down list named by its label, with its current text as its value and as its text.
// Qt's own interface on Linux names the list by its current text and keeps the label to a
// relation; a reader that takes the name from the label then finds the value nowhere, the
// popup list offering no selection to read it from.
class DropDownAccessible : public QAccessibleWidget, public ShownText
{
public:
    explicit DropDownAccessible(QComboBox *box) : QAccessibleWidget(box, QAccessible::ComboBox)
    {
        // A changed choice is told as a changed text too, from when a reader first asks on.
        QObject::connect(box, &QComboBox::currentTextChanged, box,
                         [box, shown = box->currentText()](const QString &text) mutable {
                             QAccessibleTextUpdateEvent event(box, 0, shown, text);
                             TellReaders(&event);
                             shown = text;
                         });
    }

    QComboBox *box() const { return static_cast<QComboBox *>(object()); }

    using ShownText::text; // the other text(), of the text interface

    QString text(QAccessible::Text kind) const override
    {
        // The name is the widget's own or its label's, as for any other control.
        if (kind == QAccessible::Value)
            return box()->currentText();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = box()->view()->isVisible();
        return state;
    }

    // The popup list, where a reader follows the items while it is open.
    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == box()->view() ? 0 : -1;
    }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &name) override
    {
        if (name != showMenuAction() && name != pressAction())
            return QAccessibleWidget::doAction(name);
        if (box()->view()->isVisible())
            box()->hidePopup();
        else
            box()->showPopup();
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString shownText() const override { return box()->currentText(); }
};

// The address field as the spin field that it is: its value as a number in 0..255 with a step
// of 1, which a reader can also set, raise and lower; its text is the field's own, in hex.
class HexFieldAccessible : public QAccessibleWidget,
                           public QAccessibleValueInterface,
                           public ShownText
{
public:
    explicit HexFieldAccessible(HexSpinEdit *edit) : QAccessibleWidget(edit, QAccessible::SpinBox)
    {}

    HexSpinEdit *edit() const { return static_cast<HexSpinEdit *>(object()); }

    using ShownText::text; // the other text(), of the text interface

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return edit()->text();
        return QAccessibleWidget::text(kind);
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The inner line edit's, which Qt leaves without an interface of its own.
    QString shownText() const override { return edit()->text(); }
    QLineEdit *field() const override { return edit()->findChild<QLineEdit *>(); }

    QVariant currentValue() const override { return edit()->value(); }
    void setCurrentValue(const QVariant &value) override
    {
        // Truncated toward zero, as the dialog stores it; far-off values end at the limits.
        const double number = std::trunc(value.toDouble());
        edit()->setValue(static_cast<int>(std::clamp(number, -1.0, 256.0)));
    }
    QVariant maximumValue() const override { return HexSpinEdit::Maximum; }
    QVariant minimumValue() const override { return HexSpinEdit::Minimum; }
    QVariant minimumStepSize() const override { return 1; }

    QStringList actionNames() const override
    {
        return QStringList{increaseAction(), decreaseAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &name) override
    {
        if (name == increaseAction())
            edit()->stepBy(1);
        else if (name == decreaseAction())
            edit()->stepBy(-1);
        else
            QAccessibleWidget::doAction(name);
    }
    QStringList keyBindingsForAction(const QString &name) const override
    {
        if (name == increaseAction())
            return {QKeySequence(Qt::Key_Up).toString(QKeySequence::NativeText)};
        if (name == decreaseAction())
            return {QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText)};
        return QAccessibleWidget::keyBindingsForAction(name);
    }
};

// The tab control that shows page, if it is one of its pages.
QTabWidget *TabsOf(const QWidget *page)
{
    const QWidget *stack = page->parentWidget();
    return stack && qobject_cast<const QStackedWidget *>(stack)
               ? qobject_cast<QTabWidget *>(stack->parentWidget())
               : nullptr;
}

// A tab control's page is what a reader enters: named by its tab, as a page tab is, with the
// page's controls inside it. Qt's own page is a nameless area.
class TabPageAccessible : public QAccessibleWidget
{
public:
    explicit TabPageAccessible(QWidget *page) : QAccessibleWidget(page, QAccessible::PageTab) {}

    QString text(QAccessible::Text kind) const override
    {
        const QTabWidget *tabs = TabsOf(widget());
        if (kind != QAccessible::Name || !tabs)
            return QAccessibleWidget::text(kind);
        // Without the underline's marks: "&&" is a shown "&".
        const QString caption = tabs->tabText(tabs->indexOf(widget()));
        QString name;
        for (qsizetype i = 0; i < caption.size(); ++i) {
            if (caption[i] == QLatin1Char('&') && ++i == caption.size())
                break;
            name += caption[i];
        }
        return name;
    }
};

QAccessibleInterface *MakeInterface(const QString &className, QObject *object)
{
    // The stack of a tab control's pages, which Qt shows a reader as a nameless layered
    // pane that it announces before the page: an area only, passed over as the frame below.
    if (className == QLatin1String("QStackedWidget") &&
        qobject_cast<QTabWidget *>(static_cast<QWidget *>(object)->parentWidget()))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Client);
    if (className == QLatin1String("QWidget") && TabsOf(static_cast<QWidget *>(object)))
        return new TabPageAccessible(static_cast<QWidget *>(object));
    if (className == QLatin1String("QComboBox"))
        return new DropDownAccessible(static_cast<QComboBox *>(object));
    if (className == QLatin1String("HexSpinEdit"))
        return new HexFieldAccessible(static_cast<HexSpinEdit *>(object));
    // The main window, a plain widget to Qt, is the window of the program to a reader.
    if (className == QLatin1String("TForm1"))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    // Qt gives every plain frame the role of a window's frame; one that draws no frame is only
    // an area, which readers pass over.
    if (className == QLatin1String("QFrame")) {
        auto *frame = static_cast<QFrame *>(object);
        if (frame->frameShape() == QFrame::NoFrame)
            return new QAccessibleWidget(frame, QAccessible::Client);
    }
    return nullptr;
}

} // namespace

void TellReaders(QAccessibleEvent *event)
{
    if (eventHook)
        eventHook(event);
    else
        QAccessible::updateAccessibility(event);
}

void SetAccessibleEventHook(AccessibleEventHook hook)
{
    eventHook = std::move(hook);
}

void InstallAccessibleInterfaces()
{
    // Only a function pointer put in a list, once: the interfaces are made on demand.
    QAccessible::installFactory(&MakeInterface);
}
