// The server layer's process-wide objects (and those below) put back after every test of
// this program.
#include "../singleton_reset.h"

#include "engine/core/gamedescription.h"
#include "src/game/base/gameconstants.h"
#include "src/game/content/downloadmanager.h"
#include "src/game/server/externalstrings.h"
#include "src/game/server/networkprofile.h"
#include "src/game/store/clientsdk.h"
#include "src/game/store/inapppurchase.h"
#include "src/game/store/socialprofile.h"

namespace {
[[maybe_unused]] const bool g_server_reset = game_test::InstallSingletonReset([] {
    game::CNetworkProfile::Release();
    game::CNetworkClient::Shutdown();
    delete game::CDownloadManager::GetInstance();  // with its pending requests' callbacks
    game::CNetworkProfile::SetLocalTimeSource(nullptr);
    game::CExternalStringsManager::ResetForTests();
    if (game::CInAppPurchase* front = game::CInAppPurchase::GetExisting()) front->Release();
    if (game::CSocialProfile* social = game::CSocialProfile::PeekInstance()) social->Release();
    ResetClientSDKForTests("", 1000);
    mwk::core::CGameDescription::ResetForTests();
    game::CGameConstants::ResetForTests();
});
}  // namespace
