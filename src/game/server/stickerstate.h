// The sticker album as the profile sees it: each user state it reads and the reply of base
// command 10 (the friends' stickers) are handed on. The album itself lives higher up and
// registers here; with nothing registered the profile skips both. Main thread only.
#pragma once

#include <json/json.h>

namespace game {

class IStickerState {
public:
    virtual ~IStickerState() = default;
    // The whole user-state object.
    virtual void LoadUserState(const Json::Value& state) = 0;
    // The reply object of base command 10.
    virtual void OnFriendsStickers(const Json::Value& reply) = 0;
};

// null: nothing registered. The registered object must unregister before it goes.
void SetStickerState(IStickerState* album);
IStickerState* GetStickerState();

}  // namespace game
