#include "ThemedFrame.h"

#include <QApplication>
#include <QBackingStore>
#include <QList>
#include <QPaintEngine>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QVariant>
#include <QWidget>
#include <qpa/qplatformnativeinterface.h>

#include <utility>

#include <windows.h>

#include <uxtheme.h>
#include <vssym32.h>

namespace {

int handedPieces = 0;

RECT ToRECT(const QRect &rect)
{
    return {rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1};
}

// In device pixels, rounded as the style rounds them: the place unrounded until it has been
// moved by the painter's offset, which is fractional at some densities, and each rectangle of
// a region with its size rounded before its corners. Rounded otherwise, a rectangle of an odd
// place or size comes out a pixel apart at densities other than 1 and 2.
QRectF Scaled(const QRect &rect, qreal ratio)
{
    if (!rect.isValid() || ratio <= 1)
        return rect;
    return QRectF(QPointF(rect.topLeft()) * ratio, QSizeF(rect.size()) * ratio);
}

QRegion Scaled(const QRegion &region, qreal ratio)
{
    if (region.isEmpty() || qFuzzyCompare(ratio, qreal(1)))
        return region;
    QRegion scaled;
    for (const QRect &rect : region)
        scaled += QRectF(QPointF(rect.topLeft()) * ratio, QSizeF(rect.size() * ratio)).toRect();
    return scaled;
}

HRGN ToHRGN(const QRegion &region)
{
    const HRGN native = CreateRectRgn(0, 0, 0, 0);
    for (const QRect &rect : region) {
        const RECT bounds = ToRECT(rect);
        const HRGN part = CreateRectRgnIndirect(&bounds);
        CombineRgn(native, native, part, RGN_OR);
        DeleteObject(part);
    }
    return native;
}

// The region as it is, or each of its rectangles on its own.
QList<QRegion> Pieces(const QRegion &region, bool apart)
{
    if (!apart)
        return {region};
    QList<QRegion> pieces;
    for (const QRect &rect : region)
        pieces.append(rect);
    return pieces;
}

// The windows style draws the page control from two pictures of the theme: the frame over the
// whole control clipped to its edges, then the body clipped to the page. It hands each to the
// theme engine at once, clipped to a region, and Wine's engine then draws the picture over the
// whole of the region's bounding rectangle: the body and the frame over the whole page, 80 of
// the 120 ms between the main window's mapping and its first paint. Here each rectangle of the
// region is handed over on its own, with the same picture at the same place, so every pixel
// is the same. Where the style would not draw onto the window itself (a grab, another painter)
// it draws as it always does.
class PiecewiseStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element != PE_FrameTabWidget || !DrawInPieces(option, painter, widget))
            QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

private:
    bool DrawInPieces(const QStyleOption *option, QPainter *painter, const QWidget *widget) const
    {
        const auto *frame = qstyleoption_cast<const QStyleOptionTabWidgetFrame *>(option);
        if (!frame || !widget || frame->shape != QTabBar::RoundedNorth || !Themed())
            return false;
        const qreal ratio = widget->devicePixelRatioF();
        const QTransform toDevice = painter->deviceTransform();
        const bool plain =
            toDevice.type() <= QTransform::TxTranslate ||
            (toDevice.type() == QTransform::TxScale && qFuzzyCompare(toDevice.m11(), ratio) &&
             qFuzzyCompare(toDevice.m22(), ratio));
        const QWidget *window = widget->window();
        QBackingStore *store = widget->backingStore();
        QPaintEngine *engine = painter->paintEngine();
        if (!plain || painter->opacity() != 1.0 ||
            window->testAttribute(Qt::WA_TranslucentBackground) || !window->internalWinId() ||
            !store || !store->size().isValid() || store->paintDevice() != engine->paintDevice())
            return false;
        auto *native = QGuiApplication::platformNativeInterface();
        const auto dc = static_cast<HDC>(native->nativeResourceForBackingStore("getDC", store));
        if (!dc)
            return false;
        // Opened for each paint: a handle kept would go stale when the user changes the theme.
        const HTHEME theme = OpenThemeData(HWND(window->internalWinId()), L"TAB");
        if (!theme)
            return false;

        QStyleOptionTabWidgetFrame whole = *frame;
        whole.rect = widget->rect();
        const QRect page = subElementRect(SE_TabWidgetTabContents, &whole, widget);
        const QPoint shift(qRound(toDevice.dx()), qRound(toDevice.dy()));
        const QRect area =
            Scaled(option->rect, ratio).translated(toDevice.dx(), toDevice.dy()).toRect();
        QRegion painted = engine->systemClip();
        painted = painted.isEmpty() ? QRegion(area) : painted & area;
        const RECT target = ToRECT(area);
        const std::pair<int, QRegion> parts[] = {{TABP_PANE, QRegion(option->rect) - page},
                                                 {TABP_BODY, page}};
        for (const auto &[part, region] : parts) {
            const QRegion clip = painted & Scaled(region, ratio).translated(shift);
            // Scaled, the frame's corners are stretched, and Wine stretches a picture clipped
            // to a rectangle one shade apart from the same clipped to a region here and there:
            // there the frame is drawn at once, as the style draws it.
            const bool apart = part == TABP_BODY || qFuzzyCompare(ratio, qreal(1));
            for (const QRegion &piece : Pieces(clip, apart)) {
                DTBGOPTS clipped = {sizeof clipped, DTBG_CLIPRECT, ToRECT(piece.boundingRect())};
                const HRGN nativeClip = ToHRGN(piece);
                SelectClipRgn(dc, nativeClip);
                DrawThemeBackgroundEx(theme, dc, part, 0, &target, &clipped);
                ++handedPieces;
                SelectClipRgn(dc, nullptr);
                DeleteObject(nativeClip);
            }
        }
        CloseThemeData(theme);
        return true;
    }

    // Where the style draws from the theme: a theme in use, for this program, and no dark
    // style asked of the platform, in which the style draws plain controls.
    static bool Themed()
    {
        if (!IsThemeActive() || !IsAppThemed())
            return false;
        auto *native = QGuiApplication::platformNativeInterface();
        return !(native && native->property("darkModeStyle").toBool() &&
                 native->property("darkMode").toBool());
    }
};

} // namespace

int PiecewiseFramePieces()
{
    return handedPieces;
}

QStyle *PiecewiseFrameStyle()
{
    const QString name = QApplication::style()->objectName();
    if (name.compare(QLatin1String("windowsvista"), Qt::CaseInsensitive) != 0)
        return nullptr;
    return new PiecewiseStyle(QStyleFactory::create(name));
}
