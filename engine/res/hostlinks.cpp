/*
 * Passes the resource system's questions to functions installed by the host, and falls back to a
 * default wherever such a function is empty.
 */
#include "engine/res/hostlinks.h"

#include "engine/core/filemanager.h"

namespace mwk::res {

namespace {
// Built on first use, so even static initialisers may install links.
ResourceHostLinks& links() {
    static ResourceHostLinks l;
    return l;
}
}  // namespace

void SetResourceHostLinks(const ResourceHostLinks& l) { links() = l; }

std::wstring HostCommonDataFolder() {
    if (links().commonDataFolder) return links().commonDataFolder();
    return core::CFileManager::GetInstance()->GetCommonAppDataFolder();
}

core::CFixedString<char, 88> HostResourcesProfile() {
    if (links().resourcesProfile) return links().resourcesProfile();
    return {};
}

void HostStopAllAndClear() {
    if (links().stopAllAndClear) links().stopAllAndClear();
}

}  // namespace mwk::res
