// Sound asset data from packages: the Ogg Vorbis decoder opens, decodes, measures, seeks
// and rewinds any bytes without reading out of bounds or looping forever.
#include "sound/openal/oggstream.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    mwk::sound::COggStream stream(512);
    if (!stream.Open(data, size)) return 0;
    std::int16_t chunk[2048];
    for (int i = 0; i < 64 && stream.Read(chunk, sizeof chunk) != 0; ++i) {
    }
    stream.GetDuration();
    stream.SeekTime(0.05);
    stream.Read(chunk, sizeof chunk);
    if (stream.Rewind()) stream.Read(chunk, sizeof chunk);
    return 0;
}
