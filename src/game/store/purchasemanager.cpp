/*
 * Turns requests made by product id into calls on the installed billing provider, which Init picks
 * by name from a table of factories. A request takes its own shared reference to the provider,
 * copies the attributes it needs, and makes the call after this class has released its lock. Until
 * Init has installed a provider, Buy, Consume, RequestDetails and Restore return quietly, while
 * CreateItem falls back to a plain item.
 */
#include "src/game/store/purchasemanager.h"

#include "src/game/store/adpurchase.h"

namespace purchase {

void CPurchaseBase::Init(IPurchaseCallback* callback, const std::string&, const std::string&) {
    m_Callback = callback;
}

void CPurchaseBase::RequestDetails(const std::list<Attributes>&) {}

PurchaseItemPtr CPurchaseBase::CreateItem(const std::string& productId, const Attributes& attributes) {
    return std::make_shared<CPurchaseItem>(productId, attributes);
}

CPurchaseManager* CPurchaseManager::GetInstance() {
    static CPurchaseManager* instance = new CPurchaseManager();  // never destroyed: threads may outlive main
    return instance;
}

void CPurchaseManager::RegisterProvider(const std::string& name, Factory factory) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_Factories[name] = std::move(factory);
}

void CPurchaseManager::RegisterBuiltInProviders() {
    RegisterProvider("f2p_ad_billing", [] { return std::make_unique<CAdPurchase>(); });
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_BuiltIns = true;
}

std::shared_ptr<CPurchaseBase> CPurchaseManager::Provider() const {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_Provider;
}

CPurchaseBase* CPurchaseManager::GetProvider() const { return Provider().get(); }

bool CPurchaseManager::Init(IPurchaseCallback* callback, const std::string& provider, const std::string& initText,
                            const std::string& textA, const std::string& textB) {
    Factory factory;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        // The built-ins go in at the first Init at the latest and overwrite an earlier
        // registration of the same name, so a substitute has to be registered after them. The
        // nested locking here needs the recursive mutex.
        if (!m_BuiltIns) RegisterBuiltInProviders();
        auto it = m_Factories.find(provider);
        if (it == m_Factories.end()) {
            LogLine(2, "Init: no billing provider named '" + provider + "'");
            return false;
        }
        factory = it->second;
    }
    std::shared_ptr<CPurchaseBase> created = factory();
    // Runs before the swap below, so no other thread can fetch a provider whose Init has not
    // finished. Until then requests still go to the previous one.
    if (created) created->Init(callback, textA, textB);
    std::shared_ptr<CPurchaseBase> old;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        old = std::move(m_Provider);
        m_Provider = std::move(created);
        m_ProviderName = provider;
        m_InitText = initText;
    }
    return true;  // `old` goes here, outside the lock, once no other call holds it
}

void CPurchaseManager::Buy(const std::string& productId) {
    auto provider = Provider();
    if (!provider) return;
    // An unknown product id is not refused here: GetItem supplies an empty item, and the provider
    // gets an empty map.
    Attributes attributes = GetItem(productId)->GetAttributes();
    provider->Buy(attributes);
}

void CPurchaseManager::Consume(const PurchaseItemPtr& item) {
    auto provider = Provider();
    if (!item || !provider) return;
    Attributes attributes = item->GetAttributes();
    provider->Consume(attributes);
}

void CPurchaseManager::RequestDetails(const std::list<std::string>& productIds) {
    auto provider = Provider();
    if (!provider) return;
    std::list<Attributes> list;
    for (const auto& id : productIds) list.push_back(GetItem(id)->GetAttributes());
    provider->RequestDetails(list);
}

void CPurchaseManager::Restore() {
    if (auto provider = Provider()) provider->Restore();
}

PurchaseItemPtr CPurchaseManager::CreateItem(const std::string& productId, const Attributes& attributes) {
    auto provider = Provider();
    PurchaseItemPtr item =
        provider ? provider->CreateItem(productId, attributes) : std::make_shared<CPurchaseItem>(productId, attributes);
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // A second item for the same id replaces the first in the catalogue. Callers still holding the
    // old pointer keep a separate object that later lookups no longer return.
    m_Items[productId] = item;
    return item;
}

PurchaseItemPtr CPurchaseManager::GetItemLocked(const std::string& productId) {
    auto it = m_Items.find(productId);
    return it == m_Items.end() ? std::make_shared<CPurchaseItem>() : it->second;
}

PurchaseItemPtr CPurchaseManager::GetItem(const std::string& productId) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return GetItemLocked(productId);
}

PurchaseItemPtr CPurchaseManager::FindItemByPurchaseId(const std::string& purchaseId) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // Reads each item under the manager's lock, so code that holds an item's lock must not wait
    // for the manager.
    for (const auto& [id, item] : m_Items)
        if (item->GetPurchaseId() == purchaseId) return item;
    return std::make_shared<CPurchaseItem>();
}

}  // namespace purchase
