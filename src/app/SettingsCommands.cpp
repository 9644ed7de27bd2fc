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
        // Shown without activation, so the window in use keeps the focus.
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
    bool compressionGiven { false }; // quality, key frames, data rate or a setting of the compressor's own
    std::optional<std::string> soundInput;
    std::optional<records::WAVEFORMATEX> soundFormat;
};

// The checks of a settings file's recording lines against this machine, one step each. A step gives the first
// problem, named by the file and the line ("settings, line 4: ..."), or nothing when its lines are fine.
class SetupCheck {
public:
    SetupCheck(const config::CaptureSetup& setup, std::string fileName, timing::Clock& clock,
        std::shared_ptr<const capwin::DriverList> drivers)
        : m_setup(setup)
        , m_fileName(std::move(fileName))
        , m_clock(clock)
        , m_drivers(std::move(drivers))
    {
    }

    // "file, line N: " of the key's line, or "file: " when the file has no such line.
    std::string at(const std::string& key) const
    {
        auto line = m_setup.lines.find(key);
        return m_fileName + (line == m_setup.lines.end() ? "" : ", line " + std::to_string(line->second)) + ": ";
    }

    // The driver, by its name and node; a camera found at another node is the same camera.
    std::string driver(CheckedSetup& checked) const
    {
        checked.driverIndex = FindDriver(*m_drivers, m_setup.driverName, m_setup.driverNode);
        if (checked.driverIndex)
            return {};
        const std::string wanted = m_setup.driverName.value_or("")
            + (m_setup.driverNode && !m_setup.driverNode->empty() ? " (" + *m_setup.driverNode + ")" : "");
        return at(m_setup.driverName ? "driver.name" : "driver.node") + "there is no capture driver " + wanted
            + ". The drivers: " + DriverListText(*m_drivers) + ".";
    }

    // The video format, as driver `driverIndex` offers it: the connected window's list, else the driver's own.
    std::string videoFormat(int driverIndex, const capwin::CaptureWindow* connected, CheckedSetup& checked) const
    {
        const capwin::DriverEntry* entry = m_drivers->at(driverIndex);
        std::string problem;
        std::vector<capwin::VideoFormatOffer> offers = connected ? connected->videoFormatOffers()
            : entry                                              ? ProbeFormats(*entry, m_clock, problem)
                                                                 : std::vector<capwin::VideoFormatOffer> {};
        const std::string driverName = entry ? entry->name : "no driver";
        if (offers.empty())
            return at("video.format") + "the video format cannot be chosen: " + driverName
                + (problem.empty() ? " offers no list of formats." : " cannot be opened (" + problem + ").");
        auto offer = std::find_if(offers.begin(), offers.end(),
            [&](const capwin::VideoFormatOffer& o) { return VideoFormatOf(o.format) == *m_setup.videoFormat; });
        if (offer == offers.end())
            return at("video.format") + driverName + " offers no " + config::VideoFormatText(*m_setup.videoFormat)
                + ". It offers " + formatsText(offers) + ".";
        checked.videoFormat = *offer;
        return {};
    }

    // The compressor and its numbers; settings without a compressor line are those of `current`.
    std::string compressor(const codec::COMPVARS& current, CheckedSetup& checked) const
    {
        checked.compression = current;
        std::shared_ptr<const codec::Compressor> compressor
            = current.hic ? FindCompressor(FourCCText(current.fccHandler)) : nullptr;
        if (m_setup.compressor) {
            checked.compressorGiven = true;
            if (*m_setup.compressor == "none") {
                compressor = nullptr;
            } else {
                compressor = FindCompressor(*m_setup.compressor);
                if (!compressor) {
                    std::vector<std::string> names { "none" };
                    for (const auto& c : WorkingCompressors())
                        names.push_back(FourCCText(c->info().fccHandler) + " (" + c->info().name + ")");
                    return at("compressor") + "there is no compressor " + *m_setup.compressor
                        + ". The compressors: " + ChoicesText(names) + ".";
                }
                if (compressor->info().fccHandler != current.fccHandler || !current.hic) {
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
        checked.compressionGiven
            = m_setup.quality || m_setup.keyFrameEvery || m_setup.dataRate || !m_setup.compressorSettings.empty();
        if (checked.compressionGiven && !compressor) {
            std::string first = m_setup.compressor ? "compressor" : "";
            for (const char* key : { "compressor.quality", "compressor.keyFrameEvery", "compressor.dataRate" })
                if (first.empty() && m_setup.lines.count(key))
                    first = key;
            if (first.empty())
                first = "compressor." + m_setup.compressorSettings.front().first;
            return at(first) + "the compressor's settings need a compressor (a line such as compressor = MJPG).";
        }
        if (m_setup.quality)
            checked.compression.lQ = *m_setup.quality * 100;
        if (m_setup.keyFrameEvery)
            checked.compression.lKey = *m_setup.keyFrameEvery;
        if (m_setup.dataRate)
            checked.compression.lDataRate = *m_setup.dataRate;
        return compressor ? compressorSettings(*compressor, checked) : std::string();
    }

    // The sound input and its format, as the input offers them; `current` is the input without a line.
    std::string sound(const std::string& current, CheckedSetup& checked) const
    {
        const std::string name = m_setup.soundInput.value_or(current);
        audio::OpenedWaveInput input = audio::openWaveInput(m_clock, name);
        std::vector<records::WAVEFORMATEX> formats
            = input.input ? input.input->supportedFormats() : std::vector<records::WAVEFORMATEX> {};
        if (formats.empty()) {
            std::vector<std::string> names;
            for (const audio::SoundInput& s : audio::listSoundInputs())
                names.push_back(s.name);
            std::string why = input.input ? input.input->lastError() : input.alsaError;
            return at(m_setup.soundInput ? "sound.input" : "sound.format") + "the sound input " + name
                + " cannot record" + (why.empty() ? "" : " (" + why + ")") + ". The inputs: " + ChoicesText(names)
                + ".";
        }
        if (m_setup.soundInput)
            checked.soundInput = name;
        if (!m_setup.soundFormat)
            return {};
        auto f = std::find_if(formats.begin(), formats.end(),
            [&](const records::WAVEFORMATEX& w) { return soundFormatOf(w) == *m_setup.soundFormat; });
        if (f == formats.end()) {
            std::vector<std::string> names;
            for (const records::WAVEFORMATEX& w : formats)
                names.push_back(config::SoundFormatText(soundFormatOf(w)));
            return at("sound.format") + "the sound input " + name + " cannot record "
                + config::SoundFormatText(*m_setup.soundFormat) + ". It records " + ChoicesText(names) + ".";
        }
        checked.soundFormat = *f;
        return {};
    }

private:
    // The compressor's own settings ("compressor.preset = fast"), each one of its choices.
    std::string compressorSettings(const codec::Compressor& compressor, CheckedSetup& checked) const
    {
        for (const auto& setting : m_setup.compressorSettings) {
            // Plain references: clang does not let a lambda capture a structured binding.
            const std::string& name = setting.first;
            const std::string& value = setting.second;
            const std::vector<codec::NamedSetting> own = compressor.namedSettings(checked.compression.lpState);
            auto s = std::find_if(own.begin(), own.end(), [&](const codec::NamedSetting& n) { return n.name == name; });
            if (s == own.end()) {
                std::vector<std::string> names;
                for (const codec::NamedSetting& n : own)
                    names.push_back("compressor." + n.name);
                return at("compressor." + name) + compressor.info().name + " has no setting \"" + name + "\""
                    + (names.empty() ? "." : ". Its settings: " + ChoicesText(names) + ".");
            }
            auto choice = std::find(s->choices.begin(), s->choices.end(), value);
            if (choice == s->choices.end())
                return at("compressor." + name) + "\"compressor." + name + "\" of " + compressor.info().name
                    + " must be " + ChoicesText(s->choices) + ", not " + value + ".";
            checked.compression.lpState = compressor.withNamedSetting(
                checked.compression.lpState, size_t(s - own.begin()), int(choice - s->choices.begin()));
        }
        return {};
    }

    const config::CaptureSetup& m_setup;
    std::string m_fileName;
    timing::Clock& m_clock;
    std::shared_ptr<const capwin::DriverList> m_drivers;
};

// The checked compressor becomes the one recordings use, as the chooser's OK makes it; a problem, or nothing.
std::string useCompression(const CheckedSetup& checked, const SetupCheck& check)
{
    if (!checked.compressorGiven && !checked.compressionGiven)
        return {};
    const codec::HIC hic
        = checked.compressor ? codec::ICOpen(codec::ICTYPE_VIDEO, checked.compressor->info().fccHandler) : 0;
    const bool full = checked.compressorGiven && !checked.compressor;
    if (checked.compressor && hic == 0)
        return check.at("compressor") + "the compressor could not be opened.";
    if (!full && !hic)
        return {};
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
    return {};
}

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

// Checks every line of the file that names what a recording is made with, then uses the file: nothing of it
// is used when a line asks for what this machine does not have.
std::string CCaptureDlg::UseSettings(const config::ReadSettingsResult& read, bool keepDriver)
{
    const config::CaptureSetup& setup = read.setup;
    // Another driver or a format of this one: the connection under way at start-up comes first.
    if (setup.driverName || setup.driverNode || setup.videoFormat)
        WaitForConnectWorkers();
    timing::SystemClock systemClock;
    const SetupCheck check(setup, read.result.path.string(),
        m_captureEnvironment.clock ? *m_captureEnvironment.clock : systemClock,
        m_captureEnvironment.drivers ? m_captureEnvironment.drivers : capwin::DriverList::installed());
    CheckedSetup checked;
    if ((setup.driverName || setup.driverNode) && !keepDriver)
        if (std::string problem = check.driver(checked); !problem.empty())
            return problem;
    if (setup.videoFormat) {
        const int driverIndex = checked.driverIndex.value_or(m_nDriverIndex);
        capwin::CAPSTATUS status;
        const bool connected = capGetStatus(m_hWndCap, status) && driverIndex == m_nDriverIndex;
        if (std::string problem = check.videoFormat(driverIndex, connected ? m_hWndCap.data() : nullptr, checked);
            !problem.empty())
            return problem;
    }
    if (std::string problem = check.compressor(compVars, checked); !problem.empty())
        return problem;
    if (setup.soundInput || setup.soundFormat)
        if (std::string problem = check.sound(SoundInputName(), checked); !problem.empty())
            return problem;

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
            problem = check.at("video.format") + "the driver refused " + config::VideoFormatText(*setup.videoFormat)
                + ": " + (m_hWndCap ? m_hWndCap->lastErrorText() : std::string()) + ".";
        FitWindowToVideo();
    }
    if (std::string refused = useCompression(checked, check); !refused.empty())
        problem = refused;
    if (checked.soundInput) {
        // In the window the input is chosen as the Audio Format dialog chooses it, so that dialog shows it.
        if (m_bKeepSoundInputInMemory)
            m_strSoundInput = *checked.soundInput;
        else if (const platform::Status kept = audio::saveSoundInput(
                     files::settingsFolder(files::HostEnvironment::fromProcess()), *checked.soundInput);
                 !kept.ok())
            problem = check.at("sound.input") + kept.text();
    }
    if (checked.soundFormat && !capSetAudioFormat(m_hWndCap, &*checked.soundFormat, sizeof *checked.soundFormat))
        problem = check.at("sound.format") + "the sound format was refused.";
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
