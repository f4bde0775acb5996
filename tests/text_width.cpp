// Prints how many pixels a text takes in a font, for the scripts that check what a window
// manager draws: text_width FAMILY POINTS DPI WEIGHT TEXT (WEIGHT "bold" or "normal").
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() != 6) {
        std::fprintf(stderr, "usage: text_width FAMILY POINTS DPI WEIGHT TEXT\n");
        return 2;
    }
    QFont font(arguments[1]);
    // The size in pixels at the display's density, whatever the density Qt assumes here.
    const double pixels = arguments[2].toDouble() * arguments[3].toDouble() / 72;
    font.setPointSizeF(pixels * 72 / QGuiApplication::primaryScreen()->logicalDotsPerInchY());
    font.setBold(arguments[4] == QLatin1String("bold"));
    std::printf("%d\n",
                static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(arguments[5]))));
    return 0;
}
