#pragma once

// The program's resource table: dialog and menu templates, icons, bitmaps and strings by numeric id.
// It stands in for an executable's resource section; the program fills it once at start (src/res),
// and dialogs, menus and icons are then made from it by id. Use it from the UI thread.

#include "platform/ui/DialogTemplate.h"

#include <QIcon>
#include <QImage>
#include <string>

namespace ui {

class Resources {
public:
    static void addDialog(DialogTemplate dialog); // replaces a template of the same id
    static void addMenu(MenuTemplate menu);
    static void addIcon(int id, const QImage& image);
    static void addIcon(int id, const QIcon& icon);
    static void addBitmap(int id, const QImage& image);
    static void addString(int id, std::string text);

    // Lookups; a missing id gives nullptr, a null icon or image, or an empty string (as a failed LoadString).
    static const DialogTemplate* dialog(int id);
    static const MenuTemplate* menu(int id);
    static QIcon icon(int id);
    static QImage bitmap(int id);
    static std::string string(int id);

    static void clear(); // for tests
};

} // namespace ui
