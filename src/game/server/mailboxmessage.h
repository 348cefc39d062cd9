// The reader of one mailbox message: an entry of the news reply's "list" (base command 5) as the
// mailbox holds it. The profile fills its mailbox with it; a check of a stored account reads the
// server's messages with it too.
#pragma once

#include "src/game/server/nametables.h"

#include <json/json.h>

namespace game {

// Missing or mistyped members read as 0 or empty; the three news texts become their string ids,
// sent by the fake sender 7.
MessageInfo ReadMailboxMessage(const Json::Value& entry);

}  // namespace game
