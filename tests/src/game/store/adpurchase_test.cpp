// The ad-billing provider against the local client-SDK host with store scenarios: statuses,
// purchase types, product details and prices, purchase records and validation, restores,
// provider replacement, and one purchase end to end.
#include "src/game/store/adpurchase.h"

#include "ZmqPeer.h"
#include "engine/core/log.h"
#include "test_support.h"
#include "win32/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

// The comma expression calls UsePrivateDataFolders while statics are initialised, so the folders
// are switched before main runs a test. The bool only gives that call a place to stand.
[[maybe_unused]] const bool g_folders = (mwk_test::UsePrivateDataFolders(), true);

using purchase::CAdPurchase;
using purchase::PurchaseItemPtr;
using Record = vemira::F2PClientSDKInAppBilling::PurchaseData;

// Turns each callback into one text, the event, the purchase id and for errors the code, as in
// "error:s3:4", so a test can compare whole ordered lists. The lock is needed because records
// arrive through the poller while the test thread reads.
struct Recorder : purchase::IPurchaseCallback {
    std::mutex lock;
    std::vector<std::string> events;
    void Add(const std::string& e) {
        std::lock_guard<std::mutex> g(lock);
        events.push_back(e);
    }
    void OnPurchased(PurchaseItemPtr item) override { Add("purchased:" + item->GetPurchaseId()); }
    void OnError(PurchaseItemPtr item, purchase::PurchaseError e) override {
        Add("error:" + item->GetPurchaseId() + ":" + std::to_string(e));
    }
    void OnPurchaseOwned(PurchaseItemPtr item) override { Add("owned:" + item->GetPurchaseId()); }
    void OnDetails(PurchaseItemPtr item) override { Add("details:" + item->GetPurchaseId()); }
    // Moves the list out under the lock and leaves it empty, so the next call returns only what
    // came after this one. Conditions that merely wait read events under the lock instead, since
    // taking would lose them.
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> g(lock);
        return std::move(events);
    }
};

// A host with a scenario, a fresh channel to it, and the manager's provider initialised.
struct Store {
    // Members are built in this order, so the host already has its port when the constructor body
    // writes it down, and the recorder exists before Init is given its address.
    mwk_test::TempDir dir;
    zmq_peer::Peer host;
    Recorder recorder;
    purchase::CPurchaseManager* manager = purchase::CPurchaseManager::GetInstance();
    // The order of the body matters: the port file must be there before the channel is reset onto
    // this folder, and Init comes last so the provider starts on the fresh channel. Calls give up
    // after 400 ms, which keeps the silent host test short.
    explicit Store(const std::string& scenario, const char* mode = "sdk") : host(Mode(mode), Options(scenario)) {
        dir.write("VemiraSDKData.bin", std::to_string(host.port()) + "\n");
        ResetClientSDKForTests(dir.str(), 400);
        EXPECT_TRUE(manager->Init(&recorder, "f2p_ad_billing", ""));
    }
    // Runs before the members are destroyed, so the channel leaves this host and folder while both
    // still exist.
    ~Store() { ResetClientSDKForTests("", 1000); }
    static zmq_peer::Mode Mode(const char* text) {
        zmq_peer::Mode m;
        zmq_peer::Mode::Parse(text, m);
        return m;
    }
    static zmq_peer::SdkOptions Options(const std::string& scenario) {
        zmq_peer::SdkOptions o;
        o.scenario = scenario;
        return o;
    }
    // Gives null when the manager's current provider is of another type, so check the result
    // before use.
    CAdPurchase* Provider() { return dynamic_cast<CAdPurchase*>(manager->GetProvider()); }
    // Picks the requests for one method in the order the host got them, each cut at its first NUL.
    // The closing quote in the search makes the name match in full, and the spaces around the
    // colon follow the styled JSON the channel writes.
    std::vector<std::string> Requests(const std::string& method) {
        std::vector<std::string> out;
        for (const auto& m : host.messages())
            if (m.find("\"method\" : \"" + method + "\"") != std::string::npos) out.push_back(m.substr(0, m.find('\0')));
        return out;
    }
};

// Checks every 10 ms and then asks once more after the loop, also after a success. The condition
// must therefore stay true once it is true and must not use up what it looks at.
template <class F>
bool WaitFor(F done, int ms = 60000) {  // ms: a guard against a hang
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until && !done()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

TEST(AdPurchase, HostStatusesBecomeCallbackCalls) {
    // The scenario gives each product its own sale status, so one host serves all the cases.
    Store store(R"({"sell_status": {"s0":0,"s1":1,"s2":2,"s3":3,"s4":4,"s5":5,"s6":6,"s7":7,"s8":8,"s11":11}})");
    // Host statuses are translated, not passed on: 3 becomes error 4 and 4 becomes error 3, while
    // 5 and 6 both end as error 1. Status 7 is reported as owned, and 0, 2, 8 and 11 give no
    // immediate callback.
    struct Case {
        const char* id;
        const char* event;  // "" for none
    } cases[] = {{"s0", ""},         {"s1", "error:s1:5"}, {"s2", ""},           {"s3", "error:s3:4"},
                 {"s4", "error:s4:3"}, {"s5", "error:s5:1"}, {"s6", "error:s6:1"}, {"s7", "owned:s7"},
                 {"s8", ""},         {"s11", ""}};
    for (const auto& c : cases) {
        store.manager->CreateItem(std::string("item_") + c.id, {{"purchaseId", c.id}});
        // Throws away what earlier cases left, such as the late record of s0, so the list read
        // after Buy belongs to this item.
        store.recorder.Take();
        store.manager->Buy(std::string("item_") + c.id);
        auto events = store.recorder.Take();
        // s0's sale delivers a record through the poller later; only the immediate answer counts here.
        events.erase(std::remove_if(events.begin(), events.end(),
                                    [](const std::string& e) { return e.rfind("purchased:", 0) == 0; }),
                     events.end());
        // An empty text stands for an empty list here; used directly it would expect one event
        // with no text.
        EXPECT_EQ(events, (std::string(c.event).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.event}))
            << c.id;
    }
}

TEST(AdPurchase, ASilentHostOrNoTransportFailsWithOne) {
    Store silent("", "silent");
    silent.manager->CreateItem("g", {{"purchaseId", "g"}});
    // The host takes the request but never answers, so Buy comes back with error 1 once the time
    // limit has passed.
    silent.manager->Buy("g");
    EXPECT_EQ(silent.recorder.Take(), std::vector<std::string>{"error:g:1"});
    ShutdownClientSDK();
    // Counted after the shut down, when the polling thread no longer adds requests of its own to
    // the total.
    std::size_t sent = silent.host.messages().size();
    silent.manager->Buy("g");
    EXPECT_EQ(silent.recorder.Take(), std::vector<std::string>{"error:g:1"});
    EXPECT_EQ(silent.host.messages().size(), sent) << "nothing is sent without a transport";
}

TEST(AdPurchase, TypesAndMissingIdsDecideWhatIsSent) {
    // Only the exact text "true" selects "subs"; a missing attribute or another spelling such as
    // "TRUE" falls back to "inapp".
    EXPECT_EQ(CAdPurchase::PurchaseType({}), "inapp");
    EXPECT_EQ(CAdPurchase::PurchaseType({{"adPurchaseType", "true"}}), "subs");
    EXPECT_EQ(CAdPurchase::PurchaseType({{"adPurchaseType", "TRUE"}}), "inapp");
    // The sale is refused, so no purchase record (with billing data) can reach the item later
    // through the poller and make the consume below a real one.
    Store store(R"({"sell_status": {"sub": 1}})");
    store.manager->CreateItem("sub", {{"purchaseId", "sub"}, {"adPurchaseType", "true"}});
    store.manager->Buy("sub");
    auto sells = store.Requests("SellProduct");
    ASSERT_EQ(sells.size(), 1u);
    EXPECT_NE(sells[0].find("\"type\" : \"subs\""), std::string::npos);
    // An item without a purchase id has nothing to sell, so Buy stops before the host and the
    // count below stays at one.
    store.manager->CreateItem("noid", {});
    store.manager->Buy("noid");
    store.manager->Consume(store.manager->GetItem("sub"));  // no billingData
    EXPECT_EQ(store.Requests("SellProduct").size(), 1u);
    EXPECT_TRUE(store.Requests("ConsumePurchase").empty());
}

TEST(AdPurchase, DetailsSplitPricesAndReportProductsTheStoreLacks) {
    // The number runs from the first digit to the last one and keeps what lies between: "1 234,50
    // руб." gives "1 234,50" with its space and comma, and the final dot stays with the currency.
    // The currency may stand on either side.
    struct P {
        const char* text;
        bool digits;
        const char* number;
        const char* currency;
    } prices[] = {{"99,00 EUR", true, "99,00", "EUR"},
                  {"$4.99", true, "4.99", "$"},
                  {"5", true, "5", ""},
                  {"1 234,50 руб.", true, "1 234,50", "руб."},
                  {"Free", false, "", ""}};
    for (const auto& p : prices) {
        std::string number, currency;
        EXPECT_EQ(CAdPurchase::SplitPrice(p.text, number, currency), p.digits) << p.text;
        // Without a digit the result is false, and the two outputs are not checked.
        if (p.digits) {
            EXPECT_EQ(number, p.number) << p.text;
            EXPECT_EQ(currency, p.currency) << p.text;
        }
    }
    std::string longPrice(300, '9');
    // Product "b" is left out on purpose, "f" has a price without digits, and "l" has a number of
    // 300 digits to show that nothing is cut.
    Store store(R"({"products": {"a": {"price": "99,00 EUR", "type": "inapp"}, "f": {"price": "Free"},
                    "l": {"price": ")" + longPrice + R"( USD"}}})");
    store.manager->CreateItem("A", {{"purchaseId", "a"}});
    store.manager->CreateItem("B", {{"purchaseId", "b"}});
    store.manager->CreateItem("F", {{"purchaseId", "f"}, {"currency", "old"}});
    store.manager->CreateItem("L", {{"purchaseId", "l"}});
    store.manager->RequestDetails({"A", "B", "F", "L"});
    auto requests = store.Requests("GetProductDetails");
    ASSERT_EQ(requests.size(), 1u) << "one request for the catalogue";
    // Items are asked for by name ("A") but sent by purchase id ("a"), in the order given. The
    // tabs and line breaks are part of the match.
    EXPECT_NE(requests[0].find("\"a\",\n\t\t\t\"b\",\n\t\t\t\"f\",\n\t\t\t\"l\""), std::string::npos) << requests[0];
    // Products in the reply are reported first; the ids it lacks follow as error 3, which is why b
    // comes last although it was asked for second.
    EXPECT_EQ(store.recorder.Take(),
              (std::vector<std::string>{"details:a", "details:f", "details:l", "error:b:3"}));
    EXPECT_EQ(store.manager->GetItem("A")->GetAttribute("price"), "99,00");
    EXPECT_EQ(store.manager->GetItem("A")->GetAttribute("currency"), "EUR");
    // A price that cannot be split is kept as its whole text, and the currency the item already
    // had is left alone.
    EXPECT_EQ(store.manager->GetItem("F")->GetAttribute("price"), "Free");
    EXPECT_EQ(store.manager->GetItem("F")->GetAttribute("currency"), "old");
    EXPECT_EQ(store.manager->GetItem("L")->GetAttribute("price"), longPrice) << "no length limit";

    // S is a subscription and A is not, while N has no id. Either one stops the whole batch, so
    // even the valid A is not asked for again.
    store.manager->CreateItem("S", {{"purchaseId", "s"}, {"adPurchaseType", "true"}});
    store.manager->CreateItem("N", {});
    store.manager->RequestDetails({"A", "S"});
    store.manager->RequestDetails({"A", "N"});
    EXPECT_EQ(store.Requests("GetProductDetails").size(), 1u) << "mixed types or a missing id request nothing";

    store.manager->RequestDetails({"B"});
    EXPECT_EQ(store.recorder.Take(), std::vector<std::string>{"error:b:3"}) << "an empty reply fails every id";
}

TEST(AdPurchase, RecordsCompletePurchasesAndValidatorsDecide) {
    Store store("{}");
    store.manager->CreateItem("G", {{"purchaseId", "g"}});
    CAdPurchase* provider = store.Provider();
    ASSERT_NE(provider, nullptr);
    // States 0 and 2 complete the purchase, 1 gives error 5 and 3 gives no callback, hence three
    // events from four records. The token stays "tok2" because the records with states 1 and 3,
    // which come later, do not store theirs.
    for (int state : {0, 2, 1, 3}) {
        // Cleared before each record, so that a completed earlier one cannot influence how the
        // next is handled.
        store.manager->GetItem("G")->SetAttribute("purchased", "");
        // Called directly rather than through the poller, so the events are there as soon as the
        // call returns.
        provider->OnPurchaseData(Record{"o", "g", 0, state, "", "tok" + std::to_string(state)});
    }
    EXPECT_EQ(store.recorder.Take(), (std::vector<std::string>{"purchased:g", "purchased:g", "error:g:5"}));
    EXPECT_EQ(store.manager->GetItem("G")->GetAttribute("billingData"), "tok2");

    // Only remembers the callback and the items it is asked about, which lets the test choose when
    // each answer comes and what it is.
    struct Validator : purchase::IExtValidator {
        ResultCallback callback;
        std::vector<PurchaseItemPtr> asked;
        void SetResultCallback(ResultCallback c) override { callback = std::move(c); }
        void Validate(PurchaseItemPtr item) override { asked.push_back(item); }
    };
    auto first = std::make_shared<Validator>();
    provider->SetExtValidator(first);
    store.manager->GetItem("G")->SetAttribute("purchased", "");
    provider->OnPurchaseData(Record{"o", "g", 0, 0, "", "tokv"});
    ASSERT_EQ(first->asked.size(), 1u);
    EXPECT_TRUE(store.recorder.Take().empty()) << "the validator decides";
    // The validator's result goes on unchanged: 4 reaches the game as error 4, and 0 completes the
    // purchase and sets "purchased" to "true". Both answers here are for the same item.
    first->callback(first->asked[0], static_cast<purchase::PurchaseError>(4));
    first->callback(first->asked[0], static_cast<purchase::PurchaseError>(0));
    EXPECT_EQ(store.recorder.Take(), (std::vector<std::string>{"error:g:4", "purchased:g"}));
    EXPECT_EQ(store.manager->GetItem("G")->GetAttribute("purchased"), "true");
    // Removing the validator also empties the callback it holds, so a late answer from it has no
    // way back to the provider.
    provider->SetExtValidator(nullptr);
    EXPECT_FALSE(first->callback) << "an empty validator detaches the old one";
}

TEST(AdPurchase, RestoreCollectsPagesAndAlwaysEnds) {
    // Builds one completed record whose token is "t" plus the id, so "a" carries "ta".
    auto record = [](const char* id) {
        return std::string(R"({"productId":")") + id + R"(","purchaseToken":"t)" + id + R"(","purchaseState":0})";
    };
    // The request count shows where paging stopped. In "refused second page" the record of page
    // one is reported, status 3 on page two drops b and ends the paging, and c is never asked for:
    // two requests. Status 4 on the first page does not stop it.
    struct Case {
        const char* name;
        std::string pages;
        std::vector<std::string> purchased;
        std::size_t requests;
    } cases[] = {
        {"three pages", "[{\"purchaseData\":[" + record("a") + "]},{\"purchaseData\":[" + record("b") +
                            "]},{\"purchaseData\":[" + record("c") + "]}]",
         {"purchased:a", "purchased:b", "purchased:c"}, 3},
        {"first page status 4", "[{\"status\":4,\"purchaseData\":[" + record("a") + "]},{\"purchaseData\":[" +
                                    record("b") + "]}]",
         {"purchased:a", "purchased:b"}, 2},
        {"failing second page", "[{\"purchaseData\":[" + record("a") + "]},{\"fail\":true},{\"purchaseData\":[" +
                                    record("c") + "]}]",
         {"purchased:a"}, 2},
        {"refused second page", "[{\"purchaseData\":[" + record("a") + "]},{\"status\":3,\"purchaseData\":[" +
                                    record("b") + "]},{\"purchaseData\":[" + record("c") + "]}]",
         {"purchased:a"}, 2},
    };
    for (const auto& c : cases) {
        // A new host for each case starts both the pages and the request count from the beginning.
        Store store("{\"pages\":" + c.pages + "}");
        for (const char* id : {"a", "b", "c"}) store.manager->CreateItem(id, {{"purchaseId", id}});
        store.manager->Restore();
        EXPECT_EQ(store.recorder.Take(), c.purchased) << c.name;
        EXPECT_EQ(store.Requests("GetPurchases").size(), c.requests) << c.name;
    }
    // This host hands out a continuation token without end, so Restore needs a bound of its own to
    // return at all; what it read until then must still be reported.
    Store endless("{\"endless_token\":true,\"pages\":[{\"purchaseData\":[" + record("a") + "]},{\"purchaseData\":[" +
                  record("b") + "]}]}");
    endless.manager->Restore();
    EXPECT_LE(endless.Requests("GetPurchases").size(), 100u) << "a token that never moves ends the paging";
    EXPECT_FALSE(endless.recorder.Take().empty());
    ShutdownClientSDK();
    std::size_t asked = endless.Requests("GetPurchases").size();
    endless.manager->Restore();
    EXPECT_EQ(endless.Requests("GetPurchases").size(), asked) << "no transport, no page";
}

TEST(AdPurchase, AfterANewInitRecordsReachOnlyTheNewProvider) {
    Store store("{}");
    store.manager->CreateItem("G", {{"purchaseId", "g"}});
    Recorder second;
    // The second Init replaces the provider on the same manager and channel, so both recorders
    // could be reached if the old provider still received records.
    ASSERT_TRUE(store.manager->Init(&second, "f2p_ad_billing", ""));
    store.host.Sdk().QueuePurchase(R"({"productId":"g","purchaseToken":"t","purchaseState":0})");
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> g(second.lock);
        return !second.events.empty();
    }));
    // Checked after the wait, when the record has reached the new recorder.
    EXPECT_TRUE(store.recorder.Take().empty());
}

TEST(AdPurchase, APurchaseEndToEndKeepsItsTokenOutOfTheLog) {
    mwk::core::CLog::Instance()->Flush();
    std::string logPath = compat::WideToUtf8(mwk::core::CLog::Instance()->GetPath());
    // Fixes the token for this product, so the test knows the exact text to look for in the item,
    // the consume request and the log.
    Store store(R"({"tokens": {"com.test.d1": "tok1"}})");
    store.manager->CreateItem("d1", {{"purchaseId", "com.test.d1"}});
    store.manager->Buy("d1");
    auto sells = store.Requests("SellProduct");
    ASSERT_EQ(sells.size(), 1u);
    for (const char* member : {"\"type\" : \"inapp\"", "\"product\" : \"com.test.d1\"", "\"developerPayLoad\" : \"\""})
        EXPECT_NE(sells[0].find(member), std::string::npos) << member;
    // A sale the host accepts is not yet a purchase; that is reported when the record arrives
    // through the poller, so the test has to wait for it.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> g(store.recorder.lock);
        return !store.recorder.events.empty();
    }));
    EXPECT_EQ(store.recorder.Take(), std::vector<std::string>{"purchased:com.test.d1"});
    auto item = store.manager->GetItem("d1");
    EXPECT_EQ(item->GetAttribute("billingData"), "tok1");
    // Consume sends the token kept in billingData, so it works only after the record has been
    // handled.
    store.manager->Consume(item);
    auto consumes = store.Requests("ConsumePurchase");
    ASSERT_EQ(consumes.size(), 1u);
    EXPECT_NE(consumes[0].find("\"purchaseToken\" : \"tok1\""), std::string::npos);
    // Lines still held in memory would not be in the file, and the search below could then pass
    // without having seen them.
    mwk::core::CLog::Instance()->Flush();
    EXPECT_EQ(mwk_test::readFile(logPath).find("tok1"), std::string::npos);
}

}  // namespace
