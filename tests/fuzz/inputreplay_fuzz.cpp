// Replay files from anywhere: the reader and the file loader never read past the data,
// never believe a count the file does not hold, and agree on the events. Inputs are taken
// as they stand or as edits of a file with one event of every kind, so that the fuzzer
// gets past the version and the count at once.
#include "engine/core/inputreplay.h"
#include "fuzz_scratch.h"
#include "fuzz_seed.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string Seed() {
    std::string file;
    auto put = [&file](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) file.push_back(static_cast<char>(v >> (8 * i)));
    };
    put(16, 4);
    put(10, 4);
    for (std::uint32_t kind = 0; kind < 10; ++kind) {
        put(kind * 40, 4);                   // time
        put(kind | (kind % 3) << 4, 1);      // kind and modifiers
        put(0, 1);
        put(kind == 4 ? 3 : 65 + kind, 2);   // button, lines or key
        put(100 + kind * 7, 2);              // x
        put(static_cast<std::uint16_t>(-20 + static_cast<int>(kind) * 30), 2);  // y
        put(0, 4);
    }
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* raw, std::size_t rawSize) {
    if (rawSize > 1 << 16) return 0;
    static const std::string seed = Seed();
    const std::vector<std::uint8_t> input = fuzz_seed::PrepareExact(seed, raw, rawSize);
    const std::uint8_t* data = input.data();
    const std::size_t size = input.size();
    std::vector<mwk::gui::CReplayEvent> events;
    const auto result = mwk::gui::ReadReplayEvents(data, size, events);
    if (size >= 8 && events.size() > (size - 8) / mwk::gui::CReplayEvent::kSize) __builtin_trap();
    if (result != mwk::gui::EReplayRead::kOk && !events.empty()) __builtin_trap();

    static const std::filesystem::path path = fuzz_scratch::Folder("inputreplay_fuzz_") / "replay";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    mwk::gui::CInputRecorder recorder;
    const bool loaded = recorder.Load(path.wstring());
    if (loaded != (result == mwk::gui::EReplayRead::kOk)) __builtin_trap();
    if (recorder.GetEvents().size() != events.size()) __builtin_trap();
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& a = recorder.GetEvents()[i];
        const auto& b = events[i];
        if (a.time != b.time || a.flags != b.flags || a.code != b.code || a.GetDataWord() != b.GetDataWord())
            __builtin_trap();
    }
    return 0;
}
