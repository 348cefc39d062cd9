/*
 * Keeps an owning list of notifications in order of arrival, filled through the sink interface. A
 * reader fetches an entry by index, Apply finishes the upgrade behind it in the network profile
 * and marks it done, and Remove destroys it. Entries are matched by id and not by address, so a
 * copy serves as well as the listed object.
 */
#include "src/game/live/notificationmanager.h"

#include "src/game/server/networkprofile.h"

#include <algorithm>

namespace game {

namespace {
CNotificationManager* g_manager = nullptr;
}

// The first call creates the manager, and a call after its deletion makes a new, empty one.
CNotificationManager* CNotificationManager::GetInstance() {
    if (!g_manager) g_manager = new CNotificationManager();
    return g_manager;
}

CNotificationManager::~CNotificationManager() {
    // The profile's clock must not report into a list that is gone.
    if (GetNotificationSink() == this) SetNotificationSink(nullptr);
    for (NotificationInfo* n : m_List) delete n;
    m_List.clear();
    if (g_manager == this) g_manager = nullptr;
}

int CNotificationManager::Add(int type, int detail, int target) {
    // The values follow the field order type, id, done, detail, target. Ids start at 1, which
    // leaves 0 for AddType0 to report that nothing was added.
    auto* n = new NotificationInfo{type, m_NextId++, 0, detail, target};
    m_List.push_back(n);
    return n->id;
}

int CNotificationManager::AddType0(int value) { return value == 0 ? 0 : Add(0, value, 0); }
int CNotificationManager::AddProductionUpgrade(int target, int detail) { return Add(1, detail, target); }
int CNotificationManager::AddOutbuildingUpgrade(int target, int detail) { return Add(2, detail, target); }
int CNotificationManager::AddTransportUpgrade(int target, int detail) { return Add(3, detail, target); }
int CNotificationManager::AddPetUpgrade(int target, int detail) { return Add(4, detail, target); }
int CNotificationManager::AddHunterUpgrade(int target, int detail) { return Add(5, detail, target); }
int CNotificationManager::AddType6() { return Add(6, 0, 0); }
int CNotificationManager::AddType7(int value) { return Add(7, value, 0); }

NotificationInfo* CNotificationManager::GetAt(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return m_List[static_cast<std::size_t>(index)];
}

std::vector<NotificationInfo*>::iterator CNotificationManager::Find(const NotificationInfo* notification) {
    // In an empty list begin is also end, so Apply and Remove then do nothing.
    if (!notification) return m_List.begin();
    const std::int32_t id = notification->id;
    return std::find_if(m_List.begin(), m_List.end(), [id](const NotificationInfo* n) { return n->id == id; });
}

void CNotificationManager::Apply(const NotificationInfo* notification) {
    auto it = Find(notification);
    // An entry already done is skipped, so the same upgrade is not finished twice.
    if (it == m_List.end() || (*it)->done) return;
    NotificationInfo& n = **it;
    if (n.type >= 1 && n.type <= 5) {
        // With no profile nothing can be finished: the notification stays unapplied.
        CNetworkProfile* profile = CNetworkProfile::GetExisting();
        if (!profile) return;
        switch (n.type) {
        case 1: profile->FinishProductionUpgrade(n.target); break;
        case 2: profile->FinishOutbuildingUpgrade(n.target); break;
        case 3: profile->FinishTransportUpgrade(n.target); break;
        case 4: profile->FinishPetUpgrade(n.target); break;
        default: profile->FinishHunterUpgrade(n.target); break;
        }
    }
    // Types 0, 6 and 7 have nothing to finish and are only marked.
    n.done = 1;
}

void CNotificationManager::Remove(const NotificationInfo* notification) {
    auto it = Find(notification);
    if (it == m_List.end()) return;
    // Fetched before the erase, which makes the iterator invalid. The argument may be this same
    // object, so it must not be read after the delete.
    NotificationInfo* n = *it;
    m_List.erase(it);
    delete n;
}

}  // namespace game
