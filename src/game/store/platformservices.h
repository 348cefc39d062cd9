// Facts that differ per platform: the client version, the game server's address, the
// player's platform user id, and web pages opened in the system's browser (http and https
// only). Main thread.
#pragma once

#include "src/game/base/helpers.h"

#include <win32/addressopen.h>

#include <functional>
#include <string>

namespace game {

// A key of the game description's "settings" group; empty when missing.
std::string GetDescriptionSetting(const char* key);
// The game description's "full_version", else 1.0.10.
CVersion GetApplicationVersion();
// "network_profile_url_ad" of the game description's settings; empty when missing.
std::string GetServerUrlSetting();
// "win_auto_" + the client SDK's user id; empty when the SDK answers no id, so nobody logs in
// as user 0.
std::string GetPlatformUserId();
// Hands the page to the desktop's browser; the answer tells whether a browser took it (Failed
// at once for an address that is not http or https).
compat::AddressOpenState OpenUrl(const std::string& utf8Address);
// Test seam: while set, OpenUrl hands the address to `opener` instead of the browser (empty:
// the browser again).
void SetUrlOpenerForTests(std::function<void(const std::string&)> opener);
// The help-desk page ("help_desk_url" of the settings) with "?l=ru" for Russian, else "?l=en".
// Failed at once without an address.
compat::AddressOpenState OpenHelpDesk();

}  // namespace game
