// The level data built from any dictionaries: the mission levels and tournaments the bytes
// describe are each turned into level data and played through the goal operations, the
// scoring and the completion of every tournament target. Any bytes must leave it sound.
#include "src/game/level/leveldata.h"
#include "src/game/level/levelfield.h"
#include "src/game/server/networkprofile.h"

#include "fuzz_scratch.h"
#include "fuzz_seed.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every kind holds one unit; the depot gives up whatever it is asked.
struct Field : game::ILevelField {
    int CountProductionPets(int) const override { return 1; }
    int GetDepotStock(int) const override { return 1; }
    void TakeFromDepot(int, int) override {}
};

void Play(game::CLevelData& data, Field& field) {
    volatile long long sink = 0;
    data.SetField(&field);
    game::CLevelData::SetCurrent(&data);
    for (int type = -1; type <= 38; ++type) {
        data.AddGoalProgress(type, 1000000000);
        data.SubtractGoalProgress(type, -2000000000);
        sink = sink + data.GetGoalDisplayValue(type);
    }
    for (int p = -1; p <= 30; ++p) data.CountCollectedProduct(p);
    data.AddSalesMoney(2000000000);
    data.AddMinuteTime();
    data.AddMinuteMoney();
    data.AddMinuteScore();
    data.ResyncGoals();
    // Completing a target may activate the next: walk until nothing is left to complete.
    for (int round = 0; round < 64 && !data.GetGoals().empty(); ++round) {
        std::vector<int> ids;
        for (const auto& g : data.GetGoals()) ids.push_back(g.GetId());
        for (int id : ids) data.CompleteTournamentTarget(id);
        for (int type = 0; type <= 36; ++type) data.AddGoalProgress(type, 1);
    }
    const game::LevelCounts counts = data.GetLevelCounts();
    sink = sink + counts.products + counts.difficulty + static_cast<long long>(data.GetScore()) + data.GetTimeLimit() + data.GetMoney();
    for (int i = -1; i <= 35; ++i) sink = sink + data.GetStatCounter(i);
    game::CLevelData::SetCurrent(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string dicts = fuzz_scratch::Read(GAME_FUZZ_DICTS);
    static game::CNetworkProfile* profile = new game::CNetworkProfile();
    const std::string text = fuzz_seed::Prepare(dicts, data, size);
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    if (!r->parse(text.data(), text.data() + text.size(), &v, &errs)) return 0;
    profile->ParseDictionaries(v);
    // Roulette slots holding the extra cats, the product multiplier and the target time.
    Json::Value slots(Json::arrayValue);
    for (int id : {12, 3, 6}) {
        Json::Value s;
        s["pos"] = static_cast<int>(slots.size()) + 1;
        s["dict_id"] = id;
        s["level"] = 1;
        slots.append(s);
    }
    profile->ParseSlots(slots);
    Field field;
    for (int mission = 0; mission <= 4; ++mission)
        for (int level = 0; level <= 3; ++level) {
            game::CLevelData level_data(mission, level);
            Play(level_data, field);
        }
    std::vector<int> tournaments = {-1, 0};
    for (const auto& t : profile->GetDictionaries().tournaments)
        if (tournaments.size() < 8) tournaments.push_back(t.id);
    for (int id : tournaments) {
        game::CLevelData tournament(game::CLevelData::kTournamentMission, id);
        Play(tournament, field);
    }
    return 0;
}
