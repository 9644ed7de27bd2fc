#pragma once

// The FFV1 compressor's own settings dialog, "FFV1 Settings": slices, context model and coder, each a
// drop-down list. OK writes the packed settings word (Ffv1Compressor.h) into `state`; Cancel leaves it.

#include "platform/ui/DialogTemplate.h"

#include <cstdint>

class QWidget;

namespace codec {

enum Ffv1SettingsControl : int {
    IDC_FFV1_SLICES = 1301,
    IDC_FFV1_CONTEXT = 1302, // "Small", "Large"
    IDC_FFV1_CODER = 1303, // "Golomb-Rice (faster)", "Range coder (smaller)"
};

ui::DialogTemplate ffv1SettingsTemplate();
bool runFfv1SettingsDlg(QWidget* owner, uint32_t& state);

} // namespace codec
