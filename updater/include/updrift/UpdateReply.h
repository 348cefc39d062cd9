// The update service's reply: {"update":{"version":"...","link":"..."}}.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace updrift {

// A reply is read with a nesting limit and a size cap; anything the reader refuses,
// throws on, or that lacks the two texts is no offer (the query failed).
inline constexpr int kMaxUpdateReplyDepth = 64;
inline constexpr std::size_t kMaxUpdateReplyBytes = 1u << 20;

struct UpdateOffer {
    std::string version;
    std::string link;
};

// True with `offer` filled for a well-formed offer; false with `why` naming the first
// check that failed.
bool ReadUpdateReply(std::string_view text, UpdateOffer& offer, std::string& why);

}  // namespace updrift
