#include "app/Translation.h"

#include <QCoreApplication>
#include <QLocale>

namespace app {

std::filesystem::path InstalledTranslationsFolder()
{
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString())
        / VIDOLAN_TRANSLATIONS_DIR_FROM_BIN;
}

std::unique_ptr<QTranslator> InstallTranslation(const std::filesystem::path& folder)
{
    auto translator = std::make_unique<QTranslator>();
    // QLocale() is the system's language (LANG, LC_ALL, LC_MESSAGES); load() tries de_AT, then de.
    if (!translator->load(QLocale(), "vidolan", "_", QString::fromStdString(folder.string()))
        || !QCoreApplication::installTranslator(translator.get()))
        return nullptr;
    return translator;
}

} // namespace app
