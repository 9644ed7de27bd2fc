// The Setup menu's driver commands: the driver's own dialogs, the choice of video compression and the audio
// format.

#include "app/CaptureDlg.h"
#include "platform/audio/FormatChooser.h"
#include "platform/audio/WaveInput.h"
#include "platform/clock/Clock.h"
#include "platform/codec/Chooser.h"
#include "platform/translate/Translate.h"
#include "platform/ui/MessageBox.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace app {

namespace {

// The formats the capture window's wave input can record, so the chooser offers nothing a capture would refuse.
// Empty function when the environment brings no input of its own: the chooser then asks the same default input
// that the capture window opens.
audio::FormatList captureInputFormats(const capwin::CaptureEnvironment& environment)
{
    if (!environment.waveInput)
        return {};
    return [environment] {
        timing::SystemClock systemClock;
        timing::Clock& clock = environment.clock ? *environment.clock : systemClock;
        std::unique_ptr<audio::WaveInput> input = environment.waveInput(clock);
        return input ? input->supportedFormats() : std::vector<records::WAVEFORMATEX> {};
    };
}

} // namespace

void CCaptureDlg::OnVideoSource()
{
    if (m_DriverCaps.fCaptureInitialized && m_DriverCaps.fHasDlgVideoSource)
        capDlgVideoSource(m_hWndCap);
    else
        ui::MessageBox(
            this, ui::localized(QT_TRANSLATE_NOOP("Vidolan", "No Video Source Setup available for this driver")));
}

void CCaptureDlg::OnVideoFormat()
{
    if (m_DriverCaps.fCaptureInitialized && m_DriverCaps.fHasDlgVideoFormat)
        capDlgVideoFormat(m_hWndCap);
    else
        ui::MessageBox(
            this, ui::localized(QT_TRANSLATE_NOOP("Vidolan", "No Video Format Setup available for this driver")));
    // A new image size takes effect at once.
    FitWindowToVideo();
}

void CCaptureDlg::OnVideoDisplay()
{
    if (m_DriverCaps.fCaptureInitialized && m_DriverCaps.fHasDlgVideoDisplay)
        capDlgVideoDisplay(m_hWndCap);
    else
        ui::MessageBox(
            this, ui::localized(QT_TRANSLATE_NOOP("Vidolan", "No Video Display Setup available for this driver")));
}

int32_t CCaptureDlg::GetVideoFormatCompression()
{
    const uint32_t size = capGetVideoFormatSize(m_hWndCap);
    std::vector<uint8_t> format(size);
    // A format shorter than its header has no biCompression to read.
    if (size >= sizeof(records::BITMAPINFOHEADER)
        && capGetVideoFormat(m_hWndCap, format.data(), size) >= sizeof(records::BITMAPINFOHEADER)) {
        records::BITMAPINFOHEADER header;
        std::memcpy(&header, format.data(), sizeof header);
        return int32_t(header.biCompression);
    }
    ui::MessageBox(this, ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Cannot Get Video Format")),
        ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Error")), ui::MsgIcon::Exclamation);
    return -1;
}

void CCaptureDlg::OnVideoCompression()
{
    if (!m_DriverCaps.fCaptureInitialized) {
        ui::MessageBox(
            this, ui::localized(QT_TRANSLATE_NOOP("Vidolan", "No Video Compression Setup available for this driver")));
        return;
    }
    if (GetVideoFormatCompression() != 0) {
        capDlgVideoCompression(m_hWndCap);
        return;
    }
    // Uncompressed RGB: the chosen compressor compresses the frames in software while a capture records.
    codec::ICCompressorChoose(m_hWndCap.data(),
        codec::ICMF_CHOOSE_KEYFRAME | codec::ICMF_CHOOSE_DATARATE | codec::ICMF_CHOOSE_PREVIEW
            | codec::ICMF_CHOOSE_ALLCOMPRESSORS,
        nullptr, nullptr, &compVars, ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Software Compression")).c_str());
}

void CCaptureDlg::OnAudioFormat()
{
    // When the largest format size cannot be had, or is smaller than a WAVEFORMATEX, a WAVEFORMATEX is what
    // every format we can record fits in: the command still works, and nothing reads past the buffer.
    uint32_t n = 0;
    if (audio::acmMetrics(nullptr, audio::ACM_METRIC_MAX_SIZE_FORMAT, &n) != audio::MMSYSERR_NOERROR
        || n < sizeof(records::WAVEFORMATEX))
        n = sizeof(records::WAVEFORMATEX);
    std::vector<uint8_t> buffer(n, 0);
    auto* pwfx = reinterpret_cast<records::WAVEFORMATEX*>(buffer.data());
    capGetAudioFormat(m_hWndCap, pwfx, n);

    audio::ACMFORMATCHOOSE afc {};
    afc.cbStruct = sizeof afc;
    afc.fdwStyle = audio::ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT;
    afc.hwndOwner = window();
    afc.pwfx = pwfx;
    afc.cbwfx = n;
    const std::string title = ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Audio Format Setup"));
    afc.pszTitle = title.c_str();
    if (audio::acmFormatChoose(&afc, captureInputFormats(m_captureEnvironment)) == audio::MMSYSERR_NOERROR)
        capSetAudioFormat(m_hWndCap, pwfx, std::min<uint32_t>(sizeof(records::WAVEFORMATEX) + pwfx->cbSize, n));
}

} // namespace app
