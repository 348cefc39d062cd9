// The in-app purchase front: the catalogue, details on a pool worker, prices, crediting and
// consuming completed purchases, restores on the application clock, detaching, and one
// purchase end to end against the local client-SDK host.
#include "src/game/store/inapppurchase.h"

#include "purchase_world.h"
#include "engine/core/log.h"
#include "engine/core/threadpool.h"
#include "src/game/store/adpurchase.h"
#include "test_support.h"
#include "win32/text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <json/json.h>
#include <optional>
#include <thread>

namespace {

// Exercises the purchase front at two levels. The first tests use Front, whose recording provider
// lets the test thread play the store: Make builds the front and waits for its details task,
// Deliver hands a purchase to the callback, Update credits and consumes it, and PopResult reports
// the pack. The later tests use HostFront, in most cases with a ServerProfile, so a purchase
// passes through a local SDK host and a local game server while Pump runs the frames. A front's
// first Update asks for a restore, so tests that compare exact provider calls empty the record
// after it.
[[maybe_unused]] const bool g_inapppurchase_folders = (mwk_test::UsePrivateDataFolders(), true);

using game::CInAppPurchaseWin;
using purchase::Attributes;
using purchase::PurchaseItemPtr;
using store_test::Credits;
using store_test::HostFront;
using store_test::ServerProfile;

// A provider that records what the front asks and lets a test deliver results.
struct FakeProvider : purchase::CPurchaseBase {
    // Guards the two records, which the details task writes from a pool worker, and keeps
    // SetCallback and Deliver apart. It is not recursive, so code that already holds it must not
    // call Add.
    std::mutex lock;
    std::vector<std::string> calls;
    std::vector<std::list<Attributes>> details;
    bool failBuy = false;
    void Add(const std::string& c) {
        std::lock_guard<std::mutex> g(lock);
        calls.push_back(c);
    }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> g(lock);
        // Moving the vector out leaves the member empty, so each Take shows just the calls made
        // since the previous one.
        return std::move(calls);
    }
    // Taking the lock makes a detach wait for a Deliver in progress. Once SetCallback(nullptr) has
    // returned, Deliver can no longer be inside the old callback.
    void SetCallback(purchase::IPurchaseCallback* callback) override {
        std::lock_guard<std::mutex> g(lock);
        m_Callback = callback;
    }
    // Delivers under the provider's lock, as the poller does.
    void Deliver(const std::string& productId, const std::string& token) {
        std::lock_guard<std::mutex> g(lock);
        // OnPurchased runs with the lock held. A callback that called Consume or Restore from here
        // would take the same mutex twice on one thread, so the front has to store the purchase
        // and act on it in a later Update.
        if (m_Callback)
            m_Callback->OnPurchased(std::make_shared<purchase::CPurchaseItem>(productId, Attributes{{"billingData", token}}));
    }
    bool Unnamed2(const Attributes&) override { return false; }
    void Buy(const Attributes& a) override {
        auto id = a.find("purchaseId");
        Add("buy:" + (id == a.end() ? std::string() : id->second));
        // The error arrives while the front is still inside its own Buy call, which is how a test
        // gets a failure before Buy returns. Add has already released the lock by then.
        if (failBuy && m_Callback) m_Callback->OnError(nullptr, purchase::PurchaseErrorFailed);
    }
    void Unnamed4(const Attributes&) override {}
    void Unnamed5(const Attributes&) override {}
    void Consume(const Attributes& a) override {
        auto token = a.find("billingData");
        Add("consume:" + (token == a.end() ? std::string() : token->second));
    }
    void RequestDetails(const std::list<Attributes>& items) override {
        {
            // The inner scope gives the lock back before Add takes it again. The list is stored
            // before "details" is recorded, so whoever sees the call also finds its list.
            std::lock_guard<std::mutex> g(lock);
            details.push_back(items);
        }
        Add("details");
    }
    void RequestDetails(const Attributes&) override {}
    void Restore() override { Add("restore"); }
};

// Pack indexes count from zero, so diamonds_pack_1 is pack 0 and diamonds_pack_4 is pack 3. The
// second product has just another provider's element, diamonds_pack_3 is left out, and one entry
// is an item element rather than a product, so each way of being present or absent has a case.
const char* const kCatalogue = R"(<?xml version="1.0" encoding="utf-8"?>
<billing>
  <product id="diamonds_pack_1" isCurrency="true"><f2p_ad_billing purchaseId="s.d1" adPurchaseType="false"/></product>
  <product id="diamonds_pack_2" isCurrency="true"><other purchaseId="x"/></product>
  <item id="diamonds_pack_4" isCurrency="false"><f2p_ad_billing purchaseId="s.d4"/></item>
  <product id="vip_pack"><f2p_ad_billing purchaseId="s.vip"/></product>
</billing>)";

// A fresh manager with the recording provider, a started pool and a fixed clock.
struct Front {
    mwk_test::TempDir dir;
    purchase::CPurchaseManager manager;
    mwk::mt::CThreadPool pool;
    std::vector<FakeProvider*> providers;  // owned by the manager; the last is current
    Credits credits;
    std::int32_t now = 0;
    // Owned by this struct once Make has run. A test that calls Release itself must set this to
    // null first, or the destructor releases the front a second time.
    CInAppPurchaseWin* front = nullptr;

    explicit Front(const char* catalogue = kCatalogue) {
        pool.Start();
        manager.RegisterBuiltInProviders();
        // The factory runs again when the front is initialised again, so providers grows by one
        // with each Reinitialize, and P() then means the newest provider.
        manager.RegisterProvider("f2p_ad_billing", [this] {
            auto p = std::make_unique<FakeProvider>();
            providers.push_back(p.get());
            return p;
        });
        // With a null catalogue no file is written, but Parts still names its path, so the front
        // meets a missing file rather than a missing setting.
        if (catalogue) dir.write("billing.xml", catalogue);
    }
    CInAppPurchaseWin::Parts Parts() {
        CInAppPurchaseWin::Parts parts;
        parts.manager = &manager;
        parts.pool = &pool;
        parts.credit = &credits;
        // Time stands still until a test assigns now, which counts milliseconds. The lambda reads
        // it through this, so the front must not outlive the fixture.
        parts.clock = [this] { return now; };
        parts.catalogue = compat::Utf8ToWide((dir / "billing.xml").string());
        parts.detailsDelay = 0;
        // Kept purchases go under the fixture's own directory, so a token credited in one test is
        // not found by the front of another.
        parts.savedFolder = compat::Utf8ToWide((dir / "purchases").string());
        return parts;
    }
    // The front once its details task has run, with the provider's record cleared.
    CInAppPurchaseWin& Make() {
        front = new CInAppPurchaseWin(Parts());
        // Asking for a price waits for the queued details task, which makes it the barrier between
        // the worker and the test. Take then drops the "details" call, while the details lists
        // stay for tests that inspect them.
        front->GetPriceText(0);
        P().Take();
        return *front;
    }
    ~Front() {
        // The front holds plain pointers to the pool, the manager and the credits. It is released
        // while all of them are alive, and the pool is stopped before the members are destroyed.
        if (front) front->Release();
        pool.Stop();
    }
    // Valid only once a front has been made, because the manager creates the provider then; before
    // that the vector is empty and back() is undefined.
    FakeProvider& P() { return *providers.back(); }
};

TEST(InAppPurchase, TheCatalogueMakesItemsOnlyForProductsWithTheProvider) {
    Front f;
    CInAppPurchaseWin& front = f.Make();
    EXPECT_EQ(front.GetPriceText(0), L" ");  // waits for the details
    auto item = f.manager.GetItem("diamonds_pack_1");
    // An item's attributes join those of the product element with those of its provider element.
    // The id is not among them, since it becomes the product id.
    EXPECT_EQ(item->GetAttributes(),
              (Attributes{{"isCurrency", "true"}, {"purchaseId", "s.d1"}, {"adPurchaseType", "false"}}));
    // A product without an item is answered with an item whose id is empty, not with null, so the
    // id is what tells the two apart.
    EXPECT_TRUE(f.manager.GetItem("diamonds_pack_2")->GetProductId().empty());
    ASSERT_EQ(f.P().details.size(), 1u);
    std::vector<std::string> requested;
    for (const auto& a : f.P().details[0]) requested.push_back(a.at("purchaseId"));
    EXPECT_EQ(requested, (std::vector<std::string>{"s.d1", "s.d4", "s.vip"}));  // document order

    // Prices come from the items; unknown indexes give the fixed text.
    f.manager.GetItem("diamonds_pack_4")->SetAttribute("price", "4.99");
    f.manager.GetItem("diamonds_pack_4")->SetAttribute("currency", "$");
    // The text is price, space, currency: "4.99" and "$" give "4.99 $". Pack 0 has neither
    // attribute yet, which is why its text above is a single space.
    EXPECT_EQ(front.GetPriceText(3), L"4.99 $");
    // The crediting test goes up to pack 21, so 22 tries the index just above it and -1 the one
    // below zero.
    EXPECT_EQ(front.GetPriceText(22), L"0.00");
    EXPECT_EQ(front.GetPriceText(-1), L"0.00");
    EXPECT_FALSE(front.Buy(22));
    EXPECT_FALSE(front.Unnamed3(1));
    EXPECT_EQ(front.Unnamed6(), "");
}

TEST(InAppPurchase, BuyingAPackWithoutACatalogueItemAnswersFalseAndStaysIdle) {
    Front f;
    CInAppPurchaseWin& front = f.Make();
    // diamonds_pack_2 names another provider only; diamonds_pack_3 is not in the catalogue.
    for (std::int32_t pack : {1, 2}) {
        EXPECT_FALSE(front.Buy(pack)) << pack;
        EXPECT_FALSE(front.IsBusy()) << pack;
    }
    EXPECT_TRUE(f.P().Take().empty()) << "the provider is never asked";
    // A pack that can be bought shows that the two refusals left nothing behind that would block
    // the next purchase.
    EXPECT_TRUE(front.Buy(0));
    EXPECT_TRUE(front.IsBusy());
}

TEST(InAppPurchase, WithoutACatalogueThereAreNoItemsAndAnEmptyRequest) {
    Front f(nullptr);
    CInAppPurchaseWin& front = f.Make();
    EXPECT_EQ(front.GetPriceText(0), L" ");
    ASSERT_EQ(f.P().details.size(), 1u);
    EXPECT_TRUE(f.P().details[0].empty());
}

TEST(InAppPurchase, AFullPoolRefusesTheDetailsUntilTheNextInit) {
    // Declared before the front's pool: its workers read them until they stop.
    std::atomic<bool> go{false};
    std::atomic<int> running{0};
    Front f;
    struct Block : mwk::mt::CThreadPool::CTask {
        std::atomic<bool>& go;
        std::atomic<int>& running;
        // The flags are held by reference, so they must outlive every worker that may still be
        // looping in Execute.
        Block(std::atomic<bool>& g, std::atomic<int>& r) : go(g), running(r) {}
        bool Execute(mwk::mt::CThreadPool::CWorkerState&) override {
            ++running;
            while (!go) mwk::mt::Sleep(1);
            return false;
        }
    };
    const int workers = f.pool.GetWorkerCount();
    for (int i = 0; i < workers; ++i) ASSERT_GE(f.pool.Enqueue(std::make_shared<Block>(go, running)), 0);
    while (running < workers) mwk::mt::Sleep(1);
    // The queue is filled only after every worker is inside a block. Filled earlier, an idle
    // worker could take one of these tasks and leave a free slot, and the details request would be
    // accepted.
    for (std::size_t i = 0; i < mwk::mt::CThreadPool::kMaxQueuedTasks; ++i)
        ASSERT_GE(f.pool.Enqueue(std::make_shared<Block>(go, running)), 0);
    // Make asks for a price while go is still false. Had the front waited for a task here, the
    // test would hang, since the workers cannot move on until go is set further down.
    CInAppPurchaseWin& front = f.Make();
    EXPECT_EQ(front.GetDetailsTaskId(), -1);
    EXPECT_EQ(front.GetPriceText(0), L" ");  // does not wait for anything
    go = true;
    while (running < workers + 10) mwk::mt::Sleep(1);
    // Room in the queue is not enough: asking for a price does not retry the refused request.
    // Reinitialize queues a new one, and the next price call waits for it.
    front.GetPriceText(0);
    EXPECT_TRUE(f.P().details.empty());
    front.Reinitialize();
    front.GetPriceText(0);
    // P() is now the provider made by Reinitialize, so the count covers that provider's requests
    // alone.
    EXPECT_EQ(f.P().details.size(), 1u);
}

TEST(InAppPurchase, EachPackIsCreditedThroughItsOwnCall) {
    struct Case {
        int pack;
        const char* credit;
    };
    // In the "real" rows the number is pack + 6 for the plain packs (0 gives 6, 5 gives 11) and
    // the pack itself for the discount packs (6 gives 6, 11 gives 11). A pack and its discount
    // thus share a number and differ in the product id and the last field. The "offer" rows carry
    // no such number.
    const Case cases[] = {
        {0, "real:6:k::diamonds_pack_1:0"},           {1, "real:7:k::diamonds_pack_2:0"},
        {5, "real:11:k::diamonds_pack_6:0"},          {6, "real:6:k::diamonds_pack_1_discount:1"},
        {7, "real:7:k::diamonds_pack_2_discount:1"},  {11, "real:11:k::diamonds_pack_6_discount:1"},
        {12, "offer:k::noob_pack:0"},                 {13, "offer:k::vip_pack:1"},
        {14, "offer:k::corvalepack:2"},               {21, "offer:k::supervippack:2"},
    };
    for (const Case& c : cases) {
        // Each case needs a new front because all of them deliver the token "k", and a front
        // credits the same billing data once. On a shared front the second case would be consumed
        // without a credit.
        Front f;
        CInAppPurchaseWin& front = f.Make();
        front.Update();  // the first frame restores
        f.P().Take();
        f.P().Deliver(game::kPackProductIds[c.pack], "k");
        front.Update();
        EXPECT_EQ(f.credits.calls, std::vector<std::string>{c.credit}) << c.pack;
        EXPECT_EQ(f.P().Take(), std::vector<std::string>{"consume:k"}) << c.pack;
        EXPECT_EQ(front.PopResult(), c.pack);
        EXPECT_EQ(front.PopResult(), -1);
    }
}

TEST(InAppPurchase, SameBillingDataIsCreditedOnceAndConsumedEachTime) {
    Front f;
    CInAppPurchaseWin& front = f.Make();
    EXPECT_EQ(front.PopResult(), -1);
    front.Update();
    f.P().Take();
    ASSERT_TRUE(front.Buy(0));
    EXPECT_TRUE(front.IsBusy());
    f.P().Deliver("diamonds_pack_1", "t1");
    f.P().Deliver("diamonds_pack_1", "t1");
    // The queue now holds t1 twice and a product the front does not know. One Update turns this
    // into one credit, two consumes of t1 and one result; t2 is neither credited nor consumed.
    f.P().Deliver("unknown_pack", "t2");
    front.Update();
    EXPECT_EQ(f.credits.calls.size(), 1u);
    EXPECT_EQ(f.P().Take(), (std::vector<std::string>{"buy:s.d1", "consume:t1", "consume:t1"}));
    EXPECT_FALSE(front.IsBusy());
    EXPECT_EQ(front.PopResult(), 0);
    EXPECT_EQ(front.PopResult(), -1);
    // Reported again later (a restore): consumed, not credited.
    f.P().Deliver("diamonds_pack_1", "t1");
    front.Update();
    EXPECT_EQ(f.credits.calls.size(), 1u);
    EXPECT_EQ(f.P().Take(), std::vector<std::string>{"consume:t1"});
    EXPECT_EQ(front.PopResult(), -1);
}

TEST(InAppPurchase, AnOwnedReportWithoutATokenWaitsForARestore) {
    Front f;
    CInAppPurchaseWin& front = f.Make();
    front.Update();
    f.P().Take();
    f.P().Deliver("diamonds_pack_1", "");
    front.Update();
    // Without a token there is nothing to credit or to consume. The clock still reads 0 and the
    // first Update has used its restore, so the restore expected below can only come from this
    // report.
    EXPECT_TRUE(f.credits.calls.empty());
    EXPECT_TRUE(f.P().Take().empty());
    front.Update();  // the next frame restores although five minutes have not passed
    EXPECT_EQ(f.P().Take(), std::vector<std::string>{"restore"});
}

TEST(InAppPurchase, RestoresFollowTheApplicationClock) {
    Front f;
    CInAppPurchaseWin& front = f.Make();
    front.Update();
    EXPECT_EQ(f.P().Take(), std::vector<std::string>{"restore"});
    // The first restore was at 0, and exactly 300000 ms later is still too early: the gap must be
    // greater than five minutes, so 300001 is the first time that counts.
    f.now = 300000;
    front.Update();
    EXPECT_TRUE(f.P().Take().empty());
    f.now = 300001;
    f.P().Deliver("diamonds_pack_1", "a");
    front.Update();  // a frame that credits does not restore
    EXPECT_EQ(f.P().Take(), std::vector<std::string>{"consume:a"});
    // The restore that was due is put off, not dropped: it goes out in the next frame without a
    // credit, although the clock has not moved.
    front.Update();
    EXPECT_EQ(f.P().Take(), std::vector<std::string>{"restore"});
    // The gap is measured from the last restore at 300001. 600001 is exactly 300000 later and does
    // nothing, while 600002 is 300001 later and restores.
    f.now = 600001;
    front.Update();
    EXPECT_TRUE(f.P().Take().empty());
    f.now = 600002;
    front.Update();
    EXPECT_EQ(f.P().Take(), std::vector<std::string>{"restore"});
}

TEST(InAppPurchase, AnErrorDuringBuyAnswersFalseAndClearsBusy) {
    Front f;
    CInAppPurchaseWin& front = f.Make();
    f.P().failBuy = true;
    EXPECT_FALSE(front.Buy(0));
    EXPECT_FALSE(front.IsBusy());
    f.P().failBuy = false;
    // Buying again after the failure shows that the error cleared the busy state inside Buy; both
    // attempts reach the provider.
    EXPECT_TRUE(front.Buy(0));
    EXPECT_TRUE(front.IsBusy());
    EXPECT_EQ(f.P().Take(), (std::vector<std::string>{"buy:s.d1", "buy:s.d1"}));
}

TEST(InAppPurchase, ReleaseDetachesTheFrontFromItsProvider) {
    Front f;
    CInAppPurchaseWin& front = f.Make();
    front.Reinitialize();
    ASSERT_EQ(f.providers.size(), 2u);
    EXPECT_EQ(f.P().GetCallback(), &front);
    // The test releases the front itself, so the fixture must forget it. The manager and its
    // provider live on, which is why the callback can still be read after Release.
    f.front = nullptr;
    front.Release();
    EXPECT_EQ(f.P().GetCallback(), nullptr);
    f.P().Deliver("diamonds_pack_1", "late");  // reaches nobody (AddressSanitizer watches)
}

TEST(InAppPurchase, APurchaseEndToEndOnTheLocalHostAndGameServer) {
    mwk::core::CLog::Instance()->Flush();
    std::string logPath = compat::WideToUtf8(mwk::core::CLog::Instance()->GetPath());
    ServerProfile sp;
    ASSERT_NE(sp.profile->GetShopItem(7), nullptr);
    HostFront h(R"({"products": {"s.d2": {"price": "$1.99", "type": "inapp"}}, "tokens": {"s.d2": "tok1"}})", true);
    CInAppPurchaseWin& front = *h.front;
    ASSERT_NE(dynamic_cast<purchase::CAdPurchase*>(h.manager.GetProvider()), nullptr);
    // The store sends "$1.99"; the front shows the amount first and the currency sign after it, in
    // the same form as a price set by hand.
    EXPECT_EQ(front.GetPriceText(1), L"1.99 $");
    front.Update();
    ASSERT_TRUE(front.Buy(1));
    EXPECT_TRUE(front.IsBusy());
    EXPECT_EQ(h.Count("SellProduct", "\"product\" : \"s.d2\""), 1);
    // Read before Pump runs any frame, because the credit raises this counter during the frames
    // that handle the purchase.
    const int real = sp.profile->GetCounters().real;
    auto purchased = [&] {
        for (const auto& c : sp.server->Commands())
            if (c["cmd"] == 4) return true;
        return false;
    };
    // Both conditions are needed. No pending requests is also true before the purchase has been
    // queued, and a command seen by the server says nothing about its answer having come back.
    ASSERT_TRUE(sp.Pump([&] { return purchased() && !sp.profile->HasPendingRequests(); }, &front));
    EXPECT_FALSE(sp.profile->HasError());
    Json::Value command;
    for (const auto& c : sp.server->Commands())
        if (c["cmd"] == 4) command = c["data"];
    EXPECT_EQ(command["key"], "tok1");
    EXPECT_EQ(command["purchase"]["signature"], "tok1");
    EXPECT_EQ(command["product_id"], "diamonds_pack_2");
    EXPECT_EQ(command["action"], 0);
    EXPECT_EQ(command["dict_id"], sp.profile->GetShopItem(7)->dict_id);
    EXPECT_EQ(sp.profile->GetCounters().real, real + sp.profile->GetShopItem(7)->count);
    EXPECT_EQ(front.PopResult(), 1);
    EXPECT_EQ(front.PopResult(), -1);
    EXPECT_FALSE(front.IsBusy());
    EXPECT_EQ(h.Count("ConsumePurchase", "\"purchaseToken\" : \"tok1\""), 1);
    // Buffered log lines must be on disk before the file is read, or a token written to the log
    // could be missed.
    mwk::core::CLog::Instance()->Flush();
    EXPECT_EQ(mwk_test::readFile(logPath).find("tok1"), std::string::npos);
}

// The purchase's credit is stalled by the server (base command 4 answers after 40 s) and the
// run ends before the answer, as a kill would end it: the store has already consumed the
// purchase, so only the kept copy can bring it back. The next start sends it again, and
// once the server has taken it nothing is kept. The server had already credited it and
// keeps its accounts across the runs: the account is credited once.
TEST(InAppPurchase, APurchaseCutOffBeforeTheServerAnswersIsCreditedAtTheNextStart) {
    mwk_test::TempDir kept;
    const std::filesystem::path accounts = kept / "accounts.json";
    int userId = 0, realBefore = 0, realAfter = 0;
    // Reads the server's own account rather than the game's counters, which can run ahead of it.
    // userId is captured by reference and has to be set before the first call.
    auto serverReal = [&](ServerProfile& sp) {
        return sp.server->Account(userId)["state"]["cash"]["real_money"].asInt();
    };
    const std::wstring folder = compat::Utf8ToWide((kept / "purchases").string());
    const char* const scenario = R"({"products": {"s.d2": {"price": "$1.99", "type": "inapp"}}, "tokens": {"s.d2": "tok9"}})";
    auto keptFolders = [&] {
        std::size_t n = 0;
        std::error_code ec;
        // The error_code forms keep a folder that does not exist yet from throwing; it counts as
        // 0.
        for (std::filesystem::directory_iterator it(kept / "purchases", ec), end; !ec && it != end; it.increment(ec)) ++n;
        return n;
    };
    auto credits = [](ServerProfile& sp) {
        std::vector<std::string> keys;
        for (const auto& c : sp.server->Commands())
            if (c["cmd"] == 4) keys.push_back(c["data"]["key"].asString());
        return keys;
    };
    {
        game_server::Fault stall;
        ASSERT_TRUE(game_server::Fault::Parse("cmd:4 stall:40000", stall));
        ServerProfile sp({stall}, accounts);
        userId = sp.profile->GetUserId();
        realBefore = serverReal(sp);
        HostFront h(scenario, true, CInAppPurchaseWin::kDetailsDelay, folder);
        h.front->Update();
        ASSERT_TRUE(h.front->Buy(1));
        // Waiting for the command alone would be too early, since the balance may change after it
        // is recorded. The stall holds back only the answer, so the new balance shows while the
        // request is still pending.
        ASSERT_TRUE(sp.Pump([&] { return !credits(sp).empty() && serverReal(sp) != realBefore; }, h.front));
        realAfter = serverReal(sp);
        EXPECT_GT(realAfter, realBefore) << "credited before the answer stalled";
        EXPECT_EQ(credits(sp), std::vector<std::string>{"tok9"});
        // The consume goes to the store host and not to the game server, so its arrival needs a
        // wait of its own.
        ASSERT_TRUE(sp.Pump([&] { return h.Count("ConsumePurchase", "tok9") == 1; }, h.front));
        EXPECT_TRUE(sp.profile->HasPendingRequests()) << "the credit's answer is still to come";
        EXPECT_EQ(keptFolders(), 1u);
    }  // the run ends here: nothing is written on the way out
    {
        ServerProfile sp({}, accounts);
        ASSERT_EQ(sp.profile->GetUserId(), userId) << "the same account";
        // This scenario gives no token and the test does not call Buy, so a "tok9" that reaches
        // the server must come from the kept folder.
        HostFront h(R"({"products": {"s.d2": {"price": "$1.99", "type": "inapp"}}})", true,
                    CInAppPurchaseWin::kDetailsDelay, folder);
        ASSERT_TRUE(sp.Pump([&] { return !credits(sp).empty() && !sp.profile->HasPendingRequests(); }, h.front));
        EXPECT_EQ(credits(sp), std::vector<std::string>{"tok9"}) << "the kept purchase is sent again";
        EXPECT_EQ(keptFolders(), 0u) << "taken by the server: no longer kept";
        EXPECT_EQ(serverReal(sp), realAfter) << "the server credits one purchase once";
    }
    {
        ServerProfile sp({}, accounts);
        HostFront h(R"({"products": {"s.d2": {"price": "$1.99", "type": "inapp"}}})", true,
                    CInAppPurchaseWin::kDetailsDelay, folder);
        h.front->Update();  // a kept purchase would be credited here
        EXPECT_FALSE(sp.profile->HasPendingRequests());
        EXPECT_TRUE(credits(sp).empty()) << "credited once";
        EXPECT_EQ(serverReal(sp), realAfter);
    }
}

// The store's token was taken first by another account: the server refuses the credit, and
// the game shows that error rather than a purchase. Once the player closes it, the account is
// read again and the real credited ahead of the answer goes. The purchase is kept in a folder
// of the test's own, so no later test sends it again.
TEST(InAppPurchase, APurchaseTheServerRefusesIsShownAsAServerErrorAndTakenBack) {
    mwk_test::TempDir kept;
    ServerProfile sp;
    Json::Value taken;
    taken["key"] = "tok5";
    taken["dict_id"] = sp.profile->GetShopItem(7)->dict_id;
    taken["action"] = 0;
    Json::Value answer(Json::objectValue);
    answer["success"] = true;
    game_server::Accounts& accounts = *sp.server->AccountStore();
    // Enters the token directly in the account store under a second login, so it is already taken
    // when the player's own purchase arrives with the same key.
    accounts.ApplyPurchase(accounts.Login("unknown", "someone else", true), taken, answer);
    const int userId = sp.profile->GetUserId();
    const int real = sp.profile->GetCounters().real;
    HostFront h(R"({"products": {"s.d2": {"price": "$1.99", "type": "inapp"}}, "tokens": {"s.d2": "tok5"}})", true,
                CInAppPurchaseWin::kDetailsDelay, compat::Utf8ToWide((kept / "purchases").string()));
    h.front->Update();
    ASSERT_TRUE(h.front->Buy(1));
    auto answered = [&] {
        for (const auto& c : sp.server->Commands())
            if (c["cmd"] == 4) return !sp.profile->HasPendingRequests() || sp.profile->HasError();
        return false;
    };
    ASSERT_TRUE(sp.Pump(answered, h.front));
    EXPECT_EQ(sp.profile->GetErrorText(), L"Server error (409).");
    // The two balances differ at this point: the server has credited nothing, while the game's
    // counter already includes the pack.
    EXPECT_EQ(sp.server->Account(userId)["state"]["cash"]["real_money"].asInt(), 0);
    EXPECT_GT(sp.profile->GetCounters().real, real) << "credited ahead of the answer";
    sp.profile->ClearError();
    EXPECT_TRUE(sp.Pump([&] { return !sp.profile->HasPendingRequests() && sp.profile->GetCounters().real == real; },
                        h.front))
        << "the account read again: " << sp.profile->GetCounters().real;
    EXPECT_FALSE(sp.profile->HasError());
}

TEST(InAppPurchase, BuyAnswersFalseWithoutATransport) {
    HostFront h("{}", false, 0);
    ShutdownClientSDK();
    // Pack 1 can be bought in the other HostFront tests, so the refusal here comes from the
    // transport that was shut down.
    EXPECT_FALSE(h.front->Buy(1));
    EXPECT_FALSE(h.front->IsBusy());
}

TEST(InAppPurchase, ReinitializeAndReleaseWhileThePollerDelivers) {
    HostFront h("{}", false, 0);
    const std::string record = R"({"productId":"s.d2","purchaseToken":"r","purchaseState":0})";
    // Each round queues a record and then changes the provider while the poller may be delivering
    // it. The short sleep gives the poller time to run between rounds.
    for (int i = 0; i < 10; ++i) {
        h.host.Sdk().QueuePurchase(record);
        h.front->Update();
        h.front->Reinitialize();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    h.host.Sdk().QueuePurchase(record);
    CInAppPurchaseWin* front = h.front;
    h.front = nullptr;
    front->Release();
    EXPECT_EQ(h.manager.GetProvider()->GetCallback(), nullptr);
    // Records still arrive; none may reach the released front (AddressSanitizer watches).
    for (int i = 0; i < 5; ++i) {
        h.host.Sdk().QueuePurchase(record);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST(InAppPurchase, TheProcessWideFrontIsCreatedOnceAndReleased) {
    zmq_peer::Peer host(HostFront::Mode(), HostFront::Options("{}"));
    mwk_test::TempDir dir;
    // The SDK finds the host through the port in this file, so the file and the reset must both
    // come before GetInstance builds the front.
    dir.write("VemiraSDKData.bin", std::to_string(host.port()) + "\n");
    ResetClientSDKForTests(dir.str(), 400);
    // GetExisting reports the front without creating one; otherwise this check would itself make
    // the instance.
    ASSERT_EQ(game::CInAppPurchase::GetExisting(), nullptr);
    game::CInAppPurchase* front = game::CInAppPurchase::GetInstance();
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(game::CInAppPurchase::GetInstance(), front);
    EXPECT_EQ(game::CInAppPurchase::GetExisting(), front);
    auto* manager = purchase::CPurchaseManager::GetInstance();
    EXPECT_EQ(manager->GetProviderName(), "f2p_ad_billing");
    // The callback pointer refers to a different base of the same object, so the front has to be
    // cast across with dynamic_cast before the addresses can be compared.
    EXPECT_EQ(manager->GetProvider()->GetCallback(), dynamic_cast<purchase::IPurchaseCallback*>(front));
    front->Release();
    EXPECT_EQ(game::CInAppPurchase::GetExisting(), nullptr);
    EXPECT_EQ(manager->GetProvider()->GetCallback(), nullptr);
    // The SDK's settings are process-wide and would otherwise still name dir, which goes away with
    // this test.
    ResetClientSDKForTests("", 1000);
}

}  // namespace
