/*
 * Drives the main window's Add, Edit and Delete commands through real clicks and keys, then checks
 * the shared ComPorts and ComCount against what the list widget shows. A test usually builds a
 * Windows, fills the globals with SetList, arms Answer or NoDialogExpected and only then clicks,
 * because the modal dialog has come and gone by the time the click returns. What the dialog showed
 * travels back through a shared pointer, which holds nothing useful before that click.
 */
#include "MUnit.h"

#include "TestSupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <memory>

namespace {

// The main window as start-up makes it; Add and Edit make its port dialog when they first
// need it, and the tests find it as the active modal window.
struct Windows
{
    // Constructing the form empties ComPorts and sets ComCount to 0, so a test fills them after
    // this object exists, not before.
    TForm1 form;

    QListWidget *list() const { return form.findChild<QListWidget *>("COMList"); }
    void click(const char *button) { form.findChild<QAbstractButton *>(button)->click(); }
    void select(int row) { list()->setCurrentRow(row); }
};

// Sets the vector, its separate count and the widget together, since the commands and the checks
// rely on all three agreeing. The rebuild leaves no line selected, so a test that needs a
// selection calls select() afterwards.
void SetList(Windows &windows, std::vector<ComPortRec> ports)
{
    ComPorts = std::move(ports);
    ComCount = static_cast<std::uint8_t>(ComPorts.size());
    windows.form.RefreshCOMList();
}

// Presses a dialog button once the dialog is up; returns the time-out that it showed.
std::shared_ptr<QString> Answer(const char *button, const QString &timeout = {})
{
    // Shared with the callback, which runs after this function has returned; a local string
    // captured by reference would be gone by then.
    auto shown = std::make_shared<QString>();
    WhenModal([shown, button, timeout](QWidget *modal) {
        auto *edit = modal->findChild<QLineEdit *>("TimeoutEdit");
        *shown = edit->text();
        // An empty timeout leaves the field as the dialog filled it, so OK then accepts the
        // dialog's own value.
        if (!timeout.isEmpty())
            edit->setText(timeout);
        modal->findChild<QAbstractButton *>(button)->click();
    });
    return shown;
}

// Closes any dialog that opens right away, and tells whether one did.
std::shared_ptr<bool> NoDialogExpected()
{
    auto opened = std::make_shared<bool>(false);
    IfModal([opened](QWidget *modal) {
        *opened = true;
        // Closing the unexpected dialog lets the click return, so the test fails on its check
        // instead of waiting in the modal loop.
        modal->close();
    });
    return opened;
}

// Makes one entry per time-out, numbered by position: Ports({10, 20}) gives port indexes 0 and 1
// with time-outs 10 and 20. The other fields match those the dialog gives a new entry by default.
std::vector<ComPortRec> Ports(std::initializer_list<int> timeouts)
{
    std::vector<ComPortRec> ports;
    for (int timeout : timeouts)
        ports.push_back(ComPortRec{static_cast<std::uint8_t>(ports.size()), 5, 0, 8, 1, 0,
                                   static_cast<std::uint16_t>(timeout), 0});
    return ports;
}

} // namespace

class TestListCommands : public QObject
{
    Q_OBJECT

private slots:
    // Each test starts from the state a fresh program has; none leaves anything behind.
    void init() { ResetSharedState(); }
    void cleanup() { CleanUpTest(); }

    void addWithOk()
    {
        Windows windows;
        SetList(windows, Ports({10}));
        const auto shown = Answer("OkBut", "300");
        windows.click("AddBut0");
        QCOMPARE(*shown, QStringLiteral("200")); // the default entry
        std::vector<ComPortRec> expected = Ports({10});
        // The new entry has port index 0, the same as the entry already there: Add accepts a
        // duplicate port.
        expected.push_back(ComPortRec{0, 5, 0, 8, 1, 0, 300, 0});
        QCOMPARE(ComPorts, expected);
        QCOMPARE(windows.list()->count(), 2);
        QVERIFY(windows.list()->item(1)->text().contains("TimeOut=300"));
    }

    void addWithCancel()
    {
        Windows windows;
        SetList(windows, Ports({10, 20}));
        Answer("CancelBut", "300");
        windows.click("AddBut0");
        QCOMPARE(ComPorts, Ports({10, 20}));
        QCOMPARE(ComCount, 2);
        QCOMPARE(windows.list()->count(), 2);
    }

    void addStopsAfter33()
    {
        Windows windows;
        // One below the limit: the first Add brings the count from 32 to 33, and the second must
        // not even open the dialog.
        SetList(windows, std::vector<ComPortRec>(32));
        Answer("OkBut");
        windows.click("AddBut0");
        QCOMPARE(ComCount, 33);
        QCOMPARE(ComPorts.size(), 33u);

        const auto opened = NoDialogExpected();
        windows.click("AddBut0");
        QVERIFY(!*opened);
        QCOMPARE(ComCount, 33);
        QCOMPARE(windows.list()->count(), 33);
    }

    void emptyListEditAndDeleteDoNothing_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("edit") << "EditBut0";
        QTest::newRow("delete") << "DelBut0";
    }

    void emptyListEditAndDeleteDoNothing()
    {
        QFETCH(QString, button);
        Windows windows;
        const auto opened = NoDialogExpected();
        windows.click(button.toLatin1().constData());
        QVERIFY(!*opened);
        QVERIFY(ComPorts.empty());
        QCOMPARE(ComCount, 0);
    }

    void deleteFirstOfThreeKeepsOrder()
    {
        Windows windows;
        SetList(windows, Ports({10, 20, 30}));
        windows.select(0);
        windows.click("DelBut0");
        // Built by erasing, because the survivors keep port indexes 1 and 2; Ports({20, 30}) would
        // number them 0 and 1.
        std::vector<ComPortRec> expected = Ports({10, 20, 30});
        expected.erase(expected.begin());
        QCOMPARE(ComPorts, expected);
        QCOMPARE(windows.list()->count(), 2);
        QVERIFY(windows.list()->selectedItems().isEmpty());
        QCOMPARE(windows.list()->currentRow(), 1); // the mark on the line that goes next

        windows.click("DelBut0"); // no selection now: the last entry goes
        expected.pop_back();
        QCOMPARE(ComPorts, expected);
        QCOMPARE(ComCount, 1);
    }

    void editSelectedThenLast()
    {
        Windows windows;
        SetList(windows, Ports({10, 20, 30}));
        windows.select(0);
        auto shown = Answer("OkBut", "11");
        windows.click("EditBut0");
        QCOMPARE(*shown, QStringLiteral("10"));
        QCOMPARE(ComPorts[0].TimeoutMs, 11);
        QCOMPARE(windows.list()->currentRow(), 2); // the mark on the line edited next

        shown = Answer("OkBut", "33"); // no selection after the rebuild: the last entry
        windows.click("EditBut0");
        QCOMPARE(*shown, QStringLiteral("30"));
        QCOMPARE(ComPorts[2].TimeoutMs, 33);
        // The middle entry shows that neither edit touched a neighbour.
        QCOMPARE(ComPorts[1].TimeoutMs, 20);
        QCOMPARE(ComCount, 3);
    }

    // Whatever leaves the list without a selection leaves its current line, where the focus
    // mark is drawn, on the last line, which Edit and Delete then take.
    void noSelectionMarksTheLastLine_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the list rebuilt") << "rebuilt";
        QTest::newRow("the selected line Ctrl+clicked") << "ctrl+click";
        QTest::newRow("the selected line Ctrl+Space") << "ctrl+space";
    }

    void noSelectionMarksTheLastLine()
    {
        QFETCH(QString, how);
        Windows windows;
        SetList(windows, Ports({10, 20, 30}));
        windows.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&windows.form));
        QListWidget *list = windows.list();
        list->setFocus();
        windows.select(0);
        // The line must be selected at this point, as Ctrl+click and Ctrl+Space toggle: on an
        // unselected line they would select it instead.
        QCOMPARE(list->selectedItems().size(), 1);
        if (how == "rebuilt") {
            windows.form.RefreshCOMList();
        } else if (how == "ctrl+click") {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              list->visualItemRect(list->item(0)).center());
        } else {
            QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
        }
        QVERIFY(list->selectedItems().isEmpty());
        QCOMPARE(list->currentRow(), 2);

        windows.click("DelBut0");
        QCOMPARE(ComPorts, Ports({10, 20}));
    }

    void editCancelKeepsEntry()
    {
        Windows windows;
        SetList(windows, Ports({10, 20}));
        windows.select(1);
        Answer("CancelBut", "99");
        windows.click("EditBut0");
        QCOMPARE(ComPorts, Ports({10, 20}));
    }

    void doubleClickEdits_data()
    {
        QTest::addColumn<bool>("onALine");
        QTest::addColumn<int>("edited"); // the entry that the dialog shows
        QTest::newRow("on the second line, selected") << true << 1;
        QTest::newRow("below the lines, nothing selected: the last") << false << 2;
    }

    void doubleClickEdits()
    {
        QFETCH(bool, onALine);
        QFETCH(int, edited);
        Windows windows;
        SetList(windows, Ports({10, 20, 30}));
        windows.form.show();
        QListWidget *list = windows.list();
        const QRect second = list->visualItemRect(list->item(1));
        // The second point lies 5 pixels above the viewport's bottom edge, in the blank space
        // under three lines.
        const QPoint where =
            onALine ? second.center() : QPoint(second.center().x(), list->viewport()->height() - 5);
        // Checks the aim first: an item must be under the point exactly when onALine is true.
        QVERIFY(!list->itemAt(where) == !onALine);
        const auto shown = Answer("OkBut", "22");
        // The single click selects the line before the double click; in the blank case it is left
        // out, so nothing is selected and the last entry is edited.
        if (onALine)
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, where);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, where);
        // Entry n holds time-out (n + 1) * 10, so the text identifies the entry opened: 20 for
        // entry 1, 30 for entry 2.
        QCOMPARE(*shown, QString::number((edited + 1) * 10));
        QCOMPARE(ComPorts[edited].TimeoutMs, 22);
    }
};

// Supplies the application object that widgets need. The moc output is included below because the
// Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestListCommands)
#include "tst_listcommands.moc"
