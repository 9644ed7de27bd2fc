#pragma once

// The program's resources: dialog templates, the menu, the strings, the idle screen's strip and the icon.

#include "platform/ui/DialogTemplate.h"

#include <QImage>
#include <string>
#include <vector>

namespace res {

const std::vector<ui::DialogTemplate>& dialogTemplates();
const ui::DialogTemplate& dialogTemplate(int id); // throws std::out_of_range for an unknown id
const ui::MenuTemplate& mainMenu();
std::string loadString(int id); // empty for an unknown id

QImage backgroundBitmap(); // bitmap 146: 1 by 300, 24 bits per pixel
QImage applicationIcon(); // icon 128: 32 by 32, 16 colours

// Puts every resource into the dialog framework's resource table; once, at start.
void RegisterResources();

} // namespace res
