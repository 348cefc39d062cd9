// Replay files from anywhere: the reader and the file loader never read past the data,
// never believe a count the file does not hold, and agree on the events.
#include "engine/core/inputreplay.h"
#include "fuzz_scratch.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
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
