// Purchases across starts of the game: one the server refuses for good is shown once and
// ends, one it could not keep is sent again at the next start.
#include "purchase_world.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

[[maybe_unused]] const bool g_keptpurchase_folders = (mwk_test::UsePrivateDataFolders(), true);

using game::CInAppPurchaseWin;
using store_test::HostFront;
using store_test::ServerProfile;

// Runs of the game one after another on one player's data: the server's accounts file and
// the kept purchases, both in a folder of the test's own.
struct KeptRuns {
    mwk_test::TempDir kept;
    const std::filesystem::path accounts = kept / "accounts.json";
    const std::wstring folder = compat::Utf8ToWide((kept / "purchases").string());

    std::size_t KeptPurchases() {
        std::size_t n = 0;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(kept / "purchases", ec), end; !ec && it != end; it.increment(ec)) ++n;
        return n;
    }
    static std::vector<std::string> SentKeys(ServerProfile& sp) {
        std::vector<std::string> keys;
        for (const auto& c : sp.server->Commands())
            if (c["cmd"] == 4) keys.push_back(c["data"]["key"].asString());
        return keys;
    }
    // The store's scenario; with a token, buying pack 1 gives it.
    static std::string Scenario(const std::string& token = {}) {
        const std::string products = R"("products": {"s.d2": {"price": "$1.99", "type": "inapp"}})";
        return "{" + products + (token.empty() ? "" : R"(, "tokens": {"s.d2": ")" + token + "\"}") + "}";
    }
    // Buys pack 1 and runs until the server answered; the answer is an error here.
    static void BuyUntilRefused(ServerProfile& sp, HostFront& h) {
        h.front->Update();
        ASSERT_TRUE(h.front->Buy(1));
        ASSERT_TRUE(sp.Pump([&] { return !SentKeys(sp).empty() && sp.profile->HasError(); }, h.front));
    }
    // The player closes the error: the account is read again and the early credit goes.
    static void CloseTheError(ServerProfile& sp, HostFront& h, int real) {
        sp.profile->ClearError();
        EXPECT_TRUE(sp.Pump([&] { return !sp.profile->HasPendingRequests() && sp.profile->GetCounters().real == real; },
                            h.front))
            << "the account read again: " << sp.profile->GetCounters().real;
        EXPECT_FALSE(sp.profile->HasError());
    }
};

// A purchase the server refuses outright (its key was taken by another account) is shown
// once: it is finished with, so the next start neither sends it again nor shows the error.
TEST(InAppPurchase, APurchaseTheServerRefusesIsShownOnceAndNotSentAgainAtTheNextStart) {
    KeptRuns runs;
    int userId = 0;
    {
        ServerProfile sp({}, runs.accounts);
        userId = sp.profile->GetUserId();
        Json::Value taken;
        taken["key"] = "tok6";
        taken["dict_id"] = sp.profile->GetShopItem(7)->dict_id;
        taken["action"] = 0;
        Json::Value answer(Json::objectValue);
        game_server::Accounts& accounts = *sp.server->AccountStore();
        ASSERT_EQ(accounts.ApplyPurchase(accounts.Login("unknown", "someone else", true), taken, answer),
                  game_server::Accounts::Purchase::kAccepted);
        const int real = sp.profile->GetCounters().real;
        HostFront h(KeptRuns::Scenario("tok6"), true, CInAppPurchaseWin::kDetailsDelay, runs.folder);
        KeptRuns::BuyUntilRefused(sp, h);
        EXPECT_EQ(sp.profile->GetErrorText(), L"Server error (409).");
        EXPECT_EQ(runs.KeptPurchases(), 0u) << "a refusal ends the purchase";
        KeptRuns::CloseTheError(sp, h, real);
    }
    {
        ServerProfile sp({}, runs.accounts);
        ASSERT_EQ(sp.profile->GetUserId(), userId) << "the same account";
        HostFront h(KeptRuns::Scenario(), true, CInAppPurchaseWin::kDetailsDelay, runs.folder);
        h.front->Update();  // a kept purchase would be sent here
        EXPECT_FALSE(sp.profile->HasPendingRequests());
        ASSERT_TRUE(sp.Pump([&] { return !sp.profile->HasPendingRequests() || sp.profile->HasError(); }, h.front));
        EXPECT_TRUE(KeptRuns::SentKeys(sp).empty()) << "not sent again";
        EXPECT_EQ(sp.profile->GetErrorText(), L"") << "not shown again";
    }
}

// The server cannot keep the purchase (its accounts file cannot be written: a folder stands
// where the new copy goes) and answers an error that may pass. The game shows it and takes
// the early credit back but keeps the purchase; the next start sends it again and the
// server, able to write again, credits it.
TEST(InAppPurchase, APurchaseTheServerCannotKeepIsShownAndSentAgainAtTheNextStart) {
    KeptRuns runs;
    int userId = 0;
    {
        ServerProfile sp({}, runs.accounts);
        userId = sp.profile->GetUserId();
        const int real = sp.profile->GetCounters().real;
        ASSERT_TRUE(std::filesystem::create_directory(runs.kept / "accounts.json.tmp"));
        HostFront h(KeptRuns::Scenario("tok7"), true, CInAppPurchaseWin::kDetailsDelay, runs.folder);
        KeptRuns::BuyUntilRefused(sp, h);
        EXPECT_EQ(sp.profile->GetErrorText(), L"Server error (503).");
        EXPECT_EQ(runs.KeptPurchases(), 1u) << "kept to be sent again";
        KeptRuns::CloseTheError(sp, h, real);
        EXPECT_EQ(sp.server->Account(userId)["state"]["cash"]["real_money"].asInt(), 0);
        EXPECT_EQ(KeptRuns::SentKeys(sp), std::vector<std::string>{"tok7"}) << "sent once in this run";
    }
    std::filesystem::remove(runs.kept / "accounts.json.tmp");
    {
        ServerProfile sp({}, runs.accounts);
        ASSERT_EQ(sp.profile->GetUserId(), userId) << "the same account";
        HostFront h(KeptRuns::Scenario(), true, CInAppPurchaseWin::kDetailsDelay, runs.folder);
        ASSERT_TRUE(sp.Pump([&] { return !KeptRuns::SentKeys(sp).empty() && !sp.profile->HasPendingRequests(); },
                            h.front));
        EXPECT_EQ(KeptRuns::SentKeys(sp), std::vector<std::string>{"tok7"}) << "the kept purchase is sent again";
        EXPECT_FALSE(sp.profile->HasError());
        EXPECT_EQ(runs.KeptPurchases(), 0u) << "taken by the server: no longer kept";
        EXPECT_EQ(sp.server->Account(userId)["state"]["cash"]["real_money"].asInt(), sp.profile->GetShopItem(7)->count);
    }
}

}  // namespace
