#pragma once

// Dialog fonts and dialog units. A dialog's positions and sizes are given in dialog units of its font:
// x pixels = x * average character width / 4, y pixels = y * character height / 8, each rounded half away
// from zero.

#include <QFont>
#include <cmath>
#include <string>

namespace ui {

// The one place where the faces that templates and paint code name ("Sans Serif" and "Arial") become faces
// installed here: Liberation Sans or Arimo (metric-compatible with Arial) when present, else what fontconfig
// offers for a sans-serif face. Other names pass through unchanged.
QString mapFontFace(const std::string& face);

// Makes the application's own font (menus, message boxes, tabs) a proportional sans-serif face: where fontconfig
// maps sans-serif to a monospace face (a minimal install with only the Liberation fonts gives Liberation Mono), the
// dialogs' sans-serif face takes its place. A proportional default is kept.
void useProportionalApplicationFont();

// A font of the given face and point size at 96 dpi: its em height is MulDiv(points, 96, 72) pixels,
// as a dialog font of that point size has.
QFont dialogFont(const std::string& face, int points);

// a * b / c rounded half away from zero, as MulDiv does.
int mulDiv(int a, int b, int c);

// The base units of a font as it is drawn: the average width of the letters "A..Za..z" in fractional pixels,
// and the height of a line of text in whole pixels (the rows its glyphs cover). Positions in dialog units
// become pixels through these without rounding the average first: rounding it to a whole pixel, as the
// integer formula did, made every control some 6% narrower than the texts that the template sized it for.
struct DialogBaseUnits {
    double cx { 6.0 }; // average character width
    int cy { 13 }; // character cell height: ascent + descent, rounded up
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
    int x(int dlu) const { return static_cast<int>(std::lround(dlu * m_base.cx / 4.0)); }
    int y(int dlu) const { return mulDiv(dlu, m_base.cy, 8); }

private:
    DialogBaseUnits m_base;
};

} // namespace ui
