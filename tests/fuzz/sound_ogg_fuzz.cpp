// Sound asset data from packages: the Ogg Vorbis decoder opens, decodes, measures, seeks
// and rewinds any bytes without reading out of bounds or looping forever. Inputs are taken
// as they stand or as edits of a short file encoded at start-up (input byte 0, bit 2: mono,
// behind the pages of another stream, with shifted granule positions), so that the fuzzer
// reaches the setup header and the audio packets at once.
#include "fuzz_seed.h"
#include "oggfixture.h"
#include "sound/openal/oggstream.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string Seed(bool other) {
    mwk_test::OggParams params;
    params.channels = other ? 1 : 2;
    params.rate = other ? 11025 : 8000;
    params.frames = 4000;
    params.foreignStreamFirst = other;
    params.granuleOffset = other ? 700 : 0;
    // A chirp on one channel, a square on the other: more than one kind of block.
    params.signal = [](long frame, int channel) {
        const float t = static_cast<float>(frame) / 8000.0f;
        if (channel == 0) return 0.4f * std::sin(6.2831853f * (200.0f + 900.0f * t) * t);
        return (frame / 40) % 2 ? 0.25f : -0.25f;
    };
    const std::vector<std::uint8_t> file = mwk_test::MakeOgg(params);
    return std::string(file.begin(), file.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    static const std::string stereo = Seed(false);
    static const std::string mono = Seed(true);
    const std::vector<std::uint8_t> input = fuzz_seed::PrepareExact(size > 0 && (data[0] & 4) ? mono : stereo, data, size);
    mwk::sound::COggStream stream(512);
    if (!stream.Open(input.data(), input.size())) return 0;
    std::int16_t chunk[2048];
    for (int i = 0; i < 64 && stream.Read(chunk, sizeof chunk) != 0; ++i) {
    }
    stream.GetDuration();
    stream.SeekTime(0.05);
    stream.Read(chunk, sizeof chunk);
    if (stream.Rewind()) stream.Read(chunk, sizeof chunk);
    return 0;
}
