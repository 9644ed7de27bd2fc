/*
 * Keeps five maps from id to resource in one static table, filled by the add functions and read by
 * the lookups. Templates are handed out as pointers into the maps, the other kinds by value.
 */
#include "platform/ui/Resources.h"

#include <map>

namespace ui {

namespace {

struct Table {
    std::map<int, DialogTemplate> dialogs;
    std::map<int, MenuTemplate> menus;
    std::map<int, QIcon> icons;
    std::map<int, QImage> bitmaps;
    std::map<int, std::string> strings;
};

Table& table()
{
    // Built on first use, so static initialisers elsewhere may add resources in whatever order
    // they run.
    static Table t;
    return t;
}

} // namespace

void Resources::addDialog(DialogTemplate dialog)
{
    int id = dialog.id;
    table().dialogs.insert_or_assign(id, std::move(dialog));
}

void Resources::addMenu(MenuTemplate menu)
{
    int id = menu.id;
    table().menus.insert_or_assign(id, std::move(menu));
}

void Resources::addIcon(int id, const QImage& image)
{
    // A QPixmap needs a running QGuiApplication, so create that before adding icons from images.
    table().icons.insert_or_assign(id, QIcon(QPixmap::fromImage(image)));
}

void Resources::addIcon(int id, const QIcon& icon)
{
    table().icons.insert_or_assign(id, icon);
}

void Resources::addBitmap(int id, const QImage& image)
{
    table().bitmaps.insert_or_assign(id, image);
}

void Resources::addString(int id, std::string text)
{
    table().strings.insert_or_assign(id, std::move(text));
}

const DialogTemplate* Resources::dialog(int id)
{
    auto it = table().dialogs.find(id);
    // A map keeps its elements in place, so the pointer survives adding other ids; adding the same
    // id changes the template behind it.
    return it == table().dialogs.end() ? nullptr : &it->second;
}

const MenuTemplate* Resources::menu(int id)
{
    auto it = table().menus.find(id);
    return it == table().menus.end() ? nullptr : &it->second;
}

QIcon Resources::icon(int id)
{
    auto it = table().icons.find(id);
    return it == table().icons.end() ? QIcon() : it->second;
}

QImage Resources::bitmap(int id)
{
    auto it = table().bitmaps.find(id);
    return it == table().bitmaps.end() ? QImage() : it->second;
}

std::string Resources::string(int id)
{
    auto it = table().strings.find(id);
    return it == table().strings.end() ? std::string() : it->second;
}

void Resources::clear()
{
    // Template pointers handed out earlier are invalid after this.
    table() = Table();
}

} // namespace ui
