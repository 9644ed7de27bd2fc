/*
 * Holds the main menu as a tree of item templates, and the program's string lookup. Three small
 * helpers make the kinds of entry, and mainMenu() nests them into a tree that is built once and
 * then shared. The texts are stored in English and only marked for translation.
 */
#include "res/ResourceIds.h"
#include "res/Resources.h"

#include <QtGlobal>

namespace res {

namespace {

ui::MenuItemTemplate item(std::string text, int command)
{
    return ui::MenuItemTemplate { std::move(text), command, {} };
}

// A submenu has command 0, since it opens its items and triggers nothing itself. Popups can be
// nested, as Capture is inside File.
ui::MenuItemTemplate popup(std::string text, std::vector<ui::MenuItemTemplate> items)
{
    return ui::MenuItemTemplate { std::move(text), 0, std::move(items) };
}

// An entry with neither text nor items, which is what sets it apart from the other two kinds.
ui::MenuItemTemplate separator()
{
    return ui::MenuItemTemplate {};
}

} // namespace

// In the texts a single & marks the access key and && gives a literal ampersand: "&Video && Audio
// Interleave" shows as "Video & Audio Interleave" with V as its key. Access keys should differ
// within one menu, which is why some stand mid-word, as in "So&urce" beside "&Sessions".
const ui::MenuTemplate& mainMenu()
{
    static const ui::MenuTemplate menu { IDR_MENU,
        {
            popup(QT_TRANSLATE_NOOP("Vidolan", "&File"),
                {
                    popup(QT_TRANSLATE_NOOP("Vidolan", "Capture"),
                        {
                            item(QT_TRANSLATE_NOOP("Vidolan", "&Video && Audio Interleave"), ID_CAPTURE_INTERLEAVE),
                            item(QT_TRANSLATE_NOOP("Vidolan", "Video &Only"), ID_CAPTURE_VIDEO_ONLY),
                        }),
                    item(QT_TRANSLATE_NOOP("Vidolan", "Save S&till"), ID_FILE_SAVE_STILL),
                    separator(),
                    item(QT_TRANSLATE_NOOP("Vidolan", "&Load Settings"), ID_FILE_LOAD_SETTINGS),
                    item(QT_TRANSLATE_NOOP("Vidolan", "&Save Settings"), ID_FILE_SAVE_SETTINGS),
                    separator(),
                    item(QT_TRANSLATE_NOOP("Vidolan", "E&xit"), ID_EXIT),
                }),
            popup(QT_TRANSLATE_NOOP("Vidolan", "&Setup"),
                {
                    item(QT_TRANSLATE_NOOP("Vidolan", "Video &Sessions"), ID_VIDEO_SESSIONS),
                    separator(),
                    item(QT_TRANSLATE_NOOP("Vidolan", "Video So&urce"), ID_VIDEO_SOURCE),
                    item(QT_TRANSLATE_NOOP("Vidolan", "Video F&ormat"), ID_VIDEO_FORMAT),
                    item(QT_TRANSLATE_NOOP("Vidolan", "Video &Display"), ID_VIDEO_DISPLAY),
                    separator(),
                    item(QT_TRANSLATE_NOOP("Vidolan", "Video &Compression"), ID_VIDEO_COMPRESSION),
                    separator(),
                    item(QT_TRANSLATE_NOOP("Vidolan", "&Audio Format"), ID_AUDIO_FORMAT),
                    separator(),
                    item(QT_TRANSLATE_NOOP("Vidolan", "Capture O&ptions"), ID_CAPTURE_OPTIONS),
                    separator(),
                    item(QT_TRANSLATE_NOOP("Vidolan", "Capture D&rivers"), ID_CAPTURE_DRIVERS),
                    item(QT_TRANSLATE_NOOP("Vidolan", "D&isconnect Driver"), ID_DISCONNECT_DRIVER),
                }),
            popup(QT_TRANSLATE_NOOP("Vidolan", "&Help"),
                {
                    item(QT_TRANSLATE_NOOP("Vidolan", "Readme"), ID_README),
                    item(QT_TRANSLATE_NOOP("Vidolan", "License"), ID_LICENSE),
                    separator(),
                    item(QT_TRANSLATE_NOOP("Vidolan", "&About Vidolan"), ID_ABOUT),
                }),
        } };
    return menu;
}

// Returns the untranslated English text; translating it is left to the caller.
std::string loadString(int id)
{
    switch (id) {
    case IDS_ABOUTBOX:
        return QT_TRANSLATE_NOOP("Vidolan", "&About Vidolan...");
    // An unknown id gives an empty string and no exception, unlike dialogTemplate().
    default:
        return {};
    }
}

} // namespace res
