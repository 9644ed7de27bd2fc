#include "res/ResourceIds.h"
#include "res/Resources.h"

namespace res {

namespace {

ui::MenuItemTemplate item(std::string text, int command)
{
    return ui::MenuItemTemplate { std::move(text), command, {} };
}

ui::MenuItemTemplate popup(std::string text, std::vector<ui::MenuItemTemplate> items)
{
    return ui::MenuItemTemplate { std::move(text), 0, std::move(items) };
}

ui::MenuItemTemplate separator()
{
    return ui::MenuItemTemplate {};
}

} // namespace

const ui::MenuTemplate& mainMenu()
{
    static const ui::MenuTemplate menu { IDR_MENU,
        {
            popup("&File",
                {
                    popup("Capture",
                        {
                            item("&Video && Audio Interleave", ID_CAPTURE_INTERLEAVE),
                            item("Video &Only", ID_CAPTURE_VIDEO_ONLY),
                        }),
                    separator(),
                    item("&Load Settings", ID_FILE_LOAD_SETTINGS),
                    item("&Save Settings", ID_FILE_SAVE_SETTINGS),
                    separator(),
                    item("E&xit", ID_EXIT),
                }),
            popup("&Setup",
                {
                    item("Video &Sessions", ID_VIDEO_SESSIONS),
                    separator(),
                    item("Video So&urce", ID_VIDEO_SOURCE),
                    item("Video F&ormat", ID_VIDEO_FORMAT),
                    item("Video &Display", ID_VIDEO_DISPLAY),
                    separator(),
                    item("Video &Compression", ID_VIDEO_COMPRESSION),
                    separator(),
                    item("&Audio Format", ID_AUDIO_FORMAT),
                    separator(),
                    item("Capture O&ptions", ID_CAPTURE_OPTIONS),
                    separator(),
                    item("Capture D&rivers", ID_CAPTURE_DRIVERS),
                    item("D&isconnect Driver", ID_DISCONNECT_DRIVER),
                }),
            popup("&Help",
                {
                    item("Readme", ID_README),
                    item("License", ID_LICENSE),
                    separator(),
                    item("&About Vidolan", ID_ABOUT),
                }),
        } };
    return menu;
}

std::string loadString(int id)
{
    switch (id) {
    case IDS_ABOUTBOX:
        return "&About Vidolan...";
    default:
        return {};
    }
}

} // namespace res
