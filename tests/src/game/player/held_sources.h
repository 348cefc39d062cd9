// What the player hears, read as its eyes read the screen: how many of the sound output's
// sources the game holds (CountActiveSources is a read of the pool, no game operation). A
// sound that keeps its source after its screen is gone takes one of the 64 for good, and once
// all are held no sound plays any more.
#pragma once

#include "player.h"

#include "sound/openal/openalpool.h"

#include <chrono>
#include <string>
#include <thread>

namespace player_test {

inline int HeldSources() { return mwk::sound::CountActiveSources(); }

// Sources held by sounds that are paused: nothing plays them, and nothing lets them go unless
// a resume or a stop comes.
inline int PausedSources() {
    mwk::sound::CSourcePool* pool = mwk::sound::GetSourcePool();
    if (!pool) return 0;
    int paused = 0;
    for (int i = 0; i < mwk::sound::CSourcePool::kSourceCount; ++i)
        if (pool->Source(i).GetState() == mwk::sound::CAlSource::kPaused) ++paused;
    return paused;
}

// The sounds in flight end on the audio device's own clock, which runs at wall-clock pace
// while the manual clock races: the player gives the device a moment between frames while it
// waits for the game to hold no more than `bound` sources. False (with the why set) when the
// game still holds more once `gameMs` of game time passed.
inline bool WaitForHeldSourcesAtMost(Player& player, int bound, const std::string& where, int gameMs = 120000) {
    if (player.WaitFor([&] { return HeldSources() <= bound; }, gameMs,
                       [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }))
        return true;
    player.SetWhy(where + ": the game holds " + std::to_string(HeldSources()) + " of the " +
                  std::to_string(mwk::sound::CSourcePool::kSourceCount) + " sound sources (" +
                  std::to_string(PausedSources()) + " by paused sounds), a fresh map held " + std::to_string(bound) +
                  ": sounds keep their sources after their screen is gone");
    return false;
}

}  // namespace player_test
