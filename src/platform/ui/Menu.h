#pragma once

// Menus: the main window's menu bar made from a MenuTemplate, and the window menu (the "system menu").
// Item texts keep their '&' marks: a lone '&' underlines the next letter as the mnemonic, "&&" shows '&'.

#include "platform/ui/DialogTemplate.h"

#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <functional>
#include <string>

namespace ui {

// Builds a menu bar from a template; choosing an item calls onCommand with the item's command id.
QMenuBar* createMenuBar(const MenuTemplate& menu, QWidget* parent, std::function<void(int)> onCommand);

// A handle on a menu of a window; appended items send their id to the window's OnSysCommand.
class Menu {
public:
    Menu() = default;
    explicit Menu(QMenu* menu)
        : m_menu(menu)
    {
    }
    explicit operator bool() const { return !m_menu.isNull(); }
    QMenu* menu() const { return m_menu; }

    void AppendSeparator();
    void AppendString(int id, const std::string& text); // text with '&' marks
    int GetMenuItemCount() const;
    std::string GetMenuString(int position) const; // "" for a separator or out of range
    int GetMenuItemID(int position) const; // 0 for a separator, -1 out of range

private:
    QPointer<QMenu> m_menu;
};

// Command ids of the window menu's own entries.
constexpr int SC_SIZE = 0xF000;
constexpr int SC_MOVE = 0xF010;
constexpr int SC_MINIMIZE = 0xF020;
constexpr int SC_MAXIMIZE = 0xF030;
constexpr int SC_CLOSE = 0xF060;
constexpr int SC_RESTORE = 0xF120;

} // namespace ui
