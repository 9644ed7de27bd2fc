// Painting helpers on a memory image: stretched bitmaps without smoothing, fonts by cell height, aligned text.

#include "platform/ui/Paint.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <gtest/gtest.h>

using namespace ui;

namespace {

// Columns that hold any pixel other than the background.
std::pair<int, int> inkColumns(const QImage& image, QRgb background)
{
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return { left, right };
}

} // namespace

TEST(Paint, StretchCopiesBitmapRowsWithoutSmoothing)
{
    // A one-pixel-wide strip of three rows, stretched to 4 by 6: each source row becomes two whole rows.
    QImage strip(1, 3, QImage::Format_RGB32);
    strip.setPixel(0, 0, RGB(255, 255, 0));
    strip.setPixel(0, 1, RGB(255, 63, 63));
    strip.setPixel(0, 2, RGB(0, 0, 255));
    QImage target(6, 8, QImage::Format_RGB32);
    target.fill(Qt::white);
    {
        PaintContext dc(&target);
        dc.StretchBlt(1, 1, 4, 6, MemoryDC(strip), 0, 0, 1, 3);
    }
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(target.pixel(1 + x, 1 + y), strip.pixel(0, y / 2)) << x << "," << y;
    EXPECT_EQ(target.pixel(0, 0), qRgb(255, 255, 255)); // outside the destination untouched
    EXPECT_EQ(target.pixel(5, 7), qRgb(255, 255, 255));
}

TEST(Paint, FontsAreChosenByCellHeight)
{
    for (int cell : { 16, 60 }) {
        Font font("Arial", cell);
        EXPECT_EQ(QFontInfo(font.font()).family().toStdString(), "Liberation Sans");
        EXPECT_LE(font.cellHeight(), cell);
        EXPECT_GE(font.cellHeight(), cell - 2) << cell; // the largest face that fits, not just any
        QFont bigger = font.font();
        bigger.setPixelSize(font.font().pixelSize() + 1);
        QFontMetrics metrics(bigger);
        EXPECT_GT(metrics.ascent() + metrics.descent(), cell);
    }
}

TEST(Paint, TextAlignmentColourAndTransparentBackground)
{
    QImage image(200, 40, QImage::Format_RGB32);
    const QRgb yellow = RGB(255, 255, 0);
    image.fill(yellow);
    Font small("Arial", 16);
    int width = 0;
    {
        PaintContext dc(&image);
        dc.SetBkMode(BkMode::Transparent);
        dc.SelectFont(small);
        dc.SetTextAlign(TextAlign::CenterTop);
        dc.SetTextColor(RGB(0, 0, 0));
        width = dc.GetTextWidth("B Y");
        dc.ExtTextOut(100, 5, "B Y");
    }
    auto [left, right] = inkColumns(image, yellow);
    ASSERT_LE(left, right);
    EXPECT_NEAR((left + right) / 2.0, 100.0, 2.0); // centred on x
    EXPECT_LE(right - left + 1, width);
    EXPECT_EQ(image.pixel(0, 0), yellow); // transparent: no box behind the text

    QImage opaque(200, 40, QImage::Format_RGB32);
    opaque.fill(yellow);
    {
        PaintContext dc(&opaque);
        dc.SelectFont(small);
        dc.SetTextColor(RGB(191, 191, 191));
        dc.TextOut(10, 5, "H A L V O R S K"); // left-top, opaque white behind it
    }
    EXPECT_EQ(opaque.pixel(10, 5), qRgb(255, 255, 255));
    EXPECT_EQ(opaque.pixel(9, 5), yellow);
}
