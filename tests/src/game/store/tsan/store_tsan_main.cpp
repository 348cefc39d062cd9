// The store's code under ThreadSanitizer, one scenario per run:
//   catalogue  the catalogue changed while other threads look items up and ask for details;
//   channel    the client-SDK channel used from three threads while receivers come and go;
//   providers  the billing provider replaced while the poller delivers purchase records;
//   details    one item's prices written by a details request while the poller and restores
//              write its purchase records and another thread reads it;
//   front      the purchase front crediting what the poller delivers, buying, reading prices
//              and being initialised again while a details request runs beside it.
// Any report fails the run.
#include "src/game/store/adpurchase.h"
#include "src/game/store/clientsdk.h"
#include "src/game/store/inapppurchase.h"
#include "src/game/store/purchasemanager.h"

#include "engine/core/threadpool.h"

#include "ZmqPeer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace purchase {
void LogLine(int, const std::string&) {}
}  // namespace purchase
namespace vemira {
void LogLine(int, const std::string&) {}
}  // namespace vemira
// The game's bounded reader lives with the engine's file manager, which this build leaves
// out: a stand-in with the same contract (regular files only, never waiting, at most the
// bound).
namespace game {
bool ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string& out) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char buffer[4096];
    while (ok) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
        ok = out.size() <= maxBytes;
    }
    ::close(fd);
    if (!ok) out.clear();
    return ok;
}
}  // namespace game

namespace {

struct Counter : purchase::IPurchaseCallback {
    std::atomic<int> purchased{0};
    void OnPurchased(purchase::PurchaseItemPtr) override { ++purchased; }
    void OnError(purchase::PurchaseItemPtr, purchase::PurchaseError) override {}
    void OnPurchaseOwned(purchase::PurchaseItemPtr) override {}
    void OnDetails(purchase::PurchaseItemPtr) override {}
};

std::string HostFolder(int port) {
    static char folder[] = "/tmp/store_tsan_XXXXXX";
    static bool made = [] {
        if (!::mkdtemp(folder)) return false;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        return true;
    }();
    if (!made) return "/tmp";
    std::ofstream(std::string(folder) + "/VemiraSDKData.bin") << port << "\n";
    return folder;
}

int Catalogue() {
    purchase::CPurchaseManager m;
    m.RegisterProvider("plain", [] { return std::make_unique<purchase::CAdPurchase>(); });
    std::atomic<bool> stop{false};
    std::thread finder([&] {
        while (!stop) m.FindItemByPurchaseId("pid_7");
    });
    std::thread details([&] {
        while (!stop) m.GetItem("item_3");
    });
    for (int round = 0; round < 200; ++round)
        for (int i = 0; i < 20; ++i)
            m.CreateItem("item_" + std::to_string(i), {{"purchaseId", "pid_" + std::to_string(i)}});
    stop = true;
    finder.join();
    details.join();
    return m.FindItemByPurchaseId("pid_7")->GetProductId() == "item_7" ? 0 : 1;
}

int Channel() {
    zmq_peer::Mode mode;
    zmq_peer::Mode::Parse("sdk", mode);
    zmq_peer::Peer host(mode);
    ResetClientSDKForTests(HostFolder(host.port()), 500);
    std::atomic<int> received{0}, failures{0};
    auto* sdk = GetClientSDK();
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            int id = RegisterPurchaseCallback([&](const auto&) { ++received; });
            if (sdk->GetUserId() != 12345u) ++failures;
            RemovePurchaseCallback(id);
        }
    });
    RegisterPurchaseCallback([&](const auto&) { ++received; });
    for (int i = 0; i < 100; ++i) {
        host.Sdk().QueuePurchase(R"({"productId":"p","purchaseToken":"t","purchaseState":0})");
        if (sdk->ConsumePurchase("t") != 0) ++failures;
    }
    worker.join();
    // The update thread polls every 200 ms: wait for its first delivery by the clock, not by
    // a number of calls, which a fast machine makes within one poll interval.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (received == 0 && std::chrono::steady_clock::now() < deadline) {
        if (sdk->GetUserId() != 12345u) ++failures;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ShutdownClientSDK();
    std::printf("channel: %d records, %d failures\n", received.load(), failures.load());
    return failures == 0 && received > 0 ? 0 : 1;
}

int Providers() {
    zmq_peer::Mode mode;
    zmq_peer::Mode::Parse("sdk", mode);
    zmq_peer::Peer host(mode);
    ResetClientSDKForTests(HostFolder(host.port()), 500);
    auto* m = purchase::CPurchaseManager::GetInstance();
    Counter counter;
    m->CreateItem("gems", {{"purchaseId", "p"}});
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        while (!stop) {
            host.Sdk().QueuePurchase(R"({"productId":"p","purchaseToken":"t","purchaseState":0})");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    for (int i = 0; i < 40; ++i) {
        m->Init(&counter, "f2p_ad_billing", "");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A guard against a hang, far above a loaded machine's time.
    for (int i = 0; i < 6000 && counter.purchased == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
    feeder.join();
    ShutdownClientSDK();
    std::printf("providers: %d purchases\n", counter.purchased.load());
    return counter.purchased > 0 ? 0 : 1;
}

int Details() {
    zmq_peer::Mode mode;
    zmq_peer::Mode::Parse("sdk", mode);
    zmq_peer::Peer host(mode);
    ResetClientSDKForTests(HostFolder(host.port()), 500);
    auto* m = purchase::CPurchaseManager::GetInstance();
    Counter counter;
    m->Init(&counter, "f2p_ad_billing", "");
    m->CreateItem("gems", {{"purchaseId", "p"}});
    std::atomic<bool> stop{false};
    std::atomic<int> priced{0};
    std::thread details([&] {  // the front's details task on a pool worker
        while (!stop) m->RequestDetails({"gems"});
    });
    std::thread reader([&] {  // the shop's price texts
        while (!stop)
            if (!m->GetItem("gems")->GetAttribute("price").empty()) ++priced;
    });
    for (int i = 0; i < 12000 && (counter.purchased < 3 || priced == 0); ++i) {  // a guard against a hang
        host.Sdk().QueuePurchase(R"({"productId":"p","purchaseToken":"t)" + std::to_string(i) + R"(","purchaseState":0})");
        m->Restore();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    details.join();
    reader.join();
    ShutdownClientSDK();
    std::printf("details: %d purchases, %d priced reads\n", counter.purchased.load(), priced.load());
    return counter.purchased > 0 && priced > 0 ? 0 : 1;
}

struct Credits : game::IPurchaseCredit {
    int credited = 0;  // main thread only, as crediting is
    int PurchaseReal(int, const std::string&, const std::string&, const std::string&, bool) override {
        return ++credited;
    }
    int PurchaseRealForOffer(const std::string&, const std::string&, const std::string&, int) override {
        return ++credited;
    }
};

int Front() {
    zmq_peer::Mode mode;
    zmq_peer::Mode::Parse("sdk", mode);
    zmq_peer::Peer host(mode);
    ResetClientSDKForTests(HostFolder(host.port()), 500);
    auto* m = purchase::CPurchaseManager::GetInstance();
    m->CreateItem("diamonds_pack_1", {{"purchaseId", "p"}});
    mwk::mt::CThreadPool pool;
    pool.Start();
    Credits credits;
    game::CInAppPurchaseWin::Parts parts;
    parts.pool = &pool;
    parts.credit = &credits;
    parts.clock = [] { return 0; };
    parts.catalogue = L"/nonexistent/billing.xml";  // the items are made above
    parts.detailsDelay = 0;
    auto* front = new game::CInAppPurchaseWin(parts);
    std::atomic<bool> stop{false};
    std::thread details([&] {  // what the front's pool task asks for, without end
        while (!stop) m->RequestDetails({"diamonds_pack_1"});
    });
    int bought = 0;
    for (int i = 0; i < 12000 && (credits.credited < 3 || bought < 3); ++i) {  // a guard against a hang
        if (i % 20 == 0)
            host.Sdk().QueuePurchase(R"({"productId":"p","purchaseToken":"t)" + std::to_string(i) +
                                     R"(","purchaseState":0})");
        front->Update();
        front->GetPriceText(0);
        if (!front->IsBusy() && front->Buy(0)) ++bought;
        while (front->PopResult() >= 0) {
        }
        if (i % 150 == 149) front->Reinitialize();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    details.join();
    front->Release();
    pool.Stop();
    ShutdownClientSDK();
    std::printf("front: %d credited, %d bought\n", credits.credited, bought);
    return credits.credited > 0 && bought > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string scenario = argc > 1 ? argv[1] : "";
    if (scenario == "catalogue") return Catalogue();
    if (scenario == "channel") return Channel();
    if (scenario == "providers") return Providers();
    if (scenario == "details") return Details();
    if (scenario == "front") return Front();
    std::fprintf(stderr, "usage: store_tsan_stress catalogue|channel|providers|details|front\n");
    return 2;
}
