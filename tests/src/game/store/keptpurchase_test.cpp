// Purchases across starts of the game: one the server refuses for good is shown once and
// ends, one it could not keep waits for the next start's login; and what each answer does.
#include "purchase_world.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <win32/time.h>

#include <algorithm>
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
    static int QueuedPurchases(ServerProfile& sp) {
        const auto& queue = sp.profile->GetQueue();
        return static_cast<int>(std::count_if(queue.begin(), queue.end(), [](const auto& r) { return r.command == 4; }));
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
// where the new copy goes, which stops root too) and answers "not kept, try again": the game
// keeps it queued and on disk without troubling the player, and the player quits before it
// goes again. At the next start the store front hands the kept purchase over while the login
// is still on its way: it waits for the login, goes out for the player the login names, and
// is credited once.
TEST(InAppPurchase, APurchaseTheServerCouldNotKeepWaitsForTheNextStartsLoginAndIsCreditedOnce) {
    compat::ManualClock clock;  // stands still: the first run ends before the purchase goes again
    KeptRuns runs;
    int userId = 0;
    {
        ServerProfile sp({}, runs.accounts);
        userId = sp.profile->GetUserId();
        ASSERT_TRUE(std::filesystem::create_directory(runs.kept / "accounts.json.tmp"));
        HostFront h(KeptRuns::Scenario("tok7"), true, CInAppPurchaseWin::kDetailsDelay, runs.folder);
        h.front->Update();
        ASSERT_TRUE(h.front->Buy(1));
        ASSERT_TRUE(sp.Pump([&] { return !KeptRuns::SentKeys(sp).empty() && !sp.profile->IsRequestInFlight(); },
                            h.front));
        EXPECT_FALSE(sp.profile->HasError()) << "not shown: it goes again";
        EXPECT_TRUE(sp.profile->HasPendingRequests()) << "still queued";
        EXPECT_EQ(runs.KeptPurchases(), 1u);
        EXPECT_EQ(sp.server->Account(userId)["state"]["cash"]["real_money"].asInt(), 0);
    }
    std::filesystem::remove(runs.kept / "accounts.json.tmp");
    {
        ServerProfile sp({}, runs.accounts, false);
        HostFront h(KeptRuns::Scenario(), true, CInAppPurchaseWin::kDetailsDelay, runs.folder);
        sp.profile->SetLogin("unknown", "player");
        sp.profile->Update();
        ASSERT_TRUE(sp.profile->IsRequestInFlight()) << "the login is on its way";
        h.front->Update();  // the kept purchase is handed over
        ASSERT_FALSE(sp.profile->HasUserId());
        ASSERT_EQ(KeptRuns::QueuedPurchases(sp), 1);
        ASSERT_TRUE(sp.Pump([&] { return !KeptRuns::SentKeys(sp).empty() && !sp.profile->HasPendingRequests(); },
                            h.front));
        EXPECT_EQ(sp.profile->GetUserId(), userId) << "the same account";
        EXPECT_EQ(KeptRuns::SentKeys(sp), std::vector<std::string>{"tok7"}) << "sent once, after the login";
        for (const auto& c : sp.server->Commands())
            if (c["cmd"] == 4) {
                EXPECT_EQ(c["data"]["user_id"], userId);
            }
        EXPECT_FALSE(sp.profile->HasError());
        EXPECT_EQ(runs.KeptPurchases(), 0u) << "taken by the server: no longer kept";
        EXPECT_EQ(sp.server->Account(userId)["state"]["cash"]["real_money"].asInt(), sp.profile->GetShopItem(7)->count);
    }
}

// What each answer to a purchase's credit does with it: refusals no retry mends end it (the
// kept copy goes), refusals another start may mend leave the queue but stay kept, and answers
// that say "not now" (or none) keep it queued: it goes again after the pause and is credited.
// One player buys once for each answer; the store hands each purchase over as its poller
// reports it (the road through the store's sale is the end-to-end test's).
TEST(InAppPurchase, EachAnswerToAPurchaseEndsItKeepsItOrSendsItAgain) {
    enum Fate { kEnds, kKeptForALaterStart, kSentAgain };
    struct Case {
        const char* answer;  // the server's first answer to base command 4
        Fate fate;
    } const cases[] = {
        {"400", kEnds},
        {"401", kKeptForALaterStart},
        {"404", kKeptForALaterStart},
        {"408", kSentAgain},
        {"409", kEnds},
        {"429", kSentAgain},
        {"500", kSentAgain},
        {"503", kSentAgain},
        {"none", kSentAgain},  // a gateway's error page in place of the server's answer
    };
    compat::ManualClock clock;
    KeptRuns runs;
    ServerProfile sp({}, runs.accounts);
    const int userId = sp.profile->GetUserId();
    const int count = sp.profile->GetShopItem(7)->count;
    HostFront h(KeptRuns::Scenario(), true, 0, runs.folder);
    auto serverReal = [&] { return sp.server->Account(userId)["state"]["cash"]["real_money"].asInt(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const std::string answer = c.answer;
        game_server::Fault fault;
        ASSERT_TRUE(game_server::Fault::Parse(
            answer == "none" ? std::string("cmd:4 status:502 x1")
                             : "cmd:4 status:200:{\"error\":1,\"message\":\"refused\",\"code\":" + answer + "} x1",
            fault));
        sp.server->AddFault(fault);
        const std::size_t kept = runs.KeptPurchases();
        const int real = serverReal();
        h.host.Sdk().QueuePurchase(R"({"productId":"s.d2","purchaseToken":"tok-)" + answer + R"(","purchaseState":0})");
        bool queued = false;
        ASSERT_TRUE(sp.Pump([&] {
            queued |= KeptRuns::QueuedPurchases(sp) > 0;
            const auto& queue = sp.profile->GetQueue();
            const auto purchase = std::find_if(queue.begin(), queue.end(), [](const auto& r) { return r.command == 4; });
            return queued && (purchase == queue.end() || (purchase->sent && !sp.profile->IsRequestInFlight()));
        }, h.front));
        switch (c.fate) {
        case kEnds:
        case kKeptForALaterStart:
            EXPECT_EQ(sp.profile->GetErrorText(), L"Server error (" + compat::Utf8ToWide(answer) + L").");
            EXPECT_EQ(KeptRuns::QueuedPurchases(sp), 0);
            EXPECT_EQ(runs.KeptPurchases(), c.fate == kEnds ? kept : kept + 1);
            sp.profile->ClearError();
            break;
        case kSentAgain:
            EXPECT_FALSE(sp.profile->HasError()) << "not shown: it goes again";
            EXPECT_EQ(KeptRuns::QueuedPurchases(sp), 1);
            EXPECT_EQ(runs.KeptPurchases(), kept + 1);
            clock.advanceMs(game::CNetworkProfile::kDefaultRetryPauseMs);
            ASSERT_TRUE(sp.Pump([&] { return KeptRuns::QueuedPurchases(sp) == 0; }, h.front));
            EXPECT_FALSE(sp.profile->HasError());
            EXPECT_EQ(runs.KeptPurchases(), kept) << "credited: no longer kept";
            EXPECT_EQ(serverReal(), real + count) << "credited once";
            break;
        }
        ASSERT_TRUE(sp.Pump([&] { return !sp.profile->HasPendingRequests(); }, h.front));
    }
    EXPECT_EQ(KeptRuns::SentKeys(sp), (std::vector<std::string>{"tok-408", "tok-429", "tok-500", "tok-503", "tok-none"}))
        << "what passed reached the server once each, in order";
}

}  // namespace
