// One input list of a script block: the guids of the blocks it listens to (read in place
// from the script image) and the distinct ones heard from so far. The set is complete when
// every guid of the list has been heard; an empty list is always complete. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace qe::scripts {

class CBlockBase;

class CInputSet {
public:
    CInputSet() = default;
    // `count` u64 guids at `guids`.
    CInputSet(const unsigned char* guids, std::uint32_t count);

    // Whether the source's guid is in the list.
    bool Contains(const CBlockBase* source) const;
    // Records the source when it is in the list; whether the set is now complete (false
    // for a source that is not in the list).
    bool Receive(const CBlockBase* source);
    bool IsComplete() const { return m_Received.size() == m_Distinct; }
    void Reset() { m_Received.clear(); }
    // The list's length and where the bytes after it start.
    std::uint32_t GetCount() const { return m_Count; }
    const unsigned char* End() const { return m_Guids + 8 * static_cast<std::size_t>(m_Count); }

private:
    bool ContainsGuid(std::uint64_t guid) const;

    const unsigned char* m_Guids = nullptr;
    std::uint32_t m_Count = 0;
    // A guid listed twice counts once, so such a list can still complete.
    std::size_t m_Distinct = 0;
    std::vector<std::uint64_t> m_Received;  // sorted
};

}  // namespace qe::scripts
