#pragma once

// The audio format chooser: a modal dialog with the sound input to record from and the PCM formats it can record,
// one line of attributes each ("44.100 kHz, 16 Bit, Stereo   86 KB/sec"), under the format tag "PCM". It is called the
// way an audio compression manager's chooser is: the caller fills an ACMFORMATCHOOSE record with its buffer and title,
// and gets MMSYSERR_NOERROR with the chosen WAVEFORMATEX in its buffer, or ACMERR_CANCELED with the buffer as it
// was.
//
// The dialog is a ui::Dialog from formatChooserTemplate(), so tests drive it through the automation hook.

#include "platform/audio/SoundInputs.h"
#include "platform/audio/WaveInput.h"
#include "platform/records/Records.h"
#include "platform/ui/DialogTemplate.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace audio {

// Results, as the multimedia and audio compression services number them.
constexpr uint32_t MMSYSERR_NOERROR = 0;
constexpr uint32_t MMSYSERR_INVALHANDLE = 5;
constexpr uint32_t MMSYSERR_NOTSUPPORTED = 8;
constexpr uint32_t MMSYSERR_INVALFLAG = 10;
constexpr uint32_t MMSYSERR_INVALPARAM = 11;
constexpr uint32_t ACMERR_NOTPOSSIBLE = 512; // the caller's buffer cannot hold a format
constexpr uint32_t ACMERR_CANCELED = 515; // the user chose Cancel or closed the dialog

// acmMetrics
constexpr uint32_t ACM_METRIC_MAX_SIZE_FORMAT = 50;

// ACMFORMATCHOOSE::fdwStyle. Only INITTOWFXSTRUCT is carried out; a caller's template or hook cannot be, so
// asking for one is MMSYSERR_NOTSUPPORTED rather than a dialog that ignores it.
constexpr uint32_t ACMFORMATCHOOSE_STYLEF_SHOWHELP = 0x04;
constexpr uint32_t ACMFORMATCHOOSE_STYLEF_ENABLEHOOK = 0x08;
constexpr uint32_t ACMFORMATCHOOSE_STYLEF_ENABLETEMPLATE = 0x10;
constexpr uint32_t ACMFORMATCHOOSE_STYLEF_ENABLETEMPLATEHANDLE = 0x20;
constexpr uint32_t ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT = 0x40; // open on the format in pwfx
constexpr uint32_t ACMFORMATCHOOSE_STYLEF_CONTEXTHELP = 0x80;

// ACMFORMATCHOOSE::fdwEnum: list only formats whose field equals the one in pwfxEnum.
constexpr uint32_t ACM_FORMATENUMF_WFORMATTAG = 0x00010000;
constexpr uint32_t ACM_FORMATENUMF_NCHANNELS = 0x00020000;
constexpr uint32_t ACM_FORMATENUMF_NSAMPLESPERSEC = 0x00040000;
constexpr uint32_t ACM_FORMATENUMF_WBITSPERSAMPLE = 0x00080000;

constexpr size_t ACMFORMATTAGDETAILS_FORMATTAG_CHARS = 48;
constexpr size_t ACMFORMATDETAILS_FORMAT_CHARS = 128;

using ACMFORMATCHOOSEHOOKPROC = uint32_t (*)(QWidget* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Unlike COMPVARS this record is a call's argument, not a kept choice: its pointers name the caller's own buffer
// and strings for the length of one call, so they are native pointers (272 bytes on 64-bit Linux, 232 with 32-bit
// pointers). cbStruct carries sizeof(ACMFORMATCHOOSE), which the chooser checks so that a caller built against
// another layout is refused instead of misread.
struct ACMFORMATCHOOSE {
    uint32_t cbStruct { 0 }; // sizeof(ACMFORMATCHOOSE)
    uint32_t fdwStyle { 0 }; // ACMFORMATCHOOSE_STYLEF_...
    QWidget* hwndOwner { nullptr }; // the dialog's owner; may be null
    records::WAVEFORMATEX* pwfx { nullptr }; // in (INITTOWFXSTRUCT) and out: the format
    uint32_t cbwfx { 0 }; // bytes at pwfx; the chooser never writes beyond them
    const char* pszTitle { nullptr }; // the dialog's caption; null: "Sound Selection"
    char szFormatTag[ACMFORMATTAGDETAILS_FORMATTAG_CHARS] {}; // out: "PCM"
    char szFormat[ACMFORMATDETAILS_FORMAT_CHARS] {}; // out: the chosen format's attributes
    char* pszName { nullptr }; // named formats are not kept: left as it is
    uint32_t cchName { 0 };
    uint32_t fdwEnum { 0 }; // ACM_FORMATENUMF_... restrictions, with pwfxEnum
    records::WAVEFORMATEX* pwfxEnum { nullptr };
    const void* hInstance { nullptr }; // template owner; unused (no caller templates)
    const char* pszTemplateName { nullptr }; // unused
    intptr_t lCustData { 0 }; // for a hook; unused
    ACMFORMATCHOOSEHOOKPROC pfnHook { nullptr }; // unused
};
static_assert(sizeof(void*) != 8 || sizeof(ACMFORMATCHOOSE) == 272);
static_assert(offsetof(ACMFORMATCHOOSE, fdwStyle) == 4 && offsetof(ACMFORMATCHOOSE, hwndOwner) == 8);
static_assert(offsetof(ACMFORMATCHOOSE, szFormat) - offsetof(ACMFORMATCHOOSE, szFormatTag) == 48);
static_assert(offsetof(ACMFORMATCHOOSE, pszName) - offsetof(ACMFORMATCHOOSE, szFormat) == 128);
static_assert(offsetof(ACMFORMATCHOOSE, fdwEnum) == offsetof(ACMFORMATCHOOSE, cchName) + 4);

// Control ids of the chooser.
enum FormatChooserControl : int {
    IDC_FORMAT_TAG = 1101, // drop-down list: "PCM"
    IDC_ATTRIBUTES = 1102, // drop-down list: the formats, in the order of the input's list
    IDC_SOUND_INPUT = 1103, // drop-down list: the sound inputs; the formats follow the one chosen
    IDC_SOUND_LEVEL = 1104, // a level meter ("Sound level"): the chosen input's peak, live, in the chosen format
};

constexpr const char* FormatTagPcm = "PCM";

ui::DialogTemplate formatChooserTemplate(const std::string& title);

// The line of the attributes list for a format: "22.050 kHz, 8 Bit, Mono   21 KB/sec".
std::string formatAttributes(const records::WAVEFORMATEX& format);

// The formats the chooser offers. Empty function: what the chosen sound input can record.
using FormatList = std::function<std::vector<records::WAVEFORMATEX>()>;

// With no object (hao null) and ACM_METRIC_MAX_SIZE_FORMAT, the largest format the chooser can write, in bytes:
// sizeof(WAVEFORMATEX), as every format offered is PCM. MMSYSERR_INVALHANDLE for an object (none exist),
// MMSYSERR_INVALPARAM without pMetric, MMSYSERR_NOTSUPPORTED for another metric.
uint32_t acmMetrics(const void* hao, uint32_t uMetric, uint32_t* pMetric);

// Runs the chooser modally. The list holds the PCM formats of `formats` that pass fdwEnum (invalid and repeated
// ones dropped); it opens on the format in pwfx with INITTOWFXSTRUCT (the nearest listed one when that format is
// not offered), otherwise on the first. With an empty list the dialog still opens, with OK disabled.
// Results: MMSYSERR_NOERROR after OK, with the chosen format (sizeof(WAVEFORMATEX) bytes, cbSize 0) in pwfx and
// szFormatTag and szFormat filled; ACMERR_CANCELED after Cancel, the record untouched; before any dialog,
// MMSYSERR_INVALPARAM for a null record or buffer or a wrong cbStruct, MMSYSERR_INVALFLAG for unknown style
// bits, MMSYSERR_NOTSUPPORTED for hooks, templates and help, ACMERR_NOTPOSSIBLE when cbwfx is below
// sizeof(WAVEFORMATEX), and MMSYSERR_INVALPARAM for fdwEnum restrictions without pwfxEnum.
//
// Beside the formats the chooser offers the sound inputs of `inputs` (disabled and empty when a list of formats
// is given without inputs). With neither, it offers the platform's: every sound input, the one chosen in the
// settings folder preselected, and OK keeps the one chosen there.
struct InputChoice {
    std::vector<SoundInput> inputs;
    std::string current; // the name of the input in use
    std::function<std::vector<records::WAVEFORMATEX>(const std::string& name)> formatsOf;
    std::function<platform::Status(const std::string& name)> keep; // after OK with another input
    // The input of that name, for the level meter while the chooser is open; empty function or null: no meter.
    std::function<std::unique_ptr<WaveInput>(const std::string& name)> openForLevel;
};
InputChoice platformInputChoice();
uint32_t acmFormatChoose(ACMFORMATCHOOSE* pafmtc, const FormatList& formats = {}, const InputChoice* inputs = nullptr);

} // namespace audio
