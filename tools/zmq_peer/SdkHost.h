// The answers of the local client-SDK host (zmq_peer's mode "sdk"): the user-info calls, and
// the billing calls over a queue of purchase records that "Update" hands out. A request is
// JSON up to its first NUL; an answer is JSON with "return_value" (and "return_params"),
// then one NUL unless told otherwise. Thread-safe: tests queue records while the peer answers.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace zmq_peer {

struct SdkOptions {
    unsigned userId = 12345;
    std::string firstName = "Local";
    std::string lastName = "Player";
    std::string nickName = "local_player";
    std::string birthday = "01.01.2000";
    std::string avatarUrl;     // the "url" of "GetAvatar"
    bool available = true;     // the answer of "IsAvailable"
    bool trailingNul = true;   // false: answers end without the NUL
    bool wrongTypes = false;   // members of the wrong types ("return_value": "x", a 64-bit time)
    int billingStatus = 0;     // the status of "SellProduct", "ConsumePurchase", "GetProductDetails", "GetPurchases"
    std::string purchaseFeed;  // a file of purchase records, one JSON object a line, handed out as they appear
    // A store scenario (JSON text): {"products": {id: {"price","type","title","description"}},
    // "sell_status": {id: status}, "tokens": {id: token}, "consume_status": N,
    // "pages": [{"status": N, "products": [...], "purchaseData": [...]} or {"fail": true}],
    // "endless_token": bool, "redeliver": bool}. Empty: the plain answers (the sample store's
    // prices, a gem pack's by its size; every sale completing at once).
    std::string scenario;
};

class SdkHost {
public:
    explicit SdkHost(SdkOptions options = {});

    std::string Reply(const std::string& request);
    // A purchase record (a JSON object) for the next "Update" answer.
    void QueuePurchase(const std::string& recordJson);
    // Changes the "url" that "GetAvatar" answers from now on.
    void SetAvatarUrl(const std::string& url);
    // Hands the last delivered record out once more with the next "Update".
    void Redeliver();

private:
    void ReadFeed();

    SdkOptions m_options;
    std::mutex m_lock;
    std::deque<std::string> m_purchases;
    std::string m_lastDelivered;
    std::uint64_t m_feedOffset = 0;
    int m_orders = 0;
};

}  // namespace zmq_peer
