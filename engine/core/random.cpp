/*
 * Draws 31-bit random numbers from a mixed 64-bit counter, after any scripted values. One lock
 * guards counter and queue.
 */
#include "engine/core/random.h"

namespace mwk::core {

CRandom& CRandom::GetInstance() {
    static CRandom instance;
    return instance;
}

CRandom::CRandom(std::uint32_t seed) { Seed(seed); }

void CRandom::Seed(std::uint32_t seed) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_State = 0x9E3779B97F4A7C15ull ^ seed;
    m_Script.clear();
}

std::uint32_t CRandom::Rand() {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_Script.empty()) {
        // A scripted draw leaves m_State alone, so the generator's sequence resumes where it
        // stood; 0x80000005 is cut to 5.
        std::uint32_t v = m_Script.front() & RandMax;
        m_Script.pop_front();
        return v;
    }
    // splitmix64: small, fast, and the same sequence on every platform for a seed.
    std::uint64_t z = (m_State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The shift keeps the top 31 bits, already within RandMax.
    return static_cast<std::uint32_t>(z >> 33) & RandMax;
}

void CRandom::Script(std::initializer_list<std::uint32_t> values) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Script.insert(m_Script.end(), values.begin(), values.end());
}

}  // namespace mwk::core
