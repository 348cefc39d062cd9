#include "lost_answers.h"

#include "player.h"
#include "player_world.h"

#include "GameServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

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

// What two plays of a road can be held to: the roulette's reels and the stickers a prize draws
// are the game's random draws, which follow the frames (a lost answer moves them on), so they
// count as how many slots are filled and levels bought, and how many stickers are held and new.
account_check::Dump WithoutDraws(const account_check::Dump& dump) {
    account_check::Dump out;
    int filled = 0, levels = 0, stickers = 0, changed = 0;
    for (const account_check::Line& l : dump) {
        const int v = std::atoi(l.value.c_str());
        const bool reel = l.name.rfind("roulette[", 0) == 0, sticker = l.name.rfind("stickers[", 0) == 0;
        if (reel && l.name.find(".type") != std::string::npos) filled += v >= 0 ? 1 : 0;
        if (reel && l.name.find(".level") != std::string::npos) levels += v;
        if (sticker && l.name.find(".count") != std::string::npos) stickers += v;
        if (sticker && l.name.find(".changed") != std::string::npos) changed += v;
        if (!reel && !sticker) out.push_back(l);
    }
    out.push_back({"roulette.filled", std::to_string(filled)});
    out.push_back({"roulette.levels", std::to_string(levels)});
    out.push_back({"stickers.count", std::to_string(stickers)});
    out.push_back({"stickers.changed", std::to_string(changed)});
    return out;
}

std::filesystem::path AccountFile(PlayerWorld& world, const std::string& name) {
    const mwk::core::IAppRenderer* renderer = world.App().GetRenderer();
    const std::string screen = std::to_string(renderer ? renderer->GetWidth() : 0) + "x" +
                               std::to_string(renderer ? renderer->GetHeight() : 0);
    return std::filesystem::path(PLAYER_ARTIFACTS_DIR) / (screen + "_" + name + "_account.txt");
}

}  // namespace

LostAnswers::LostAnswers(PlayerWorld& world) : m_World(world), m_Start(world.ServerSeconds()) {
    const char* lose = std::getenv("MWK_PLAYER_LOSE_ANSWERS");
    m_On = lose && std::string(lose) == "1";
    if (m_On) m_World.SetFrameHook([this] { Frame(); });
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

void LostAnswers::AtRoadEnd(Player& player, const std::string& name) {
    const account_check::Dump dump = player.Accounts().Settled();
    if (dump.empty()) {
        ADD_FAILURE() << "the game's requests did not settle at the road's end";
        return;
    }
    const std::filesystem::path plain = AccountFile(m_World, name);
    if (!m_On) {
        std::filesystem::create_directories(plain.parent_path());
        std::ofstream out(plain, std::ios::trunc);
        for (const account_check::Line& l : dump) out << l.name << "=" << RoadTime(l.value, m_Start) << "\n";
        return;
    }
    player.Say("lost answers: " + std::to_string(m_Lost) + " event batches' answers lost after the server applied them");
    EXPECT_GT(m_Lost, 0) << "no answer was lost";
    std::ifstream in(plain);
    if (!in) {
        player.Say("lost answers: no account of the road without lost answers at " + plain.string() +
                   " to set the end against (make player plays that road first)");
        return;
    }
    account_check::Dump without, with;
    for (std::string line; std::getline(in, line);) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) without.push_back({line.substr(0, eq), line.substr(eq + 1)});
    }
    for (const account_check::Line& l : dump) with.push_back({l.name, RoadTime(l.value, m_Start)});
    std::string report;
    for (const account_check::Difference& d :
         account_check::Compare(WithoutDraws(without), WithoutDraws(with), account_check::Against::kRestart)) {
        // A time of the road may fall a second apart: the two plays start within different seconds.
        if (d.first.rfind("start", 0) == 0 && d.second.rfind("start", 0) == 0 &&
            std::llabs(std::atoll(d.first.c_str() + 5) - std::atoll(d.second.c_str() + 5)) <= 2)
            continue;
        report += "  " + account_check::Describe(d, "without lost answers", "with") + "\n";
    }
    // Printed, not failed: the roulette's draws of the two plays may part (a buff of another
    // price upgraded), and the road's account check against the server, which fails the run,
    // is what finds a batch applied twice.
    if (!report.empty())
        player.Say("lost answers: the account at the road's end differs from the same road's without (" +
                   plain.string() + "):\n" + report);
}

}  // namespace player_test
