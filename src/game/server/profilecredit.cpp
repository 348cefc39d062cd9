/*
 * Passes store purchases on to the network profile, looking it up afresh on each call so that this
 * object keeps no pointer to it.
 */
#include "src/game/server/profilecredit.h"

#include "src/game/server/networkprofile.h"

#include <utility>

namespace game {

int CProfileCredit::PurchaseReal(int shopIndex, const std::string& key, const std::string& receipt,
                                 const std::string& productId, bool action) {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    return profile ? profile->PurchaseReal(shopIndex, key, receipt, productId, action) : 0;
}

int CProfileCredit::PurchaseRealForOffer(const std::string& key, const std::string& receipt,
                                         const std::string& productId, int actionType) {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    return profile ? profile->PurchaseRealForOffer(key, receipt, productId, actionType) : 0;
}

// Goes through a static function of the profile class, so no profile instance is needed to set the
// handler.
void CProfileCredit::SetConfirmHandler(ConfirmHandler handler) {
    CNetworkProfile::SetPurchaseConfirmedHandler(std::move(handler));
}

// Built on the first call; the reference then stays valid until static destruction.
CProfileCredit& CProfileCredit::Get() {
    static CProfileCredit credit;
    return credit;
}

}  // namespace game
