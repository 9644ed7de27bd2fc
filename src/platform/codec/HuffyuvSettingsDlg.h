#pragma once

// The HuffYUV compressor's own settings dialog, "HuffYUV Settings": the prediction, a drop-down list. OK
// writes the packed settings word (HuffyuvCompressor.h) into `state`; Cancel leaves it.

#include "platform/ui/DialogTemplate.h"

#include <cstdint>

class QWidget;

namespace codec {

enum HuffyuvSettingsControl : int {
    IDC_HUFFYUV_PREDICTION = 1501, // "Left (faster)", "Plane"
};

ui::DialogTemplate huffyuvSettingsTemplate();
bool runHuffyuvSettingsDlg(QWidget* owner, uint32_t& state);

} // namespace codec
