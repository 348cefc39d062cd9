// The least of the live features that the network profile hands its replies to, until their
// own code exists: the sticker album's part of the user state. It keeps what it is given under
// the names the live features use. Main thread only.
#pragma once

#include <json/json.h>

#include <map>

namespace game {

// The album's part of the user state (counts by sticker id, award marks by group id); the
// catalogue file is the album's own business. Created on first use.
class CStickersAlbum {
public:
    struct Sticker {
        int count = 0;
        bool changed = false;
    };
    static CStickersAlbum* GetInstance();
    static void Release();

    // The whole user-state reply: "stickers", "flags"/"stickers_promo_show", "stickers_groups".
    // Stickers and groups not listed keep their values.
    void ParseUserState(const Json::Value& state);
    const std::map<int, Sticker>& GetStickers() const { return m_Stickers; }
    bool IsGroupAwardTaken(int group) const;
    bool IsPromoShown() const { return m_PromoShown; }
    bool HasNew() const;

private:
    std::map<int, Sticker> m_Stickers;
    std::map<int, bool> m_GroupAwards;
    bool m_PromoShown = false;
};

}  // namespace game
