// The sticker album: collectible pictures in collections (groups). It holds the catalogue
// read once from "project/stickers.xml" (root "stickers", one element per group with "id"
// and "title", one element per sticker inside it with "id", "image" and "rarity"), the
// player's counts and unseen ("changed") marks from the game server's user state, and what
// the player's friends own; every change goes to the game server as an event of the
// profile:
//   136 stickers added     137 stickers seen     138 a collection's award taken
//   139 friends asked for a sticker              140 a sticker given to a friend
// and base command 10 asks for the friends' stickers. "friend_ask_timeout" (seconds) of the
// configuration's "stickers" node keeps a friend from being asked again too soon. The profile
// reaches the album through its sticker hooks: the user state and the friends' stickers come
// in, and the tournament record's prizes draw stickers (handing back their image ids, which
// the tournament windows show).
// Event texts are JSON-escaped; one over the profile's event limit is refused by the
// profile (logged), never cut. Main thread only.
#pragma once

#include "engine/core/fixedstring.h"
#include "src/game/server/stickerstate.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace game {

class CSocialProfile;

class CStickersAlbum : public IStickerState {
public:
    enum Rarity : int { kRarityNone = 0, kRarityCommon = 1, kRarityRare = 2, kRarityEpic = 3 };
    // Bits of the flags.
    enum Flag : std::uint32_t { kFlagFriendsAsked = 1 };

    struct Group;
    struct Sticker {
        int id = -1;
        mwk::core::CFixedString88 image;
        int rarity = kRarityNone;
        int count = 0;         // owned
        bool changed = false;  // received, not yet seen
        Group* group = nullptr;

        // "common" 1, "rare" 2, "epic" 3, anything else 0.
        static int ParseRarity(const char* text);
    };
    struct Group {
        std::vector<Sticker*> stickers;  // in file order
        std::string title;               // UTF-8
        int id = -1;
        bool awardTaken = false;

        // The stickers with a count above 0.
        int CountOwned() const;
    };

    // Made on first use (the application's start-up), loading the catalogue and the time-out,
    // and registered with the profile.
    static CStickersAlbum* GetInstance();
    static CStickersAlbum* GetExisting();
    static void Release();

    CStickersAlbum();
    ~CStickersAlbum() override;
    CStickersAlbum(const CStickersAlbum&) = delete;
    CStickersAlbum& operator=(const CStickersAlbum&) = delete;

    // Replaces the catalogue with the file's (read through the game packs, then the disk, up
    // to 1 MiB); false when it could not be read (the album is then empty).
    bool Load(const std::wstring& path);
    // "stickers" -> "friend_ask_timeout" -> "value" of the game configuration; 0 without it.
    void LoadFriendAskTimeout();

    // Counts and changed marks of the listed stickers of the catalogue (others skipped, the
    // unlisted kept), the promo flag, the friends' last ask times, the award marks.
    void LoadUserState(const Json::Value& state) override;
    // Base command 10 with the friends and the stickers the player lacks; pending until
    // its reply is read.
    void RequestFriendsStickers();
    // The reply of base command 10: the friends' counts above 0; no longer pending.
    void OnFriendsStickers(const Json::Value& reply) override;

    // One more of the sticker (event 136, sent for any id).
    void AddSticker(int id);
    // n draws among the stickers of the rarity, in id order: each draw is RandomInRange(0,
    // m - 1), so with two or more the last one is never drawn. The stickers given, in draw
    // order; nothing is sent when the rarity has none.
    std::vector<Sticker*> GiveRandomStickers(int rarity, int n);
    // The group's changed marks cleared (event 137 with the ids cleared now).
    void MarkGroupSeen(int groupId);
    // The group's award (award progress 13, then event 138).
    void TakeGroupAward(int groupId);
    // With a social login: the friends who own the sticker and were not asked within the
    // time-out are asked; event 139 once the request went out.
    void AskFriendsForSticker(int stickerId);
    // One of the sticker to a friend (event 140); an id outside the catalogue changes nothing.
    void GiveStickerToFriend(int stickerId, const std::string& friendId);

    Sticker* GetSticker(int id) const;
    Group* GetGroup(int id) const;
    // The group whose changed stickers are the rarest (an epic one wins at once; else the first
    // of the highest); 0 when no sticker is changed.
    int GetRarestCollectionId() const;
    bool HasNewStickers() const { return m_HasNew; }
    // From RequestFriendsStickers until its reply is read; also no longer once the request
    // left the profile's queue without a reply to read (an error reply, a logout).
    bool IsFriendsRequestPending() const;
    bool IsPromoShown() const { return m_PromoShown; }
    void SetPromoShown() { m_PromoShown = true; }
    bool HasFlag(std::uint32_t mask) const { return (mask & m_Flags) > 0; }
    void ClearFlags(std::uint32_t mask) { m_Flags &= ~mask; }
    // No friend lookup on this platform: true, no friend, not several.
    bool FindFriendWithSticker(int stickerId, std::string& friendId, bool& several) const;

    const std::map<int, std::unique_ptr<Group>>& GetGroups() const { return m_Groups; }
    const std::map<int, Sticker*>& GetStickers() const { return m_Stickers; }
    const std::map<std::string, int>& GetLastRequestTimes() const { return m_LastRequestTimes; }
    const std::map<std::string, std::map<int, int>>& GetFriendsStickers() const { return m_FriendsStickers; }
    int GetFriendAskTimeout() const { return m_FriendAskTimeout; }

    // Test seam: the social profile asked (null: the process's own).
    void SetSocialProfile(CSocialProfile* social) { m_Social = social; }

private:
    class CGrants;

    void UpdateHasNew();
    CSocialProfile* Social() const;

    std::map<int, std::unique_ptr<Group>> m_Groups;
    std::map<int, Sticker*> m_Stickers;
    std::vector<std::unique_ptr<Sticker>> m_Owned;
    bool m_PromoShown = false;
    bool m_HasNew = false;
    std::map<std::string, int> m_LastRequestTimes;
    bool m_FriendsRequestPending = false;
    std::map<std::string, std::map<int, int>> m_FriendsStickers;
    int m_FriendAskTimeout = 0;
    std::uint32_t m_Flags = 0;
    CSocialProfile* m_Social = nullptr;
    std::unique_ptr<CGrants> m_Grants;
};

}  // namespace game
