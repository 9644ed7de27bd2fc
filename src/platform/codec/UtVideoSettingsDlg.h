#pragma once

// The Ut Video compressor's own settings dialog, "Ut Video Settings": the prediction, a drop-down list. OK
// writes the packed settings word (UtVideoCompressor.h) into `state`; Cancel leaves it.

#include "platform/ui/DialogTemplate.h"

#include <cstdint>

class QWidget;

namespace codec {

enum UtVideoSettingsControl : int {
    IDC_UTVIDEO_PREDICTION = 1401, // "None", "Left (faster)", "Median (smaller)"
};

ui::DialogTemplate utVideoSettingsTemplate();
bool runUtVideoSettingsDlg(QWidget* owner, uint32_t& state);

} // namespace codec
