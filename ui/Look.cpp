#include "Look.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "icon-16.xpm"
#include "icon-32.xpm"
#include "icon-64.xpm"

// Each platform asks for the face it has: on Windows the listed ones, elsewhere their
// metric-compatible clones (a missing face first costs fontconfig a fallback search at every
// start). Windows keeps the clones after its own faces for a system that lacks them.
QFont WindowFont()
{
    QFont font;
    // Where "MS Sans Serif" is missing, Arial's widths keep the captions inside their controls;
    // a wider sans face would clip them.
#ifdef Q_OS_WIN
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Arial"),
                      QStringLiteral("Liberation Sans")});
#else
    font.setFamily(QStringLiteral("Liberation Sans"));
#endif
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

QFont ListFont()
{
    QFont font;
#ifdef Q_OS_WIN
    font.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")});
#else
    font.setFamily(QStringLiteral("Liberation Mono"));
#endif
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(12);
    // A fixed-pitch font sets its glyphs alike shaped or not, and shaping is most of the time
    // that measuring a full list of lines takes.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

void RepaintOnActivationOnly(QWidget *window, std::initializer_list<QWidget *> showing)
{
    QPalette same = window->palette();
    std::vector<QPalette::ColorRole> differing;
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto colorRole = QPalette::ColorRole(role);
        if (colorRole == QPalette::NoRole)
            continue;
        const QBrush active = same.brush(QPalette::Active, colorRole);
        if (same.brush(QPalette::Inactive, colorRole) == active)
            continue;
        differing.push_back(colorRole);
        same.setBrush(QPalette::Inactive, colorRole, active);
    }
    if (differing.empty())
        return;
    const QPalette original = window->palette();
    window->setPalette(same);
    for (QWidget *widget : showing) {
        QPalette own = widget->palette();
        for (const QPalette::ColorRole role : differing)
            own.setBrush(QPalette::Inactive, role, original.brush(QPalette::Inactive, role));
        widget->setPalette(own);
    }
}

QString UiText(TextKey key)
{
    const std::string_view text = Text(key);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void SetTabOrder(std::initializer_list<QWidget *> widgets)
{
    QWidget *previous = nullptr;
    for (QWidget *widget : widgets) {
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

void EnableHighDpiScaling()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 always does both.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
#endif
    // Qt 5 would round 1.5 up to 2 and draw the window a third larger than the screen asks.
    QApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

namespace {

// From this ratio on the pictures drawn for twice the density are shown.
bool Doubled(qreal ratio)
{
    return ratio >= 1.5;
}

} // namespace

QString PictureFor(const char *path, qreal ratio)
{
    QString name = QLatin1String(path);
    if (Doubled(ratio))
        name.insert(name.lastIndexOf(QLatin1Char('.')), QLatin1String("@2x"));
    return name;
}

QPixmap CompiledPicture(const char *const *xpm)
{
    int width = 0;
    int height = 0;
    int colours = 0;
    int perPixel = 0;
    if (std::sscanf(xpm[0], "%d %d %d %d", &width, &height, &colours, &perPixel) != 4 ||
        width <= 0 || height <= 0 || colours <= 0 || colours > 256 || perPixel != 1)
        return {};
    // Each pixel fully transparent or opaque: premultiplied, it is its colour, or nothing.
    std::array<QRgb, 256> colour{};
    std::array<bool, 256> known{};
    bool transparent = false;
    for (int i = 0; i < colours; ++i) {
        const char *line = xpm[1 + i];
        if (std::strlen(line) < 5 || std::strncmp(line + 1, " c ", 3) != 0)
            return {};
        known[uchar(line[0])] = true;
        const char *value = line + 4;
        if (std::strcmp(value, "None") == 0)
            transparent = true;
        else if (value[0] == '#' && std::strlen(value) == 7)
            colour[uchar(line[0])] = 0xff000000u | QRgb(std::strtoul(value + 1, nullptr, 16));
        else
            return {};
    }
    // The formats Qt would turn a palette picture into for the screen: nothing left to
    // convert.
    QImage image(width, height,
                 transparent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const char *row = xpm[1 + colours + y];
        if (std::strlen(row) != std::size_t(width))
            return {};
        auto *pixel = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const auto key = uchar(row[x]);
            if (!known[key])
                return {};
            pixel[x] = colour[key];
        }
    }
    return QPixmap::fromImage(std::move(image));
}

QPixmap CompiledPicture(const char *const *picture, const char *const *doubled, qreal ratio)
{
    const bool twice = Doubled(ratio);
    QPixmap pixmap = CompiledPicture(twice ? doubled : picture);
    pixmap.setDevicePixelRatio(twice ? 2 : 1);
    return pixmap;
}

QIcon WindowIcon()
{
    QIcon icon;
    for (const char *const *size : {icon_16, icon_32, icon_64})
        icon.addPixmap(CompiledPicture(size));
    return icon;
}

namespace {

QMargins OpenWindowFrame(const QWidget *except)
{
    for (const QWidget *open : QApplication::topLevelWidgets()) {
        if (open == except || !open->isVisible())
            continue;
        return FrameOf(open);
    }
    return {};
}

} // namespace

// Makes the native window of a window not yet shown. winId() marks the window native, and
// Qt then makes every control of its parent widget native too (the main window's, for a
// dialog): one X window each, with hints of its own, which flicker and no longer paint as
// one. Those stay drawn into their own window.
void MakeWindow(QWidget *window)
{
    const bool siblingsWere = QApplication::testAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    window->winId();
    QApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, siblingsWere);
}

namespace {

// The frame last told for the window it belongs to, kept with the window.
class ToldFrame : public QObject
{
public:
    ToldFrame(QWidget *window, const QMargins &margins) : QObject(window), margins(margins) {}
    QMargins margins;
};

ToldFrame *ToldFrameOf(const QWidget *window)
{
    for (QObject *child : window->children())
        if (auto *told = dynamic_cast<ToldFrame *>(child))
            return told;
    return nullptr;
}

} // namespace

QMargins FrameOf(const QWidget *window)
{
    const QWindow *handle = window->windowHandle();
    if (!handle)
        return {};
    ToldFrame *known = ToldFrameOf(window);
    // Where the window manager has not told it yet, Qt works a frame out from the window's
    // parents and the size it last read, which may be one the window had before it was
    // shown: a margin less than nothing under KWin, sides of 0 and 78 pixels under openbox.
    // A frame has sides alike and a top at least as high as its bottom.
    const QMargins frame = handle->frameMargins();
    const bool told = frame.left() >= 0 && frame.left() == frame.right() &&
                      frame.bottom() >= 0 && frame.top() >= frame.bottom() && !frame.isNull();
    if (!told)
        return known ? known->margins : QMargins();
    if (known)
        known->margins = frame;
    else
        new ToldFrame(const_cast<QWidget *>(window), frame);
    return frame;
}

QMargins CentreWindow(QWidget *window, const QRect &area)
{
    // Made before it is placed, so that it is placed by its client area from the start:
    // Qt tells the window manager whether a position means the frame or the client area
    // only once, as it makes the window, and a window placed by its frame before it was
    // made is taken by its frame's corner even once Qt has turned that into the client's.
    MakeWindow(window);
    // Where no open window shows one, its own frame, where the platform knows it before the
    // window is shown: one with a title bar. (X11 knows none then; what Qt reads for a window
    // not yet mapped is no frame, only a size not yet sent.)
    QMargins frame = OpenWindowFrame(window);
    if (const QMargins own = FrameOf(window); frame.isNull() && own.top() > 0)
        frame = own;
    CentreFrame(window, frame, area);
    return frame;
}

QRect CentredFrame(const QWidget *window, const QMargins &frame, const QRect &area)
{
    QRect outer(QPoint(), window->size().grownBy(frame));
    outer.moveCenter(area.center());
    // A window larger than the work area (the fixed layout at a factor of 2 on a screen 768
    // pixels high) keeps its title bar and its left edge on the screen, where the user can
    // take hold of it: at the work area's top or left instead.
    if (const QScreen *screen = window->screen()) {
        const QRect work = screen->availableGeometry();
        outer.moveTop(std::max(outer.top(), work.top()));
        outer.moveLeft(std::max(outer.left(), work.left()));
    }
    return outer;
}

void CentreFrame(QWidget *window, const QMargins &frame, const QRect &area)
{
    const QRect outer = CentredFrame(window, frame, area);
    // By its client area: the window is made by now (CentreWindow).
    window->setGeometry(QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), window->size()));
}
