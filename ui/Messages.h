#pragma once

#include <QString>

#include <functional>

// The application's title: the task-bar entry and the caption of the file-failure box.
inline constexpr char ApplicationTitle[] = "Korvane_Q35 Configurator";

enum class MessageKind
{
    Error,       // a refused command: caption "Error", error icon
    Information, // a finished command: caption "Information", information icon
    IoFailure    // a failed file transfer: the application title, stop icon
};

// Shows a modal message centred on the screen with one OK button and waits for it.
// IoFailure texts get a closing full stop when they have none.
void ShowMessage(MessageKind kind, const QString &text);

class QWidget;

// The width a message box needs for its caption, as window managers draw one, to show whole.
int MessageBoxWidth(const QWidget &box);

// The window that answer opens over repaints only once answer has been painted, each time
// answer is shown. Losing the activation to answer repaints the whole owner in its inactive
// colours, and that repaint, queued first, would hold answer back: under Wine it takes longer
// than answer's own paint.
void PaintBeforeOwner(QWidget *answer);

// Tests see every message here instead of a box; an empty function restores the boxes.
using MessageHook = std::function<void(MessageKind kind, const QString &text)>;
void SetMessageHook(MessageHook hook);
