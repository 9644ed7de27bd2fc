#include "platform/ui/Paint.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/Fonts.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPalette>
#include <algorithm>

namespace ui {

int systemIconWidth()
{
    return 32;
}
int systemIconHeight()
{
    return 32;
}

namespace {

// Leading is left out, so this is the same height that TextOut fills behind its text.
int cellOf(const QFont& font)
{
    QFontMetrics metrics(font);
    return metrics.ascent() + metrics.descent();
}

} // namespace

Font::Font(const std::string& face, int cellHeight, int weight, bool italic)
    : m_font(mapFontFace(face))
    , m_null(false)
{
    m_font.setStyleHint(QFont::SansSerif);
    // Zero or less means 400 and other weights are held to 100..900: 50 becomes 100, and 1000
    // becomes 900.
    m_font.setWeight(static_cast<QFont::Weight>(std::clamp(weight <= 0 ? 400 : weight, 100, 900)));
    m_font.setItalic(italic);
    // A positive height asks for the cell height: take the largest em size whose cell still fits.
    int cell = std::max(1, cellHeight);
    // The first guess is seven eighths of the cell, at least 1 because a pixel size must be
    // positive: a cell of 16 starts at 14.
    int px = std::max(1, cell * 7 / 8);
    m_font.setPixelSize(px);
    // Shrinking ends at 1 pixel even if that still exceeds the cell.
    while (px > 1 && cellOf(m_font) > cell)
        m_font.setPixelSize(--px);
    // A guess that was too small grows one pixel at a time, keeping the last size that fits. For a
    // cell of 16, if 15 pixels measure 16 and 16 pixels measure 18, the result is 15.
    for (;;) {
        QFont bigger = m_font;
        bigger.setPixelSize(px + 1);
        if (cellOf(bigger) > cell)
            break;
        m_font = bigger;
        ++px;
    }
}

int Font::cellHeight() const
{
    return cellOf(m_font);
}

PaintContext::PaintContext(QPaintDevice* device)
{
    if (device)
        m_painter.begin(device);
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    m_font = Font();
}

PaintContext::~PaintContext()
{
    if (m_painter.isActive())
        m_painter.end();
}

void PaintContext::StretchBlt(int x, int y, int cx, int cy, const MemoryDC& source, int sx, int sy, int scx, int scy)
{
    if (!m_painter.isActive() || source.bitmap().isNull())
        return;
    // Set again for each copy, because painter() lets callers change the hint in between.
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    m_painter.drawImage(QRect(x, y, cx, cy), source.bitmap(), QRect(sx, sy, scx, scy));
}

Font PaintContext::SelectFont(const Font& font)
{
    // The font before the first selection is null; selecting it again brings back the application
    // font.
    Font previous = m_font;
    m_font = font;
    return previous;
}

void PaintContext::SetTextAlign(TextAlign align)
{
    m_align = align;
}

QRgb PaintContext::SetTextColor(QRgb color)
{
    QRgb previous = m_textColor;
    m_textColor = color;
    return previous;
}

BkMode PaintContext::SetBkMode(BkMode mode)
{
    BkMode previous = m_bkMode;
    m_bkMode = mode;
    return previous;
}

int PaintContext::GetTextWidth(const std::string& text) const
{
    // Uses the same fallback font as TextOut, so the measured width matches the drawn one.
    QFont font = m_font.isNull() ? QApplication::font() : m_font.font();
    return QFontMetrics(font).horizontalAdvance(QString::fromStdString(text));
}

void PaintContext::TextOut(int x, int y, const std::string& text)
{
    if (!m_painter.isActive())
        return;
    QFont font = m_font.isNull() ? QApplication::font() : m_font.font();
    QFontMetrics metrics(font);
    QString s = QString::fromStdString(text);
    int width = metrics.horizontalAdvance(s);
    // Centring moves only the left edge: x 100 with width 41 starts at 80, since 41 / 2 is 20.
    int left = m_align == TextAlign::CenterTop ? x - width / 2 : x;
    if (m_bkMode == BkMode::Opaque)
        m_painter.fillRect(QRect(left, y, width, metrics.ascent() + metrics.descent()), QColor(m_bkColor));
    m_painter.setFont(font);
    m_painter.setPen(QColor(m_textColor));
    // drawText expects the baseline while y is the top of the cell: y 10 with an ascent of 12
    // draws at 22.
    m_painter.drawText(QPoint(left, y + metrics.ascent()), s);
}

void PaintContext::ExtTextOut(int x, int y, const std::string& text)
{
    TextOut(x, y, text);
}

void PaintContext::DrawIcon(int x, int y, const QIcon& icon)
{
    if (m_painter.isActive() && !icon.isNull())
        icon.paint(&m_painter, QRect(x, y, systemIconWidth(), systemIconHeight()));
}

PaintDC::PaintDC(Dialog& dialog)
    : PaintContext(dialog.clientArea())
{
}

} // namespace ui
