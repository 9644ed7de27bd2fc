#pragma once

// The "Software Compression" chooser: the installed compressors (those whose self-test passes) plus
// "Full Frames (Uncompressed)", the quality, a key frame every N frames, the data rate and a preview.
// OK fills the record: hic (a newly opened instance; the previous one is closed), fccType 'vidc', fccHandler
// ('DIB ' for full frames, with hic 0), lQ, lKey, lDataRate, the compressor's own settings from "Configure..."
// (lpState, also given to hic) and the valid flag. Cancel leaves it untouched.
//
// Controls a compressor does not honour are greyed. Picking another compressor puts its default quality and, for
// one that codes differences between frames, its default key-frame interval into the controls.
//
// The dialog is a ui::Dialog from chooserTemplate(), so tests drive it through the automation hook.

#include "platform/codec/Compvars.h"
#include "platform/records/Records.h"
#include "platform/ui/DialogTemplate.h"

#include <QtGlobal> // QT_TRANSLATE_NOOP: the text is translated where it is shown
#include <cstdint>
#include <string>

class QWidget;

namespace codec {

// Control ids of the chooser.
enum ChooserControl : int {
    IDC_COMPRESSOR = 1001, // drop-down list; item 0 is "Full Frames (Uncompressed)"
    IDC_QUALITY = 1002, // edit, 0..100 (lQ / 100)
    IDC_QUALITY_ARROWS = 1003, // up-down for the quality
    IDC_KEYFRAME = 1004, // check box "Key Frame Every"
    IDC_KEYFRAME_EVERY = 1005, // edit, frames
    IDC_DATARATE = 1006, // check box "Data Rate"
    IDC_DATARATE_KB = 1007, // edit, KB per second
    IDC_PREVIEW = 1008, // push button
    IDC_PREVIEW_PICTURE = 1009, // the compressed picture, decoded
    IDC_PREVIEW_TEXT = 1010, // its size
    IDC_CONFIGURE = 1011, // push button: the compressor's own settings dialog, when it has one
};

constexpr const char* FullFramesText = QT_TRANSLATE_NOOP("Vidolan", "Full Frames (Uncompressed)");

ui::DialogTemplate chooserTemplate(const std::string& title);

// Runs the chooser modally over `owner`. uiFlags: ICMF_CHOOSE_KEYFRAME, ICMF_CHOOSE_DATARATE and
// ICMF_CHOOSE_PREVIEW show those controls; with ICMF_CHOOSE_ALLCOMPRESSORS, or without pvIn, every working
// compressor is listed, otherwise only those that take pvIn. lpData (a frame in pvIn) is what Preview
// compresses; without it, Preview uses a built-in picture. Returns true when the user chose OK.
bool ICCompressorChoose(QWidget* owner, uint32_t uiFlags, const records::BITMAPINFO* pvIn, const void* lpData,
    COMPVARS* pc, const std::string& lpszTitle);

} // namespace codec
