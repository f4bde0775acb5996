#include "PathLineEdit.h"

#include <QAccessible>
#include <QEvent>
#include <QHash>
#include <QPainter>
#include <QResizeEvent>
#include <QStringView>
#include <QTextLayout>

#include <algorithm>
#include <vector>

namespace {

// Qt's text engine shapes a line as runs of one script each, a run never longer than this;
// runs are shaped apart from each other, so a line's width is the sum of its runs' widths.
constexpr qsizetype MaxRunLength = 4096;
// Shorter texts are laid out as they are: that takes no time to speak of.
constexpr qsizetype LongText = 1024;
// Pixels of the end drawn to the left of the field, so that where it was cut never shows.
constexpr int Slack = 48;

// What the line edit's layout takes from a text: its width in the 64ths of a pixel in which
// Qt adds advances up, and the line's ascent and descent, by which the edit places its line
// (another font's letter makes them larger).
struct Metrics
{
    qint64 width = 0;
    qreal ascent = 0;
    qreal descent = 0;

    // Makes the line as tall as part's.
    void TakeHeight(const Metrics &part)
    {
        ascent = std::max(ascent, part.ascent);
        descent = std::max(descent, part.descent);
    }
};

// The layout's text as the line edit lays it out: one line, trailing spaces counted; by the
// fonts' own fractional advances where designMetrics.
QTextLine OneLine(QTextLayout &layout, bool designMetrics = false)
{
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    option.setUseDesignMetrics(designMetrics);
    layout.setTextOption(option);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    return line;
}

Metrics Measure(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    const QTextLine line = OneLine(layout);
    return {qRound64(line.naturalTextWidth() * 64), line.ascent(), line.descent()};
}

// Each character of the text once, in the order it first appears.
QString Distinct(const QString &text)
{
    std::vector<bool> seen(0x10000);
    QString distinct;
    for (const QChar c : text)
        if (!seen[c.unicode()]) {
            seen[c.unicode()] = true;
            distinct += c;
        }
    return distinct;
}

// Whether the fonts that draw these characters place every glyph at a whole pixel, whatever
// its own advance (the font engines of Windows do): then any run of them is whole pixels wide.
// Laid out by the fonts' own fractional advances, which such an engine rounds all the same.
// With it, the line's ascent and descent, which the characters' fonts give.
std::optional<Metrics> WholePixels(const QString &distinct, const QFont &font)
{
    QTextLayout layout(distinct, font);
    const QTextLine line = OneLine(layout, true);
    for (int i = 1; i <= distinct.size(); ++i)
        if (qRound64(line.cursorToX(i) * 64) % 64 != 0)
            return std::nullopt;
    return Metrics{0, line.ascent(), line.descent()};
}

// A character whose run the engine finds as below and whose shape depends on its run alone:
// left-to-right or neutral, no combining marks, controls, format characters or surrogates.
bool Simple(QChar c)
{
    const char16_t code = c.unicode();
    if (code < 0x20 || (code >= 0x7F && code < 0xA0) || code == 0xFFFC || c.isSurrogate())
        return false;
    switch (c.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        break;
    }
    switch (c.direction()) {
    case QChar::DirL:
    case QChar::DirEN:
    case QChar::DirES:
    case QChar::DirET:
    case QChar::DirCS:
    case QChar::DirWS:
    case QChar::DirON:
        return true;
    default:
        return false;
    }
}

bool Strong(QChar c)
{
    return c.script() > QChar::Script_Common;
}

struct Run
{
    qsizetype start;
    qsizetype length;
};

// The runs the text engine shapes: a neutral character belongs to the script before it (the
// first ones to the first script), a new run begins where the script changes or the run has
// grown to its longest.
std::vector<Run> Runs(const QString &text)
{
    std::vector<Run> runs;
    QChar::Script current = QChar::Script_Common;
    for (const QChar c : text)
        if (Strong(c)) {
            current = c.script();
            break;
        }
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar::Script script = current;
        if (Strong(text[i]))
            script = text[i].script();
        if (i > start && (script != current || i - start >= MaxRunLength)) {
            runs.push_back({start, i - start});
            start = i;
        }
        current = script;
    }
    runs.push_back({start, text.size() - start});
    return runs;
}

// The inverse of an odd number modulo 64.
int InverseMod64(int odd)
{
    for (int inverse = 1; inverse < 64; inverse += 2)
        if (odd * inverse % 64 == 1)
            return inverse;
    return 0;
}

} // namespace

std::optional<QString> VisibleEnd(const QString &text, const QFont &font, int room)
{
    if (text.size() < LongText)
        return std::nullopt;
    for (const QChar c : text)
        if (!Simple(c))
            return std::nullopt;
    const std::vector<Run> runs = Runs(text);
    if (runs.size() > 1)
        for (const Run &run : runs) {
            const QStringView piece = QStringView(text).mid(run.start, run.length);
            if (!std::any_of(piece.begin(), piece.end(), Strong))
                return std::nullopt; // a run of neutrals alone would be shaped as no script
        }

    // Each different run measured once: a path that alternates scripts has few different ones.
    QHash<QStringView, Metrics> measured;
    const auto measure = [&](const Run &run) -> const Metrics & {
        const QStringView piece = QStringView(text).mid(run.start, run.length);
        auto found = measured.find(piece);
        if (found == measured.end())
            found = measured.insert(piece, Measure(piece.toString(), font));
        return *found;
    };

    // The end: whole runs from the last back, wider than the field, beginning with a letter.
    Metrics whole;
    qint64 endWidth = 0;
    std::size_t cut = runs.size();
    bool found = false;
    while (!found && cut > 1) {
        --cut;
        const Metrics &metrics = measure(runs[cut]);
        endWidth += metrics.width;
        whole.TakeHeight(metrics);
        found = endWidth >= qint64(room + Slack) * 64 && Strong(text[runs[cut].start]);
    }
    if (!found)
        return std::nullopt;

    // The part cut off: only how far it moves the end matters, and its line's height. Where
    // every glyph lands on a whole pixel, it moves the end by whole pixels whatever its runs
    // are, and the characters' fonts alone give the height: the runs need not be shaped.
    whole.width = endWidth;
    if (const std::optional<Metrics> probe = WholePixels(Distinct(text), font)) {
        whole.TakeHeight(*probe);
    } else {
        for (std::size_t i = 0; i < cut; ++i) {
            const Metrics &metrics = measure(runs[i]);
            whole.width += metrics.width;
            whole.TakeHeight(metrics);
        }
    }
    const QString end = text.mid(runs[cut].start);
    const QChar::Script endScript = end.front().script();

    // Letters of another script before the end make up the fraction of a pixel by which the
    // cut-off part is wider than whole pixels: then every glyph lands where it would.
    const int fraction = int(((whole.width - endWidth) % 64 + 64) % 64);
    const auto lands = [&](const QString &shown) {
        const Metrics drawn = Measure(shown, font);
        return (whole.width - drawn.width) % 64 == 0 && drawn.ascent == whole.ascent &&
               drawn.descent == whole.descent;
    };
    if (fraction == 0) // advances of whole pixels, as a fully hinted font has them
        return lands(end) ? std::optional<QString>(end) : std::nullopt;
    for (const char16_t filler : {u'a', u'e', u'o', u'n', u'\u0430', u'\u0435', u'\u043E'}) {
        if (QChar(filler).script() == endScript)
            continue;
        const qint64 advance = Measure(QString(QChar(filler)), font).width;
        if (advance % 2 == 0)
            continue;
        const int count = fraction * InverseMod64(int(advance % 64)) % 64;
        const QString shown = QString(count, QChar(filler)) + end;
        if (lands(shown))
            return shown;
    }
    return std::nullopt;
}

PathLineEdit::PathLineEdit(QWidget *parent) : QLineEdit(parent)
{
    // A change that does not come through setPath (a test, a paste) shows as Qt shows it.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (deferred && !settingPath)
            LayOutWhole();
    });
}

void PathLineEdit::setPath(const QString &path)
{
    settingPath = true;
    // An assistive technology reads the field's text from its layout.
    const std::optional<QString> shown =
        QAccessible::isActive() ? std::nullopt : VisibleEnd(path, font(), width());
    if (shown) {
        // A new one each time: it starts scrolled to its beginning, as this edit does.
        delete end;
        end = new QLineEdit(this);
        end->setObjectName(QStringLiteral("LogPathEnd"));
        end->setFocusPolicy(Qt::NoFocus);
        end->hide();
        end->setGeometry(rect());
        end->setMaxLength(int(shown->size()));
        end->setText(*shown);
        // Without echo the edit lays out nothing, while text() is the path.
        setEchoMode(QLineEdit::NoEcho);
        setText(path);
        deferred = true;
    } else {
        setText(path); // first, while an earlier long path is not laid out
        if (deferred) {
            deferred = false;
            setEchoMode(QLineEdit::Normal);
        }
    }
    settingPath = false;
    update();
}

void PathLineEdit::LayOutWhole()
{
    deferred = false;
    setEchoMode(QLineEdit::Normal);
    update();
}

bool PathLineEdit::event(QEvent *event)
{
    if (deferred) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::Drop:
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::LayoutDirectionChange:
            LayOutWhole();
            break;
        case QEvent::Resize:
            if (static_cast<QResizeEvent *>(event)->size() != end->size())
                LayOutWhole();
            break;
        default:
            break;
        }
    }
    return QLineEdit::event(event);
}

void PathLineEdit::paintEvent(QPaintEvent *event)
{
    if (!deferred) {
        QLineEdit::paintEvent(event);
        return;
    }
    // The field as the laid-out edit would draw it, the pointer over it included.
    end->setAttribute(Qt::WA_UnderMouse, underMouse());
    end->setReadOnly(isReadOnly());
    QPainter painter(this);
    // Into the device this edit is painted on, at the place this edit has there.
    const QPointF origin = painter.deviceTransform().map(QPointF(0, 0));
    end->render(&painter, (origin / painter.device()->devicePixelRatioF()).toPoint(), QRegion(),
                QWidget::RenderFlags());
}
