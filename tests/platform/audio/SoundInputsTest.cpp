#include "platform/audio/SoundInputs.h"

#include "platform/audio/WaveInput.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace audio;

namespace {

TEST(SoundInputs, TheDefaultComesFirstAndTheToneLast)
{
    auto inputs = listSoundInputs();
    ASSERT_GE(inputs.size(), 2u);
    EXPECT_EQ(inputs.front().name, "default");
    EXPECT_EQ(inputs.back().name, "tone");
    // Where the tone stands in for the default, the default says so.
    EXPECT_EQ(inputs.front().description.find("tone") != std::string::npos, !anySoundCard());
    for (const auto& i : inputs) {
        EXPECT_NE(i.name, "null") << "a PCM that records nothing";
        EXPECT_EQ(i.description.find('\n'), std::string::npos);
    }
}

TEST(SoundInputs, TheChoiceIsKeptInTheSettingsFolder)
{
    auto dir = std::filesystem::temp_directory_path() / ("sound-input-" + std::to_string(::getpid())) / "vidolan";
    std::filesystem::remove_all(dir.parent_path());
    EXPECT_EQ(chosenSoundInput(dir), "default"); // no file (no folder either)
    ASSERT_EQ(saveSoundInput(dir, "hw:CARD=Loopback,DEV=0").text(), "");
    EXPECT_EQ(chosenSoundInput(dir), "hw:CARD=Loopback,DEV=0");
    // Written by hand: comments, blanks and spaces around the name.
    std::ofstream(dir / "sound-input") << "# mine\n\n   tone  \r\nignored\n";
    EXPECT_EQ(chosenSoundInput(dir), "tone");
    std::filesystem::remove_all(dir.parent_path());
}

} // namespace
