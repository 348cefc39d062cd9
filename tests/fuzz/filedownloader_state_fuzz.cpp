// A download queued over a resume state file of arbitrary bytes. The first two bytes give
// the size of the temporary file beside it; "%U" in the rest stands for the download's
// address, so that states of this very download are reached. Nothing listens at the
// address: whatever the state asks for fails to connect, and the download is cancelled.
// Inputs are taken as they stand or as edits of a state of this download with two blocks
// left, so that the fuzzer starts past the version and address checks.
#include "filedownloader/DownloadManager.h"
#include "fuzz_scratch.h"
#include "fuzz_seed.h"

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

const std::string kUrl = "http://127.0.0.1:1/state.bin";

std::filesystem::path Folder() { return fuzz_scratch::Folder("fd_state_fuzz_"); }

std::size_t ThreadCount() {
    std::error_code ec;
    std::size_t n = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* raw, std::size_t rawSize) {
    // A temporary file of 40,000 bytes, then the state.
    static const std::string seed =
        std::string("\x40\x9c") +
        R"({"version":1,"url":"%U","length":100000,"written":40000,)"
        R"("blocks":[{"cur_pos":20000,"end_pos":49999},{"cur_pos":70000,"end_pos":99999}]})";
    const std::string input = fuzz_seed::Prepare(seed, raw, rawSize);
    const auto* data = reinterpret_cast<const std::uint8_t*>(input.data());
    const std::size_t size = input.size();
    if (size < 2) return 0;
    const std::size_t threadsBefore = ThreadCount();
    std::size_t fileSize = static_cast<std::size_t>(data[0]) | (static_cast<std::size_t>(data[1]) << 8);
    std::string state(reinterpret_cast<const char*>(data) + 2, size - 2);
    for (std::size_t at = state.find("%U"); at != std::string::npos; at = state.find("%U", at + kUrl.size()))
        state.replace(at, 2, kUrl);

    auto manager = filedownloader::CreateDownloadManager();
    std::filesystem::path temp = Folder() / manager->GetTempFileName(kUrl).GetUtf8();
    std::ofstream(temp, std::ios::binary | std::ios::trunc) << std::string(fileSize, '\0');
    std::ofstream(temp.string() + ".fdstate", std::ios::binary | std::ios::trunc) << state;

    filedownloader::DownloadRequest request;
    request.url = kUrl;
    request.parameters.tempDirectory = kosu::filesystem::Path(Folder().string());
    request.parameters.maxBlocksCount = 4;
    if (auto file = manager->QueueDownload(request, {})) file->Cancel(true);
    manager.reset();
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    std::filesystem::remove(temp.string() + ".fdstate", ec);
    std::filesystem::remove(temp.string() + ".fdstate_tmp", ec);
    // A cancel that outlives its manager runs on a thread of its own: it ends before the
    // input does, so that the leak check after each input never meets its state half freed.
    // The bound is a guard against a hang, far above a loaded machine's time.
    for (int i = 0; i < 60000 && ThreadCount() > threadsBefore; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}
