/*
 * Keeps a single unowned pointer to the registered album; registering again replaces it.
 */
#include "src/game/server/stickerstate.h"

namespace game {

namespace {
IStickerState* g_album = nullptr;
}  // namespace

void SetStickerState(IStickerState* album) { g_album = album; }

IStickerState* GetStickerState() { return g_album; }

}  // namespace game
