#pragma once

#include "DataUnit.h"
#include "IoError.h"
#include "LargestConfig.h"
#include "Messages.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QList>
#include <QMovie>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <type_traits>

// The same tests build against Qt 6 and Qt 5.15.
#ifndef QVERIFY_THROWS_EXCEPTION
#define QVERIFY_THROWS_EXCEPTION(type, ...) QVERIFY_EXCEPTION_THROWN((__VA_ARGS__), type)
#endif
inline QPixmap LabelPixmap(const QLabel *label)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return label->pixmap();
#else
    return label->pixmap(Qt::ReturnByValue);
#endif
}

// The main window's animation once it runs: it starts after the window's first frame, so the
// window is shown for it.
inline QMovie *RunningAnimation(QWidget &form)
{
    form.show();
    auto *movie = form.findChild<QLabel *>(QStringLiteral("GIFF1"))->movie();
    if (!QTest::qWaitForWindowExposed(&form) ||
        !QTest::qWaitFor([movie] { return movie->state() == QMovie::Running; }))
        return nullptr;
    return movie;
}

// What a failed comparison prints.
inline char *toString(const IoError &error)
{
    return qstrdup(QByteArray::number(error.code) + " " + error.text.c_str());
}

namespace std {
inline char *toString(const std::optional<IoError> &error)
{
    return error ? ::toString(*error) : qstrdup("no error");
}
} // namespace std

Q_DECLARE_METATYPE(ComPortRec)
Q_DECLARE_METATYPE(ConfigData)
Q_DECLARE_METATYPE(std::vector<ComPortRec>)

// Collects the messages that would have been shown, for as long as it lives.
class MessageRecorder
{
public:
    struct Message
    {
        MessageKind kind;
        QString text;
        bool operator==(const Message &) const = default;
    };

    MessageRecorder()
    {
        SetMessageHook([this](MessageKind kind, const QString &text) {
            messages.append({kind, text});
        });
    }
    ~MessageRecorder() { SetMessageHook({}); }

    QList<Message> messages;
};

// A fresh, empty current folder for the test, removed afterwards.
class ScratchFolder
{
public:
    ScratchFolder() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~ScratchFolder() { QDir::setCurrent(previous_); }

    QString path() const { return dir_.path(); }
    QStringList entries() const
    {
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

private:
    QTemporaryDir dir_;
    QString previous_;
};

inline QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int value : values)
        bytes.append(static_cast<char>(value));
    return bytes;
}

// A file already in place, that a refused or failed Save must leave as it was: one entry
// with values no default has.
inline const QByteArray OldFile =
    Bytes({0x00, 0x01, 0x03, 0x05, 0x08, 0x00, 0x00, 0x00, 0x10, 0x00, 0x07});

inline void WriteFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

inline QByteArray ReadFile(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The control of that kind and name under parent. A missing one fails the test, named where
// it was asked for, and a hidden, unnamed control of the kind stands in for it: the test runs
// on to its end, its other checks failing, instead of crashing on a null pointer.
template <typename Widget = QWidget>
Widget *Child(const QWidget *parent, const char *name,
              std::source_location where = std::source_location::current())
{
    static_assert(!std::is_abstract_v<Widget>, "a kind of control that can stand in");
    if (auto *widget = parent->findChild<Widget *>(QLatin1String(name)))
        return widget;
    const QByteArray message = "no control " + QByteArray(name) + " of kind " +
                               Widget::staticMetaObject.className() + " in " +
                               parent->objectName().toUtf8();
    QTest::qFail(message.constData(), where.file_name(), static_cast<int>(where.line()));
    auto *standIn = new Widget(const_cast<QWidget *>(parent));
    standIn->hide();
    return standIn;
}

template <typename Widget = QWidget>
Widget *Child(const QWidget &parent, const char *name,
              std::source_location where = std::source_location::current())
{
    return Child<Widget>(&parent, name, where);
}

namespace detail {
// What the tests wait for in modal windows' event loops, and the object that those waits
// belong to: deleting it cancels any that has not run.
struct ModalWaits
{
    QObject *owner = new QObject; // never freed at exit: outlives the application object
    int pending = 0;              // waits that WhenModal started and that never ran
};

inline ModalWaits &Waits()
{
    static ModalWaits waits;
    return waits;
}

inline void RunQueued(QWidget *modal, const std::function<void(QWidget *)> &action)
{
    // A queued call, so that whatever the action opens in turn has an event loop of its own
    // rather than one under the call that found the window.
    QMetaObject::invokeMethod(
        modal, [action, modal] { action(modal); }, Qt::QueuedConnection);
}
} // namespace detail

// Runs action on the modal window that the code under test opens next, once it is up. A
// window that does not come up within timeout milliseconds fails the test, and so does one
// that never gets an event loop to be waited for in (CleanUpTest()).
inline void WhenModal(std::function<void(QWidget *)> action, int timeout = 10000)
{
    ++detail::Waits().pending;
    QTimer::singleShot(0, detail::Waits().owner, [action, timeout] {
        --detail::Waits().pending;
        QWidget *modal = nullptr;
        const auto up = [&modal] {
            modal = QApplication::activeModalWidget();
            return modal && modal->isVisible();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(up(), "no modal window came up", timeout);
        detail::RunQueued(modal, action);
    });
}

// Runs action on a modal window if the code under test opens one right away; without one
// it does nothing, and nothing is left to act in a later test.
inline void IfModal(std::function<void(QWidget *)> action)
{
    QTimer::singleShot(0, detail::Waits().owner, [action] {
        if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible())
            detail::RunQueued(modal, action);
    });
}

// The state that the windows share through the process, as a fresh start has it, and no
// wait for a modal window left: from each test class's init() and cleanup() (through
// CleanUpTest()), so that no test's leftovers decide another's outcome.
inline void ResetSharedState()
{
    ComPorts.clear();
    ComCount = 0;
    EditIndex = 0;
    AddMode = false;
    SetMessageHook({});
    delete detail::Waits().owner;
    detail::Waits() = {};
}

// For cleanup(): fails the test that waited for a modal window which never came, or that
// left one open (closed here), and resets the shared state.
inline void CleanUpTest()
{
    const int pending = detail::Waits().pending;
    bool leftOpen = false;
    for (int i = 0; i < 10 && QApplication::activeModalWidget(); ++i) {
        leftOpen = true;
        QApplication::activeModalWidget()->close();
    }
    ResetSharedState();
    QVERIFY2(pending == 0, "a modal window was waited for and never came up");
    QVERIFY2(!leftOpen, "a modal window was left open");
}

// Checks a control of the fixed layout against its listed place; an empty size stands for a
// label that takes its text's size.
inline void ComparePlace(const QWidget *control, QRect rect)
{
    if (rect.isEmpty()) {
        QCOMPARE(control->pos(), rect.topLeft());
        QCOMPARE(control->size(), control->sizeHint());
    } else {
        QCOMPARE(control->geometry(), rect);
    }
}
