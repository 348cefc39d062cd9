/*
 * Keeps the one registered pointer, shared by all callers and not owned here.
 */
#include "src/game/server/stickergrants.h"

namespace game {

namespace {
IStickerGrants* g_grants = nullptr;
}  // namespace

void SetStickerGrants(IStickerGrants* grants) { g_grants = grants; }

IStickerGrants* GetStickerGrants() { return g_grants; }

}  // namespace game
