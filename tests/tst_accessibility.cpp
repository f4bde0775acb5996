#include "Accessibility.h"
#include "AddCOMUnit.h"
#include "HexSpinEdit.h"
#include "Look.h"
#include "MUnit.h"

#include "TestSupport.h"

#include <QAccessible>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include <memory>

namespace {

// What a screen reader is told, as Qt's bridge to it would pass it on.
struct Told
{
    QAccessible::Event type;
    QObject *object;
    QVariant value; // of a value change
    QString text;   // the new text of a text change
};

QList<Told> told;

void Record(QAccessibleEvent *event)
{
    Told entry{event->type(), event->object(), {}, {}};
    if (event->type() == QAccessible::ValueChanged)
        entry.value = static_cast<QAccessibleValueChangeEvent *>(event)->value();
    if (event->type() == QAccessible::TextUpdated)
        entry.text = static_cast<QAccessibleTextUpdateEvent *>(event)->textInserted();
    told.append(entry);
}

// The values told for object, in order.
QVariantList ValuesTold(const QObject *object)
{
    QVariantList values;
    for (const Told &entry : told)
        if (entry.type == QAccessible::ValueChanged && entry.object == object)
            values << entry.value;
    return values;
}

QAccessibleInterface *Accessible(QObject *object)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    if (!iface)
        QTest::qFail("no accessible interface", __FILE__, __LINE__);
    return iface;
}

QString NameOf(QObject *object)
{
    QAccessibleInterface *iface = Accessible(object);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// The objects that relation ties iface to.
QList<QObject *> Related(QAccessibleInterface *iface, QAccessible::Relation relation)
{
    QList<QObject *> objects;
    for (const auto &[other, kind] : iface->relations(relation))
        objects << other->object();
    return objects;
}

std::vector<ComPortRec> Ports(int count)
{
    std::vector<ComPortRec> ports;
    for (int i = 0; i < count; ++i)
        ports.push_back(ComPortRec{static_cast<std::uint8_t>(i), 5, 0, 8, 1, 0,
                                   static_cast<std::uint16_t>(100 + i), 0});
    return ports;
}

// The main window shown and active, with entries in its list.
struct MainWindow
{
    explicit MainWindow(int entries)
    {
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        ComPorts = Ports(entries);
        ComCount = static_cast<std::uint8_t>(entries);
        form.RefreshCOMList();
    }

    QListWidget *list() { return Child<QListWidget>(form, "COMList"); }
    QPushButton *button(const char *name) { return Child<QPushButton>(form, name); }

    TForm1 form;
};

// Answers the port dialog with button once it is up; tells the time-out it showed.
std::shared_ptr<QString> Answer(const char *button)
{
    auto shown = std::make_shared<QString>();
    WhenModal([shown, button](QWidget *modal) {
        *shown = Child<QLineEdit>(modal, "TimeoutEdit")->text();
        Child<QPushButton>(modal, button)->click();
    });
    return shown;
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    // As the windows do before they make a control: a lone field gets the same interface.
    void initTestCase() { InstallAccessibleInterfaces(); }

    void init()
    {
        ResetSharedState();
        told.clear();
        SetAccessibleEventHook(&Record);
    }

    void cleanup()
    {
        SetAccessibleEventHook({});
        CleanUpTest();
    }

    // Each field of the dialog takes its name from its label, and the two know each other.
    void fieldsNamedByTheirLabels_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("value");
        const std::tuple<const char *, const char *, QAccessible::Role, const char *> fields[] = {
            {"ComNum", "Label1", QAccessible::ComboBox, "COM1 "},
            {"BR", "Label2", QAccessible::ComboBox, "9600 "},
            {"DB", "Label3", QAccessible::ComboBox, "8"},
            {"P", "Label4", QAccessible::ComboBox, "None"},
            {"SB", "Label5", QAccessible::ComboBox, "1"},
            {"FlowCTRLbox", "Label6", QAccessible::ComboBox, "None"},
            {"TimeoutEdit", "Label7", QAccessible::EditableText, "200"},
            {"NetworkEdit", "Label9", QAccessible::SpinBox, "0"}};
        for (const auto &[field, label, role, value] : fields)
            QTest::newRow(field) << field << label << int(role) << value;
    }

    void fieldsNamedByTheirLabels()
    {
        QFETCH(QString, field);
        QFETCH(QString, label);
        QFETCH(int, role);
        QFETCH(QString, value);
        ComPorts = {ComPortRec{}};
        ComCount = 1;
        TForm2 dialog;
        QWidget *control = Child(dialog, field.toLatin1().constData());
        auto *caption = Child<QLabel>(dialog, label.toLatin1().constData());
        QString name;
        QString shown;
        ShowOnEntry(dialog, [&](QWidget *) {
            name = NameOf(control);
            shown = Accessible(control)->text(QAccessible::Value);
        });
        QCOMPARE(name, caption->text());
        QCOMPARE(shown, value);
        QAccessibleInterface *iface = Accessible(control);
        QCOMPARE(int(iface->role()), role);
        QCOMPARE(Related(iface, QAccessible::Label), QList<QObject *>{caption});
        QCOMPARE(Related(Accessible(caption), QAccessible::Labelled), QList<QObject *>{control});
        // The buddy neither moves nor renames anything: the caption stays as it was.
        QVERIFY(!caption->text().contains(QLatin1Char('&')));
    }

    // A drop-down list gives its current text as its value and as its text, and tells when
    // it changes; its popup list stays its child.
    void dropDownGivesItsText_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("position");
        QTest::newRow("BR, 115200") << "BR" << 9;
        QTest::newRow("P, Odd with its blank") << "P" << 1;
        QTest::newRow("FlowCTRLbox, RTS, DTR") << "FlowCTRLbox" << 3;
        QTest::newRow("ComNum, COM32") << "ComNum" << 31;
        QTest::newRow("no item chosen") << "SB" << -1;
    }

    void dropDownGivesItsText()
    {
        QFETCH(QString, list);
        QFETCH(int, position);
        TForm2 dialog;
        auto *box = Child<QComboBox>(dialog, list.toLatin1().constData());
        QAccessibleInterface *iface = Accessible(box);
        QCOMPARE(iface->role(), QAccessible::ComboBox);
        QVERIFY(iface->textInterface());
        told.clear();
        box->setCurrentIndex(position);
        const QString text = box->currentText();
        QCOMPARE(iface->text(QAccessible::Value), text);
        QCOMPARE(iface->textInterface()->text(0, -1), text);
        QCOMPARE(iface->textInterface()->characterCount(), int(text.size()));
        QCOMPARE(iface->textInterface()->text(1, 3), text.mid(1, 2));
        // The name stays the label's whatever is chosen.
        QCOMPARE(iface->text(QAccessible::Name), UiText(list == "SB" ? sStopBits : Label(list)));
        bool textTold = false;
        for (const Told &entry : told)
            textTold |=
                entry.type == QAccessible::TextUpdated && entry.object == box && entry.text == text;
        QVERIFY(textTold);

        QCOMPARE(iface->childCount(), 1);
        QCOMPARE(iface->child(0)->object(), box->view());
        QCOMPARE(iface->indexOfChild(iface->child(0)), 0);
        QVERIFY(iface->state().expandable);
        QVERIFY(!iface->state().expanded);
    }

    void dropDownOpensByAction()
    {
        TForm2 dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *box = Child<QComboBox>(dialog, "FlowCTRLbox");
        QAccessibleActionInterface *actions = Accessible(box)->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
        actions->doAction(QAccessibleActionInterface::showMenuAction());
        QTRY_VERIFY(box->view()->isVisible());
        QVERIFY(Accessible(box)->state().expanded);
        actions->doAction(QAccessibleActionInterface::showMenuAction());
        QTRY_VERIFY(!box->view()->isVisible());
    }

    // The address field's value: the number that its hex text stands for, in 0..255, step 1.
    void addressValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("AB") << "AB" << 171;
        QTest::newRow("lower case ff") << "ff" << 255;
        QTest::newRow("typed above FF") << "1FF" << 255;
        QTest::newRow("not a number") << "+5" << 0;
    }

    void addressValue()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        HexSpinEdit edit;
        edit.findChild<QLineEdit *>()->setText(text);
        QAccessibleValueInterface *values = Accessible(&edit)->valueInterface();
        QVERIFY(values);
        QCOMPARE(values->currentValue().toInt(), value);
        QCOMPARE(values->minimumValue().toInt(), 0);
        QCOMPARE(values->maximumValue().toInt(), 255);
        QCOMPARE(values->minimumStepSize().toInt(), 1);
        QCOMPARE(Accessible(&edit)->text(QAccessible::Value), text);
        // The same from the properties that generic readers of a spin field look at.
        QCOMPARE(edit.property("value").toInt(), value);
        QCOMPARE(edit.property("minimum").toInt(), 0);
        QCOMPARE(edit.property("maximum").toInt(), 255);
        QCOMPARE(edit.property("stepSize").toInt(), 1);
        QCOMPARE(edit.property("singleStep").toInt(), 1);
        // The text as a reader reads and edits it.
        QAccessibleTextInterface *field = Accessible(&edit)->textInterface();
        QVERIFY(field);
        QCOMPARE(field->text(0, field->characterCount()), text);
        // Its caret and selection are the field's own.
        QLineEdit *line = edit.findChild<QLineEdit *>();
        field->setSelection(0, 0, 1);
        QCOMPARE(line->selectedText(), text.left(1));
        int start = -1, end = -1;
        field->selection(0, &start, &end);
        QCOMPARE(field->selectionCount(), 1);
        QCOMPARE((QList<int>{start, end}), (QList<int>{0, 1}));
        field->setCursorPosition(2);
        QCOMPARE(line->cursorPosition(), 2);
        QCOMPARE(field->cursorPosition(), 2);
        QCOMPARE(field->selectionCount(), 0);
    }

    // A value written by an assistive tool is shown, in range, truncated toward zero.
    void addressValueWritten_data()
    {
        QTest::addColumn<QVariant>("written");
        QTest::addColumn<QString>("shown");
        QTest::newRow("171") << QVariant(171) << "AB";
        QTest::newRow("above the range") << QVariant(300) << "FF";
        QTest::newRow("below the range") << QVariant(-5) << "0";
        QTest::newRow("a fraction") << QVariant(12.7) << "C";
        QTest::newRow("far above") << QVariant(1e12) << "FF";
        QTest::newRow("as text") << QVariant(QStringLiteral("16")) << "10";
    }

    void addressValueWritten()
    {
        QFETCH(QVariant, written);
        QFETCH(QString, shown);
        HexSpinEdit edit;
        Accessible(&edit)->valueInterface()->setCurrentValue(written);
        QCOMPARE(edit.text(), shown);
        edit.setProperty("value", 0);
        QCOMPARE(edit.text(), QStringLiteral("0"));
        edit.setProperty("value", written.toInt());
        QCOMPARE(edit.value(), std::clamp(written.toInt(), 0, 255));
    }

    // Increase and Decrease step as the arrow keys do, and every step is told.
    void addressStepsTold_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("action"); // "increase", "decrease" or a key
        QTest::addColumn<int>("times");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QVariantList>("values"); // told, in order
        QTest::newRow("Increase three times")
            << 0 << "increase" << 3 << "3" << QVariantList{1, 2, 3};
        QTest::newRow("Decrease at 0 stays") << 0 << "decrease" << 2 << "0" << QVariantList{};
        QTest::newRow("Increase to FF and no further")
            << 254 << "increase" << 2 << "FF" << QVariantList{255};
        QTest::newRow("Decrease from FF") << 255 << "decrease" << 1 << "FE" << QVariantList{254};
        QTest::newRow("Up key, each step") << 9 << "up" << 2 << "B" << QVariantList{10, 11};
        QTest::newRow("Down key, each step") << 2 << "down" << 3 << "0" << QVariantList{1, 0};
    }

    void addressStepsTold()
    {
        QFETCH(int, start);
        QFETCH(QString, action);
        QFETCH(int, times);
        QFETCH(QString, shown);
        QFETCH(QVariantList, values);
        HexSpinEdit edit;
        edit.setValue(start);
        told.clear();
        QAccessibleActionInterface *actions = Accessible(&edit)->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::increaseAction()));
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::decreaseAction()));
        for (int i = 0; i < times; ++i) {
            if (action == "increase")
                actions->doAction(QAccessibleActionInterface::increaseAction());
            else if (action == "decrease")
                actions->doAction(QAccessibleActionInterface::decreaseAction());
            else
                QTest::keyClick(&edit, action == "up" ? Qt::Key_Up : Qt::Key_Down);
        }
        QCOMPARE(edit.text(), shown);
        QCOMPARE(ValuesTold(&edit), values);
    }

    // Typing tells each new value, once; the same value again tells nothing.
    void addressTypingTold()
    {
        HexSpinEdit edit;
        QSignalSpy changed(&edit, &HexSpinEdit::valueChanged);
        edit.findChild<QLineEdit *>()->clear();
        QTest::keyClicks(&edit, "1a");
        QCOMPARE(edit.value(), 26);
        edit.setValue(26);
        edit.findChild<QLineEdit *>()->setText(QStringLiteral("01A"));
        QCOMPARE(ValuesTold(&edit), (QVariantList{1, 26}));
        QCOMPARE(changed.count(), 2);
    }

    // The main window's controls that have no label of their own, and its pictures.
    void mainWindowNames_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::newRow("port list") << "COMList" << int(sPortListName);
        QTest::newRow("log folder") << "LogPathEdit" << int(sLogPathName);
        QTest::newRow("SCADA logo") << "Image2" << int(sScadaLogoName);
        QTest::newRow("maker's logo") << "Image1" << int(sMakerLogoName);
        QTest::newRow("animation") << "GIFF1" << int(sAnimationName);
    }

    void mainWindowNames()
    {
        QFETCH(QString, control);
        QFETCH(int, key);
        TForm1 form;
        const QString name = NameOf(Child(form, control.toLatin1().constData()));
        QCOMPARE(name, UiText(static_cast<TextKey>(key)));
        QVERIFY(!name.isEmpty());
    }

    // The main window is a window to a reader; the white area behind the logos is none.
    void windowAndBackgroundRoles()
    {
        TForm1 form;
        QAccessibleInterface *window = Accessible(&form);
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), form.windowTitle());
        QAccessibleInterface *background = Accessible(Child(form, "Shape1"));
        QCOMPARE(background->role(), QAccessible::Client);
        QVERIFY(background->text(QAccessible::Name).isEmpty());
        QCOMPARE(background->parent()->object(), &form);
    }

    // Entering the ports page, a reader meets the page by its tab's name and then its first
    // control; the stack that holds the pages is an area it passes over, no "layered pane".
    void tabPageNamedByItsTab()
    {
        TForm1 form;
        QWidget *page = Child(form, "TabSheet1");
        QAccessibleInterface *list = Accessible(Child(form, "COMList"));
        QAccessibleInterface *pageFace = list->parent();
        QVERIFY(pageFace);
        QCOMPARE(pageFace->object(), page);
        QCOMPARE(pageFace->role(), QAccessible::PageTab);
        QCOMPARE(pageFace->text(QAccessible::Name), UiText(sPortsTab));
        QAccessibleInterface *stack = pageFace->parent();
        QVERIFY(stack);
        QCOMPARE(stack->object(), page->parentWidget());
        QCOMPARE(stack->role(), QAccessible::Client);
        QVERIFY(stack->text(QAccessible::Name).isEmpty());
        QCOMPARE(stack->parent()->object(), Child(form, "PageControl1"));
        // A caption's underline mark is no part of the name.
        auto *tabs = Child<QTabWidget>(form, "PageControl1");
        tabs->setTabText(0, QStringLiteral("P&orts && more"));
        QCOMPARE(pageFace->text(QAccessible::Name), QStringLiteral("Ports & more"));
    }

    // The status bar's name is its whole sentence, where the bar itself has to cut the path.
    void statusBarNamesTheWholePath()
    {
        ScratchFolder folder;
        QString path = folder.path();
        for (int i = 0; i < 7; ++i)
            path += QString("/folder-%1-of-the-driver").arg(i);
        QVERIFY(QDir().mkpath(path));
        QVERIFY(QDir::setCurrent(path));
        const QString whole = QString::fromUtf8("Файл конфигурации: ") +
                              QDir::toNativeSeparators(path + "/Korvane_Q35.cfg");
        TForm1 form;
        auto *bar = Child<QStatusBar>(form, "StatusBar1");
        QVERIFY(bar->currentMessage() != whole); // cut on the screen
        QCOMPARE(NameOf(bar), whole);
    }

    // Edit and Delete describe the line they will take: the selected one, else the last.
    void commandsDescribeTheirLine()
    {
        MainWindow window(3);
        const auto described = [&window] {
            const QString edit =
                Accessible(window.button("EditBut0"))->text(QAccessible::Description);
            const QString del =
                Accessible(window.button("DelBut0"))->text(QAccessible::Description);
            return edit == del ? edit : edit + " | " + del;
        };
        QCOMPARE(described(), ComPortLine(ComPorts[2]));
        window.list()->setCurrentRow(0);
        QCOMPARE(described(), ComPortLine(ComPorts[0]));
        window.button("DelBut0")->click(); // the rebuilt list has no selection: the last again
        QCOMPARE(described(), ComPortLine(ComPorts[1]));
        MessageRecorder recorder;
        window.button("ClearBut")->click();
        QCOMPARE(described(), QString());
    }

    // After a command nothing is selected and the focus is on the line that the next Edit or
    // Delete takes, the last one: a reader speaks that line, and so do the buttons.
    void focusOnTheLineTheNextCommandTakes_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("selected"); // before the command, -1 for none
        QTest::addColumn<bool>("onList");  // the list has the focus afterwards
        QTest::addColumn<int>("left");     // entries afterwards
        QTest::newRow("Add, OK: the new last line") << 2 << "add ok" << -1 << true << 3;
        QTest::newRow("Add, Cancel: focus stays") << 2 << "add cancel" << -1 << false << 2;
        QTest::newRow("Edit the middle, OK") << 3 << "edit ok" << 1 << true << 3;
        QTest::newRow("Edit the first, Cancel") << 3 << "edit cancel" << 0 << true << 3;
        QTest::newRow("Delete the first") << 3 << "delete" << 0 << true << 2;
        QTest::newRow("Delete the middle") << 3 << "delete" << 1 << true << 2;
        QTest::newRow("Delete the last") << 3 << "delete" << -1 << true << 2;
        QTest::newRow("Delete the only line: the empty list") << 1 << "delete" << -1 << true << 0;
    }

    void focusOnTheLineTheNextCommandTakes()
    {
        QFETCH(int, entries);
        QFETCH(QString, command);
        QFETCH(int, selected);
        QFETCH(bool, onList);
        QFETCH(int, left);
        MainWindow window(entries);
        if (selected >= 0)
            window.list()->setCurrentRow(selected);
        const char *button = command.startsWith("add")    ? "AddBut0"
                             : command.startsWith("edit") ? "EditBut0"
                                                          : "DelBut0";
        window.button(button)->setFocus();
        if (!command.startsWith("delete"))
            Answer(command.endsWith("ok") ? "OkBut" : "CancelBut");
        window.button(button)->click();
        window.form.activateWindow(); // back from the dialog, as the window manager does
        QVERIFY(QTest::qWaitForWindowActive(&window.form));

        QCOMPARE(int(ComCount), left);
        QTRY_COMPARE(window.list()->hasFocus(), onList);
        QCOMPARE(window.list()->selectedItems().size(), 0);
        const int last = left - 1;
        QCOMPARE(window.list()->currentRow(), last);
        if (last < 0)
            return;
        QAccessibleInterface *item = Accessible(window.list())->child(last);
        QVERIFY(item);
        const QString spoken = item->text(QAccessible::Name);
        QCOMPARE(spoken, ComPortLine(ComPorts[last]));
        QVERIFY(!item->state().selected);
        if (onList)
            QVERIFY(item->state().focused);
        QCOMPARE(Accessible(window.button("DelBut0"))->text(QAccessible::Description), spoken);

        // The line spoken is the one the next Delete takes.
        window.button("DelBut0")->click();
        QCOMPARE(int(ComCount), left - 1);
        for (const ComPortRec &port : ComPorts)
            QVERIFY(ComPortLine(port) != spoken);
    }

    // Space pressed twice on Delete deletes one line: the second lands on the list.
    void secondSpaceOnDeleteDeletesNothing()
    {
        MainWindow window(3);
        window.button("DelBut0")->setFocus();
        QTest::keyClick(window.button("DelBut0"), Qt::Key_Space);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(int(ComCount), 2);
        QCOMPARE(ComPorts, Ports(2));
    }

    // Enter on a line edits that line, as a double-click does.
    void enterOnALineEdits_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("current"); // -1: the list left without a current line
        QTest::addColumn<int>("edited");  // the entry the dialog shows, -1 for no dialog
        QTest::newRow("Enter on the second line") << int(Qt::Key_Return) << 0 << 3 << 1 << 1;
        // Current but not selected, as no command or key leaves a line but the last.
        QTest::newRow("keypad Enter on the first, unselected")
            << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 3 << 0 << 0;
        QTest::newRow("Ctrl+Enter does not")
            << int(Qt::Key_Return) << int(Qt::ControlModifier) << 3 << 1 << -1;
        QTest::newRow("on an empty list, nothing") << int(Qt::Key_Return) << 0 << 0 << -1 << -1;
    }

    void enterOnALineEdits()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, entries);
        QFETCH(int, current);
        QFETCH(int, edited);
        MainWindow window(entries);
        window.list()->setFocus();
        if (current > 0)
            window.list()->setCurrentRow(current);
        else if (current == 0)
            window.list()->selectionModel()->setCurrentIndex(window.list()->model()->index(0, 0),
                                                             QItemSelectionModel::NoUpdate);
        const auto shown = std::make_shared<QString>();
        // Not every row opens the dialog.
        IfModal([shown](QWidget *modal) {
            *shown = Child<QLineEdit>(modal, "TimeoutEdit")->text();
            Child<QPushButton>(modal, "CancelBut")->click();
        });
        QTest::keyClick(window.list(), static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(*shown, edited >= 0 ? QString::number(100 + edited) : QString());
    }

    // An empty list that has the focus shows a focus mark; without the focus, or with lines,
    // it looks as before.
    void emptyListShowsFocus()
    {
        MainWindow window(0);
        QListWidget *list = window.list();
        window.button("AddBut0")->setFocus();
        const QImage unfocused = list->grab().toImage();
        // By the keyboard, as styles show focus marks only after keyboard use.
        QTest::keyClick(window.button("AddBut0"), Qt::Key_Backtab);
        QTRY_VERIFY(list->hasFocus());
        QTRY_VERIFY(list->grab().toImage() != unfocused);
        QTest::keyClick(list, Qt::Key_Tab);
        QTRY_VERIFY(!list->hasFocus());
        QTRY_COMPARE(list->grab().toImage(), unfocused);
    }

private:
    // Shows dialog on ComPorts[0] for editing, runs action while it is open, then cancels.
    static void ShowOnEntry(TForm2 &dialog, std::function<void(QWidget *)> action)
    {
        EditIndex = 0;
        AddMode = false;
        WhenModal([action](QWidget *modal) {
            action(modal);
            Child<QPushButton>(modal, "CancelBut")->click();
        });
        dialog.ShowAddForm();
    }

    static TextKey Label(const QString &list)
    {
        if (list == "BR")
            return sBaudRate;
        if (list == "P")
            return sParity;
        if (list == "FlowCTRLbox")
            return sFlowControl;
        return sPortNumber;
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
