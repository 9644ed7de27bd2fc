#include "platform/audio/SoundInputs.h"

#include "platform/audio/WaveInput.h"
#include "platform/fs/Environment.h"
#include "platform/translate/Translate.h"

#include <algorithm>
#include <alsa/asoundlib.h>
#include <fstream>

namespace audio {

namespace {

// PCM names that stand for a device or a sound server; the rest of ALSA's hints (surround, iec958, null, ...)
// are for playback or of no use to a recording, and a bare dsnoop keeps the card's own format (32-bit on some),
// which no AVI sound format here is: sharing a card is what "default" and plughw do.
bool worthListing(const std::string& name)
{
    for (const char* prefix : { "hw:", "plughw:", "sysdefault:", "pulse", "pipewire", "jack" })
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

std::string oneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

} // namespace

std::vector<SoundInput> listSoundInputs()
{
    // Without any sound card the default is the tone (see openWaveInput): say so where the input is chosen.
    std::vector<SoundInput> out { { DefaultInputName,
        ui::localized(anySoundCard() ? QT_TRANSLATE_NOOP("Vidolan", "The system's default sound input")
                                     : QT_TRANSLATE_NOOP("Vidolan", "No sound card: the synthetic tone stands in")) } };
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) == 0) {
        for (void** h = hints; *h; ++h) {
            char* name = snd_device_name_get_hint(*h, "NAME");
            char* desc = snd_device_name_get_hint(*h, "DESC");
            char* ioid = snd_device_name_get_hint(*h, "IOID");
            // No IOID: both directions.
            if (name && (!ioid || std::string(ioid) == "Input") && worthListing(name)
                && std::none_of(out.begin(), out.end(), [&](const SoundInput& s) { return s.name == name; }))
                out.push_back({ name, desc ? oneLine(desc) : std::string() });
            free(name);
            free(desc);
            free(ioid);
        }
        snd_device_name_free_hint(hints);
    }
    out.push_back({ ToneInputName,
        ui::localized(
            QT_TRANSLATE_NOOP("Vidolan", "A synthetic tone (440 Hz left, 660 Hz right), no sound card needed")) });
    return out;
}

std::string chosenSoundInput(const std::filesystem::path& settingsDir)
{
    std::ifstream in(settingsDir / "sound-input");
    std::string line;
    while (std::getline(in, line)) {
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        const auto last = line.find_last_not_of(" \t\r");
        return line.substr(first, last - first + 1);
    }
    return DefaultInputName;
}

platform::Status saveSoundInput(const std::filesystem::path& settingsDir, const std::string& name)
{
    std::error_code ec;
    std::filesystem::create_directories(settingsDir, ec);
    const auto path = settingsDir / "sound-input";
    std::ofstream out(path, std::ios::trunc);
    out << "# The sound input Vidolan records from: an ALSA capture PCM name, or tone.\n" << name << "\n";
    out.close();
    if (!out)
        return platform::Status(platform::Code::IoError,
            ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "The sound input cannot be kept in %1."), path.string()));
    return {};
}

std::string chosenSoundInput()
{
    return chosenSoundInput(files::settingsFolder(files::HostEnvironment::fromProcess()));
}

} // namespace audio
