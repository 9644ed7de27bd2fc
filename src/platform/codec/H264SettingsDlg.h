#pragma once

// The H.264 compressor's own settings dialog, "H.264 Settings": the x264 speed preset. The chooser's quality and
// key-frame controls set the CRF and the IDR interval; the dialog says so. OK writes the settings word
// (H264Compressor.h) into `state`; Cancel leaves it.

#include "platform/ui/DialogTemplate.h"

#include <cstdint>

class QWidget;

namespace codec {

enum H264SettingsControl : int {
    IDC_H264_PRESET = 1401, // drop-down list of H264Presets
};

ui::DialogTemplate h264SettingsTemplate();
bool runH264SettingsDlg(QWidget* owner, uint32_t& state);

} // namespace codec
