#pragma once

#include <QTranslator>
#include <filesystem>
#include <memory>

namespace app {

// The installed translations' folder (share/vidolan/translations), found from the program's own folder.
std::filesystem::path InstalledTranslationsFolder();

// Loads the translation for the system's language (vidolan_<locale>.qm) from `folder` and installs it; with
// none there, nothing is installed and every text is shown as written. The translator is removed again when
// the returned object goes, so it must live as long as the windows that show its texts.
std::unique_ptr<QTranslator> InstallTranslation(const std::filesystem::path& folder);

} // namespace app
