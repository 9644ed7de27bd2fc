#pragma once

// The MJPEG compressor's settings dialog ("Configure..." in the chooser): optimised Huffman tables, the quantisation
// tables and the number of strips a frame is encoded in at once. OK writes the choice into `options`; Cancel leaves it
// untouched. The dialog is a ui::Dialog from mjpegSettingsTemplate(), so tests drive it through the automation hook.

#include "platform/codec/MjpegCompressor.h"
#include "platform/ui/DialogTemplate.h"

#include <QtGlobal> // QT_TRANSLATE_NOOP: the text is translated where it is shown

class QWidget;

namespace codec {

enum MjpegSettingsControl : int {
    IDC_MJPEG_OPTIMISE = 1101, // check box
    IDC_MJPEG_STANDARD = 1102, // check box
    IDC_MJPEG_STRIPS = 1103, // edit, 0..MjpegMaxStrips (0: automatic)
};

constexpr const char* MjpegSettingsTitle = QT_TRANSLATE_NOOP("Vidolan", "MJPEG Settings");

ui::DialogTemplate mjpegSettingsTemplate();

bool runMjpegSettingsDialog(QWidget* owner, MjpegOptions& options);

} // namespace codec
