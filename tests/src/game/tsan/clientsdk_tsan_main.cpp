// The client-SDK channel used from the main thread, a worker and its polling thread at once,
// with receivers registered and removed meanwhile. Built with ThreadSanitizer; any report
// fails the run.
#include "src/game/clientsdk.h"

#include "ZmqPeer.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

namespace vemira {
void LogLine(int, const std::string&) {}
}  // namespace vemira

int main() {
    zmq_peer::Mode mode;
    zmq_peer::Mode::Parse("sdk", mode);
    zmq_peer::Peer host(mode);
    char folder[] = "/tmp/clientsdk_tsan_XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    std::ofstream(std::string(folder) + "/VemiraSDKData.bin") << host.port() << "\n";
    ResetClientSDKForTests(folder, 500);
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
    // Let the poller deliver while the main thread keeps calling.
    for (int i = 0; i < 300 && received == 0; ++i)
        if (sdk->GetUserId() != 12345u) ++failures;
    ShutdownClientSDK();
    std::printf("client-SDK channel under ThreadSanitizer: %d records, %d failures\n", received.load(), failures.load());
    return failures == 0 && received > 0 ? 0 : 1;
}
