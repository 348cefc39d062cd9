// The tournament tests' worlds: a profile signed in as user 42 over the shipped dictionaries
// with a captured queue and a scripted clock, and the local game server on a data folder the
// test lays out (the tournament files are read at every request).
#pragma once

#include "src/game/live/stickersalbum.h"
#include "src/game/server/networkprofile.h"

#include "GameServer.h"
#include "game_description_scope.h"
#include "kosu/entry_impl.h"
#include "test_support.h"

#include "../json_fixture.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tournament_test {

using game_test::Parse;

[[maybe_unused]] inline const bool g_tournament_folders = (mwk_test::UsePrivateDataFolders(), true);

inline Json::Value ShippedDictionaries() {
    std::ifstream in(mwk_test::sourceDir() / "data/server/dicts.json");
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs;
    EXPECT_TRUE(Json::parseFromStream(b, in, &v, &errs));
    return v;
}

// A profile signed in as user 42 over the shipped dictionaries, never sending its queue, in a
// working folder that holds the shipped description file.
// The game's description in `dir`, pointing at the local game server: its address, signing key
// and event token.
inline void WriteGameXml(mwk_test::TempDir& dir, const game_server::GameServer& server, const game_server::Options& o) {
    const std::string base = "127.0.0.1:" + std::to_string(server.Port());
    dir.write("game.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><settings company=\"c\" product=\"p\" "
                          "network_profile_url_ad=\"" + base + "\" network_profile_sig_key=\"" + o.signingValue +
                              "\" log_event_url=\"http://" + base + "/events\" log_event_token=\"" + o.logEventToken +
                              "\"/>");
}

struct TournamentWorld {
    mwk_test::TempDir dir;
    long long now = 1700000000;
    std::unique_ptr<game::CNetworkProfile> profile;
    TournamentWorld() {
        std::filesystem::create_directories(dir / "project");
        std::filesystem::copy_file(mwk_test::sourceDir() / "data/project/tournament_session.xml",
                                   dir / "project/tournament_session.xml");
        std::filesystem::current_path(dir.path());
        game::CNetworkProfile::SetLocalTimeSource([this] { return now; });
        profile = std::make_unique<game::CNetworkProfile>();
        EXPECT_TRUE(profile->ParseDictionaries(ShippedDictionaries()));
        profile->DispatchReply(netlib::NetworkData(R"({"user_id":42})"), 0, 0);
    }
    ~TournamentWorld() {
        game::CTournamentSessionInfo::SetLevelScoreSource(nullptr);
        profile.reset();
        game::CNetworkClient::Shutdown();
        game::CStickersAlbum::Release();
        game::CNetworkProfile::SetLocalTimeSource(nullptr);
    }
    game::CTournamentSessionInfo& T() { return profile->GetTournamentSession(); }
    int Now() const { return static_cast<int>(now); }
    void Reply(unsigned command, const std::string& text) {
        profile->DispatchReply(netlib::NetworkData(text), command, 0);
    }
    void State(int real) {
        Json::Value s = game_test::Load("user_fresh.json");
        s["cash"]["real_money"] = real;
        profile->ParseUserState(s);
    }
    // Every queued request other than events, and every event, as (command, data) pairs.
    std::vector<std::pair<int, std::string>> Commands(unsigned command) const {
        std::vector<std::pair<int, std::string>> out;
        for (const auto& r : profile->GetQueue())
            if (r.command == command) out.emplace_back(command, r.data);
        return out;
    }
    std::vector<Json::Value> Events() const {
        std::vector<Json::Value> out;
        for (const auto& r : profile->GetQueue())
            if (r.command == 3)
                for (const auto& e : Parse("[" + r.data + "]")) out.push_back(e);
        return out;
    }
    // The data of the last event as queued, member order kept.
    std::string LastData() const {
        const auto& q = profile->GetQueue();
        for (auto it = q.rbegin(); it != q.rend(); ++it) {
            if (it->command != 3) continue;
            std::size_t start = it->data.rfind("\"data\":{");
            return start == std::string::npos ? std::string() : it->data.substr(start + 7, it->data.size() - start - 8);
        }
        return {};
    }
    int LastCode() const {
        auto e = Events();
        return e.empty() ? 0 : e.back()["cmd"].asInt();
    }
};

// The local game server on `data` (a copy of the shipped dictionaries and strings plus the
// files the test writes), a description naming it, and the process-wide profile.
struct TournamentServer {
    mwk_test::TempDir dir;
    std::filesystem::path data = dir / "data";
    std::unique_ptr<game_server::GameServer> server;
    std::optional<mwk_test::ScopedGameDescription> description;
    game::CNetworkProfile* profile = nullptr;
    std::shared_ptr<std::atomic<long long>> now;  // null: the system's clock

    // `files`: (name under data/server, text) pairs; `missions`: the shipped missions' last
    // level repeated under the following ids up to this many (the tournament opens at 10);
    // `clock`: the server's and the profile's time in seconds, held still until a test moves
    // `now` (0: the system's).
    explicit TournamentServer(const std::vector<std::pair<std::string, std::string>>& files = {}, int missions = 0,
                              long long clock = 0) {
        std::filesystem::create_directories(data / "server");
        std::filesystem::copy_file(mwk_test::sourceDir() / "data/server/strings.json", data / "server/strings.json");
        Json::Value dicts = ShippedDictionaries();
        const Json::Value last = dicts["missions"][dicts["missions"].size() - 1];
        for (int id = last["mission_id"].asInt() + 1; id <= missions; ++id)
            for (int level = 1; level <= 3; ++level) {
                Json::Value m = last;
                m["mission_id"] = id;
                m["level"] = level;
                m["parent_mission_id"] = id - 1;
                dicts["missions"].append(m);
            }
        Json::StreamWriterBuilder w;
        dir.write("data/server/dicts.json", Json::writeString(w, dicts));
        for (const auto& [name, text] : files) dir.write("data/server/" + name, text);
        game_server::Options o;
        o.dataDir = data;
        o.signingValue = "00000000000000000000000000000002";
        o.logEventToken = "0f0e0d0c0b0a09080706050403020100";
        if (clock != 0) {
            now = std::make_shared<std::atomic<long long>>(clock);
            o.clock = [now = now] { return now->load(); };
            game::CNetworkProfile::SetLocalTimeSource([now = now] { return now->load(); });
        }
        server = std::make_unique<game_server::GameServer>(o);
        EXPECT_TRUE(server->Start());
        WriteGameXml(dir, *server, o);
        std::filesystem::current_path(dir.path());
        description.emplace();
        kosu::detail::CreateKosu();
        profile = game::CNetworkProfile::GetInstance();
    }
    ~TournamentServer() {
        game::CNetworkProfile::Release();
        game::CNetworkClient::Shutdown();
        game::CStickersAlbum::Release();
        kosu::DestroyKosu();
        game::CNetworkProfile::SetLocalTimeSource(nullptr);
    }
    template <class F>
    bool Pump(F done) {
        for (int i = 0; i < 12000 && !done(); ++i) {  // a guard against a hang
            game::CNetworkClient::GetInstance()->Update();
            profile->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    // Signed in, with `missions` missions played.
    void LogIn(int missions) {
        ASSERT_TRUE(Pump([&] { return profile->IsReady(); }));
        profile->SetLogin("unknown", "win_auto_tournament");
        ASSERT_TRUE(Pump([&] { return profile->IsProfileLoaded() && !profile->HasPendingRequests(); }));
        Json::Value state = game_test::Load("user_fresh.json");
        for (int m = 1; m <= missions; ++m)
            state["missions"].append(Parse(R"({"level":1,"mission_id":)" + std::to_string(m) + "}"));
        profile->ParseUserState(state);
    }
};

}  // namespace tournament_test
