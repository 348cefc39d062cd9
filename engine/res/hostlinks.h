// What the resource system takes from its host: the game description's common data folder
// and resources profile, and the audio manager's StopAllAndClear. The application installs
// its own links; until then the file manager's common data folder, an empty profile and
// no audio manager stand in.
#pragma once

#include "engine/core/fixedstring.h"

#include <functional>
#include <string>

namespace mwk::res {

struct ResourceHostLinks {
    std::function<std::wstring()> commonDataFolder;
    std::function<core::CFixedString<char, 88>()> resourcesProfile;
    std::function<void()> stopAllAndClear;  // the audio manager's; empty while none exists
};

// Replaces the links; an empty member falls back to its stand-in.
void SetResourceHostLinks(const ResourceHostLinks& links);

std::wstring HostCommonDataFolder();
core::CFixedString<char, 88> HostResourcesProfile();
void HostStopAllAndClear();

}  // namespace mwk::res
