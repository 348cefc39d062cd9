// The one seedable random generator of the engine and the game. Every draw that gameplay
// depends on goes through it, so a test can seed it or script the next values. Any thread
// (one lock per draw).
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

namespace mwk::core {

class CRandom {
public:
    // Like the C library's rand(): values 0 .. RandMax.
    static constexpr std::uint32_t RandMax = 0x7FFFFFFF;

    static CRandom& GetInstance();

    explicit CRandom(std::uint32_t seed = 1);

    // Also drops the scripted draws not yet taken: a seeded generator answers its own sequence,
    // not what an earlier user scripted.
    void Seed(std::uint32_t seed);
    // The next value, 0 .. RandMax: a scripted value first, else the generator's.
    std::uint32_t Rand();
    // Test seam: the next draws answer these values (each cut to 0 .. RandMax) in order.
    void Script(std::initializer_list<std::uint32_t> values);

private:
    std::mutex m_Lock;
    std::uint64_t m_State;
    std::deque<std::uint32_t> m_Script;
};

}  // namespace mwk::core
