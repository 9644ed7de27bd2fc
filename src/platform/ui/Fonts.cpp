#include "platform/ui/Fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace ui {

namespace {

// The installed sans-serif face that dialogs and painted text use, chosen once: Liberation Sans or Arimo where
// present, because they have Arial's metrics and so keep texts inside the controls that the templates size.
QString sansFace()
{
    static QString face;
    static std::once_flag once;
    std::call_once(once, [] {
        const QStringList families = QFontDatabase::families();
        for (const char* candidate : { "Liberation Sans", "Arimo" }) {
            if (families.contains(QString::fromLatin1(candidate), Qt::CaseInsensitive)) {
                face = QString::fromLatin1(candidate);
                return;
            }
        }
        QFont probe(QStringLiteral("sans-serif"));
        probe.setStyleHint(QFont::SansSerif);
        // QFontInfo gives the family actually matched, not the generic name that was asked for.
        face = QFontInfo(probe).family();
    });
    return face;
}

} // namespace

QString mapFontFace(const std::string& face)
{
    static const char* const sansNames[] = { "Sans Serif", "Arial" };
    for (const char* name : sansNames) {
        if (QString::fromStdString(face).compare(QString::fromLatin1(name), Qt::CaseInsensitive) == 0)
            return sansFace();
    }
    return QString::fromStdString(face);
}

void useProportionalApplicationFont()
{
    QFont font = QGuiApplication::font();
    // Asks about the font in real use: QFont::fixedPitch would only tell what was requested.
    if (!QFontInfo(font).fixedPitch())
        return;
    font.setFamily(sansFace());
    font.setStyleHint(QFont::SansSerif);
    QGuiApplication::setFont(font);
}

int mulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    long long p = static_cast<long long>(a) * b;
    // Adding half the divisor to magnitudes and restoring the sign afterwards rounds halves away
    // from zero: for -4 * 3 / 8, (12 + 4) / 8 is 2, giving -2, where plain division would truncate
    // to -1.
    long long half = std::llabs(static_cast<long long>(c)) / 2;
    bool negative = (p < 0) != (c < 0);
    long long q = (std::llabs(p) + half) / std::llabs(static_cast<long long>(c));
    return static_cast<int>(negative ? -q : q);
}

QFont dialogFont(const std::string& face, int points)
{
    QFont font(mapFontFace(face));
    font.setStyleHint(QFont::SansSerif);
    // 8 points become 11 pixels (768 / 72 is 10.67). The lower bound is there because Qt refuses a
    // pixel size of zero or less.
    font.setPixelSize(std::max(1, mulDiv(points, 96, 72)));
    return font;
}

DialogBaseUnits baseUnits(const QFont& font)
{
    // Fractional metrics: they are the advances the text is laid out with at every scale factor.
    QFontMetricsF metrics(font);
    const double width
        = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The small subtraction absorbs floating-point noise: a sum of 13.0004 stays 13 instead of
    // becoming 14, which would stretch every vertical position.
    return { width / 52.0, static_cast<int>(std::ceil(metrics.ascent() + metrics.descent() - 1e-3)) };
}

} // namespace ui
