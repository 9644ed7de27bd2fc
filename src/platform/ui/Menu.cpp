#include "platform/ui/Menu.h"

#include "platform/translate/Translate.h"
#include "platform/ui/CommandGate.h"
#include "platform/ui/DialogWindow.h"

namespace ui {

namespace {

// A command reaches its window only when the window takes commands now (see CommandGate.h).
std::function<void(int)> gated(QWidget* window, std::function<void(int)> onCommand)
{
    return [window, onCommand = std::move(onCommand)](int id) {
        if (windowTakesCommands(window))
            onCommand(id);
    };
}

void addItems(QMenu* menu, const std::vector<MenuItemTemplate>& items, const std::function<void(int)>& onCommand)
{
    for (const MenuItemTemplate& item : items) {
        if (item.isSeparator()) {
            menu->addSeparator();
        } else if (!item.items.empty()) {
            // An item with children becomes a submenu, and its own command is ignored.
            addItems(menu->addMenu(qlocalized(item.text)), item.items, onCommand);
        } else {
            // Item texts mark their mnemonic with '&' and a literal ampersand with "&&", which is what Qt reads.
            QAction* action = menu->addAction(qlocalized(item.text));
            action->setData(item.command);
            // The id is copied because the template may be gone by the time the user clicks. With
            // the menu as context, the connection ends when the menu is destroyed.
            QObject::connect(action, &QAction::triggered, menu, [onCommand, id = item.command] { onCommand(id); });
        }
    }
}

} // namespace

QMenuBar* createMenuBar(const MenuTemplate& menu, QWidget* parent, std::function<void(int)> onCommand)
{
    auto* bar = new QMenuBar(parent);
    // Wrapped before the loop so that commands directly on the bar and those nested at any depth
    // pass the same check.
    onCommand = gated(parent, std::move(onCommand));
    bar->setNativeMenuBar(false);
    for (const MenuItemTemplate& popup : menu.popups) {
        // A top-level entry with a command but no items acts like a button on the bar; one with
        // neither still gets an empty menu.
        if (popup.items.empty() && popup.command != 0) {
            QAction* action = bar->addAction(qlocalized(popup.text));
            action->setData(popup.command);
            QObject::connect(action, &QAction::triggered, bar, [onCommand, id = popup.command] { onCommand(id); });
            continue;
        }
        addItems(bar->addMenu(qlocalized(popup.text)), popup.items, onCommand);
    }
    return bar;
}

void Menu::AppendSeparator()
{
    onUi([&] {
        if (m_menu)
            m_menu->addSeparator();
    });
}

void Menu::AppendString(int id, const std::string& text)
{
    onUi([&] {
        if (!m_menu)
            return;
        // No handler is connected here, unlike in addItems: the id travels only as the action's
        // data.
        QAction* action = m_menu->addAction(qlocalized(text));
        action->setData(id);
    });
}

int Menu::GetMenuItemCount() const
{
    // Separators count too, and -1 tells a missing menu from an empty one.
    return onUi([&] { return m_menu ? static_cast<int>(m_menu->actions().size()) : -1; });
}

std::string Menu::GetMenuString(int position) const
{
    return onUi([&] {
        // Positions start at 0 and include separators: in Open, separator, Close, the last is at
        // 2.
        if (!m_menu || position < 0 || position >= m_menu->actions().size())
            return std::string();
        QAction* action = m_menu->actions().at(position);
        return action->isSeparator() ? std::string() : action->text().toStdString();
    });
}

int Menu::GetMenuItemID(int position) const
{
    return onUi([&] {
        if (!m_menu || position < 0 || position >= m_menu->actions().size())
            return -1;
        QAction* action = m_menu->actions().at(position);
        // A separator gives 0, and so does a submenu made by addItems, since its action carries no
        // data; -1 is kept for a bad position or no menu.
        return action->isSeparator() ? 0 : action->data().toInt();
    });
}

} // namespace ui
