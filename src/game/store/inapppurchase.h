// The store front for real-money packs. Shop windows ask it for price texts, start a purchase
// by pack index, poll whether one is under way and take the finished ones; each frame Update
// credits completed purchases through the network profile, consumes them, and now and then
// restores purchases the store still holds. Results from the billing provider arrive on other
// threads (the poller, a pool worker) and only queue copies; crediting runs on the main thread.
#pragma once

#include "src/game/store/purchasemanager.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace mwk::mt {
class CThreadPool;
}

namespace game {

// The abstract front; the unnamed operations have fixed answers in this edition.
class CInAppPurchase {
public:
    virtual void Release() = 0;
    virtual void Reinitialize() = 0;
    virtual std::wstring GetPriceText(std::int32_t pack) = 0;
    virtual bool Unnamed3(std::int32_t argument) = 0;
    virtual bool Buy(std::int32_t pack) = 0;
    virtual bool IsBusy() = 0;
    virtual std::string Unnamed6() = 0;
    virtual std::string Unnamed7() = 0;
    virtual std::int32_t PopResult() { return -1; }
    virtual void Update() {}
    virtual ~CInAppPurchase() = default;

    // Creates the front on first use; null after Release until the next call.
    static CInAppPurchase* GetInstance();
    // The front when one exists, without creating it.
    static CInAppPurchase* GetExisting();
};

// Where purchases are credited: the network profile in the game, a recorder in tests.
class IPurchaseCredit {
public:
    virtual ~IPurchaseCredit() = default;
    virtual int PurchaseReal(int shopIndex, const std::string& key, const std::string& receipt,
                             const std::string& productId, bool action) = 0;
    virtual int PurchaseRealForOffer(const std::string& key, const std::string& receipt, const std::string& productId,
                                     int actionType) = 0;
    // Told, on the main thread, of a purchase's key once the server answered it for good
    // (credited, or refused so that sending it again would not mend it); null detaches.
    using ConfirmHandler = std::function<void(const std::string& key)>;
    virtual void SetConfirmHandler(ConfirmHandler) {}
};

// The credit of fronts whose Parts leave it empty: the network profile's (set by the
// application, which stands above both), null until set. Not owned.
void SetDefaultPurchaseCredit(IPurchaseCredit* credit);

// The details request on a pool worker: waits, then asks the provider for the catalogue's prices once.
class CPurchaseInfoTask;

class CInAppPurchaseWin : public CInAppPurchase, public purchase::IPurchaseCallback {
public:
    static constexpr std::int32_t kPackCount = 22;
    static constexpr std::int32_t kRestoreInterval = 300000;  // application milliseconds
    static constexpr std::uint32_t kDetailsDelay = 300;       // milliseconds before the details request
    static const char* const kProvider;
    static const char* const kCatalogue;

    // What a front depends on; every member left empty takes the process-wide part.
    struct Parts {
        purchase::CPurchaseManager* manager = nullptr;
        mwk::mt::CThreadPool* pool = nullptr;
        IPurchaseCredit* credit = nullptr;
        std::function<std::int32_t()> clock;  // application time in milliseconds
        std::wstring catalogue;               // read from the disk when set, else through the game files
        std::uint32_t detailsDelay = kDetailsDelay;
        // Purchases consumed at the store but not yet confirmed by the server (taken, or
        // refused for good) are kept here (one folder per purchase) and credited again at the
        // next start; empty: "purchases" in the user data folder.
        std::wstring savedFolder;
    };

    CInAppPurchaseWin();
    explicit CInAppPurchaseWin(Parts parts);
    ~CInAppPurchaseWin() override;

    void Init(const std::string& provider);

    void Release() override;
    void Reinitialize() override { Init(kProvider); }
    std::wstring GetPriceText(std::int32_t pack) override;
    bool Unnamed3(std::int32_t) override { return false; }
    bool Buy(std::int32_t pack) override;
    bool IsBusy() override { return m_Busy.load(); }
    std::string Unnamed6() override { return std::string(); }
    std::string Unnamed7() override { return std::string(); }
    std::int32_t PopResult() override;
    void Update() override;

    void OnPurchased(purchase::PurchaseItemPtr item) override { Queue(item); }
    void OnError(purchase::PurchaseItemPtr item, purchase::PurchaseError error) override;
    void OnPurchaseOwned(purchase::PurchaseItemPtr item) override { Queue(item); }
    void OnDetails(purchase::PurchaseItemPtr) override {}

    // The pack index of a product id, or -1.
    std::int32_t FindPack(const std::string& productId) const;
    // The pool's id of the pending details task, -1 when none.
    std::int32_t GetDetailsTaskId() const { return m_DetailsTaskId; }

private:
    void Queue(const purchase::PurchaseItemPtr& item);
    void WaitForDetails();
    // Credits once per billing data and consumes; a purchase without a token waits for a restore.
    void Process(const purchase::PurchaseItemPtr& item);
    void Credit(std::int32_t pack, const std::string& key, const std::string& productId);
    // The saved-purchase folder; empty when there is none to keep purchases in.
    std::string SavedFolder() const;
    // Keeps the purchase until its credit is confirmed: written to a temporary folder and
    // renamed into place, so a kill leaves it whole or not at all. False when not kept.
    bool KeepPending(const purchase::PurchaseItemPtr& item, const std::string& billingData);
    // Queues the purchases an earlier run kept (before the first Update credits them).
    void RestorePending();
    void ForgetPending(const std::string& billingData);
    void Detach();
    std::int32_t Now() const;

    std::map<std::int32_t, std::string> m_PackNames;
    std::deque<std::int32_t> m_Results;
    std::atomic<bool> m_Busy{false};
    std::int32_t m_DetailsTaskId = -1;
    std::shared_ptr<CPurchaseInfoTask> m_DetailsTask;
    std::int32_t m_NextRestoreTime = 0;
    bool m_RestoreDue = true;  // the first frame restores at once
    std::mutex m_CompletedLock;
    std::list<purchase::PurchaseItemPtr> m_Completed;
    std::set<std::string> m_ProcessedBillingData;
    std::atomic<std::uint32_t> m_Errors{0};
    Parts m_Parts;
    bool m_Detached = false;
};

// The product ids of the pack table in index order.
extern const char* const kPackProductIds[CInAppPurchaseWin::kPackCount];

}  // namespace game
