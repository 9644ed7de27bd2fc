#pragma once

// Painting a dialog's client area in the manner of a device context: inside Dialog::OnPaint, make a PaintDC
// on the dialog, then stretch bitmaps, choose fonts by cell height, align and colour text and draw icons.
// Coordinates are client-area pixels (below the menu bar).

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <string>

namespace ui {

class Dialog;

constexpr QRgb RGB(int r, int g, int b)
{
    return qRgb(r, g, b);
}

// The size icons are drawn at (the system icon size): 32 by 32.
int systemIconWidth();
int systemIconHeight();

// A font by face and cell height (ascent + descent in pixels), as a font made with a positive height;
// the face goes through mapFontFace. weight: 400 normal, 700 bold.
class Font {
public:
    Font() = default;
    Font(const std::string& face, int cellHeight, int weight = 400, bool italic = false);
    const QFont& font() const { return m_font; }
    int cellHeight() const;
    bool isNull() const { return m_null; }

private:
    QFont m_font;
    bool m_null { true };
};

// A memory bitmap to copy from.
class MemoryDC {
public:
    MemoryDC() = default;
    explicit MemoryDC(QImage bitmap)
        : m_bitmap(std::move(bitmap))
    {
    }
    const QImage& bitmap() const { return m_bitmap; }

private:
    QImage m_bitmap;
};

enum class TextAlign { LeftTop, CenterTop };
enum class BkMode { Opaque, Transparent };

// A painter with the state of a device context: selected font, text alignment, text colour (black),
// background mode (opaque) and colour (white).
class PaintContext {
public:
    explicit PaintContext(QPaintDevice* device);
    virtual ~PaintContext();
    PaintContext(const PaintContext&) = delete;
    PaintContext& operator=(const PaintContext&) = delete;

    QPainter& painter() { return m_painter; }

    // Copies the source rectangle of the bitmap onto the destination rectangle, scaled without smoothing.
    void StretchBlt(int x, int y, int cx, int cy, const MemoryDC& source, int sx, int sy, int scx, int scy);

    Font SelectFont(const Font& font); // returns the previous font
    void SetTextAlign(TextAlign align);
    QRgb SetTextColor(QRgb color); // returns the previous colour
    BkMode SetBkMode(BkMode mode);
    void TextOut(int x, int y, const std::string& text);
    void ExtTextOut(int x, int y, const std::string& text); // no options: as TextOut
    int GetTextWidth(const std::string& text) const;
    void DrawIcon(int x, int y, const QIcon& icon); // at the system icon size

private:
    QPainter m_painter;
    Font m_font;
    TextAlign m_align { TextAlign::LeftTop };
    QRgb m_textColor { RGB(0, 0, 0) };
    QRgb m_bkColor { RGB(255, 255, 255) };
    BkMode m_bkMode { BkMode::Opaque };
};

// The paint context of a dialog's client area; valid only inside the dialog's OnPaint.
class PaintDC : public PaintContext {
public:
    explicit PaintDC(Dialog& dialog);
};

} // namespace ui
