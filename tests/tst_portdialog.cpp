/*
 * Tests the COM-port dialog TForm2 from its parts up to the whole window: the text-to-number
 * functions first, then the hexadecimal address field alone, then the dialog with its stored
 * entries, layout and placement. Dialog tests that edit entries fill the shared ComPorts and
 * ComCount, then go through ShowOn, which sets EditIndex and AddMode and queues an action to run
 * while the modal dialog is up. That action has to end the dialog, because control returns to the
 * test after that, and the entries are compared then. Controls are found by object name, so
 * renaming one in the dialog breaks the tests that look it up.
 */
#include "AddCOMUnit.h"
#include "HexSpinEdit.h"

#include "TestSupport.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

namespace {

// What the dialog showed, read while it was open.
struct Shown
{
    QString caption;
    // List positions, not the values behind them: dataBits 1 means the item "8". Read fills the
    // struct by position, so parity before dataBits here has to match the order of its braces.
    int port, baud, parity, dataBits, stopBits, flow;
    // Kept as text so that a test sees what is displayed, letter case included: "FF" rather than
    // 255.
    QString timeout, address;
};

// Copies everything out by value, so the result can still be compared once the dialog has closed.
Shown Read(QWidget *dialog)
{
    // A list with no chosen item reports -1, which is how a stored value that matches no item
    // shows up in the tests.
    const auto index = [dialog](const char *name) {
        return Child<QComboBox>(dialog, name)->currentIndex();
    };
    return {dialog->windowTitle(),
            index("ComNum"),
            index("BR"),
            index("P"),
            index("DB"),
            index("SB"),
            index("FlowCTRLbox"),
            Child<QLineEdit>(dialog, "TimeoutEdit")->text(),
            Child<HexSpinEdit>(dialog, "NetworkEdit")->text()};
}

// The spin field's own line edit, to put text in as a paste would.
QLineEdit *Field(HexSpinEdit *edit)
{
    // QAbstractSpinBox keeps lineEdit() protected, so the child is looked up by its type. Text set
    // through it skips the key handling that refuses characters.
    return edit->findChild<QLineEdit *>();
}

// Uses click(), which emits the same signals as a user's press but does nothing on a disabled
// button.
void Press(QWidget *dialog, const char *button)
{
    Child<QPushButton>(dialog, button)->click();
}

// Shows the dialog on entry index of a list, runs action while it is open.
void ShowOn(TForm2 &dialog, int index, bool adding, std::function<void(QWidget *)> action)
{
    // ShowAddForm takes no arguments; which entry to show and in which mode reach it through these
    // two shared variables, so they are set before the call.
    EditIndex = index;
    AddMode = adding;
    // Queued before ShowAddForm, which holds the test until the dialog ends; an action that left
    // the dialog open would block it there.
    WhenModal(std::move(action));
    dialog.ShowAddForm();
}

} // namespace

// Qt Test pairs each x_data slot with x and runs x once per row, fetching columns by name. Widgets
// are built inside the test functions, so what could carry over between rows is the shared state
// that init resets.
class TestPortDialog : public QObject
{
    Q_OBJECT

private slots:
    // Each test starts from the state a fresh program has; none leaves anything behind.
    void init() { ResetSharedState(); }
    // Runs even when a check failed: QCOMPARE and QVERIFY return from the test function at once,
    // so tidying at its end would be skipped.
    void cleanup() { CleanUpTest(); }

    // The accepted form is leading blanks, then either an optional sign with decimal digits or a
    // hexadecimal prefix ($, x, 0x, in either case of x) with hex digits. A trailing blank or a
    // sign before a $ makes the whole text invalid. The 0 in invalid rows is a filler that is not
    // compared.
    void strToInt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");
        QTest::newRow("decimal") << "250" << true << 250;
        QTest::newRow("leading blank") << " 250" << true << 250;
        QTest::newRow("trailing blank") << "250 " << false << 0;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("blanks only") << "   " << false << 0;
        QTest::newRow("letters") << "abc" << false << 0;
        QTest::newRow("plus sign") << "+7" << true << 7;
        QTest::newRow("minus zero") << "-0" << true << 0;
        QTest::newRow("negative") << " -12" << true << -12;
        QTest::newRow("sign alone") << "-" << false << 0;
        QTest::newRow("blank after sign") << "- 5" << false << 0;
        QTest::newRow("hex with $") << "$FA" << true << 250;
        QTest::newRow("hex with 0x") << "0x1f" << true << 31;
        QTest::newRow("hex with X") << "X10" << true << 16;
        QTest::newRow("hex with 0X, upper case") << "0X1F4" << true << 500;
        QTest::newRow("prefix alone") << "0x" << false << 0;
        QTest::newRow("signed hex") << "-$10" << false << 0;
        QTest::newRow("hex digit in decimal") << "1f" << false << 0;
        QTest::newRow("largest") << "2147483647" << true << 2147483647;
        QTest::newRow("one past the largest") << "2147483648" << false << 0;
        // A row takes each value by its exact type, and the literal is wider than int before its
        // minus is applied, so it is cast to the column's int.
        QTest::newRow("smallest") << "-2147483648" << true << int(-2147483648LL);
        QTest::newRow("one below the smallest") << "-2147483649" << false << 0;
        QTest::newRow("largest hex") << "$7FFFFFFF" << true << 2147483647;
        // This is 2147483648, one past the largest int. It is refused like its decimal form, not
        // wrapped round to -2147483648.
        QTest::newRow("hex past 32 signed bits") << "$80000000" << false << 0;
        // The limit is on the value and not on the length: leading zeros may run past the ten
        // digits an int can need.
        QTest::newRow("many digits") << "00000000000000000000250" << true << 250;
        QTest::newRow("far too many digits") << "99999999999999999999999" << false << 0;
        // Arabic-Indic digits for 250. Unicode, and so QChar::isDigit, counts them as digits, but
        // StrToInt must take ASCII ones alone.
        QTest::newRow("non-ASCII digits") << QString::fromUtf8("٢٥٠") << false << 0;
    }

    void strToInt()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, value);
        const std::optional<std::int32_t> result = StrToInt(text);
        QCOMPARE(result.has_value(), valid);
        // Reading an empty optional is undefined behaviour, so the value is compared just in the
        // rows that promise one; the check above has already ended the test if the two disagree.
        if (valid)
            QCOMPARE(*result, value);
    }

    // Two different rules apply. Text that is no number, such as "250 " with its trailing blank,
    // becomes 1000, while a number outside 0..65535 moves to the nearer end: 70000 gives 65535 and
    // -1 gives 0.
    void storedTimeout_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("stored");
        QTest::newRow("in range") << "250" << 250;
        QTest::newRow("not a number") << "250 " << 1000;
        QTest::newRow("above the range") << "70000" << 65535;
        QTest::newRow("below the range") << "-1" << 0;
        QTest::newRow("largest") << "65535" << 65535;
    }

    void storedTimeout()
    {
        QFETCH(QString, text);
        QFETCH(int, stored);
        // Cast to int because QCOMPARE wants both sides to be of one type.
        QCOMPARE(int(TimeoutFromText(text)), stored);
    }

    // setValue holds the value within 0..255 before it is shown, so 300 appears as "FF" and -4 as
    // "0". The text has upper-case digits with no prefix and no leading zero: 10 is "A", not "0A".
    void addressDisplay_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("largest") << 255 << "FF";
        QTest::newRow("one digit") << 10 << "A";
        QTest::newRow("zero") << 0 << "0";
        QTest::newRow("above the range") << 300 << "FF";
        QTest::newRow("below the range") << -4 << "0";
    }

    void addressDisplay()
    {
        QFETCH(int, value);
        QFETCH(QString, text);
        HexSpinEdit edit;
        edit.setValue(value);
        QCOMPARE(edit.text(), text);
    }

    // Each row gives two results for one text: raw is what ParseHex returns, value is that number
    // held to at most 255. "1FF" therefore reads as 511 and counts as 255. Text with a sign, a
    // prefix or a foreign character reads as 0 as a whole; "1G" does not yield 1.
    void addressReading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("raw");
        QTest::addColumn<int>("value");
        QTest::newRow("lower case") << "ff" << 255u << 255;
        QTest::newRow("above the range") << "1FF" << 511u << 255;
        QTest::newRow("empty") << "" << 0u << 0;
        QTest::newRow("plus sign") << "+1" << 0u << 0;
        QTest::newRow("minus sign") << "-1" << 0u << 0;
        QTest::newRow("other character") << "1G" << 0u << 0;
        QTest::newRow("prefix") << "0x1F" << 0u << 0;
        // Longer than eight characters, yet valid, since the limit of eight digits counts from the
        // first one that is not zero.
        QTest::newRow("leading zeros do not count") << "0000000000A" << 10u << 10;
        // The largest raw value has to be limited as an unsigned number: taken as a signed 32-bit
        // one it would be -1 and end up as 0 instead of 255.
        QTest::newRow("eight digits") << "FFFFFFFF" << 0xFFFFFFFFu << 255;
        // One past what 32 bits hold. It reads as 0, like malformed text, and so gives 0 and not
        // 255.
        QTest::newRow("nine digits") << "100000000" << 0u << 0;
    }

    void addressReading()
    {
        QFETCH(QString, text);
        QFETCH(uint, raw);
        QFETCH(int, value);
        QCOMPARE(HexSpinEdit::ParseHex(text), raw);
        HexSpinEdit edit;
        Field(&edit)->setText(text); // as pasted: no filter on the way in
        // The field keeps the text as it was put in, "1FF" included; value() limits the number
        // without rewriting it. The rewriting is tested in addressCorrectedOnFocusLoss.
        QCOMPARE(edit.text(), text);
        QCOMPARE(edit.value(), value);
    }

    void addressKeys()
    {
        HexSpinEdit edit;
        int beeps = 0;
        // A counter takes the place of the sound, so that each refused character can be counted.
        edit.setBeep([&beeps] { ++beeps; });
        // Emptied first, so that the text compared below is exactly what was typed.
        Field(&edit)->clear();
        // Hex digits of either case pass, and so do the signs, although ParseHex reads a text with
        // a sign in it as 0. Typed letters keep their case.
        QTest::keyClicks(&edit, "aF1+-");
        QCOMPARE(beeps, 0);
        QCOMPARE(edit.text(), QStringLiteral("aF1+-"));
        // Four characters are refused, the blank among them, with one beep each and no change to
        // the text.
        QTest::keyClicks(&edit, "g .x");
        QCOMPARE(beeps, 4);
        QCOMPARE(edit.text(), QStringLiteral("aF1+-"));
        // Editing keys are not refused characters: Backspace takes off the last "-", Left just
        // moves the cursor, and the count stays at 4.
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QTest::keyClick(&edit, Qt::Key_Left);
        QCOMPARE(beeps, 4);
        QCOMPARE(edit.text(), QStringLiteral("aF1+"));
    }

    // Shortcuts reach the field whatever text their key event carries (Qt's test events, like
    // some platforms, carry the letter): Ctrl+A selects all, Ctrl+Z undoes.
    void addressShortcuts()
    {
        HexSpinEdit edit;
        int beeps = 0;
        edit.setBeep([&beeps] { ++beeps; });
        Field(&edit)->clear();
        QTest::keyClicks(&edit, "12");
        QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
        // Replaces the selected "12". Had Ctrl+A been swallowed as a letter, the text would now be
        // "12F", or there would have been a beep.
        QTest::keyClicks(&edit, "F");
        QCOMPARE(edit.text(), QStringLiteral("F"));
        // One undo has to bring back both characters the F replaced.
        QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(edit.text(), QStringLiteral("12"));
        QCOMPARE(beeps, 0);
    }

    // Steps stop at both ends without wrapping round: up from 255 stays "FF" and down from 0 stays
    // "0".
    void addressSteps_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("down at 0 stays") << 0 << int(Qt::Key_Down) << "0";
        QTest::newRow("up from 0") << 0 << int(Qt::Key_Up) << "1";
        QTest::newRow("up to FF") << 254 << int(Qt::Key_Up) << "FF";
        QTest::newRow("up at FF stays") << 255 << int(Qt::Key_Up) << "FF";
        QTest::newRow("down from FF") << 255 << int(Qt::Key_Down) << "FE";
    }

    void addressSteps()
    {
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(QString, text);
        HexSpinEdit edit;
        edit.setValue(start);
        QTest::keyClick(&edit, static_cast<Qt::Key>(key));
        QCOMPARE(edit.text(), text);
        // The same step again by a direct call, which stepEnabled does not hold back as it does
        // the key, so stepBy has to keep to 0..255 by itself.
        edit.setValue(start);
        edit.stepBy(key == Qt::Key_Up ? 1 : -1);
        QCOMPARE(edit.text(), text);
    }

    // An arrow that cannot change the value is drawn disabled, and its key does nothing.
    void addressStepsEnabled_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("up");
        QTest::addColumn<bool>("down");
        QTest::newRow("0") << "0" << false << true << false;
        QTest::newRow("1") << "1" << false << true << true;
        QTest::newRow("FE") << "FE" << false << true << true;
        QTest::newRow("FF") << "FF" << false << false << true;
        // Reads as 511, held to 255, so the value is already at the top: up is off, and down still
        // works.
        QTest::newRow("above FF, as typed") << "1FF" << false << false << true;
        // The sign makes the text read as 0, so the arrows stand as they do for "0".
        QTest::newRow("no number, taken as 0") << "+5" << false << true << false;
        QTest::newRow("read-only") << "7" << true << false << false;
    }

    void addressStepsEnabled()
    {
        QFETCH(QString, text);
        QFETCH(bool, readOnly);
        QFETCH(bool, up);
        QFETCH(bool, down);
        // stepEnabled is protected in the spin box classes; the using declaration makes it
        // callable from the test without changing what it does.
        struct Probe : HexSpinEdit
        {
            using HexSpinEdit::stepEnabled;
        } edit;
        Field(&edit)->setText(text);
        // Read-only turns both arrows off, even for 7, which could move either way.
        edit.setReadOnly(readOnly);
        const QAbstractSpinBox::StepEnabled enabled = edit.stepEnabled();
        QCOMPARE(bool(enabled & QAbstractSpinBox::StepUpEnabled), up);
        QCOMPARE(bool(enabled & QAbstractSpinBox::StepDownEnabled), down);
    }

    // On losing focus the field replaces its text by that of its limited value: "1ff" is 511, held
    // to 255, shown as "FF"; "+5" reads as 0 and becomes "0". The event is sent by hand because
    // the field is not shown here and so cannot hold the focus.
    void addressCorrectedOnFocusLoss()
    {
        HexSpinEdit edit;
        Field(&edit)->setText(QStringLiteral("1ff"));
        QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(&edit, &focusOut);
        QCOMPARE(edit.text(), QStringLiteral("FF"));
        Field(&edit)->setText(QStringLiteral("+5"));
        QApplication::sendEvent(&edit, &focusOut);
        QCOMPARE(edit.text(), QStringLiteral("0"));
    }

    void loadAndStoreUnchanged_data()
    {
        // An entry holds list positions for port, speed, parity and flow control, but the numbers
        // themselves for data and stop bits: in the second row 7 data bits is DB position 0 and 2
        // stop bits is SB position 1.
        QTest::addColumn<ComPortRec>("entry");
        QTest::addColumn<QList<int>>("positions"); // ComNum, BR, P, DB, SB, FlowCTRLbox
        QTest::addColumn<QString>("address");
        QTest::newRow("default entry") << ComPortRec{} << QList<int>{0, 5, 0, 1, 0, 0} << "0";
        QTest::newRow("7 data bits, 2 stop bits, largest values")
            << ComPortRec{31, 9, 2, 7, 2, 3, 65535, 255} << QList<int>{31, 9, 2, 0, 1, 3} << "FF";
        // A value without a matching item leaves its list at -1. The entry must still come back
        // unchanged after OK, so -1 must not be stored over the 40, 12, 3, 5, 9 and 4.
        QTest::newRow("values no list holds")
            << ComPortRec{40, 12, 3, 5, 9, 4, 7, 171} << QList<int>{-1, -1, -1, -1, -1, -1} << "AB";
        // Zero is the first item where a position is stored, but matches nothing where the number
        // is: there is no "0" among the data or stop bits.
        QTest::newRow("zero data and stop bits")
            << ComPortRec{0, 0, 0, 0, 0, 0, 0, 0} << QList<int>{0, 0, 0, -1, -1, 0} << "0";
    }

    void loadAndStoreUnchanged()
    {
        QFETCH(ComPortRec, entry);
        QFETCH(QList<int>, positions);
        QFETCH(QString, address);
        // A default entry sits in front of the edited one, so that a write to the wrong index
        // shows up in the last comparison.
        ComPorts = {ComPortRec{}, entry};
        ComCount = 2;
        TForm2 dialog;
        Shown shown{};
        ShowOn(dialog, 1, false, [&shown](QWidget *modal) {
            shown = Read(modal);
            Press(modal, "OkBut");
        });
        // The outer parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE((QList<int>{shown.port, shown.baud, shown.parity, shown.dataBits, shown.stopBits,
                             shown.flow}),
                 positions);
        QCOMPARE(shown.timeout, QString::number(entry.TimeoutMs));
        QCOMPARE(shown.address, address);
        // OK with nothing touched gives back each field as it was, those that no list could show
        // included.
        QCOMPARE(ComPorts[1], entry);
        QCOMPARE(ComPorts[0], ComPortRec{});
    }

    void okStoresEveryField()
    {
        ComPorts = {ComPortRec{}};
        ComCount = 1;
        TForm2 dialog;
        ShowOn(dialog, 0, false, [](QWidget *modal) {
            Child<QComboBox>(modal, "ComNum")->setCurrentIndex(2);
            Child<QComboBox>(modal, "BR")->setCurrentIndex(6);
            Child<QComboBox>(modal, "P")->setCurrentIndex(1);
            Child<QComboBox>(modal, "DB")->setCurrentIndex(0);
            Child<QComboBox>(modal, "SB")->setCurrentIndex(1);
            Child<QComboBox>(modal, "FlowCTRLbox")->setCurrentIndex(3);
            Child<QLineEdit>(modal, "TimeoutEdit")->setText(QStringLiteral(" 250"));
            Field(Child<HexSpinEdit>(modal, "NetworkEdit"))->setText(QStringLiteral("1a"));
            Press(modal, "OkBut");
        });
        // Positions 2, 6, 1 and 3 are stored as they are; DB position 0 becomes 7 and SB position
        // 1 becomes 2. " 250" reads as 250 despite its leading blank, and "1a" as 26.
        QCOMPARE(ComPorts, (std::vector<ComPortRec>{{2, 6, 1, 7, 2, 3, 250, 26}}));
    }

    void addressFieldPassesEnterAndEsc_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("stored");
        QTest::newRow("Enter stores a value above FF as FF") << int(Qt::Key_Return) << 255;
        QTest::newRow("Esc cancels") << int(Qt::Key_Escape) << 0;
    }

    // The key goes to the address field and not to the dialog, so the field has to let Enter and
    // Esc through; if it kept them, the dialog would stay open. "3FF" is 1023, which Enter stores
    // as 255, while Esc leaves the entry's 0.
    void addressFieldPassesEnterAndEsc()
    {
        QFETCH(int, key);
        QFETCH(int, stored);
        ComPorts = {ComPortRec{}};
        ComCount = 1;
        TForm2 dialog;
        ShowOn(dialog, 0, false, [key](QWidget *modal) {
            auto *edit = Child<HexSpinEdit>(modal, "NetworkEdit");
            Field(edit)->setText(QStringLiteral("3FF"));
            QTest::keyClick(edit, static_cast<Qt::Key>(key));
        });
        QVERIFY(!dialog.isVisible());
        QCOMPARE(int(ComPorts[0].TraceModeAddr), stored);
    }

    // An entry outside the list is not shown, nor stored into.
    void entryOutsideTheList_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("one past the end") << 2;
        QTest::newRow("before the start") << -1;
    }

    void entryOutsideTheList()
    {
        QFETCH(int, index);
        // The entries differ in their first field, so a swap or a stray write shows in the
        // comparison. Valid indices are 0 and 1; the rows take the nearest ones outside, 2 and -1.
        const std::vector<ComPortRec> before{ComPortRec{1}, ComPortRec{2}};
        ComPorts = before;
        ComCount = 2;
        TForm2 dialog;
        bool opened = false;
        EditIndex = index;
        AddMode = false;
        // No dialog is expected here. Should one open all the same, pressing OK ends it and
        // reveals whether something was stored.
        IfModal([&opened](QWidget *modal) {
            opened = true;
            Press(modal, "OkBut");
        });
        dialog.ShowAddForm();
        QVERIFY(!opened);
        QCOMPARE(ComPorts, before);
        QCOMPARE(int(ComCount), 2);
    }

    void endings_data()
    {
        QTest::addColumn<bool>("adding");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("afterOk"); // the same dialog was shown once and ended with OK
        // Two histories, two modes and five endings make twenty rows. Just OK and Enter store.
        for (const bool afterOk : {false, true}) {
            for (const bool adding : {true, false}) {
                const QByteArray mode = QByteArray(adding ? "adding" : "editing") +
                                        (afterOk ? ", after an OK" : "");
                // Points into mode, which therefore has to live until the last addRow of this
                // pass; addRow formats the name into a copy of its own.
                const char *m = mode.constData();
                QTest::addRow("%s, OK", m) << adding << "ok" << true << afterOk;
                QTest::addRow("%s, Enter", m) << adding << "enter" << true << afterOk;
                QTest::addRow("%s, Cancel", m) << adding << "cancel" << false << afterOk;
                QTest::addRow("%s, Esc", m) << adding << "escape" << false << afterOk;
                QTest::addRow("%s, title-bar close", m) << adding << "close" << false << afterOk;
            }
        }
    }

    void endings()
    {
        QFETCH(bool, adding);
        QFETCH(QString, how);
        QFETCH(bool, stored);
        QFETCH(bool, afterOk);
        const std::vector<ComPortRec> before{ComPortRec{1}, ComPortRec{2}};
        ComPorts = before;
        ComCount = static_cast<std::uint8_t>(ComPorts.size());
        TForm2 dialog;
        // An OK from an earlier showing must not linger in the dialog, or a later Cancel, Esc or
        // title-bar close would count as accepted.
        if (afterOk) // the first entry, stored as it was
            ShowOn(dialog, 0, false, [](QWidget *modal) { Press(modal, "OkBut"); });
        QCOMPARE(ComPorts, before);
        // The new entry is in the list before the dialog opens, so a cancelled addition has to
        // take it out again.
        if (adding)
            ComPorts.push_back(ComPortRec{}); // as Add appends it
        // ComCount is kept apart from the vector and has to be brought up to date after the
        // append.
        ComCount = static_cast<std::uint8_t>(ComPorts.size());
        // The last entry in either mode: index 2 when adding, 1 when editing.
        const int index = ComCount - 1;

        QString caption;
        ShowOn(dialog, index, adding, [&](QWidget *modal) {
            caption = modal->windowTitle();
            // Changed before each ending, so that a cancel that stored regardless would leave 77
            // in the entry.
            Child<QLineEdit>(modal, "TimeoutEdit")->setText(QStringLiteral("77"));
            if (how == "ok")
                Press(modal, "OkBut");
            else if (how == "cancel")
                Press(modal, "CancelBut");
            else if (how == "close")
                modal->close();
            else
                QTest::keyClick(Child(modal, "TimeoutEdit"),
                                how == "enter" ? Qt::Key_Return : Qt::Key_Escape);
        });

        QCOMPARE(caption,
                 QString::fromUtf8(adding ? "Добавить COM-порт" : "Редактировать COM-порт"));
        QVERIFY(!dialog.isVisible());
        // Adding and storing gives three entries with 77 in the new one; adding and cancelling
        // gives the first two untouched. Editing and storing puts 77 into the second entry;
        // editing and cancelling changes nothing.
        std::vector<ComPortRec> expected = before;
        if (adding && stored)
            expected.push_back(ComPortRec{});
        if (stored)
            expected.back().TimeoutMs = 77;
        QCOMPARE(ComPorts, expected);
        QCOMPARE(int(ComCount), int(expected.size()));
    }

    void texts()
    {
        TForm2 dialog;
        const std::pair<const char *, const char *> labels[] = {{"Label1", "Номер COM-порта"},
                                                                {"Label2", "Скорость порта"},
                                                                {"Label3", "Битов данных"},
                                                                {"Label4", "Четность"},
                                                                {"Label5", "Стоп-битов"},
                                                                {"Label6", "Управление потоком"},
                                                                {"Label7", "Тайм-аут, мс"},
                                                                {"Label9", "Адрес TraceMode"},
                                                                {"OkBut", "OK"},
                                                                {"CancelBut", "Отмена"}};
        // Read as a property by name, so that labels and buttons go through one loop although they
        // share no class with a text() of its own.
        for (const auto &[name, text] : labels)
            QCOMPARE(Child(&dialog, name)->property("text").toString(), QString::fromUtf8(text));

        const auto items = [&dialog](const char *name) {
            QStringList texts;
            const auto *list = Child<QComboBox>(&dialog, name);
            for (int i = 0; i < list->count(); ++i)
                texts << list->itemText(i);
            return texts;
        };
        // Single-digit ports carry a trailing blank, "COM1 " beside "COM10", and the comparison
        // includes it.
        QStringList ports;
        for (int i = 1; i <= 9; ++i)
            ports << QStringLiteral("COM%1 ").arg(i);
        for (int i = 10; i <= 32; ++i)
            ports << QStringLiteral("COM%1").arg(i);
        QCOMPARE(items("ComNum"), ports);
        // The order matters as much as the wording, since an entry stores the position: 5 has to
        // stay 9600.
        QCOMPARE(items("BR"), (QStringList{"300  ", "600  ", "1200 ", "2400 ", "4800 ", "9600 ",
                                           "19200", "38400", "57600", "115200"}));
        QCOMPARE(items("DB"), (QStringList{"7", "8"}));
        QCOMPARE(items("P"), (QStringList{"None", "Odd ", "Even"}));
        QCOMPARE(items("SB"), (QStringList{"1", "2"}));
        QCOMPARE(items("FlowCTRLbox"), (QStringList{"None", "RTS", "DTR", "RTS, DTR"}));
        for (const char *name : {"ComNum", "BR", "DB", "P", "SB", "FlowCTRLbox"}) {
            auto *list = Child<QComboBox>(&dialog, name);
            QVERIFY(!list->isEditable());
            // Rows 13 pixels high are also what dropsDownBelowWithEightRows divides by to count
            // the rows in view.
            QCOMPARE(list->view()->sizeHintForRow(0), 13);
        }
    }

    void geometry_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("rect"); // an empty size: the label takes its text's size
        const std::pair<const char *, QRect> controls[] = {
            {"Label1", {15, 8, 0, 0}},    {"ComNum", {152, 4, 73, 21}},
            {"Label2", {15, 31, 0, 0}},   {"BR", {152, 27, 73, 21}},
            {"Label3", {15, 56, 0, 0}},   {"DB", {152, 52, 73, 21}},
            {"Label4", {15, 79, 0, 0}},   {"P", {152, 75, 73, 21}},
            {"Label5", {15, 104, 0, 0}},  {"SB", {152, 100, 73, 21}},
            {"Label6", {15, 128, 0, 0}},  {"FlowCTRLbox", {152, 124, 73, 21}},
            {"Label7", {16, 152, 0, 0}},  {"TimeoutEdit", {150, 147, 73, 21}},
            {"Label9", {15, 176, 0, 0}},  {"NetworkEdit", {151, 170, 74, 21}},
            {"OkBut", {13, 200, 75, 24}}, {"CancelBut", {149, 200, 75, 24}}};
        for (const auto &[name, rect] : controls)
            QTest::newRow(name) << QString::fromLatin1(name) << rect;
    }

    void geometry()
    {
        QFETCH(QString, name);
        QFETCH(QRect, rect);
        TForm2 dialog;
        QCOMPARE(dialog.size(), QSize(235, 229));
        // Equal limits mean the user cannot resize the dialog.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QVERIFY(
            !(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                      Qt::WindowContextHelpButtonHint)));
        // The temporary byte array lasts until the end of this statement, so the pointer into it
        // is good for the lookup but must not be kept.
        const QWidget *control = Child(&dialog, name.toLatin1().constData());
        ComparePlace(control, rect);
    }

    // A fixed dialog stays at its size and place when asked to fill the screen.
    void fixedSizeHeld_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("full screen") << int(Qt::WindowFullScreen);
        QTest::newRow("maximised") << int(Qt::WindowMaximized);
    }

    void fixedSizeHeld()
    {
        QFETCH(int, state);
        ComPorts = {ComPortRec{}};
        ComCount = 1;
        TForm2 dialog;
        QRect placed, held;
        // No window state has this value, so an action that did not run cannot pass as
        // WindowNoState, which is 0.
        int heldState = -1;
        ShowOn(dialog, 0, false, [&](QWidget *modal) {
            placed = modal->geometry();
            modal->setWindowState(static_cast<Qt::WindowState>(state));
            // Waited for, not checked here: a failed check would leave the dialog open.
            (void)QTest::qWaitFor([modal, placed] {
                // State and geometry may settle at different moments, so the wait is for both. If
                // it times out, the action goes on, closes the dialog, and the comparisons at the
                // end fail.
                return modal->windowState() == Qt::WindowNoState && modal->geometry() == placed;
            }); // what came of it is compared below
            heldState = int(modal->windowState());
            held = modal->geometry();
            Press(modal, "CancelBut");
        });
        QCOMPARE(heldState, int(Qt::WindowNoState));
        QCOMPARE(held, placed);
    }

    // The address field is drawn over the whole height the layout gives it, as the time-out
    // edit above it is: its frame on its first and its last row.
    void addressFieldDrawnToItsEdges()
    {
        TForm2 dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QImage shot = dialog.grab().toImage();
        // No control reaches this corner: the leftmost starts at x 13 and the topmost at y 4.
        const QRgb background = shot.pixel(2, 2);
        // The rows of a control's column 30, past any text, that differ from the dialog.
        const auto drawnRows = [&](const char *name) {
            const QRect place = Child(&dialog, name)->geometry();
            int first = -1, last = -1;
            // Looks two rows past either edge, so that a frame drawn outside the control shows as
            // a row below 0 or beyond the last one instead of going unnoticed.
            for (int y = place.top() - 2; y <= place.bottom() + 2; ++y)
                if (shot.pixel(place.left() + 30, y) != background) {
                    // The first differing row is kept and the last one overwritten, so gaps
                    // between them do not matter. If nothing is drawn, both stay -1.
                    if (first < 0)
                        first = y - place.top();
                    last = y - place.top();
                }
            return std::pair{first, last};
        };
        // Both fields are 21 pixels high, so a frame on the first and last row gives 0 and 20.
        QCOMPARE(drawnRows("TimeoutEdit"), (std::pair{0, 20}));
        QCOMPARE(drawnRows("NetworkEdit"), drawnRows("TimeoutEdit"));
    }

    void tabOrderStartsAtBaudRate()
    {
        ComPorts = {ComPortRec{}};
        ComCount = 1;
        TForm2 dialog;
        const QStringList expected{"BR", "P",           "SB",     "OkBut",       "CancelBut",
                                   "DB", "FlowCTRLbox", "ComNum", "NetworkEdit", "TimeoutEdit"};
        QString focused;
        ShowOn(dialog, 0, false, [&focused](QWidget *modal) {
            // There may be no focus widget at all; the empty name then fails the comparison
            // instead of a null pointer being followed.
            focused =
                QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
            Press(modal, "CancelBut");
        });
        QCOMPARE(focused, QStringLiteral("BR"));

        QStringList order;
        const QWidget *widget = Child(&dialog, "BR");
        // The focus chain is a ring that also runs through labels and inner widgets, so names
        // outside the expected ones are passed over and repeats dropped. The cap of 40 steps ends
        // the walk if an expected name is missing.
        for (int i = 0; i < 40 && order.size() < expected.size(); ++i) {
            const QString name = widget->objectName();
            if (expected.contains(name) && !order.contains(name))
                order << name;
            widget = widget->nextInFocusChain();
        }
        QCOMPARE(order, expected);
    }

    void everyItemShowsWhole()
    {
        // With the fonts and the style really in use, as the closed box draws its text.
        TForm2 dialog;
        const QStringList lists{"ComNum", "BR", "DB", "P", "SB", "FlowCTRLbox"};
        for (const QString &name : lists) {
            auto *list = dialog.findChild<QComboBox *>(name);
            QVERIFY(list);
            for (int i = 0; i < list->count(); ++i) {
                list->setCurrentIndex(i);
                // The combo box's own initStyleOption is protected, so the option is built here:
                // initFrom fills in just the general part, and the text and the editable flag are
                // added by hand.
                QStyleOptionComboBox option;
                option.initFrom(list);
                option.currentText = list->currentText();
                option.editable = false;
                // The closed box draws its text a pixel inside the edit field on either side.
                const QRect field = list->style()
                                        ->subControlRect(QStyle::CC_ComboBox, &option,
                                                         QStyle::SC_ComboBoxEditField, list)
                                        .adjusted(1, 0, -1, 0);
                // Trimmed, because the blanks that pad some items may be cut off without a loss.
                const int text =
                    list->fontMetrics().horizontalAdvance(list->currentText().trimmed());
                QVERIFY2(text <= field.width(),
                         qPrintable(QString("%1 \"%2\": %3 px in a %4 px field")
                                        .arg(name, list->currentText())
                                        .arg(text)
                                        .arg(field.width())));
            }
        }
    }

    void dropsDownBelowWithEightRows_data()
    {
        // The expected rows are the item count, but at most 8: 32 ports show 8, three parities
        // show 3.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rows");
        QTest::newRow("ComNum, 32 ports") << "ComNum" << 8;
        QTest::newRow("BR, 10 speeds") << "BR" << 8;
        QTest::newRow("DB, 2 items") << "DB" << 2;
        QTest::newRow("P, 3 items") << "P" << 3;
        QTest::newRow("SB, 2 items") << "SB" << 2;
        QTest::newRow("FlowCTRLbox, 4 items") << "FlowCTRLbox" << 4;
    }

    void dropsDownBelowWithEightRows()
    {
        QFETCH(QString, name);
        QFETCH(int, rows);
        TForm2 dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *list = Child<QComboBox>(&dialog, name.toLatin1().constData());
        // From the last item, where a list laid over its box would reach up the furthest.
        list->setCurrentIndex(list->count() - 1);
        list->showPopup();
        // The drop-down is a top-level window of its own, reached through the view inside it.
        QWidget *popup = list->view()->window();
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        // Put into screen coordinates, as the popup's geometry is, so that the two can be
        // compared.
        const QRect box(list->mapToGlobal(QPoint()), list->size());
        const QRect dropped = popup->geometry();
        const int shownRows = list->view()->viewport()->height() / 13;
        // Closed before the checks, since a failing one returns at once and would leave the list
        // open.
        list->hidePopup();
        QCOMPARE(list->maxVisibleItems(), 8);
        // bottom() is the box's own last row, so a list directly under it starts at bottom() + 1;
        // one pixel either way is allowed.
        QVERIFY2(dropped.top() >= box.bottom() && dropped.top() <= box.bottom() + 2,
                 qPrintable(QString("the list spans %1..%2 under a box at %3..%4")
                                .arg(dropped.top())
                                .arg(dropped.bottom())
                                .arg(box.top())
                                .arg(box.bottom())));
        QCOMPARE(shownRows, rows);
    }

    void reopensWhereLeft()
    {
        ComPorts = {ComPortRec{}};
        ComCount = 1;
        QWidget main;
        main.setGeometry(100, 100, 472, 433);
        main.show();
        TForm2 dialog(&main);
        QPoint first;
        // Zero stands for no window, so an action that did not run cannot match a real window id.
        WId firstWindow = 0;
        ShowOn(dialog, 0, false, [&first, &firstWindow](QWidget *modal) {
            first = modal->geometry().center();
            firstWindow = modal->winId();
            // Moved as a user would drag it; the next opening has to show this offset from the
            // first place.
            modal->move(modal->pos() + QPoint(37, 21));
            Press(modal, "CancelBut");
        });
        // The first opening is near the centre of the main window, with up to 40 pixels allowed
        // for x and y together.
        QVERIFY((first - main.geometry().center()).manhattanLength() <= 40);
        QPoint second;
        WId secondWindow = 0;
        ShowOn(dialog, 0, false, [&second, &secondWindow](QWidget *modal) {
            second = modal->geometry().center();
            secondWindow = modal->winId();
            modal->close(); // as the title bar's button closes it
        });
        QVERIFY(!dialog.isVisible());
        QPoint third;
        WId thirdWindow = 0;
        ShowOn(dialog, 0, false, [&third, &thirdWindow](QWidget *modal) {
            third = modal->geometry().center();
            thirdWindow = modal->winId();
            Press(modal, "CancelBut");
        });
        QCOMPARE(second, first + QPoint(37, 21));
        QCOMPARE(third, second);
        // The same window each time, after Cancel and after the title bar's button: one made
        // anew would be placed in the layout's pixels, which miss some of the screen's at a
        // fractional factor.
        QCOMPARE(secondWindow, firstWindow);
        QCOMPARE(thirdWindow, firstWindow);
    }

    // Hidden, the dialog is handed back to the screen where its frame was, as metacity and
    // mutter do, up and left by the frame; it comes back where it was all the same, every time.
    void reopensWhereHiddenWhereverItWasPut()
    {
        ComPorts = {ComPortRec{}};
        ComCount = 1;
        QWidget main;
        main.setGeometry(100, 100, 472, 433);
        main.show();
        TForm2 dialog(&main);
        QRect first;
        ShowOn(dialog, 0, false, [&first](QWidget *modal) {
            first = modal->geometry();
            Press(modal, "CancelBut");
        });
        // Three more openings, because an error of one frame would add up: by opening 4 the dialog
        // would be 15 pixels further left and 126 further up.
        for (int time = 2; time <= 4; ++time) {
            // Stands in for the window manager's shift while the dialog is hidden. Such a move
            // must not be taken for a new place chosen by the user.
            dialog.move(dialog.pos() - QPoint(5, 42));
            QRect shown;
            ShowOn(dialog, 0, false, [&shown](QWidget *modal) {
                shown = modal->geometry();
                Press(modal, "CancelBut");
            });
            QVERIFY2(shown == first, qPrintable(QStringLiteral("opened at %1, %2 on opening %3")
                                                    .arg(shown.x())
                                                    .arg(shown.y())
                                                    .arg(time)));
        }
    }
};

// Makes the QApplication that the widgets need and runs the private slots. The generated code
// included after it is needed because the Q_OBJECT class is declared in a source file, and it has
// to come after that class.
QTEST_MAIN(TestPortDialog)
#include "tst_portdialog.moc"
