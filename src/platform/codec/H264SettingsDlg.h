#pragma once

// The H.264 compressor's own settings dialog, "H.264 Settings": the x264 speed preset. The chooser's quality and
// key-frame controls set the CRF and the IDR interval; the dialog says so. OK writes the chosen preset (an index
// of H264Presets) into `preset`; Cancel leaves it untouched.

#include "platform/ui/DialogTemplate.h"

#include <cstdint>

class QWidget;

namespace codec {

enum H264SettingsControl : int {
    IDC_H264_PRESET = 1401, // drop-down list of H264Presets
};

ui::DialogTemplate h264SettingsTemplate();
bool runH264SettingsDlg(QWidget* owner, int& preset);

} // namespace codec
