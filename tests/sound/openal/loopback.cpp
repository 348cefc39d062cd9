/*
 * Opens an OpenAL Soft loopback device and pulls mixed audio from it on request, looking up both
 * entry points at run time because they belong to an extension.
 */
#include "loopback.h"

#include <AL/alext.h>

namespace mwk_test {

mwk::sound::AudioDeviceOpening OpenLoopbackDevice() {
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    mwk::sound::AudioDeviceOpening opening;
    opening.device = open != nullptr ? open(nullptr) : nullptr;
    opening.attributes = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                          ALC_FREQUENCY, 44100};
    return opening;
}

std::vector<std::int16_t> RenderLoopback(int frames) {
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    // Stereo takes two values per frame, so 100 frames give 200 values.
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
    render(mwk::sound::GetAudioDevice(), out.data(), frames);
    return out;
}

}  // namespace mwk_test
