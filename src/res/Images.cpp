#include "res/Resources.h"

#include <QPainter>
#include <array>

namespace res {

QImage backgroundBitmap()
{
    // Yellow, with three bands that fade from light orange at their edges to red at their centres.
    static constexpr std::array<int, 24> fade { 240, 232, 225, 216, 209, 201, 194, 186, 178, 171, 163, 155, 147, 140,
        132, 124, 117, 109, 102, 93, 86, 78, 71, 63 };
    static constexpr std::array<int, 3> bandStarts { 53, 128, 203 };
    constexpr int rows = 300;
    constexpr int bandRows = 48;

    QImage strip(1, rows, QImage::Format_RGB888);
    for (int row = 0; row < rows; ++row)
        strip.setPixelColor(0, row, QColor(255, 255, 0));
    for (int start : bandStarts) {
        for (int k = 0; k < bandRows; ++k) {
            int green = k < 24 ? fade[k] : fade[bandRows - 1 - k];
            strip.setPixelColor(0, start + k, QColor(255, green, 63));
        }
    }
    return strip;
}

QImage applicationIcon()
{
    // A camcorder with a red recording light, drawn in the sixteen standard colours without smoothing.
    const QColor black(0, 0, 0), darkGrey(128, 128, 128), lightGrey(192, 192, 192), white(255, 255, 255);
    const QColor navy(0, 0, 128), blue(0, 0, 255), cyan(0, 255, 255), red(255, 0, 0), yellow(255, 255, 0);

    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);

    // Body and viewfinder.
    p.setPen(black);
    p.setBrush(darkGrey);
    p.drawRect(3, 10, 19, 15);
    p.setBrush(lightGrey);
    p.drawRect(5, 6, 8, 4);
    // Lens hood to the right.
    p.setBrush(darkGrey);
    p.drawPolygon(QPolygon({ QPoint(22, 13), QPoint(29, 9), QPoint(29, 26), QPoint(22, 22) }));
    // Lens on the body.
    p.setBrush(navy);
    p.drawEllipse(6, 12, 11, 11);
    p.setBrush(blue);
    p.drawEllipse(8, 14, 7, 7);
    p.setPen(Qt::NoPen);
    p.setBrush(cyan);
    p.drawRect(9, 15, 2, 2);
    // Recording light and a highlight.
    p.setPen(black);
    p.setBrush(red);
    p.drawEllipse(18, 11, 3, 3);
    p.setPen(white);
    p.drawLine(4, 11, 20, 11);
    p.setPen(yellow);
    p.drawPoint(19, 12);
    p.end();

    QList<QRgb> palette { qRgba(0, 0, 0, 0), black.rgb(), darkGrey.rgb(), lightGrey.rgb(), white.rgb(), navy.rgb(),
        blue.rgb(), cyan.rgb(), red.rgb(), yellow.rgb(), qRgb(128, 0, 0), qRgb(0, 128, 0), qRgb(0, 255, 0),
        qRgb(128, 128, 0), qRgb(128, 0, 128), qRgb(0, 128, 128) };
    return image.convertToFormat(QImage::Format_Indexed8, palette, Qt::ThresholdDither | Qt::AvoidDither);
}

} // namespace res
