#include "platform/audio/WaveInput.h"

#include "platform/audio/AlsaWaveInput.h"
#include "platform/audio/ToneSource.h"

#include <alsa/asoundlib.h>

namespace audio {

ReadResult WaveInput::readCaptured(std::span<std::byte>, uint32_t)
{
    ReadResult result;
    result.status = ReadStatus::Ok;
    return result;
}

bool anySoundCard()
{
    int card = -1;
    return snd_card_next(&card) == 0 && card >= 0;
}

OpenedWaveInput openWaveInput(timing::Clock& clock, const std::string& inputName)
{
    if (inputName == ToneInputName) {
        auto tone = std::make_unique<ToneSource>(clock);
        return { std::move(tone), WaveInputKind::Tone, ToneInputName, {} };
    }
    auto alsa = std::make_unique<AlsaWaveInput>(clock, inputName);
    const std::string why = alsa->probe().text();
    // The tone stands in unasked only where there is no sound input at all; a real input that fails is that
    // input's error, for the user to see when a capture opens it.
    if (!why.empty() && inputName == DefaultInputName && !anySoundCard()) {
        auto tone = std::make_unique<ToneSource>(clock);
        return { std::move(tone), WaveInputKind::Tone, ToneInputName, why };
    }
    std::string name = alsa->name();
    return { std::move(alsa), WaveInputKind::Alsa, name, why };
}

} // namespace audio
