// The billing provider "f2p_ad_billing": purchase requests become calls of the client-SDK
// host's billing interface, host statuses become purchase errors for the callback, product
// details fill in prices, and purchase records (from the polling thread and from restores)
// become completed purchases. Records are handled one at a time under the provider's lock,
// which also guards the callback; the destructor removes the provider's receiver first, so
// no record reaches a provider that is gone.
#pragma once

#include "src/game/store/clientsdk.h"
#include "src/game/store/purchasemanager.h"

#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace purchase {

class CAdPurchase : public CPurchaseBase {
public:
    CAdPurchase() = default;
    ~CAdPurchase() override;

    void Init(IPurchaseCallback* callback, const std::string& textA, const std::string& textB) override;
    bool Unnamed2(const Attributes&) override { return false; }
    void Buy(const Attributes& attributes) override;
    void Unnamed4(const Attributes&) override {}
    void Unnamed5(const Attributes&) override {}
    void Consume(const Attributes& attributes) override;
    void RequestDetails(const std::list<Attributes>& items) override;
    void RequestDetails(const Attributes& attributes) override;
    bool Unnamed9() override { return false; }
    bool Unnamed10(const std::string&, const std::string&) override { return true; }
    void Restore() override;

    void OnPurchaseData(const vemira::F2PClientSDKInAppBilling::PurchaseData& record);
    void OnValidated(PurchaseError error, PurchaseItemPtr item);
    void SetExtValidator(std::shared_ptr<IExtValidator> validator);
    // Changes the callback under the provider's lock (null: the front detached).
    void SetCallback(IPurchaseCallback* callback) override;

    // "subs" when "adPurchaseType" is exactly "true", else "inapp".
    static std::string PurchaseType(const Attributes& attributes);
    // The price text split into the number (first to last ASCII digit) and the currency (the
    // other characters without white space); false when the text holds no digit.
    static bool SplitPrice(const std::string& text, std::string& number, std::string& currency);

private:
    void ReportResult(const std::string& purchaseId, std::int32_t status);
    void RequestProductDetails(const std::list<std::string>& ids, const std::string& type);
    IPurchaseCallback* Callback();

    vemira::F2PClientSDKInAppBilling* m_Billing = nullptr;
    std::string m_DeveloperPayload;
    std::shared_ptr<IExtValidator> m_Validator;
    std::recursive_mutex m_Lock;  // records one at a time; the callback
    int m_Receiver = 0;
};

}  // namespace purchase
