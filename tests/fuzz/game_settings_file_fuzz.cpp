// Settings files with any attribute values: Load reads them without failing, and the document
// it would save reads back to the same values. The bytes are split at NUL into the values of
// the file's keys (first_launch stays "false", so no run takes the first-launch path).
// Inputs are taken as they stand or as edits of values of the kinds each key holds, so that
// the fuzzer starts from values that are read rather than refused.
#include "src/game/base/gamesettings.h"

#include "engine/core/xmlwriter.h"
#include "fuzz_scratch.h"
#include "fuzz_seed.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

void WriteFile(const std::string& path, const std::string& text) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* raw, std::size_t rawSize) {
    // One value of its kind per key, in the order of the keys below.
    static const std::string seed("70\0" "55\0" "true\0" "false\0" "true\0" "false\0" "true\0" "false\0" "3\0" "6f1c2a90-farm-4e7b",
                                  59);
    const std::string input = fuzz_seed::Prepare(seed, raw, rawSize);
    static const std::string folder = fuzz_scratch::Folder("settings_fuzz_").string();
    static const char* const keys[] = {"music_volume", "sound_volume", "fullscreen", "notifications",
                                       "facebook_autologin", "wifi_dialog", "novice_action_dialog",
                                       "vip_action_dialog", "rate_me", "device_id"};
    const std::string& bytes = input;
    std::string document = "<?xml version=\"1.0\"?>\n<GameSettings first_launch=\"false\"";
    std::size_t at = 0;
    for (const char* key : keys) {
        if (at > bytes.size()) break;
        std::size_t end = bytes.find('\0', at);
        if (end == std::string::npos) end = bytes.size();
        document += std::string(" ") + key + "=\"" + mwk::core::EscapeXml(bytes.substr(at, end - at).c_str()) + "\"";
        at = end + 1;
    }
    document += "/>\n";
    const std::string path = folder + "/settings.xml";
    WriteFile(path, document);
    const std::wstring wide(folder.begin(), folder.end());
    game::CGameSettings settings(wide);
    settings.Load();
    const std::string saved = settings.ToXml();
    WriteFile(path, saved);  // as Save writes it, without its flush to disk
    game::CGameSettings reread(wide);
    reread.Load();
    if (reread.ToXml() != saved) __builtin_trap();
    return 0;
}
