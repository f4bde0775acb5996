#pragma once

#include "IoError.h"
#include "LargestConfig.h"
#include "Messages.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QList>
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

// Runs action on the modal window once it is up, from a queued call so that whatever the
// action opens in turn cannot block the timer that started it. Looks every 10 ms, as often
// as attempts says (about 5 s by default), rather than leave a test hanging.
inline void WhenModal(std::function<void(QWidget *)> action, int attempts = 500, int delay = 0)
{
    QTimer::singleShot(delay, [action, attempts] {
        if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible())
            QMetaObject::invokeMethod(
                modal, [action, modal] { action(modal); }, Qt::QueuedConnection);
        else if (attempts > 1)
            WhenModal(action, attempts - 1, 10);
    });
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
