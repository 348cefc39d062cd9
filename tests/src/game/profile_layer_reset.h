// The resets of the profile layer and those below it (profile, network client, URL
// downloader, external strings, store front, social profile, client-SDK channel, game
// description, constants), for the singleton reset of every program that links them.
#pragma once

#include "engine/core/gamedescription.h"
#include "src/game/base/gameconstants.h"
#include "src/game/content/downloadmanager.h"
#include "src/game/server/externalstrings.h"
#include "src/game/server/networkclient.h"
#include "src/game/server/networkprofile.h"
#include "src/game/store/clientsdk.h"
#include "src/game/store/inapppurchase.h"
#include "src/game/store/socialprofile.h"

namespace game_test {

inline void ResetProfileLayer() {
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
}

}  // namespace game_test
