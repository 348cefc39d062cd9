// Game server replies as the profile reads them: dictionaries, user states, news, friends'
// missions, friends' stickers, profile parts, purchase replies and the tournament's session,
// leaderboards and results, each followed by the readers and the clocks that index the tables
// the reply filled, and account operations in any order with any small arguments. Any bytes
// must leave the profile usable.
#include "src/game/server/networkprofile.h"
#include "src/game/live/notificationmanager.h"
#include "src/game/live/stickersalbum.h"

#include "fuzz_scratch.h"
#include "fuzz_seed.h"

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace {

void ReadEverything(game::CNetworkProfile& p) {
    // Unsigned, so that adding up any values the tables hold wraps instead of overflowing.
    volatile unsigned sink = 0;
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
    // The sticker album as the user state and the friends' stickers left it.
    const game::CStickersAlbum* album = game::CStickersAlbum::GetExisting();
    sink = sink + album->GetRarestCollectionId() + album->HasNewStickers() + album->IsFriendsRequestPending();
    for (const auto& [id, group] : album->GetGroups()) sink = sink + group->CountOwned() + group->awardTaken;
    for (const auto& [id, owned] : album->GetFriendsStickers()) sink = sink + static_cast<int>(owned.size());
    // The tournament record and leaderboards as the map and the tournament windows read them.
    game::CTournamentSessionInfo& t = p.GetTournamentSession();
    sink = sink + t.IsRunning() + t.GetTimeLeft() + t.GetNextRequestTime() + t.IsReplayWaiting() + t.GetReplayTimeLeft();
    for (int kind = -1; kind <= 3; ++kind)
        for (int place = -1; place <= 3; ++place)
            sink = sink + t.PickPrizeRow(t.GetSessionData().tournament_id, kind, place).row;
    for (const game::TournamentResult& r : t.GetResults()) {
        game::TournamentPrizeRow row;
        sink = sink + t.FindWonPrizeRow(r, 1, row) + t.FindWonPrizeRow(r, 2, row);
    }
    t.CollectBestPrizes();
    t.CollectTotalPrizes();
    t.UpdateResults();
    for (int i = -1; i <= 4; ++i)
        if (const game::TournamentResultsTable* table = p.GetTournamentResults().GetTable(i))
            sink = sink + static_cast<int>(table->rows.size()) + table->player_row;
    p.UpdateTimers();
    // What the clocks noticed, applied the way the end-level dialog does, then removed.
    game::CNotificationManager* notes = game::CNotificationManager::GetInstance();
    for (int i = 0; i < notes->GetCount(); ++i) notes->Apply(notes->GetAt(i));
    while (notes->GetCount() > 0) notes->Remove(nullptr);
}

// The notification list for one input, registered with the profile's clock.
struct Notes {
    Notes() { game::SetNotificationSink(game::CNotificationManager::GetInstance()); }
    ~Notes() { delete game::CNotificationManager::GetInstance(); }
};

// Account operations with small arguments, as the game's windows may call them in any order.
void Operate(game::CNetworkProfile& p, const std::uint8_t* data, std::size_t size) {
    using Kind = game::CNetworkProfile::UpgradeKind;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const int a = static_cast<std::int8_t>(data[i + 1]) % 40;
        const Kind kind = static_cast<Kind>((data[i + 1] & 0x7F) % 5);
        switch (data[i] % 24) {
        case 0: p.BuyBoosterPack(a, a / 3); break;
        case 1: p.BuyServicePetPack(a, a / 3); break;
        case 2: p.BuySingleBooster(a); break;
        case 3: p.BuyShopItem(a); break;
        case 4: p.StartUpgrade(kind, a % 13); break;
        case 5: p.BuyUpgrade(kind, a % 13); break;
        case 6: p.SpeedUpUpgrade(kind, a % 13); break;
        case 7: p.FinishUpgrade(kind, a % 13); break;
        case 8: p.StartQuest(a); break;
        case 9: p.CompleteQuest(a); break;
        case 10: p.UnlockQuestByTask(a); break;
        case 11: p.MarkQuestTaskShown(a, a % 5); break;
        case 12: p.TakeAwardLevel(a, a % 5); break;
        case 13: p.TakeSocialNetworkAward(a); break;
        case 14: p.BeginLevel(a == 1 ? 1000 : a); break;
        case 15: p.BuyContinueLevel(); break;
        case 16: p.AcceptDailyBonus(); break;
        case 17: p.CompleteMissionLevel(a, a % 5, a & 1, a, {a, a, a, a, a}); break;
        case 18: p.UseBooster(a, a, a, a & 1 ? "t" : ""); break;
        case 19: p.UpgradeBuff(a); break;
        case 20: p.AddReal(a * 10); break;
        case 21: p.PurchaseReal(a, "k", "r", "p", a & 1); break;
        case 22: p.PurchaseRealForOffer("k", "r", "p", a % 4); break;
        case 23: p.AdvanceQuestTasks(a % 3, a, a, a, a % 7); break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string dicts = fuzz_scratch::Read(GAME_FUZZ_DICTS), state = fuzz_scratch::Read(GAME_FUZZ_STATE);
    static game::CNetworkProfile* profile = [] {
        auto* p = new game::CNetworkProfile();
        p->DispatchReply(netlib::NetworkData("{\"user_id\":7}"), 0, 0);
        // The shipped catalogue, registered with the profile; without it the album reads nothing.
        if (!game::CStickersAlbum::GetInstance()->Load(GAME_FUZZ_STICKERS)) std::abort();
        return p;
    }();
    if (size < 2) return 0;
    Notes notes;
    // Byte 0: which reply; the rest goes through the seed editor (dictionaries and user
    // states start from the fixtures).
    static const unsigned commands[] = {2, 5, 6, 13, 4, 0, 11, 12, 7, 1, 8, 9, 10};
    const unsigned which = data[0] % 15;
    if (which == 14) {
        Operate(*profile, data + 1, size - 1);
        ReadEverything(*profile);
        return 0;
    }
    const std::string text = fuzz_seed::Prepare(which == 13 ? dicts : which == 0 ? state : std::string(), data + 1, size - 1);
    if (which == 13) {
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
    return 0;
}
