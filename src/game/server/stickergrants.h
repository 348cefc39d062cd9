// How the tournament record grants prize stickers: the sticker album lives higher up and
// registers here. With nothing registered a sticker prize grants nothing. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace game {

class IStickerGrants {
public:
    virtual ~IStickerGrants() = default;
    // Gives `count` random stickers of that rarity; the ids given, in draw order.
    virtual std::vector<std::string> GiveRandomStickers(int rarity, int count) = 0;
};

// null: nothing registered. The registered object must unregister before it goes.
void SetStickerGrants(IStickerGrants* grants);
IStickerGrants* GetStickerGrants();

}  // namespace game
