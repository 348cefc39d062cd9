// The channel to the client-SDK host, a separate process on this computer that knows the
// player's platform identity and handles real-money purchases: a ZeroMQ REQ socket to
// tcp://localhost:<port> (port from "VemiraSDKData.bin", else 5555), one JSON request and one
// JSON reply per call, and a polling thread asking for purchase updates every 200 ms and
// handing each record to the registered receivers.
//
// Every call has 1 s send and receive limits; after a miss the socket is renewed (a REQ
// socket cannot send again before it has received). After a miss only the polling thread
// waits on the host: every other call fails at once ("not available") until a call gets an
// answer again, so a missing or silent host costs the main thread one time-out, not one a
// call. Calls are serialised by the transport's lock; receivers run under the receivers' own
// lock, never the transport's. Purchase tokens never reach a log line.
#pragma once

#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <vector>

namespace vemira {

class F2PWrapperRPC {
public:
    virtual ~F2PWrapperRPC() = default;
    // One send and one receive; `reply` gets the answer's bytes.
    virtual bool Call(const char* request, std::size_t length, std::vector<char>& reply) = 0;

protected:
    std::mutex m_Lock;
};

class F2PWrapperRPCZeroMQ : public F2PWrapperRPC {
public:
    explicit F2PWrapperRPCZeroMQ(int port, int timeoutMs = 1000);
    ~F2PWrapperRPCZeroMQ() override;
    bool Call(const char* request, std::size_t length, std::vector<char>& reply) override;
    const std::string& GetEndpoint() const { return m_Endpoint; }
    // Whether the last call went unanswered (cleared by the next answer).
    bool HasMissed() const { return m_Missed.load(); }
    // Marks the calling thread as the poller, the one that still asks after a miss.
    static void SetPollerThread();

private:
    void OpenSocket();  // under m_Lock
    void* m_Context = nullptr;
    void* m_Socket = nullptr;
    std::string m_Endpoint;
    int m_TimeoutMs;
    std::atomic<bool> m_Missed{false};
};

class F2PClientSDKUserInfo {
public:
    struct AvatarInfo {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::string url;
    };
    bool IsAvailable();
    std::string GetFirstName();
    std::string GetLastName();
    std::string GetNickName();
    std::string GetBirthdayDate();
    std::uint32_t GetUserId();
    AvatarInfo GetAvatar(const std::string& size);
};

class F2PClientSDKInAppBilling {
public:
    struct PurchaseData {
        std::string orderId;
        std::string productId;
        std::uint32_t purchaseTime = 0;
        std::int32_t purchaseState = 0;
        std::string developerPayLoad;
        std::string purchaseToken;
    };
    struct ProductDetails {
        std::string productId;
        std::string type;
        std::string price;
        std::string title;
        std::string description;
    };
    // Status: the host's "return_value", or 9 when the call failed.
    std::int32_t GetProductDetails(const std::string& type, const std::list<std::string>& productIds,
                                   std::list<ProductDetails>& details);
    std::int32_t GetPurchases(const std::string& type, std::string& continuationToken,
                              std::list<std::string>& productIds, std::list<PurchaseData>& purchases);
    std::int32_t SellProduct(const std::string& product, const std::string& type, const std::string& developerPayLoad);
    std::int32_t ConsumePurchase(const std::string& purchaseToken);
    // The polling thread's call: the purchase records of the reply; false when the call failed.
    bool Update(std::list<PurchaseData>& purchases);
};

// The process-wide client-SDK object: both interfaces.
class F2PClientSDK : public F2PClientSDKUserInfo, public F2PClientSDKInAppBilling {};

// Decoders of reply members: a member of another type than asked reads as absent.
std::list<F2PClientSDKInAppBilling::PurchaseData> ReadPurchaseList(const Json::Value& list);

}  // namespace vemira

// The SDK object; the first call opens the channel and starts the polling thread.
vemira::F2PClientSDK* GetClientSDK();
void InitClientSDK();
// Ends the polling thread (joined) and closes the channel; safe to call more than once.
void ShutdownClientSDK();
// True when the transport exists (the callers test it before a call).
bool HasClientSDKTransport();
// Sends {"class","method","params"} (tab-styled JSON and one NUL) and parses the answer up to
// its first NUL; true only when it went out, came back and parsed.
bool CallSDKMethod(const std::string& className, const std::string& methodName, const Json::Value& params,
                   Json::Value& reply);
// Receivers of purchase records, called from the polling thread in registration order.
using PurchaseReceiver = std::function<void(const vemira::F2PClientSDKInAppBilling::PurchaseData&)>;
int RegisterPurchaseCallback(PurchaseReceiver receiver);
// After it returns the receiver is never called again.
void RemovePurchaseCallback(int id);
// The polling thread's body: "Update" every 200 ms until shut-down.
void SDKUpdateThreadProc();

// The port the channel uses: the number in "<folder>/VemiraSDKData.bin" when it is 1..65535,
// else 5555 (logged unless the file is missing).
int ReadClientSDKPort(const std::string& folder);
// Test seam: shuts the channel down and forgets it, so the next GetClientSDK starts over
// reading the port file from `folder` ("" for the current folder); time-outs in ms.
void ResetClientSDKForTests(const std::string& folder, int timeoutMs = 1000);
