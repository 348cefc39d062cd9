// What the worlds that run the whole game in-process share (the level and player tests, the
// game benches): a run folder laid out from the build's program folder, the local game
// server with its test keys, and the game.xml that points the game at that server.
// Header only, so that the benches can use it without the test libraries.
#pragma once

#include "GameServer.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace mwk_test {

// The server's signing value and log-event token: test values, also written to game.xml.
inline constexpr const char* kServerSignature = "00000000000000000000000000000005";
inline constexpr const char* kServerEventToken = "0f0e0d0c0b0a09080706050403020100";

// The engine's time system lives for the whole process and never runs backwards: a world's
// manual clock starts at WorldClockStartUs() and, when it stops, calls WorldClockStopped.
inline std::uint64_t& WorldClockStartUs() {
    static std::uint64_t start = 1'000'000;
    return start;
}
inline void WorldClockStopped(std::uint64_t nowUs) {
    WorldClockStartUs() = std::max(WorldClockStartUs(), nowUs + 1'000'000);
}

// Copies what the game reads from the build's program folder into `run`; false with `error`
// when the program folder has no levels or packages.
inline bool LayOutRunFolder(const std::filesystem::path& program, const std::filesystem::path& run,
                            std::string& error) {
    namespace fs = std::filesystem;
    if (!fs::is_directory(program / "levels") || !fs::is_directory(program / "packages")) {
        error = "the build's program folder has no levels or packages: " + program.string();
        return false;
    }
    fs::create_directories(run);
    for (const char* sub : {"packages", "levels", "project", "shaders", "properties"})
        if (fs::exists(program / sub)) fs::copy(program / sub, run / sub, fs::copy_options::recursive);
    return true;
}

// A local game server on the dictionaries in `dataDir`, with the test keys; null when it
// did not start. `clock`: the server's clock in seconds (empty: the system's); `accounts`: the
// file that keeps the accounts (empty: memory only); `port`: 0 for a free one.
inline std::unique_ptr<game_server::GameServer> StartLocalGameServer(const std::filesystem::path& dataDir,
                                                                     std::function<long long()> clock = {},
                                                                     const std::filesystem::path& accounts = {},
                                                                     int port = 0) {
    game_server::Options options;
    options.clock = std::move(clock);
    options.dataDir = dataDir;
    options.accountFile = accounts;
    options.signingValue = kServerSignature;
    options.logEventToken = kServerEventToken;
    options.timeUpdate = "local";
    auto server = std::make_unique<game_server::GameServer>(options);
    if (!server->Start(port)) return nullptr;
    return server;
}

// The game.xml of a run folder whose game talks to the local server on `port`;
// `profileAttributes` go on the resources_profiles element.
inline std::string GameXmlFor(int port, const std::string& profileAttributes = "") {
    const std::string base = "127.0.0.1:" + std::to_string(port);
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<settings company=\"Vemira Moonwick\" product=\"Pasturo\" version=\"100\" full_version=\"1.0.10\" "
           "network_profile_url_ad=\"" + base + "\" network_profile_sig_key=\"" + kServerSignature + "\" "
           "log_event_url=\"http://" + base + "/events\" log_event_token=\"" + kServerEventToken + "\">\n"
           "  <resources_profiles default=\"hd\" live=\"false\"" + profileAttributes +
           "><profile id=\"hd\" lang=\"en\"/></resources_profiles>\n"
           "</settings>\n";
}

}  // namespace mwk_test
