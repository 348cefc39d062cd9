// The client-SDK channel against the local host (zmq_peer in mode "sdk"): the port file,
// the request bytes, the calls and their failure values, the polling thread and its
// receivers, hosts that are missing, silent or answer the wrong types, and the real programs.
#include "src/game/store/clientsdk.h"

#include "ZmqPeer.h"
#include "local_peers.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

// Initialised before main, so the first test already works in the private folders.
[[maybe_unused]] const bool g_clientsdk_folders = (mwk_test::UsePrivateDataFolders(), true);

using Purchase = vemira::F2PClientSDKInAppBilling::PurchaseData;

// A misspelt mode fails the test that asked for it, instead of running it unnoticed against some
// other host.
zmq_peer::Mode ModeOf(const char* text) {
    zmq_peer::Mode m;
    EXPECT_TRUE(zmq_peer::Mode::Parse(text, m));
    return m;
}

// A fresh channel whose port file names `port`, with short limits.
struct Channel {
    // Tests declare the host before the Channel, so the Channel is destroyed first and lets go of
    // the host while it still runs. The folder, as a member, outlasts the destructor body in the
    // same way.
    mwk_test::TempDir dir;
    // The file must be written before the reset, which makes the new channel look in this folder.
    explicit Channel(int port, int timeoutMs = 500) {
        dir.write("VemiraSDKData.bin", std::to_string(port) + "\n");
        ResetClientSDKForTests(dir.str(), timeoutMs);
    }
    ~Channel() { ResetClientSDKForTests("", 1000); }
};

// Cuts a message at its NUL; one without a NUL stays whole, since find then gives npos.
std::string Text(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

// Returns at the first success and asks once more after the deadline. Some conditions make a real
// call to the host, so one round can last as long as that call's own time limit.
template <class F>
bool ClientsdkWaitFor(F done, int ms = 60000) {  // ms: a guard against a hang
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

TEST(ClientSdk, ThePortComesFromThePortFileWhenItIsAPort) {
    mwk_test::TempDir dir;
    EXPECT_EQ(ReadClientSDKPort(dir.str()), 5555) << "no file";
    struct Case {
        const char* text;
        // Text that is not a number, and numbers outside the port range such as 70000, 0 and -3,
        // fall back to 5555 as if there were no file. The line break after a good number does no
        // harm.
        int port;
    } cases[] = {{"6001\n", 6001}, {"abc", 5555}, {"", 5555}, {"70000\n", 5555}, {"0\n", 5555}, {"-3\n", 5555}};
    for (const auto& c : cases) {
        dir.write("VemiraSDKData.bin", c.text);
        EXPECT_EQ(ReadClientSDKPort(dir.str()), c.port) << c.text;
    }
    vemira::F2PWrapperRPCZeroMQ transport(6001);
    EXPECT_EQ(transport.GetEndpoint(), "tcp://localhost:6001");
}

TEST(ClientSdk, RequestsAreTabStyledJsonWithOneNulAndTheCallsReadTheirMembers) {
    zmq_peer::SdkOptions options;
    // Differs from the host's usual 12345, which shows that the id is read from the reply.
    options.userId = 777;
    zmq_peer::Peer host(ModeOf("sdk"), options);
    Channel channel(host.port());
    auto* sdk = GetClientSDK();
    EXPECT_TRUE(sdk->IsAvailable());
    // Two requests are expected: the IsAvailable call above and the Update that the polling thread
    // sends by itself.
    ASSERT_TRUE(ClientsdkWaitFor([&] { return host.messages().size() >= 2; })) << "the poller asks too";
    std::string isAvailable, update;
    for (const auto& m : host.messages()) {
        if (m.find("IsAvailable") != std::string::npos) isAvailable = m;
        if (m.find("\"Update\"") != std::string::npos) update = m;
    }
    // The comparison is byte for byte. The NUL is added as a character, because a string built
    // from a literal would end before it.
    EXPECT_EQ(isAvailable, std::string("{\n\t\"class\" : \"F2PClientSDKUserInfo\",\n\t\"method\" : \"IsAvailable\",\n"
                                       "\t\"params\" : {}\n}\n") + '\0');
    // Update sends null for its parameters, while IsAvailable sends an empty object; the two are
    // not interchangeable in the bytes.
    EXPECT_NE(update.find("\"params\" : null"), std::string::npos) << update;
    EXPECT_EQ(update.back(), '\0');

    EXPECT_EQ(sdk->GetUserId(), 777u);
    EXPECT_EQ(sdk->GetNickName(), "local_player");
    auto avatar = sdk->GetAvatar("180x180");
    EXPECT_EQ(avatar.width, 180u);
    EXPECT_EQ(avatar.height, 180u);
    EXPECT_EQ(avatar.url, "");

    std::list<vemira::F2PClientSDKInAppBilling::ProductDetails> details;
    EXPECT_EQ(sdk->GetProductDetails("inapp", {"a", "b"}, details), 0);
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details.front().productId, "a");
    EXPECT_EQ(sdk->SellProduct("gems", "inapp", "payload"), 0);
    EXPECT_EQ(sdk->ConsumePurchase("tok"), 0);
    // The token goes in as the page to read and comes out as the next one. Empty means there are
    // no more pages.
    std::string token = "page2";
    std::list<std::string> ids;
    std::list<Purchase> owned;
    EXPECT_EQ(sdk->GetPurchases("inapp", token, ids, owned), 0);
    EXPECT_EQ(token, "") << "a reply without a token empties it";

    // Gathered in a second pass, as these requests were sent after the first one had looked
    // through the messages.
    std::string avatarRequest, products, sell, consume;
    for (const auto& m : host.messages()) {
        std::string t = Text(m);
        if (t.find("GetAvatar") != std::string::npos) avatarRequest = t;
        if (t.find("GetProductDetails") != std::string::npos) products = t;
        if (t.find("SellProduct") != std::string::npos) sell = t;
        if (t.find("ConsumePurchase") != std::string::npos) consume = t;
    }
    EXPECT_NE(avatarRequest.find("\"size\" : \"180x180\""), std::string::npos) << avatarRequest;
    EXPECT_NE(products.find("\"products\" : \n\t\t[\n\t\t\t\"a\",\n\t\t\t\"b\"\n\t\t]"), std::string::npos) << products;
    for (const char* member : {"\"type\" : \"inapp\"", "\"product\" : \"gems\"", "\"developerPayLoad\" : \"payload\""})
        EXPECT_NE(sell.find(member), std::string::npos) << member;
    EXPECT_NE(consume.find("\"purchaseToken\" : \"tok\""), std::string::npos);
}

TEST(ClientSdk, AHostStatusComesBackAsItIsAndFailedCallsGiveTheirFailureValues) {
    zmq_peer::SdkOptions refusing;
    // Every billing call of this host answers 3, and the channel hands that number back without
    // translating it.
    refusing.billingStatus = 3;
    {
        zmq_peer::Peer host(ModeOf("sdk"), refusing);
        Channel channel(host.port());
        EXPECT_EQ(GetClientSDK()->SellProduct("gems", "inapp", ""), 3);
    }
    // The replies of this host cannot be parsed. Each call then gives its own empty value: 9 for a
    // status, 0 for a number, false or an empty text for the rest.
    zmq_peer::Peer broken(ModeOf("notjson"));
    Channel channel(broken.port());
    auto* sdk = GetClientSDK();
    Json::Value reply;
    EXPECT_FALSE(CallSDKMethod("F2PClientSDKUserInfo", "GetUserId", Json::Value(Json::objectValue), reply));
    EXPECT_EQ(sdk->SellProduct("gems", "inapp", ""), 9);
    EXPECT_FALSE(sdk->IsAvailable());
    EXPECT_EQ(sdk->GetFirstName(), "");
    EXPECT_EQ(sdk->GetUserId(), 0u);
    auto avatar = sdk->GetAvatar("180x180");
    EXPECT_EQ(avatar.width + avatar.height, 0u);
    // Starts with a text so that the two outcomes differ: a last page empties the token, a failed
    // call leaves it, and a caller cannot take a failure for the end of the list.
    std::string token = "keep";
    std::list<std::string> ids;
    std::list<Purchase> owned;
    EXPECT_EQ(sdk->GetPurchases("inapp", token, ids, owned), 9);
    EXPECT_EQ(token, "keep") << "a failed call keeps the token";
}

// A reply nested past the reader's depth is a failed call, never an exception.
TEST(ClientSdk, ADeeplyNestedReplyIsAFailedCall) {
    for (const char* mode : {"deep:257", "deep:1001", "deep:100000"}) {
        zmq_peer::Peer host(ModeOf(mode));
        Channel channel(host.port());
        auto* sdk = GetClientSDK();
        // Starts as 7 so that the null check below proves the failed call cleared it.
        Json::Value reply(7);
        EXPECT_FALSE(CallSDKMethod("F2PClientSDKUserInfo", "GetUserId", Json::Value(Json::objectValue), reply)) << mode;
        EXPECT_TRUE(reply.isNull()) << mode;
        EXPECT_EQ(sdk->GetUserId(), 0u) << mode;
        EXPECT_EQ(sdk->SellProduct("gems", "inapp", ""), 9) << mode;
    }
}

TEST(ClientSdk, RepliesParseWithOrWithoutTheirNulAndWrongTypesReadAsAbsent) {
    zmq_peer::SdkOptions noNul;
    // The closing NUL is optional in replies, although the channel's own requests carry one.
    noNul.trailingNul = false;
    {
        zmq_peer::Peer host(ModeOf("sdk"), noNul);
        Channel channel(host.port());
        EXPECT_EQ(GetClientSDK()->GetUserId(), 12345u);
    }
    // This host answers with members of the wrong type. They read like missing ones, so the result
    // is the empty value and not a converted one.
    zmq_peer::SdkOptions wrong;
    wrong.wrongTypes = true;
    zmq_peer::Peer host(ModeOf("sdk"), wrong);
    Channel channel(host.port());
    auto* sdk = GetClientSDK();
    EXPECT_EQ(sdk->GetUserId(), 0u) << "a text for a number";
    EXPECT_EQ(sdk->GetNickName(), "") << "a number for a text";
    EXPECT_EQ(sdk->GetAvatar("180x180").width, 0u);
    EXPECT_EQ(sdk->ConsumePurchase("t"), 9) << "a status that is not an integer";

    Json::Value list(Json::arrayValue), good, badToken, longTime;
    good["productId"] = "p";
    good["purchaseToken"] = "t";
    good["purchaseState"] = 2;
    // Copied from the good record, so the token's type is the only thing that differs.
    badToken = good;
    badToken["purchaseToken"] = 5;
    longTime = good;
    // 1700000000000 is above 4294967295, the largest 32-bit value, so the time reads as 0 while
    // the record itself is kept. The cast names the integer type, which lets the JSON value choose
    // its constructor without ambiguity.
    longTime["purchaseTime"] = Json::Int64(1700000000000);
    list.append(good);
    list.append(badToken);
    list.append(longTime);
    list.append("not an object");
    auto records = vemira::ReadPurchaseList(list);
    // Four entries go in and two come out: the record with the number 5 as its token and the plain
    // text are dropped, and the order of the others is kept.
    ASSERT_EQ(records.size(), 2u) << "records without a text token are skipped";
    EXPECT_EQ(records.front().purchaseState, 2);
    EXPECT_EQ(records.back().purchaseTime, 0u) << "a number beyond 32 bits reads as absent";
}

TEST(ClientSdk, WithoutATransportNothingIsSentAndNoErrorTextIsHandedOut) {
    zmq_peer::Peer host(ModeOf("notjson"));
    Channel channel(host.port());
    auto* sdk = GetClientSDK();
    // The pointer taken before stays usable afterwards, and asking for the SDK again does not
    // bring the transport back.
    ShutdownClientSDK();  // shut down stays shut down
    GetClientSDK();
    // Taken after the shut down, so that requests of the polling thread cannot change the count.
    std::size_t sent = host.messages().size();
    EXPECT_FALSE(HasClientSDKTransport());
    EXPECT_EQ(sdk->GetUserId(), 0u);
    EXPECT_EQ(sdk->GetFirstName(), "") << "the error text is logged, not returned";
    EXPECT_EQ(sdk->GetBirthdayDate(), "");
    EXPECT_EQ(host.messages().size(), sent);
}

TEST(ClientSdk, ThePollerHandsEveryRecordToEachReceiverInOrder) {
    zmq_peer::Peer host(ModeOf("sdk"));
    Channel channel(host.port());
    std::mutex lock;
    std::vector<std::string> seen;
    // Receivers run on the polling thread while the test reads the list, so both sides take the
    // lock. Both are registered before a record is queued, so neither can miss the first.
    RegisterPurchaseCallback([&](const Purchase& p) {
        std::lock_guard<std::mutex> g(lock);
        seen.push_back("first:" + p.productId);
    });
    // The returned number is the handle needed to remove this receiver later.
    int second = RegisterPurchaseCallback([&](const Purchase& p) {
        std::lock_guard<std::mutex> g(lock);
        seen.push_back("second:" + p.productId);
    });
    host.Sdk().QueuePurchase(R"({"productId":"a","purchaseToken":"ta","purchaseState":0})");
    host.Sdk().QueuePurchase(R"({"productId":"b","purchaseToken":"tb","purchaseState":0})");
    GetClientSDK();
    // Two records for two receivers make four entries.
    ASSERT_TRUE(ClientsdkWaitFor([&] {
        std::lock_guard<std::mutex> g(lock);
        return seen.size() >= 4;
    }));
    {
        std::lock_guard<std::mutex> g(lock);
        // The order goes record by record: both receivers get a, in the order they registered,
        // before either gets b.
        EXPECT_EQ(seen, (std::vector<std::string>{"first:a", "second:a", "first:b", "second:b"}));
        seen.clear();
    }
    // Removed before c is queued, so that only the first receiver may see it.
    RemovePurchaseCallback(second);
    host.Sdk().QueuePurchase(R"({"productId":"c","purchaseToken":"tc","purchaseState":0})");
    ASSERT_TRUE(ClientsdkWaitFor([&] {
        std::lock_guard<std::mutex> g(lock);
        return !seen.empty();
    }));
    // The wait above ends with the first entry, and a second receiver would be called only after
    // that. The pause gives such a call time to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(seen, (std::vector<std::string>{"first:c"}));
}

// Three threads make 40 calls each, 120 in all, next to the poller on the same channel. Sending
// and receiving must stay together as one step; if another thread came in between, a call would
// fail or read a reply meant for someone else.
TEST(ClientSdk, CallsFromThreeThreadsAlternateWithTheirReplies) {
    zmq_peer::Peer host(ModeOf("sdk"));
    Channel channel(host.port());
    auto* sdk = GetClientSDK();
    // Atomic because all three threads may add to it.
    std::atomic<int> failures{0};
    auto worker = [&] {
        for (int i = 0; i < 40; ++i)
            if (sdk->GetUserId() != 12345u) ++failures;
    };
    std::thread a(worker), b(worker);
    // The test's own thread is the third worker.
    worker();
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0) << "each request got its own reply";
}

TEST(ClientSdk, AMissingHostCostsOneTimeOutAndASilentOneNeverBlocksShutDown) {
    // Held through the test: the host is missing until the late one binds it, and nobody
    // else takes the port meanwhile.
    mwk_test::HeldPort held;
    const int port = held.port();
    Channel channel(port, 300);
    auto* sdk = GetClientSDK();
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(sdk->GetUserId(), 0u);
    // The limit is wide on purpose: it tells a time-out of 300 ms from a hang without depending on
    // the speed of the machine.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));  // far from a hang
    zmq_peer::Peer late(ModeOf("sdk"), {}, port);
    // Repeated because the first calls after the miss may still give 0, until the channel has
    // found the host.
    EXPECT_TRUE(ClientsdkWaitFor([&] { return sdk->GetUserId() == 12345u; })) << "the host that comes later is reached";

    zmq_peer::Peer silent(ModeOf("silent"));
    // The channel is shared by the whole process, so this second Channel takes over from the first
    // one, which still exists.
    Channel quiet(silent.port(), 300);
    GetClientSDK()->GetUserId();
    before = std::chrono::steady_clock::now();
    // The polling thread may be waiting for an answer that never comes; shut down has to wait for
    // it, but no longer than its time limit allows.
    ShutdownClientSDK();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30)) << "the poller is joined";
}

// A silent host costs the main thread one time-out: after the miss its calls answer "not
// available" without asking, until the poller reaches the host again.
TEST(ClientSdk, AfterAMissOnlyThePollerAsksUntilTheHostAnswersAgain) {
    // Held through the test, so that the hosts that come and go on it are the test's own.
    mwk_test::HeldPort held;
    const int port = held.port();
    // Held by pointer so that the test can end this host halfway and free the port for the next
    // one.
    auto silent = std::make_unique<zmq_peer::Peer>(ModeOf("silent"), zmq_peer::SdkOptions{}, port);
    Channel channel(port, 300);
    auto* sdk = GetClientSDK();
    // Eight calls in all; if each of them waited for the host, each would leave a request there.
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(sdk->IsAvailable());
        EXPECT_EQ(sdk->GetUserId(), 0u);
    }
    std::size_t asked = 0;
    // Counts only requests of the class that IsAvailable and GetUserId use.
    for (const std::string& m : silent->messages())
        asked += m.find("F2PClientSDKUserInfo") != std::string::npos ? 1 : 0;
    // Zero is accepted too, since the poller may be the one to meet the silence first, and then
    // none of these calls is sent.
    EXPECT_LE(asked, 1u) << "one miss, then no call waits on the host";
    // Must come before the next host is made, as two cannot be bound to one port at the same time.
    silent.reset();
    zmq_peer::Peer back(ModeOf("sdk"), {}, port);
    EXPECT_TRUE(ClientsdkWaitFor([&] { return sdk->GetUserId() == 12345u; })) << "the poller heard it again";
}

TEST(ClientSdk, TheRealHostProgramFeedsAPurchaseToAReceiver) {
    mwk_test::TempDir dir;
    std::string feed = (dir / "purchases.jsonl").string();
    { std::ofstream touch(feed); }
    mwk_test::LocalPeersOptions o;
    // Only the SDK host is needed here, so the server is not started.
    o.startServer = false;
    o.sdkArgs = {"--purchase-feed", feed};
    mwk_test::LocalPeers peers(dir.path(), o);
    ASSERT_TRUE(peers.Start());
    // The test does not choose the port and so has no Channel object; it only names the folder.
    ResetClientSDKForTests(dir.str(), 500);
    std::mutex lock;
    std::string got;
    RegisterPurchaseCallback([&](const Purchase& p) {
        std::lock_guard<std::mutex> g(lock);
        got = p.productId;
    });
    // Shows that the host answers before the purchase is fed to it, so a later failure points to
    // the feed or the poller.
    EXPECT_EQ(GetClientSDK()->GetUserId(), 12345u);
    {
        // Appends one record as a line. The inner block closes the stream, which writes the line
        // out before the wait begins.
        std::ofstream out(feed, std::ios::app);
        out << R"({"orderId":"o1","productId":"gems_1","purchaseToken":"t1","purchaseState":0})" << "\n";
    }
    EXPECT_TRUE(ClientsdkWaitFor([&] {
        std::lock_guard<std::mutex> g(lock);
        return got == "gems_1";
    }, 2000));
    // Done by hand because no Channel does it here, and before the host and its folder go away.
    ResetClientSDKForTests("", 1000);
}

}  // namespace
