// The tournament's description file and the roulette amenities file with any bytes: the
// readers take what they can, and every lookup of the tables they fill stays in bounds.
// Byte 0 chooses the file; the rest goes through the seed editor over the shipped file.
#include "src/game/live/rouletteamenities.h"
#include "src/game/server/networkprofile.h"

#include "fuzz_scratch.h"
#include "fuzz_seed.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string description = fuzz_scratch::Read(GAME_FUZZ_DESCRIPTION), amenities = fuzz_scratch::Read(GAME_FUZZ_AMENITIES);
    static const std::filesystem::path folder = [] {
        const std::filesystem::path f = fuzz_scratch::Folder("tournament_fuzz_");
        std::filesystem::create_directories(f / "project");
        std::filesystem::current_path(f);
        return f;
    }();
    static game::CNetworkProfile* profile = new game::CNetworkProfile();
    if (size < 2) return 0;
    volatile int sink = 0;
    if (data[0] & 1) {
        fuzz_scratch::Write(folder / "project/tournament_session.xml", fuzz_seed::Prepare(description, data + 1, size - 1));
        game::CTournamentSessionInfo& t = profile->GetTournamentSession();
        t.Reset();
        // A running tournament 1 reads the file.
        profile->DispatchReply(netlib::NetworkData("{\"have_tournament\":1,\"tournament_id\":1}"), 7, 0);
        const game::TournamentDescription& d = t.GetDescription();
        sink = sink + static_cast<int>(d.descriptions.size() + d.conditions.size() + d.condition_values.size());
        for (int type = -1; type <= 5; ++type)
            for (int id = -1; id <= 20; ++id)
                if (const game::TournamentPrizeInfo* info = t.GetPrizeInfo(type, id))
                    sink = sink + info->index + info->text + static_cast<int>(info->image.size());
    } else {
        fuzz_scratch::Write(folder / "project/roulette_amenities.xml", fuzz_seed::Prepare(amenities, data + 1, size - 1));
        game::CRouletteAmenities table;
        table.Load(L"project/roulette_amenities.xml");
        for (int id = -1; id <= 15; ++id)
            if (const game::RouletteAmenity* a = table.Get(id)) {
                sink = sink + a->buff_type + a->current_level_text;
                for (int level = -1; level <= 5; ++level)
                    sink = sink + static_cast<int>(game::CRouletteAmenities::GetUpgradeText(*a, level).size());
            }
    }
    return 0;
}
