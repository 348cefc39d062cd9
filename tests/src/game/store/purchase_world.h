// The purchase tests' peers: a recording credit, the local client-SDK host with a store
// front over it, and the game server's profile logged in on the local game server.
#pragma once

#include "GameServer.h"
#include "ZmqPeer.h"
#include "game_description_scope.h"
#include "kosu/entry_impl.h"
#include "src/game/server/networkclient.h"
#include "src/game/server/networkprofile.h"
#include "src/game/server/profilecredit.h"
#include "src/game/store/clientsdk.h"
#include "src/game/store/inapppurchase.h"
#include "src/game/store/socialprofile.h"
#include "engine/core/threadpool.h"
#include "test_support.h"
#include "win32/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace store_test {

using game::CInAppPurchaseWin;

struct Credits : game::IPurchaseCredit {
    std::vector<std::string> calls;
    int PurchaseReal(int shop, const std::string& key, const std::string& receipt, const std::string& id,
                     bool action) override {
        calls.push_back("real:" + std::to_string(shop) + ":" + key + ":" + receipt + ":" + id + ":" +
                        std::to_string(action));
        return 1;
    }
    int PurchaseRealForOffer(const std::string& key, const std::string& receipt, const std::string& id,
                             int type) override {
        calls.push_back("offer:" + key + ":" + receipt + ":" + id + ":" + std::to_string(type));
        return 1;
    }
};

// The local client-SDK host with a store scenario, a fresh channel to it, and a front over the
// real ad-billing provider (which finds its items in the process-wide manager).
struct HostFront {
    zmq_peer::Peer host;
    mwk_test::TempDir dir;
    purchase::CPurchaseManager& manager = *purchase::CPurchaseManager::GetInstance();
    mwk::mt::CThreadPool pool;
    Credits credits;
    CInAppPurchaseWin* front = nullptr;
    explicit HostFront(const std::string& scenario, bool profileCredit = false,
                       std::uint32_t detailsDelay = CInAppPurchaseWin::kDetailsDelay, std::wstring savedFolder = {})
        : host(Mode(), Options(scenario)) {
        dir.write("VemiraSDKData.bin", std::to_string(host.port()) + "\n");
        ResetClientSDKForTests(dir.str(), 400);
        dir.write("billing.xml", R"(<?xml version="1.0"?><billing><p id="diamonds_pack_2" isCurrency="true">)"
                                 R"(<f2p_ad_billing purchaseId="s.d2"/></p></billing>)");
        pool.Start();
        CInAppPurchaseWin::Parts parts;
        parts.pool = &pool;
        parts.credit = profileCredit ? static_cast<game::IPurchaseCredit*>(&game::CProfileCredit::Get()) : &credits;
        parts.clock = [] { return 0; };
        parts.catalogue = compat::Utf8ToWide((dir / "billing.xml").string());
        parts.detailsDelay = detailsDelay;
        parts.savedFolder = std::move(savedFolder);
        front = new CInAppPurchaseWin(parts);
    }
    ~HostFront() {
        if (front) front->Release();
        pool.Stop();
        ResetClientSDKForTests("", 1000);
    }
    static zmq_peer::Mode Mode() {
        zmq_peer::Mode m;
        zmq_peer::Mode::Parse("sdk", m);
        return m;
    }
    static zmq_peer::SdkOptions Options(const std::string& scenario) {
        zmq_peer::SdkOptions o;
        o.scenario = scenario;
        return o;
    }
    int Count(const std::string& method, const std::string& member) {
        int n = 0;
        for (const auto& m : host.messages())
            if (m.find("\"method\" : \"" + method + "\"") != std::string::npos && m.find(member) != std::string::npos) ++n;
        return n;
    }
};

// The game server's profile, logged in on the local game server. It reads its server's
// address through a description of its own and lets go of the social profile its login made,
// so tests before and after it in the process see neither.
struct ServerProfile {
    mwk_test::TempDir dir;
    std::filesystem::path previous = std::filesystem::current_path();
    game_server::Options options;
    std::unique_ptr<game_server::GameServer> server;
    std::optional<mwk_test::ScopedGameDescription> description;
    game::CNetworkProfile* profile = nullptr;
    // accountFile: where the server keeps its accounts across runs (empty: in memory); logIn
    // false: the profile is ready but nobody has logged in; settings: more attributes of the
    // game description.
    explicit ServerProfile(std::vector<game_server::Fault> faults = {}, std::filesystem::path accountFile = {},
                           bool logIn = true, const std::string& settings = {}) {
        options.faults = std::move(faults);
        options.accountFile = std::move(accountFile);
        options.dataDir = mwk_test::sourceDir() / "data";
        options.signingValue = "00000000000000000000000000000001";
        options.logEventToken = "t";
        server = std::make_unique<game_server::GameServer>(options);
        EXPECT_TRUE(server->Start());
        dir.write("game.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><settings company=\"c\" product=\"p\" "
                              "network_profile_url_ad=\"127.0.0.1:" + std::to_string(server->Port()) +
                              "\" network_profile_sig_key=\"" + options.signingValue + "\" " + settings + "/>");
        std::filesystem::current_path(dir.path());
        description.emplace();
        kosu::detail::CreateKosu();
        profile = game::CNetworkProfile::GetInstance();
        EXPECT_TRUE(Pump([&] { return profile->IsReady(); }));
        if (!logIn) return;
        profile->SetLogin("unknown", "player");
        EXPECT_TRUE(Pump([&] { return profile->HasUserId() && !profile->HasPendingRequests(); }));
    }
    ~ServerProfile() {
        game::CNetworkProfile::Release();
        game::CNetworkClient::Shutdown();
        if (game::CSocialProfile* social = game::CSocialProfile::PeekInstance()) social->Release();
        kosu::DestroyKosu();
        description.reset();
        std::filesystem::current_path(previous);
    }
    template <class F>
    bool Pump(F done, CInAppPurchaseWin* front = nullptr) {
        for (int i = 0; i < 12000 && !done(); ++i) {  // a guard against a hang
            game::CNetworkClient::GetInstance()->Update();
            profile->Update();
            if (front) front->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
};

}  // namespace store_test
