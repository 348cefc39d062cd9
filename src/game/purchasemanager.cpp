/*
 * Routes purchase calls to one active billing provider, chosen by name in Init from registered
 * factories, and keeps the known items by product id. Until Init succeeds, Buy, Consume,
 * RequestDetails and Restore do nothing, while CreateItem builds plain items itself. One recursive
 * mutex guards the shared state and stays held during provider calls, so a provider may call back
 * into the manager on the same thread, but other threads wait.
 */
#include "src/game/purchasemanager.h"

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
    // A repeated name replaces the earlier factory; a provider already running is not touched.
    m_Factories[name] = std::move(factory);
}

void CPurchaseManager::RegisterBuiltInProviders() {
    RegisterProvider("f2p_ad_billing", [] { return std::make_unique<CAdPurchase>(); });
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_BuiltIns = true;
}

bool CPurchaseManager::Init(IPurchaseCallback* callback, const std::string& provider, const std::string& initText,
                            const std::string& textA, const std::string& textB) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // Runs once, with the lock already held, and overwrites a factory registered earlier under the
    // built-in name.
    if (!m_BuiltIns) RegisterBuiltInProviders();
    auto it = m_Factories.find(provider);
    if (it == m_Factories.end()) {
        LogLine(2, "Init: no billing provider named '" + provider + "'");
        // An unknown name leaves the previous provider in place and working.
        return false;
    }
    m_ProviderName = provider;
    // Destroys the old provider before the factory runs, so the two never exist together.
    m_Provider.reset();
    m_Provider = it->second();
    if (m_Provider) m_Provider->Init(callback, textA, textB);
    m_InitText = initText;
    return true;
}

void CPurchaseManager::Buy(const std::string& productId) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_Provider) return;
    // An id not created before yields a blank item's attributes, so call CreateItem first.
    Attributes attributes = GetItemLocked(productId)->GetAttributes();
    m_Provider->Buy(attributes);
}

void CPurchaseManager::Consume(const PurchaseItemPtr& item) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!item || !m_Provider) return;
    Attributes attributes = item->GetAttributes();
    m_Provider->Consume(attributes);
}

void CPurchaseManager::RequestDetails(const std::list<std::string>& productIds) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_Provider) return;
    std::list<Attributes> list;
    for (const auto& id : productIds) list.push_back(GetItemLocked(id)->GetAttributes());
    m_Provider->RequestDetails(list);
}

void CPurchaseManager::Restore() {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (m_Provider) m_Provider->Restore();
}

PurchaseItemPtr CPurchaseManager::CreateItem(const std::string& productId, const Attributes& attributes) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    PurchaseItemPtr item =
        m_Provider ? m_Provider->CreateItem(productId, attributes) : std::make_shared<CPurchaseItem>(productId, attributes);
    // Replaces an earlier item with this id; holders of the old pointer keep the old object.
    m_Items[productId] = item;
    return item;
}

PurchaseItemPtr CPurchaseManager::GetItemLocked(const std::string& productId) {
    auto it = m_Items.find(productId);
    // The blank item for an unknown id is not stored, so changes to it are lost.
    return it == m_Items.end() ? std::make_shared<CPurchaseItem>() : it->second;
}

PurchaseItemPtr CPurchaseManager::GetItem(const std::string& productId) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return GetItemLocked(productId);
}

PurchaseItemPtr CPurchaseManager::FindItemByPurchaseId(const std::string& purchaseId) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // The map is keyed by product id, so a purchase id needs a scan; no match gives a blank item,
    // not null.
    for (const auto& [id, item] : m_Items)
        if (item->GetPurchaseId() == purchaseId) return item;
    return std::make_shared<CPurchaseItem>();
}

}  // namespace purchase
