#pragma once

// Dialog fonts and dialog units. A dialog's positions and sizes are given in dialog units of its font:
// x pixels = x * average character width / 4, y pixels = y * character height / 8, rounded as MulDiv rounds.

#include <QFont>
#include <string>

namespace ui {

// The one place where the faces that templates and paint code name ("MS Sans Serif", "Arial", ...) become
// faces installed here: Liberation Sans (metric-compatible with Arial) when present, else what fontconfig
// offers for a sans-serif face. Other names pass through unchanged.
QString mapFontFace(const std::string& face);

// A font of the given face and point size at 96 dpi: its em height is MulDiv(points, 96, 72) pixels,
// as a dialog font of that point size has.
QFont dialogFont(const std::string& face, int points);

// a * b / c rounded half away from zero, as MulDiv does.
int mulDiv(int a, int b, int c);

struct DialogBaseUnits {
    int cx { 0 }; // average character width: (width of "A..Za..z" / 26 + 1) / 2
    int cy { 0 }; // character cell height: ascent + descent
};

DialogBaseUnits baseUnits(const QFont& font);

class DialogUnits {
public:
    DialogUnits() = default;
    explicit DialogUnits(DialogBaseUnits base)
        : m_base(base)
    {
    }
    explicit DialogUnits(const QFont& font)
        : m_base(baseUnits(font))
    {
    }
    DialogBaseUnits base() const { return m_base; }
    int x(int dlu) const { return mulDiv(dlu, m_base.cx, 4); }
    int y(int dlu) const { return mulDiv(dlu, m_base.cy, 8); }

private:
    DialogBaseUnits m_base { 6, 13 };
};

} // namespace ui
