// Game server replies as the profile reads them: dictionaries, user states, news, friends'
// missions, profile parts and purchase replies, each followed by the readers and the clocks
// that index the tables the reply filled. Any bytes must leave the profile usable.
#include "src/game/networkprofile.h"
#include "src/game/notifications.h"

#include "fuzz_seed.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string Read(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void ReadEverything(game::CNetworkProfile& p) {
    volatile int sink = 0;
    sink = sink + p.GetFirstUnfinishedMission() + p.GetContinueLevelPrice() + p.GetSkipTimePrice(5000);
    for (int id = -1; id <= 130; ++id) {
        sink = sink + (p.GetMission(id) != nullptr) + (p.GetQuest(id) != nullptr) + p.IsQuestUnlocked(id);
        sink = sink + p.CanPlayMissionLevel(id, 1) + (p.GetDailyBonus(id) != nullptr) + p.IsBuildingTypeUnlocked(id);
    }
    for (int i = -1; i <= 22; ++i)
        sink = sink + p.IsAwardAvailable(i) + p.GetProductionUpgradeTimeLeft(i) + p.GetPetUpgradeTimeLeft(i) +
               p.GetOutbuildingUpgradeTimeLeft(i) + p.GetTransportUpgradeTimeLeft(i) + p.GetProductionUpgradeTime(i);
    sink = sink + p.GetAllAwardRewards() + p.CountTakenAwardLevels() + p.GetTakenAwardRewards();
    const game::CShopActions& shop = p.GetShopActions();
    for (int k = -2; k <= 4; ++k) sink = sink + shop.GetTimeLeft(k, -2) + (shop.FindActionByType(k) != nullptr);
    for (int i = 0; i < shop.GetDiscountCount(); ++i) sink = sink + shop.GetDiscount(i)->real;
    for (int b = -1; b <= 13; ++b) sink = sink + p.GetBuffValue(b, 0);
    for (const auto& m : p.GetMessages()) sink = sink + static_cast<int>(m.text.size());
    p.UpdateTimers();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string dicts = Read(GAME_FUZZ_DICTS), state = Read(GAME_FUZZ_STATE);
    static game::CNetworkProfile* profile = [] {
        auto* p = new game::CNetworkProfile();
        p->DispatchReply(netlib::NetworkData("{\"user_id\":7}"), 0, 0);
        return p;
    }();
    if (size < 2) return 0;
    // Byte 0: which reply; the rest goes through the seed editor (dictionaries and user
    // states start from the fixtures).
    static const unsigned commands[] = {2, 5, 6, 13, 4, 0, 11, 12, 7, 1};
    const unsigned which = data[0] % 11;
    const std::string text = fuzz_seed::Prepare(which == 10 ? dicts : which == 0 ? state : std::string(), data + 1, size - 1);
    if (which == 10) {
        Json::Value v;
        Json::CharReaderBuilder b;
        std::string errs;
        std::unique_ptr<Json::CharReader> r(b.newCharReader());
        if (r->parse(text.data(), text.data() + text.size(), &v, &errs)) profile->ParseDictionaries(v);
    } else {
        profile->DispatchReply(netlib::NetworkData(text), commands[which], 0);
    }
    profile->ClearError();
    ReadEverything(*profile);
    game::CNotificationManager::Release();
    return 0;
}
