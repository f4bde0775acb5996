#pragma once

#include <QLineEdit>
#include <QString>

#include <optional>

class QFont;

// A line edit for a path that may be as long as the file allows (65535 characters). Qt lays a
// line edit's whole text out when it is set and again for each paint, which takes a tenth of
// a second and more for such a path when its scripts alternate. Given by setPath, a long path
// is held as the edit's text at once (text() is the path), but laid out whole only when the
// user first reaches into the field (focus, a click, a key, a drop); until then the field
// shows its end, as it would, drawn from the end alone.
class PathLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit PathLineEdit(QWidget *parent = nullptr);

    // setText, laying a long path out only when it is needed.
    void setPath(const QString &path);

    // Whether the whole text waits to be laid out (the field shows its end).
    bool layoutDeferred() const { return deferred; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void LayOutWhole();

    // Draws the end of the path exactly where the laid-out edit would: the same glyphs at
    // the same places, only fewer of them. Never shown itself.
    QLineEdit *end = nullptr;
    bool deferred = false;
    bool settingPath = false;
};

// A text that ends as text does and lays out so that, shown in a line edit of the font with
// its cursor at the end, it puts the same pixels into a field room pixels wide: text's end,
// with something off to the left so that its width differs from text's by whole pixels.
// None where that cannot be made sure of (scripts that shape across their runs, right to
// left, controls) or where text is short enough to lay out as it is.
std::optional<QString> VisibleEnd(const QString &text, const QFont &font, int room);
