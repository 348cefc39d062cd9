// The network profile as the store's purchase credit: a finished purchase becomes the
// profile's purchase command. The application hands it to the store
// (game::SetDefaultPurchaseCredit), which stands below the profile. Main thread only.
#pragma once

#include "src/game/store/inapppurchase.h"

namespace game {

class CProfileCredit : public IPurchaseCredit {
public:
    // Each answers the profile's request id, 0 while no profile exists.
    int PurchaseReal(int shopIndex, const std::string& key, const std::string& receipt, const std::string& productId,
                     bool action) override;
    int PurchaseRealForOffer(const std::string& key, const std::string& receipt, const std::string& productId,
                             int actionType) override;
    // Handed to the profile: told of each purchase the server took or refused for good.
    void SetConfirmHandler(ConfirmHandler handler) override;

    // The process-wide instance the application registers.
    static CProfileCredit& Get();
};

}  // namespace game
