/*
 * Hands the dialogs, menu, string, icon and bitmap to ui::Resources under their numeric ids,
 * building the two images on the spot.
 */
#include "platform/ui/Resources.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"

namespace res {

void RegisterResources()
{
    for (const ui::DialogTemplate& dialog : dialogTemplates())
        ui::Resources::addDialog(dialog);
    ui::Resources::addMenu(mainMenu());
    ui::Resources::addString(IDS_ABOUTBOX, loadString(IDS_ABOUTBOX));
    ui::Resources::addIcon(IDR_MAINFRAME, applicationIcon());
    ui::Resources::addBitmap(IDB_BACKGROUND, backgroundBitmap());
}

} // namespace res
