/*
 * Requests run as blocking host calls on the caller's thread, while purchase records arrive
 * separately, perhaps on another thread. Init has to come first: until then the billing pointer is
 * null and a request returns without a report. ReportResult turns a host status into a callback
 * error; status 0 reports nothing, because a sale completes only when OnPurchaseData gets its
 * record. That record goes to the callback directly, or through the external validator and
 * OnValidated when one is set. Restore feeds its records into the same path. The recursive lock
 * lets a callback or validator re-enter on the same thread.
 */
#include "src/game/store/adpurchase.h"

namespace purchase {

namespace {

// Used as the status when there is no channel to ask; ReportResult maps 5 to PurchaseErrorFailed,
// so the caller hears of it like a host failure.
constexpr std::int32_t kNoTransport = 5;
// Counts the first page too: Restore's loop starts at 1, so at most 99 further pages are asked
// for.
constexpr int kMaxRestorePages = 100;

// A missing attribute reads as an empty string, so callers test only for empty.
std::string Get(const Attributes& a, ItemAttribute key) {
    auto it = a.find(kAttributeKeys[key]);
    return it == a.end() ? std::string() : it->second;
}

bool AsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool AsciiSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

PurchaseItemPtr Find(const std::string& purchaseId) {
    return CPurchaseManager::GetInstance()->FindItemByPurchaseId(purchaseId);
}

}  // namespace

CAdPurchase::~CAdPurchase() {
    // The poller must not hand a record to a provider that is being destroyed.
    if (m_Receiver) RemovePurchaseCallback(m_Receiver);
    // The validator is shared and may outlive this provider, and its result callback captures
    // `this`, so it has to be cleared here.
    SetExtValidator(nullptr);
}

// The lock is released on return, so the pointer is a snapshot; RequestProductDetails asks again
// for each item to notice a SetCallback in between.
IPurchaseCallback* CAdPurchase::Callback() {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_Callback;
}

void CAdPurchase::SetCallback(IPurchaseCallback* callback) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_Callback = callback;
}

void CAdPurchase::Init(IPurchaseCallback* callback, const std::string&, const std::string& textB) {
    // Set before the receiver is registered, so the first record already finds the callback.
    SetCallback(callback);
    m_Billing = GetClientSDK();
    m_DeveloperPayload = textB;
    // Receiver ids start at 1, so 0 means none yet. A repeated Init replaces callback and payload
    // but keeps the one receiver; a second one would deliver each record twice.
    if (!m_Receiver)
        m_Receiver = RegisterPurchaseCallback(
            [this](const vemira::F2PClientSDKInAppBilling::PurchaseData& record) { OnPurchaseData(record); });
}

std::string CAdPurchase::PurchaseType(const Attributes& attributes) {
    auto it = attributes.find("adPurchaseType");
    return it != attributes.end() && it->second == "true" ? "subs" : "inapp";
}

// The callback runs with the lock held, so SetCallback on another thread waits until it has
// returned.
void CAdPurchase::ReportResult(const std::string& purchaseId, std::int32_t status) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_Callback) return;
    switch (status) {
    case 1: m_Callback->OnError(Find(purchaseId), PurchaseErrorCancelled); break;
    case 3: m_Callback->OnError(Find(purchaseId), PurchaseErrorStatus3); break;
    case 4: m_Callback->OnError(Find(purchaseId), PurchaseErrorNotFound); break;
    case 5:
    case 6:
    case 9: m_Callback->OnError(Find(purchaseId), PurchaseErrorFailed); break;
    case 7: m_Callback->OnPurchaseOwned(Find(purchaseId)); break;
    default: break;  // 0, 2, 8 and others: nothing to report now
    }
}

void CAdPurchase::Buy(const Attributes& attributes) {
    if (!m_Billing) return;
    std::string id = Get(attributes, PurchaseId);
    if (id.empty()) return;
    std::int32_t status = HasClientSDKTransport()
                              ? m_Billing->SellProduct(id, PurchaseType(attributes), m_DeveloperPayload)
                              : kNoTransport;
    ReportResult(id, status);
}

// The token is the one OnPurchaseData stores under BillingData; without it the host cannot be
// asked and nothing is reported.
void CAdPurchase::Consume(const Attributes& attributes) {
    if (!m_Billing) return;
    std::string id = Get(attributes, PurchaseId);
    std::string token = Get(attributes, BillingData);
    if (id.empty() || token.empty()) return;
    ReportResult(id, HasClientSDKTransport() ? m_Billing->ConsumePurchase(token) : kNoTransport);
}

void CAdPurchase::RequestDetails(const Attributes& attributes) {
    if (!m_Billing || attributes.empty()) return;
    std::string id = Get(attributes, PurchaseId);
    if (id.empty()) return;
    RequestProductDetails({id}, PurchaseType(attributes));
}

void CAdPurchase::RequestDetails(const std::list<Attributes>& items) {
    if (!m_Billing || items.empty()) return;
    // One request covers one purchase type; a mixed catalogue or an item without id gets none.
    std::string type = PurchaseType(items.front());
    std::list<std::string> ids;
    for (const auto& a : items) {
        std::string id = Get(a, PurchaseId);
        if (id.empty() || PurchaseType(a) != type) return;
        ids.push_back(id);
    }
    RequestProductDetails(ids, type);
}

// "$1,299.99" has its first digit at 1 and its last at 8, giving number "1,299.99" and currency
// "$"; "4,99 EUR" gives "4,99" and "EUR". Separators and spaces between the digits stay in the
// number. Without a digit both outputs are left untouched.
bool CAdPurchase::SplitPrice(const std::string& text, std::string& number, std::string& currency) {
    std::size_t first = std::string::npos, last = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (AsciiDigit(static_cast<unsigned char>(text[i]))) {
            if (first == std::string::npos) first = i;
            last = i;
        }
    }
    if (first == std::string::npos) return false;
    // Bytes of multi-byte characters are never ASCII digits or spaces, so UTF-8 splits as UTF-16 would.
    number = text.substr(first, last - first + 1);
    currency.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i >= first && i <= last) continue;
        if (!AsciiSpace(static_cast<unsigned char>(text[i]))) currency += text[i];
    }
    return true;
}

void CAdPurchase::RequestProductDetails(const std::list<std::string>& ids, const std::string& type) {
    if (ids.empty()) return;
    std::list<vemira::F2PClientSDKInAppBilling::ProductDetails> details;
    std::int32_t status = HasClientSDKTransport() ? m_Billing->GetProductDetails(type, ids, details) : kNoTransport;
    // The status concerns the whole request, so it is reported with an empty id rather than for
    // one product.
    ReportResult(std::string(), status);
    IPurchaseCallback* callback = Callback();
    // A failed call leaves the list empty as well: with no transport and ids A and B, the callback
    // gets PurchaseErrorFailed for the empty id, then PurchaseErrorNotFound for A and for B.
    if (details.empty()) {
        if (callback)
            for (const auto& id : ids) callback->OnError(Find(id), PurchaseErrorNotFound);
        return;
    }
    // Ids still without an answer. remove() drops every equal entry, so an id asked for twice is
    // settled by one detail.
    std::list<std::string> pending = ids;
    for (const auto& d : details) {
        pending.remove(d.productId);
        PurchaseItemPtr item = Find(d.productId);
        std::string number, currency;
        // Price and currency in one write: a reader on another thread never sees half of it.
        if (SplitPrice(d.price, number, currency)) {
            item->SetAttributes({{kAttributeKeys[Price], number}, {kAttributeKeys[Currency], currency}});
        } else {
            // A price text without a digit is kept whole, and the currency attribute stays as it
            // was.
            item->SetAttribute(kAttributeKeys[Price], d.price);
        }
        if ((callback = Callback())) callback->OnDetails(item);
    }
    if ((callback = Callback()))
        for (const auto& id : pending) callback->OnError(Find(id), PurchaseErrorNotFound);
}

void CAdPurchase::OnPurchaseData(const vemira::F2PClientSDKInAppBilling::PurchaseData& record) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    PurchaseItemPtr item = Find(record.productId);
    if (record.purchaseState == 0 || record.purchaseState == 2) {
        // Stored before the validator or the callback sees the item, since Consume needs this
        // token.
        item->SetAttribute(kAttributeKeys[BillingData], record.purchaseToken);
        // With a validator the item is not marked purchased here; OnValidated does that once the
        // result is good. The validator may answer inside this call, as the lock is recursive.
        if (m_Validator) {
            m_Validator->Validate(item);
            return;
        }
        item->SetAttribute(kAttributeKeys[Purchased], kTrue);
        if (m_Callback) m_Callback->OnPurchased(item);
    } else if (record.purchaseState == 1) {
        if (m_Callback) m_Callback->OnError(item, PurchaseErrorCancelled);
    }
}

void CAdPurchase::OnValidated(PurchaseError error, PurchaseItemPtr item) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_Callback) return;
    if (error == 0) {
        item->SetAttribute(kAttributeKeys[Purchased], kTrue);
        m_Callback->OnPurchased(item);
    } else {
        m_Callback->OnError(item, error);
    }
}

void CAdPurchase::SetExtValidator(std::shared_ptr<IExtValidator> validator) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // The old validator is disconnected first, so its late results no longer reach this provider.
    // Passing null returns to completing purchases without validation.
    if (m_Validator) m_Validator->SetResultCallback(nullptr);
    m_Validator = std::move(validator);
    // The validator reports the item first and the error second, the reverse of OnValidated's
    // order.
    if (m_Validator)
        m_Validator->SetResultCallback([this](PurchaseItemPtr item, PurchaseError error) { OnValidated(error, item); });
}

void CAdPurchase::Restore() {
    if (!m_Billing || !HasClientSDKTransport()) return;
    std::list<std::string> ids;
    std::list<vemira::F2PClientSDKInAppBilling::PurchaseData> records;
    std::string token;
    // The empty token asks for the first page. Without a readable reply the token and both lists
    // stay empty, so neither loop below runs.
    m_Billing->GetPurchases("inapp", token, ids, records);
    // Paging ends at a failed or refused page, a token that does not move, or a bound.
    for (int page = 1; !token.empty() && page < kMaxRestorePages; ++page) {
        std::string asked = token;
        std::list<std::string> pageIds;
        std::list<vemira::F2PClientSDKInAppBilling::PurchaseData> pageRecords;
        // The token goes in as the page wanted and comes back as the next one; an empty one ends
        // the loop.
        std::int32_t status = m_Billing->GetPurchases("inapp", token, pageIds, pageRecords);
        // Pages already collected are still delivered below.
        if (status != 0) break;
        ids.splice(ids.end(), pageIds);
        records.splice(records.end(), pageRecords);
        if (token == asked) break;
    }
    // Delivered after paging has ended, on the restoring thread, so the lock is not held during
    // the host calls.
    for (const auto& record : records) OnPurchaseData(record);
}

}  // namespace purchase
