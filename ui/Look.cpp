#include "Look.h"

#include <QImageReader>
#include <QWidget>

QFont WindowFont()
{
    QFont font;
    // Where "MS Sans Serif" is missing, Arial's widths, or those of its metric-compatible clone,
    // keep the captions inside their controls; a wider sans face would clip them.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Arial"),
                      QStringLiteral("Liberation Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

QFont ListFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(12);
    return font;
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

QPixmap PngResource(const char *path)
{
    QImageReader reader(QLatin1String(path), "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImageReader(&reader);
}
