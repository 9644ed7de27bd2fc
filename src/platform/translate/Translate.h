#pragma once

// Texts shown to the user go through Qt's translation mechanism, in the one context "Vidolan", so that a
// translator (a .qm file installed with QCoreApplication::installTranslator) can give them in another
// language; with none installed every text is shown exactly as written. A fixed text is marked where it is
// written so that Qt's lupdate finds it:
//
//     ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Hit Esc or RightMouse to Abort"))
//
// and a text with values in it is written as one text with %1..%9 where the values go, so that a translation can
// move them; numbers are written with `printed` and a literal format first:
//
//     ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Cannot create %1: %2"), name, why)
//     ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "%1 frames in %2 s"), ui::printed("%d", n), ui::printed("%.2f",
//     s))
//
// A translated text never becomes a printf format: a translation that changed or reordered a conversion would make
// printf read arguments that are not there (the build refuses a format that is not a literal).
// (Not named tr: lupdate
// takes every tr( for a translation call of its own and would skip the marked text inside.) Message boxes,
// dialog captions and the texts of template controls are also looked up as they are shown, so a text that
// reaches them untranslated is still found in a translation.

#include <QCoreApplication>
#include <QString>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ui {

constexpr const char* TranslationContext = "Vidolan";

inline std::string localized(const char* text)
{
    const QString translated = QCoreApplication::translate(TranslationContext, text);
    // Untranslated, the text stays byte for byte: a name from a device or a file need not be UTF-8.
    if (translated == QString::fromUtf8(text))
        return text;
    return translated.toStdString();
}

inline QString qlocalized(const std::string& text)
{
    return QCoreApplication::translate(TranslationContext, text.c_str());
}

namespace detail {

// Puts values[n-1] where the text says %n (n from 1 to 9), in one pass and byte for byte: a value is never
// scanned again (a file name holding "%2" stays as it is) and file names that are not UTF-8 keep their bytes.
inline std::string fillPlaces(std::string_view text, std::initializer_list<std::string_view> values)
{
    std::string out;
    out.reserve(text.size() + 64);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9'
            && size_t(text[i + 1] - '1') < values.size()) {
            out += values.begin()[text[i + 1] - '1'];
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace detail

// What printf writes for `format`, a literal whose conversions the compiler checks against the values.
[[gnu::format(printf, 1, 2)]] inline std::string printed(const char* format, ...)
{
    char small[64];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0)
        return {};
    if (size_t(length) < sizeof small)
        return std::string(small, size_t(length));
    std::string text(size_t(length) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    text.resize(size_t(length));
    return text;
}

template <typename... Values> std::string localizedWith(const char* format, const Values&... values)
{
    return detail::fillPlaces(localized(format), { std::string_view(values)... });
}

} // namespace ui
