// The least of the live features that the network profile hands its replies to, until their
// own code exists: the tournament session record (the play session that allows a roulette
// reset, the promo-shown flag, the prize table). It keeps what it is given under
// the names the live features use. Main thread only.
#pragma once

#include <json/json.h>

#include <map>
#include <vector>

namespace game {

// One instance lives inside the network profile.
class CTournamentSessionInfo {
public:
    void Reset() { *this = CTournamentSessionInfo(); }
    // The play session (server seconds): started by the roulette window, ended by the level.
    void StartPlay(int now) {
        m_PlayStart = now;
        m_PlayEnd = 0;
    }
    void EndPlay(int now) { m_PlayEnd = now; }
    bool IsPlaying() const { return m_PlayStart != 0 && m_PlayEnd == 0; }
    // The roulette part of the session has started and not ended.
    bool CanResetRoulette() const { return IsPlaying(); }
    // "tournament_promo_show" of the user state.
    void SetPromoShown(bool shown) { m_PromoShown = shown; }
    bool IsPromoShown() const { return m_PromoShown; }
    // The dictionaries' "tournaments_prizes", kept as given.
    void ParsePrizes(const Json::Value& list) { m_Prizes = list.isArray() ? list : Json::Value(Json::arrayValue); }
    const Json::Value& GetPrizes() const { return m_Prizes; }

private:
    int m_PlayStart = 0, m_PlayEnd = 0;
    bool m_PromoShown = false;
    Json::Value m_Prizes{Json::arrayValue};
};

}  // namespace game
