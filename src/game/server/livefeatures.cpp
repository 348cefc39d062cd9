/*
 * Holds the sticker part of the player's state in one process-wide object. Each user-state reply
 * is merged into it, and the getters answer from what has been merged so far. Release drops it
 * all, so the next GetInstance starts empty.
 */
#include "src/game/server/livefeatures.h"

#include "src/game/base/jsonread.h"

namespace game {

namespace {
CStickersAlbum* g_album = nullptr;
}  // namespace

CStickersAlbum* CStickersAlbum::GetInstance() {
    if (!g_album) g_album = new CStickersAlbum();
    return g_album;
}

void CStickersAlbum::Release() {
    delete g_album;
    g_album = nullptr;
}

void CStickersAlbum::ParseUserState(const Json::Value& state) {
    for (const auto& e : json::Array(state, "stickers")) {
        int id = json::Int(e, "sticker_id");
        if (id < 1) continue;
        m_Stickers[id] = {json::Int(e, "count"), json::Int(e, "changed") != 0};
    }
    // Unlike the two maps, which keep entries a reply leaves out, this mark is set anew by each
    // reply.
    m_PromoShown = json::Int(json::Object(state, "flags"), "stickers_promo_show") != 0;
    for (const auto& e : json::Array(state, "stickers_groups")) {
        int id = json::Int(e, "group_id");
        if (id >= 1) m_GroupAwards[id] = json::Int(e, "flag") != 0;
    }
}

bool CStickersAlbum::IsGroupAwardTaken(int group) const {
    auto it = m_GroupAwards.find(group);
    return it != m_GroupAwards.end() && it->second;
}

bool CStickersAlbum::HasNew() const {
    for (const auto& [id, s] : m_Stickers)
        if (s.changed) return true;
    return false;
}

}  // namespace game
