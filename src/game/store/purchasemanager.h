// The store's purchase layer: the process-wide manager keeps the catalogue of items and
// forwards requests to the billing provider chosen by name; results come back through the
// front's IPurchaseCallback. One lock guards the catalogue and the provider pointer, so
// lookups from the polling thread and a pool worker never meet a change made on the main
// thread. Providers are called outside that lock (they call back into the manager from the
// polling thread), and a replaced provider is destroyed once no call uses it.
#pragma once

#include "src/game/store/purchaseitem.h"

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace purchase {

enum PurchaseError : std::int32_t {
    PurchaseErrorFailed = 1,     // host status 5, 6 or 9, or no transport
    PurchaseErrorNotFound = 3,   // host status 4, or a product missing from the details
    PurchaseErrorStatus3 = 4,    // host status 3
    PurchaseErrorCancelled = 5,  // host status 1, or a purchase record in state 1
};

class IPurchaseCallback {
public:
    virtual void OnPurchased(PurchaseItemPtr item) = 0;
    virtual void OnError(PurchaseItemPtr item, PurchaseError error) = 0;
    virtual void OnPurchaseOwned(PurchaseItemPtr item) = 0;
    virtual void OnDetails(PurchaseItemPtr item) = 0;
    virtual ~IPurchaseCallback() = default;
};

// An optional outside validator of completed purchases (none is made in this system).
class IExtValidator {
public:
    using ResultCallback = std::function<void(PurchaseItemPtr, PurchaseError)>;
    virtual ~IExtValidator() = default;
    virtual void SetResultCallback(ResultCallback callback) = 0;  // empty: detach
    virtual void Validate(PurchaseItemPtr item) = 0;
};

// A billing provider. The operations without names are never called; their answers are fixed.
class CPurchaseBase {
public:
    virtual ~CPurchaseBase() = default;
    virtual void Init(IPurchaseCallback* callback, const std::string& textA, const std::string& textB);
    virtual bool Unnamed2(const Attributes& attributes) = 0;
    virtual void Buy(const Attributes& attributes) = 0;
    virtual void Unnamed4(const Attributes& attributes) = 0;
    virtual void Unnamed5(const Attributes& attributes) = 0;
    virtual void Consume(const Attributes& attributes) = 0;
    virtual void RequestDetails(const std::list<Attributes>& items);
    virtual void RequestDetails(const Attributes& attributes) = 0;
    virtual bool Unnamed9() { return false; }
    virtual bool Unnamed10(const std::string&, const std::string&) { return true; }
    virtual void Restore() {}
    virtual PurchaseItemPtr CreateItem(const std::string& productId, const Attributes& attributes);

    IPurchaseCallback* GetCallback() const { return m_Callback; }
    // Null detaches the front: no result reaches it once this returns.
    virtual void SetCallback(IPurchaseCallback* callback) { m_Callback = callback; }

protected:
    IPurchaseCallback* m_Callback = nullptr;
};

class CPurchaseManager {
public:
    using Factory = std::function<std::unique_ptr<CPurchaseBase>()>;

    static CPurchaseManager* GetInstance();
    CPurchaseManager() = default;

    bool Init(IPurchaseCallback* callback, const std::string& provider, const std::string& initText,
              const std::string& textA, const std::string& textB);
    bool Init(IPurchaseCallback* callback, const std::string& provider, const std::string& initText) {
        return Init(callback, provider, initText, std::string(), std::string());
    }
    void Buy(const std::string& productId);
    void Consume(const PurchaseItemPtr& item);
    void RequestDetails(const std::list<std::string>& productIds);
    void Restore();
    PurchaseItemPtr CreateItem(const std::string& productId, const Attributes& attributes);
    // The stored item, or a new empty item that is not stored.
    PurchaseItemPtr GetItem(const std::string& productId);
    // The first item in product-id order whose "purchaseId" is exactly the text, else a new empty one.
    PurchaseItemPtr FindItemByPurchaseId(const std::string& purchaseId);
    void RegisterBuiltInProviders();
    // Adds a provider under a name (a later registration of the name replaces it).
    void RegisterProvider(const std::string& name, Factory factory);

    CPurchaseBase* GetProvider() const;
    const std::string& GetProviderName() const { return m_ProviderName; }

private:
    PurchaseItemPtr GetItemLocked(const std::string& productId);

    mutable std::recursive_mutex m_Lock;
    std::map<std::string, Factory> m_Factories;
    std::shared_ptr<CPurchaseBase> m_Provider;
    std::shared_ptr<CPurchaseBase> Provider() const;
    std::string m_ProviderName;
    std::map<std::string, PurchaseItemPtr> m_Items;
    std::string m_InitText;
    bool m_BuiltIns = false;
};

}  // namespace purchase
