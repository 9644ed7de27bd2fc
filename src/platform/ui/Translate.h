#pragma once

// Texts shown to the user go through Qt's translation mechanism, in the one context "Vidolan", so that a
// translator (a .qm file installed with QCoreApplication::installTranslator) can give them in another
// language; with none installed every text is shown exactly as written. A fixed text is marked where it is
// written so that Qt's lupdate finds it:
//
//     ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Not enough disk space on drive %c:"))
//
// and a text with numbers in it is translated as its format, before the numbers go in. (Not named tr: lupdate
// takes every tr( for a translation call of its own and would skip the marked text inside.) Message boxes,
// dialog captions and the texts of template controls are also looked up as they are shown, so a text that
// reaches them untranslated is still found in a translation.

#include <QCoreApplication>
#include <QString>
#include <string>

namespace ui {

constexpr const char* TranslationContext = "Vidolan";

inline std::string localized(const char* text)
{
    return QCoreApplication::translate(TranslationContext, text).toStdString();
}

inline QString qlocalized(const std::string& text)
{
    return QCoreApplication::translate(TranslationContext, text.c_str());
}

} // namespace ui
