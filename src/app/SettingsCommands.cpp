// File > Save Settings and File > Load Settings: the sessions and options, and what a recording is made with
// (the driver, its format, the compressor, the sound input and its format).

#include "app/CaptureDlg.h"
#include "app/ConnectDriver.h"
#include "app/RecordingSetup.h"
#include "capture/StatusDlg.h"
#include "config/CaptureOptions.h"
#include "config/DriveSpace.h"
#include "config/SessionTable.h"
#include "config/SettingsFile.h"
#include "platform/audio/PcmFormat.h"
#include "platform/audio/SoundInputs.h"
#include "platform/audio/WaveInput.h"
#include "platform/clock/Clock.h"
#include "platform/codec/Manager.h"
#include "platform/fs/Environment.h"
#include "platform/translate/Translate.h"
#include "platform/ui/MessageBox.h"

#include <algorithm>
#include <cstring>

namespace app {

namespace {

// The loaded display choice takes effect as the options dialog's OK makes it.
void ApplyStatusDisplay()
{
    if (config::CaptureOptions.statusDisplay == config::StatusWindow) {
        capture::statusDlg.ShowWindow(ui::Show::ShowNoActivate);
        capture::statusDlg.ResetTexts();
    } else {
        capture::statusDlg.ShowWindow(ui::Show::Hide);
    }
}

std::string formatsText(const std::vector<capwin::VideoFormatOffer>& offers)
{
    std::vector<std::string> names;
    for (const capwin::VideoFormatOffer& offer : offers)
        names.push_back(config::VideoFormatText(VideoFormatOf(offer.format)));
    return names.empty() ? "none" : ChoicesText(names);
}

config::SoundFormatSetting soundFormatOf(const records::WAVEFORMATEX& f)
{
    return { int32_t(f.nSamplesPerSec), int32_t(f.wBitsPerSample), int32_t(f.nChannels) };
}

// What the file asks of the capture window, checked against this machine and ready to be used.
struct CheckedSetup {
    std::optional<int> driverIndex;
    std::optional<capwin::VideoFormatOffer> videoFormat;
    bool compressorGiven { false };
    std::shared_ptr<const codec::Compressor> compressor; // null with compressorGiven: full frames
    codec::COMPVARS compression {}; // lQ, lKey, lDataRate, lpState as the file leaves them
    std::optional<std::string> soundInput;
    std::optional<records::WAVEFORMATEX> soundFormat;
};

} // namespace

std::string CCaptureDlg::SoundInputName() const
{
    return m_strSoundInput.empty() ? audio::chosenSoundInput() : m_strSoundInput;
}

config::CaptureSetup CCaptureDlg::CurrentCaptureSetup()
{
    config::CaptureSetup setup;
    capwin::CAPSTATUS status;
    if (capGetStatus(m_hWndCap, status) && m_nDriverIndex >= 0 && m_nDriverIndex < MaxDrivers) {
        setup.driverName = m_strDriverName[size_t(m_nDriverIndex)];
        setup.driverNode = m_hWndCap->driverDevicePath().string();
        records::BITMAPINFOHEADER format;
        if (capGetVideoFormat(m_hWndCap, &format, sizeof format) >= sizeof format)
            setup.videoFormat = VideoFormatOf(format);
    }
    const std::shared_ptr<const codec::Compressor> chosen
        = compVars.hic ? FindCompressor(FourCCText(compVars.fccHandler)) : nullptr;
    setup.compressor = chosen ? FourCCText(compVars.fccHandler) : "none";
    if (chosen) {
        const int32_t q = compVars.lQ == codec::ICQUALITY_DEFAULT ? chosen->info().defaultQuality : compVars.lQ;
        setup.quality = (q + 50) / 100;
        setup.keyFrameEvery = compVars.lKey;
        setup.dataRate = compVars.lDataRate;
        for (const codec::NamedSetting& s : chosen->namedSettings(compVars.lpState))
            setup.compressorSettings.emplace_back(s.name, s.choices[size_t(s.value)]);
    }
    setup.soundInput = SoundInputName();
    records::WAVEFORMATEX wave;
    if (capGetAudioFormat(m_hWndCap, &wave, sizeof wave) >= sizeof wave)
        setup.soundFormat = soundFormatOf(wave);
    return setup;
}

std::string CCaptureDlg::UseSettings(const config::ReadSettingsResult& read, bool keepDriver)
{
    const config::CaptureSetup& setup = read.setup;
    const std::string fileName = read.result.path.string();
    // Another driver or a format of this one: the connection under way at start-up comes first.
    if (setup.driverName || setup.driverNode || setup.videoFormat)
        WaitForConnectWorkers();
    auto at = [&](const std::string& key) {
        auto line = setup.lines.find(key);
        return fileName + (line == setup.lines.end() ? "" : ", line " + std::to_string(line->second)) + ": ";
    };
    timing::SystemClock systemClock;
    timing::Clock& clock = m_captureEnvironment.clock ? *m_captureEnvironment.clock : systemClock;
    CheckedSetup checked;

    // The driver, by its name and node; a camera found at another node is the same camera.
    const std::shared_ptr<const capwin::DriverList> drivers
        = m_captureEnvironment.drivers ? m_captureEnvironment.drivers : capwin::DriverList::installed();
    int driverIndex = m_nDriverIndex;
    if ((setup.driverName || setup.driverNode) && !keepDriver) {
        checked.driverIndex = FindDriver(*drivers, setup.driverName, setup.driverNode);
        if (!checked.driverIndex) {
            const std::string wanted = setup.driverName.value_or("")
                + (setup.driverNode && !setup.driverNode->empty() ? " (" + *setup.driverNode + ")" : "");
            return at(setup.driverName ? "driver.name" : "driver.node") + "there is no capture driver " + wanted
                + ". The drivers: " + DriverListText(*drivers) + ".";
        }
        driverIndex = *checked.driverIndex;
    }

    // The video format, as that driver offers it.
    if (setup.videoFormat) {
        capwin::CAPSTATUS status;
        const bool connected = capGetStatus(m_hWndCap, status) && driverIndex == m_nDriverIndex;
        const capwin::DriverEntry* entry = drivers->at(driverIndex);
        std::string problem;
        std::vector<capwin::VideoFormatOffer> offers = connected ? m_hWndCap->videoFormatOffers()
            : entry                                              ? ProbeFormats(*entry, clock, problem)
                                                                 : std::vector<capwin::VideoFormatOffer> {};
        const std::string driverName = entry ? entry->name : "no driver";
        if (offers.empty())
            return at("video.format") + "the video format cannot be chosen: " + driverName
                + (problem.empty() ? " offers no list of formats." : " cannot be opened (" + problem + ").");
        auto offer = std::find_if(offers.begin(), offers.end(),
            [&](const capwin::VideoFormatOffer& o) { return VideoFormatOf(o.format) == *setup.videoFormat; });
        if (offer == offers.end())
            return at("video.format") + driverName + " offers no " + config::VideoFormatText(*setup.videoFormat)
                + ". It offers " + formatsText(offers) + ".";
        checked.videoFormat = *offer;
    }

    // The compressor and its settings; settings without a compressor line are the chosen compressor's.
    checked.compression = compVars;
    std::shared_ptr<const codec::Compressor> compressor
        = compVars.hic ? FindCompressor(FourCCText(compVars.fccHandler)) : nullptr;
    if (setup.compressor) {
        checked.compressorGiven = true;
        if (*setup.compressor == "none") {
            compressor = nullptr;
        } else {
            compressor = FindCompressor(*setup.compressor);
            if (!compressor) {
                std::vector<std::string> names { "none" };
                for (const auto& c : WorkingCompressors())
                    names.push_back(FourCCText(c->info().fccHandler) + " (" + c->info().name + ")");
                return at("compressor") + "there is no compressor " + *setup.compressor
                    + ". The compressors: " + ChoicesText(names) + ".";
            }
            if (compressor->info().fccHandler != compVars.fccHandler || !compVars.hic) {
                // Another compressor starts from its own defaults, as the chooser does.
                checked.compression.lQ = compressor->info().defaultQuality;
                checked.compression.lKey = (compressor->info().capabilities & codec::CapKeyFrames)
                    ? compressor->info().defaultKeyFrameEvery
                    : 0;
                checked.compression.lDataRate = 0;
                checked.compression.lpState = 0;
            }
        }
        checked.compressor = compressor;
    }
    const bool compressionGiven
        = setup.quality || setup.keyFrameEvery || setup.dataRate || !setup.compressorSettings.empty();
    if (compressionGiven && !compressor) {
        std::string first = setup.compressor ? "compressor" : "";
        for (const char* key : { "compressor.quality", "compressor.keyFrameEvery", "compressor.dataRate" })
            if (first.empty() && setup.lines.count(key))
                first = key;
        if (first.empty())
            first = "compressor." + setup.compressorSettings.front().first;
        return at(first) + "the compressor's settings need a compressor (a line such as compressor = MJPG).";
    }
    if (setup.quality)
        checked.compression.lQ = *setup.quality * 100;
    if (setup.keyFrameEvery)
        checked.compression.lKey = *setup.keyFrameEvery;
    if (setup.dataRate)
        checked.compression.lDataRate = *setup.dataRate;
    for (const auto& setting : setup.compressorSettings) {
        // Plain references: clang does not let a lambda capture a structured binding.
        const std::string& name = setting.first;
        const std::string& value = setting.second;
        const std::vector<codec::NamedSetting> own = compressor->namedSettings(checked.compression.lpState);
        auto s = std::find_if(own.begin(), own.end(), [&](const codec::NamedSetting& n) { return n.name == name; });
        if (s == own.end()) {
            std::vector<std::string> names;
            for (const codec::NamedSetting& n : own)
                names.push_back("compressor." + n.name);
            return at("compressor." + name) + compressor->info().name + " has no setting \"" + name + "\""
                + (names.empty() ? "." : ". Its settings: " + ChoicesText(names) + ".");
        }
        auto choice = std::find(s->choices.begin(), s->choices.end(), value);
        if (choice == s->choices.end())
            return at("compressor." + name) + "\"compressor." + name + "\" of " + compressor->info().name + " must be "
                + ChoicesText(s->choices) + ", not " + value + ".";
        checked.compression.lpState = compressor->withNamedSetting(
            checked.compression.lpState, size_t(s - own.begin()), int(choice - s->choices.begin()));
    }

    // The sound input and its format, as the input offers them.
    if (setup.soundInput || setup.soundFormat) {
        const std::string name = setup.soundInput.value_or(SoundInputName());
        audio::OpenedWaveInput input = audio::openWaveInput(clock, name);
        std::vector<records::WAVEFORMATEX> formats
            = input.input ? input.input->supportedFormats() : std::vector<records::WAVEFORMATEX> {};
        if (formats.empty()) {
            std::vector<std::string> names;
            for (const audio::SoundInput& s : audio::listSoundInputs())
                names.push_back(s.name);
            std::string why = input.input ? input.input->lastError() : input.alsaError;
            return at(setup.soundInput ? "sound.input" : "sound.format") + "the sound input " + name + " cannot record"
                + (why.empty() ? "" : " (" + why + ")") + ". The inputs: " + ChoicesText(names) + ".";
        }
        if (setup.soundInput)
            checked.soundInput = name;
        if (setup.soundFormat) {
            auto f = std::find_if(formats.begin(), formats.end(),
                [&](const records::WAVEFORMATEX& w) { return soundFormatOf(w) == *setup.soundFormat; });
            if (f == formats.end()) {
                std::vector<std::string> names;
                for (const records::WAVEFORMATEX& w : formats)
                    names.push_back(config::SoundFormatText(soundFormatOf(w)));
                return at("sound.format") + "the sound input " + name + " cannot record "
                    + config::SoundFormatText(*setup.soundFormat) + ". It records " + ChoicesText(names) + ".";
            }
            checked.soundFormat = *f;
        }
    }

    // Everything is there: the file takes effect.
    config::sessionTable = read.sessions;
    config::CaptureOptions = read.options;
    capwin::CAPSTATUS status;
    if (checked.driverIndex && (*checked.driverIndex != m_nDriverIndex || !capGetStatus(m_hWndCap, status))) {
        m_nDriverIndex = *checked.driverIndex;
        ConnectDriverProc(this);
    }
    std::string problem;
    if (checked.videoFormat) {
        if (!m_hWndCap || !m_hWndCap->setVideoFormatOffer(*checked.videoFormat))
            problem = at("video.format") + "the driver refused " + config::VideoFormatText(*setup.videoFormat) + ": "
                + (m_hWndCap ? m_hWndCap->lastErrorText() : std::string()) + ".";
        FitWindowToVideo();
    }
    if (checked.compressorGiven || compressionGiven) {
        const codec::HIC hic
            = checked.compressor ? codec::ICOpen(codec::ICTYPE_VIDEO, checked.compressor->info().fccHandler) : 0;
        const bool full = checked.compressorGiven && !checked.compressor;
        if (checked.compressor && hic == 0) {
            problem = at("compressor") + "the compressor could not be opened.";
        } else if (full || hic) {
            codec::ICCompressorFree(&compVars);
            compVars.cbSize = sizeof(codec::COMPVARS);
            compVars.dwFlags |= codec::ICMF_COMPVARS_VALID;
            compVars.fccType = codec::ICTYPE_VIDEO;
            compVars.hic = hic;
            compVars.fccHandler = full ? codec::ICHANDLER_FULLFRAMES : checked.compressor->info().fccHandler;
            compVars.lQ = full ? codec::ICQUALITY_DEFAULT : checked.compression.lQ;
            compVars.lKey = full ? 0 : checked.compression.lKey;
            compVars.lDataRate = full ? 0 : checked.compression.lDataRate;
            compVars.lpState = full ? 0 : checked.compression.lpState;
            compVars.cbState = compVars.lpState ? int32_t(sizeof compVars.lpState) : 0;
            compVars.lFrame = compVars.lKeyCount = 0;
            if (hic)
                codec::ICSetState(hic, compVars.lpState);
        }
    }
    if (checked.soundInput) {
        // In the window the input is chosen as the Audio Format dialog chooses it, so that dialog shows it.
        if (m_bKeepSoundInputInMemory)
            m_strSoundInput = *checked.soundInput;
        else if (std::string why = audio::saveSoundInput(
                     files::settingsFolder(files::HostEnvironment::fromProcess()), *checked.soundInput);
                 !why.empty())
            problem = at("sound.input") + why;
    }
    if (checked.soundFormat && !capSetAudioFormat(m_hWndCap, &*checked.soundFormat, sizeof *checked.soundFormat))
        problem = at("sound.format") + "the sound format was refused.";
    ApplyStatusDisplay();
    ShowReadyStatus();
    return problem;
}

void CCaptureDlg::OnSaveSettings()
{
    // Every start begins with the defaults unless the user asks for these settings instead.
    config::CaptureSetup setup = CurrentCaptureSetup();
    setup.startWithThese = ui::MessageBox(this,
                               ui::localized(QT_TRANSLATE_NOOP("Vidolan",
                                   "Start Vidolan with these settings from now on?\n\nNo: every start begins with "
                                   "the defaults, and File > Load Settings loads these.")),
                               ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Save Settings")), ui::MsgIcon::Question,
                               ui::MsgButtons::YesNo)
        == ui::IDYES;
    const config::SettingsResult result = config::SaveSettings(files::HostEnvironment::fromProcess(), setup);
    if (result.status != config::SettingsStatus::Ok) {
        ui::MessageBox(this, result.message, "Error", ui::MsgIcon::Error);
        return;
    }
    ui::MessageBox(this,
        *setup.startWithThese
            ? ui::localizedWith(
                QT_TRANSLATE_NOOP("Vidolan", "Settings saved to %1. Vidolan starts with them."), result.path.string())
            : ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Settings saved to %1."), result.path.string()),
        {}, ui::MsgIcon::Information);
}

void CCaptureDlg::OnLoadSettings()
{
    const config::ReadSettingsResult read
        = config::ReadSettings(config::SettingsFilePath(files::HostEnvironment::fromProcess()));
    switch (read.result.status) {
    case config::SettingsStatus::NoFile:
        ui::MessageBox(this,
            ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "No saved settings in %1."), read.result.path.string()), {},
            ui::MsgIcon::Information);
        return;
    case config::SettingsStatus::Error:
        ui::MessageBox(this, read.result.message, "Error", ui::MsgIcon::Error);
        return;
    case config::SettingsStatus::Ok:
        break;
    }
    if (const std::string problem = UseSettings(read, false); !problem.empty()) {
        ui::MessageBox(this, problem, "Error", ui::MsgIcon::Error);
        return;
    }
    ui::MessageBox(this,
        ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Settings loaded from %1."), read.result.path.string()), {},
        ui::MsgIcon::Information);
}

bool CCaptureDlg::LoadStartSettings(const std::filesystem::path& path)
{
    if (!LoadSettingsFile(path))
        return false;
    // Whoever looks knows that the window did not start from the defaults. The status window's file line says
    // it until a recording names its file there (the title belongs to the driver's connection).
    capture::statusDlg.ResetTexts(
        ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Settings from %1"), config::HomeAsTilde(path)));
    return true;
}

bool CCaptureDlg::LoadSettingsFile(
    const std::filesystem::path& path, const std::function<bool()>& keepWaiting, bool keepDriver)
{
    config::ReadSettingsResult read = config::ReadSettings(path, keepWaiting);
    if (read.result.status == config::SettingsStatus::NoFile) {
        read.result.status = config::SettingsStatus::Error;
        read.result.message = "Cannot read the settings from " + path.string() + ": " + std::strerror(ENOENT) + ".";
    }
    std::string problem
        = read.result.status == config::SettingsStatus::Ok ? UseSettings(read, keepDriver) : read.result.message;
    if (!problem.empty()) {
        ui::MessageBox(this, problem, "Error", ui::MsgIcon::Error);
        return false;
    }
    return true;
}

} // namespace app
