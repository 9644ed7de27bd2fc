#pragma once

// The sound inputs a user can record from, and which one is chosen.
//
// The list: ALSA's "default", then the capture PCMs ALSA's name hints offer that name a device (hw, plughw,
// sysdefault) or a sound server (pulse, pipewire, jack), then the synthetic "tone". The choice is kept
// in the settings folder, in the text file `sound-input`: comment lines start with '#', the first other line is
// the input's name as openWaveInput() takes it. Without the file the choice is "default".

#include "platform/records/Status.h"

#include <filesystem>
#include <string>
#include <vector>

namespace audio {

struct SoundInput {
    std::string name; // as openWaveInput() takes it: "default", "hw:CARD=Loopback,DEV=0", "tone"
    std::string description; // for the chooser: ALSA's description, on one line
};

std::vector<SoundInput> listSoundInputs();

// The chosen input of the `sound-input` file in `settingsDir`, or "default".
std::string chosenSoundInput(const std::filesystem::path& settingsDir);

// Keeps `name` as the chosen input.
platform::Status saveSoundInput(const std::filesystem::path& settingsDir, const std::string& name);

// The chosen input of the user's own settings folder.
std::string chosenSoundInput();

} // namespace audio
