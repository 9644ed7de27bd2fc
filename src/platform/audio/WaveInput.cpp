#include "platform/audio/WaveInput.h"

#include "platform/audio/AlsaWaveInput.h"
#include "platform/audio/ToneSource.h"

namespace audio {

ReadResult WaveInput::readCaptured(std::span<std::byte>, uint32_t)
{
    ReadResult result;
    result.status = ReadStatus::Ok;
    return result;
}

OpenedWaveInput openWaveInput(timing::Clock& clock, const std::string& pcmName)
{
    auto alsa = std::make_unique<AlsaWaveInput>(clock, pcmName);
    std::string why = alsa->probe();
    if (why.empty()) {
        std::string name = alsa->name();
        return { std::move(alsa), WaveInputKind::Alsa, name, {} };
    }
    auto tone = std::make_unique<ToneSource>(clock);
    std::string name = tone->name();
    return { std::move(tone), WaveInputKind::Tone, name, why };
}

} // namespace audio
