// Lists that server replies, dictionaries and level files fill stop at a limit: the work
// they cause stays bounded whatever the outside data holds. What is dropped is counted and
// logged once, when the limit goes out of scope.
//
//   ListLimit limit("goals", kMaxGoals);
//   for (const auto& e : list) {
//       if (!limit.Room(goals.size())) continue;
//       goals.push_back(...);
//   }
#pragma once

#include "engine/core/log.h"

#include <cstddef>

namespace game {

class ListLimit {
public:
    ListLimit(const char* what, std::size_t limit) : m_What(what), m_Limit(limit) {}
    ~ListLimit() {
        if (m_Dropped > 0)
            mwk::core::CLog::Instance()->LogMessage("game", 2, "%s: %u entries over the limit of %u dropped", m_What,
                                                    static_cast<unsigned>(m_Dropped), static_cast<unsigned>(m_Limit));
    }
    ListLimit(const ListLimit&) = delete;
    ListLimit& operator=(const ListLimit&) = delete;

    // True while a list of `size` entries may take one more; otherwise the entry is counted.
    bool Room(std::size_t size) {
        if (size < m_Limit) return true;
        ++m_Dropped;
        return false;
    }
    std::size_t Dropped() const { return m_Dropped; }

private:
    const char* m_What;
    std::size_t m_Limit;
    std::size_t m_Dropped = 0;
};

}  // namespace game
