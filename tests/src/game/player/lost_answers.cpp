#include "lost_answers.h"

#include "player.h"
#include "player_world.h"

#include "GameServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace player_test {

namespace {

// Times of the road (a day before its start to a month after) as seconds from its start: two
// plays of one road start at different moments.
std::string RoadTime(const std::string& value, long long start) {
    char* end = nullptr;
    const long long v = std::strtoll(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || v < start - 86400 || v > start + 30LL * 86400) return value;
    return "start" + std::string(v >= start ? "+" : "") + std::to_string(v - start);
}

long long PathValue(const account_check::Dump& path, const char* name) {
    for (const account_check::Line& l : path)
        if (l.name == name) return std::atoll(l.value.c_str());
    return 0;
}

// What two plays of a road can be held to. The roulette's reels and the stickers a prize draws
// are the game's random draws, which follow the frames (a lost answer moves them on), so they
// count as how many slots are filled and stickers held; the stickers' unseen marks are left out
// (one a sticker: two stickers drawn alike mark one). The draws set the prices the roulette
// asks (a buff landing in the slot that held it keeps its level, whose next costs more), so the
// gems and the award that counts those spent are held with the gems the road paid on the
// roulette's screen given back, and the slots' levels as those beyond the ones the player saw
// when leaving the roulette.
account_check::Dump HeldTo(const account_check::Dump& dump, const account_check::Dump& path) {
    const long long paid = PathValue(path, "road.gems_paid"), seen = PathValue(path, "road.roulette_levels");
    account_check::Dump out;
    long long filled = 0, levels = 0, stickers = 0;
    for (const account_check::Line& l : dump) {
        const long long v = std::atoll(l.value.c_str());
        const bool reel = l.name.rfind("roulette[", 0) == 0, sticker = l.name.rfind("stickers[", 0) == 0;
        if (reel && l.name.find(".type") != std::string::npos) filled += v >= 0 ? 1 : 0;
        if (reel && l.name.find(".level") != std::string::npos) levels += v;
        if (sticker && l.name.find(".count") != std::string::npos) stickers += v;
        if (l.name == "counters.real")
            out.push_back({"counters.real + road.gems_paid", std::to_string(v + paid)});
        else if (l.name == "awards[6].count")  // gems spent
            out.push_back({"awards[6].count - road.gems_paid", std::to_string(v - paid)});
        else if (!reel && !sticker)
            out.push_back(l);
    }
    out.push_back({"roulette.filled", std::to_string(filled)});
    out.push_back({"roulette.levels - road.roulette_levels", std::to_string(levels - seen)});
    out.push_back({"stickers.count", std::to_string(stickers)});
    return out;
}

bool IsPath(const account_check::Line& l) { return l.name.rfind("road.", 0) == 0; }

std::filesystem::path AccountFile(PlayerWorld& world, const std::string& name) {
    const mwk::core::IAppRenderer* renderer = world.App().GetRenderer();
    const std::string screen = std::to_string(renderer ? renderer->GetWidth() : 0) + "x" +
                               std::to_string(renderer ? renderer->GetHeight() : 0);
    return std::filesystem::path(PLAYER_ARTIFACTS_DIR) / (screen + "_" + name + "_account.txt");
}

}  // namespace

LostAnswers::LostAnswers(PlayerWorld& world, const std::string& name)
    : m_World(world), m_Name(name), m_Start(world.ServerSeconds()) {
    const char* lose = std::getenv("MWK_PLAYER_LOSE_ANSWERS");
    m_On = lose && std::string(lose) == "1";
    if (m_On) {
        m_World.SetFrameHook([this] { Frame(); });
    } else {
        std::error_code ignored;
        std::filesystem::remove(AccountFile(m_World, m_Name), ignored);
    }
}

LostAnswers::~LostAnswers() {
    if (m_On) m_World.SetFrameHook(nullptr);
}

void LostAnswers::Arm() {
    game_server::Fault lose;
    if (!game_server::Fault::Parse("cmd:3 lose x1", lose)) {
        ADD_FAILURE() << "the local server's fault script has no action that loses an answer after applying it";
        m_On = false;
        return;
    }
    m_World.Server().AddFault(lose);
}

void LostAnswers::Frame() {
    if (!m_On || ++m_Frame % 2 != 0) return;
    game_server::GameServer& server = m_World.Server();
    std::size_t batches = 0;
    for (const Json::Value& c : server.Commands()) batches += c["cmd"].asInt() == 3 ? 1 : 0;
    // A server started again holds no fault and counts its commands afresh.
    if (&server != m_Server || batches < m_ArmedAt) {
        m_Server = &server;
        m_ArmedAt = batches;
        Arm();
        return;
    }
    // The batch after arming lost its answer; once it came again (answered), the next is lost.
    if (batches >= m_ArmedAt + 2) {
        ++m_Lost;
        m_ArmedAt = batches;
        Arm();
    }
}

void LostAnswers::AtRoadEnd(Player& player, const account_check::Dump& path) {
    std::string why;
    const account_check::Dump dump = player.Accounts().Settled(&why);
    if (dump.empty()) {
        ADD_FAILURE() << "the game did not settle at the road's end (" << why << ")";
        return;
    }
    const std::filesystem::path plain = AccountFile(m_World, m_Name);
    if (!m_On) {
        std::filesystem::create_directories(plain.parent_path());
        std::ofstream out(plain, std::ios::trunc);
        for (const account_check::Line& l : path) out << l.name << "=" << l.value << "\n";
        for (const account_check::Line& l : dump) out << l.name << "=" << RoadTime(l.value, m_Start) << "\n";
        out.flush();
        if (!out) ADD_FAILURE() << "the road's end account could not be written to " << plain.string();
        return;
    }
    player.Say("lost answers: " + std::to_string(m_Lost) + " event batches' answers lost after the server applied them");
    EXPECT_GT(m_Lost, 0) << "no answer was lost";
    std::ifstream in(plain);
    if (!in) {
        ADD_FAILURE() << "no account of the road without lost answers at " << plain.string()
                      << " to set this road's end against: play that road first on the same screen (make player's "
                         "first run leaves it)";
        return;
    }
    account_check::Dump without, with, pathWithout;
    for (std::string line; std::getline(in, line);) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        account_check::Line l{line.substr(0, eq), line.substr(eq + 1)};
        (IsPath(l) ? pathWithout : without).push_back(l);
    }
    for (const account_check::Line& l : dump) with.push_back({l.name, RoadTime(l.value, m_Start)});
    // Sessions that reached other places won other stickers with the results' prizes (a
    // session's own prizes follow the goals it reached, which any session of the road reaches).
    std::string places;
    for (const account_check::Difference& d : account_check::Compare(pathWithout, path, account_check::Against::kRestart))
        if (d.field == "road.best_place" || d.field == "road.total_place")
            places += (places.empty() ? "" : ", ") + account_check::Describe(d, "without lost answers", "with");
    if (!places.empty())
        player.Say("lost answers: the session reached other places than the one without (" + places +
                   "): the stickers held are not set against each other");
    std::string report;
    for (const account_check::Difference& d :
         account_check::Compare(HeldTo(without, pathWithout), HeldTo(with, path), account_check::Against::kRestart)) {
        if (!places.empty() && d.field == "stickers.count") continue;
        // The times of the road fall some seconds apart: the two plays' requests, and the game
        // time they take, differ (the tournament's schedule is set when the game first asks).
        if (d.first.rfind("start", 0) == 0 && d.second.rfind("start", 0) == 0 &&
            std::llabs(std::atoll(d.first.c_str() + 5) - std::atoll(d.second.c_str() + 5)) <= 30)
            continue;
        report += "  " + account_check::Describe(d, "without lost answers", "with") + "\n";
    }
    if (!report.empty())
        ADD_FAILURE() << "with every event batch's answer lost once, the account at the road's end differs from the "
                         "same road's without ("
                      << plain.string() << "):\n"
                      << report;
}

}  // namespace player_test
