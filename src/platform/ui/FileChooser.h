#pragma once

// The desktop's file chooser, to pick a file to write. A test answers it through a handler instead of a person,
// as message boxes are answered.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ui {

class Dialog;

// Opens the chooser over `owner` in the folder of `start` (a file or a folder), offering `filter` ("AVI files
// (*.avi)"); a name typed without an extension gets `suffix`. Nothing when cancelled. It never asks about
// overwriting: whoever writes the file asks that when it is written.
std::optional<std::filesystem::path> ChooseSaveFile(const Dialog* owner, const std::string& title,
    const std::filesystem::path& start, const std::string& filter, const std::string& suffix);

// While set, ChooseSaveFile asks this instead of showing the chooser (title and start in, the answer out).
using FileChooserHandler
    = std::function<std::optional<std::filesystem::path>(const std::string& title, const std::filesystem::path& start)>;
void setFileChooserHandler(FileChooserHandler handler);

} // namespace ui
