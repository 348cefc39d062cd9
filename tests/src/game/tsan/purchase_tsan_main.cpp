// The catalogue changed on one thread while another looks items up by purchase id and a
// third asks for details, as the store front, its polling thread and a pool worker do.
// Built with ThreadSanitizer; any report fails the run.
#include "src/game/purchasemanager.h"

#include <atomic>
#include <cstdio>
#include <thread>

namespace purchase {
void LogLine(int, const std::string&) {}
}  // namespace purchase

int main() {
    purchase::CPurchaseManager m;
    m.Init(nullptr, "f2p_ad_billing", "");
    std::atomic<bool> stop{false};
    std::thread finder([&] {
        while (!stop) m.FindItemByPurchaseId("pid_7");
    });
    std::thread details([&] {
        while (!stop) m.RequestDetails({"item_1", "item_7"});
    });
    for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < 20; ++i)
            m.CreateItem("item_" + std::to_string(i), {{"purchaseId", "pid_" + std::to_string(i)}});
        if (round % 50 == 0) m.Init(nullptr, "f2p_ad_billing", "");
    }
    stop = true;
    finder.join();
    details.join();
    std::printf("purchase catalogue under ThreadSanitizer: done\n");
    return m.FindItemByPurchaseId("pid_7")->GetProductId() == "item_7" ? 0 : 1;
}
