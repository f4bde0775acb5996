#include "AddCOMUnit.h"
#include "Look.h"
#include "MUnit.h"

#include "TestSupport.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <memory>

// The program's windows under a real compositor, driven as a user would go through them: run
// by weston_session.sh on a Wayland compositor with no screen, natively and through the
// compositor's X server. KORVANE_EXPECT_PLATFORM names the platform the run is meant for, so
// that Qt falling back to another one fails instead of testing that one.
namespace {

// The compositor answers a new window in its own time; a wait far beyond what a busy machine
// takes.
constexpr int ExposeTimeout = 60000;

// What the test saw of a modal window while it was open.
struct Seen
{
    QString kind; // "dialog" or the box's text
    bool exposed = false;
    bool moved = true; // whether the program asked for a place of its own
};

bool PlatformPlacesWindows()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Waits for the next modal window to be on the compositor, notes what it is, and presses
// the button that closes it as OK does.
std::shared_ptr<Seen> PressOk()
{
    auto seen = std::make_shared<Seen>();
    WhenModal([seen](QWidget *modal) {
        seen->exposed = QTest::qWaitForWindowExposed(modal, ExposeTimeout);
        seen->moved = modal->testAttribute(Qt::WA_Moved);
        QAbstractButton *ok = nullptr;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            seen->kind = box->text();
            ok = box->defaultButton();
        } else if (qobject_cast<TForm2 *>(modal)) {
            seen->kind = QStringLiteral("dialog");
            ok = modal->findChild<QPushButton *>(QStringLiteral("OkBut"));
        }
        if (ok)
            QTest::mouseClick(ok, Qt::LeftButton);
        else
            modal->close(); // the comparison of its kind fails the test
    });
    return seen;
}

} // namespace

class TestCompositor : public QObject
{
    Q_OBJECT

private slots:
    // As the program sets itself up before its first window.
    void initTestCase()
    {
        QApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
        QApplication::setFont(WindowFont());
        QApplication::setWindowIcon(WindowIcon());
    }

    // Any warning, from Qt's platform plugin above all, fails the test it came in.
    void init()
    {
        ResetSharedState();
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    }
    void cleanup() { CleanUpTest(); }

    void runsOnTheExpectedPlatform()
    {
        const QString expected = qEnvironmentVariable("KORVANE_EXPECT_PLATFORM");
        QVERIFY2(!expected.isEmpty(), "KORVANE_EXPECT_PLATFORM not set");
        QCOMPARE(QGuiApplication::platformName(), expected);
    }

    // The start, a port added through the dialog and opened again with Edit, Save, Clear
    // and Read, each box closed with its OK. Where the platform places windows the program
    // centres each of them; where it cannot (Wayland) the program asks for no place at all,
    // for windows that the compositor places.
    void addSaveRead()
    {
        ScratchFolder folder;
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form, ExposeTimeout));
        QCOMPARE(form.testAttribute(Qt::WA_Moved), PlatformPlacesWindows());
        auto *list = Child<QListWidget>(form, "COMList");

        struct Step
        {
            const char *button;
            QString kind;
            int lines;
        };
        const Step steps[] = {
            {"AddBut0", QStringLiteral("dialog"), 1},
            {"EditBut0", QStringLiteral("dialog"), 1}, // shown again, where it was left
            {"SaveBut", UiText(sFileSaved), 1},
            {"ClearBut", UiText(sListCleared), 0},
            {"ReadBut", UiText(sFileRead), 1},
        };
        for (const Step &step : steps) {
            const std::shared_ptr<Seen> seen = PressOk();
            QTest::mouseClick(Child<QPushButton>(form, step.button), Qt::LeftButton);
            QVERIFY2(detail::Waits().pending == 0, step.button);
            QCOMPARE(seen->kind, step.kind);
            QVERIFY2(seen->exposed, step.button);
            QCOMPARE(seen->moved, PlatformPlacesWindows());
            QCOMPARE(list->count(), step.lines);
            QVERIFY(QApplication::activeModalWidget() == nullptr);
        }
        QCOMPARE(folder.entries(), QStringList{QStringLiteral("Korvane_Q35.cfg")});
        QCOMPARE(ComCount, 1);
    }
};

QTEST_MAIN(TestCompositor)
#include "tst_compositor.moc"
