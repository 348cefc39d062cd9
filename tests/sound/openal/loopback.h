// OpenAL Soft's loopback device for the sound tests: nothing reaches a speaker, and the test
// mixes the output by hand, so a sound plays exactly as far as the test renders it.
#pragma once

#include "sound/openal/openalpool.h"

#include <cstdint>
#include <vector>

namespace mwk_test {

// A stereo 16-bit 44.1 kHz loopback device, for SetAudioDeviceOpener (a null device when the
// library has no loopback extension).
mwk::sound::AudioDeviceOpening OpenLoopbackDevice();
// Mixes `frames` frames of the open device's output (interleaved stereo).
std::vector<std::int16_t> RenderLoopback(int frames);

}  // namespace mwk_test
