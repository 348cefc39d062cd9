// The tutorial's steps, read from files, completed against the profile's event queue and the
// local game server's log-event endpoint, brought in line with the missions played and with
// the done marks of the player's state; the tip on screen.
#include "src/game/live/decimaltext.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/server/analytics.h"
#include "src/game/server/networkclient.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/gamewindow.h"

#include "GameServer.h"
#include "kosu/entry_impl.h"
#include "test_support.h"

#include "game_description_scope.h"

#include "../json_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <json/json.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace {

// Runs during the set-up of the program's globals, ahead of the tests and of the shared server's
// folder.
[[maybe_unused]] const bool g_tutorial_folders = (mwk_test::UsePrivateDataFolders(), true);

// Goes both into the server's options and into the game.xml written for the client, so the two
// sides agree on it.
const char kToken[] = "0f0e0d0c0b0a09080706050403020100";

// Taken before a test moves into its own folder.
const std::filesystem::path g_source = std::filesystem::absolute(mwk_test::sourceDir());
// World changes the working folder, and a relative path would from then on be looked up in the
// temporary one.
const std::filesystem::path g_fixtures = std::filesystem::absolute(mwk_test::fixture("game"));

using game_test::Parse;

// Reads from the absolute fixture folder. A missing or broken file is reported by its name, but
// the test runs on with whatever value was parsed.
Json::Value LoadFixture(const std::string& name) {
    std::ifstream in(g_fixtures / name);
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs;
    EXPECT_TRUE(Json::parseFromStream(b, in, &v, &errs)) << name;
    return v;
}

// The fixture's dictionaries with one level of every mission up to `last` (none past it).
Json::Value Dictionaries(int last) {
    Json::Value d = LoadFixture("dicts_full.json");
    Json::Value missions(Json::arrayValue);
    for (const auto& m : d["missions"])
        if (m["mission_id"].asInt() <= last) missions.append(m);
    // Missions that the fixture lacks are filled in with one plain level, so that ids 1 to `last`
    // are all known to the profile. They are appended at the end, so the array is not necessarily
    // in id order.
    for (int id = 1; id <= last; ++id) {
        bool found = false;
        for (const auto& m : missions) found = found || m["mission_id"].asInt() == id;
        if (found) continue;
        Json::Value m;
        m["mission_id"] = id;
        m["level"] = 1;
        m["time"] = 100;
        missions.append(m);
    }
    d["missions"] = missions;
    return d;
}

// The local game server with its log-event endpoint, and a working folder whose description
// names it: one for the whole program, since the game description is read once.
struct Peers {
    // Declared before the server, so it is destroyed after it and the folder outlives the server.
    mwk_test::TempDir dir;
    std::unique_ptr<game_server::GameServer> server;
    Peers() {
        game_server::Options o;
        o.dataDir = g_source / "data";
        o.signingValue = "00000000000000000000000000000002";
        o.logEventToken = kToken;
        server = std::make_unique<game_server::GameServer>(o);
        EXPECT_TRUE(server->Start());
        // The port is asked for only after Start, and the file naming it is written after that;
        // the order cannot be turned round.
        std::string base = "127.0.0.1:" + std::to_string(server->Port());
        dir.write("game.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><settings company=\"c\" product=\"p\" "
                              "network_profile_url_ad=\"" + base + "\" network_profile_sig_key=\"" + o.signingValue +
                                  "\" log_event_url=\"http://" + base + "/events\" log_event_token=\"" + kToken + "\"/>");
        // World puts its tutorial file into this folder and expects it to exist.
        std::filesystem::create_directories(dir / "project");
    }
};

// The shared server stops when the tests end, before the program's exit handlers: a log event
// still arriving then would meet the crypto library already cleaned up.
class PeersEnvironment : public ::testing::Environment {
public:
    // The server is started by the first test that asks for it, so a run of tests that need none,
    // such as the one for decimals, does not start it.
    Peers& Get() {
        if (!m_Peers) m_Peers = std::make_unique<Peers>();
        return *m_Peers;
    }
    // Only the server is stopped; the rest of Peers stays until the environment is destroyed. If
    // no test called Get, there is nothing to stop.
    void TearDown() override {
        if (m_Peers && m_Peers->server) m_Peers->server->Stop();
    }

private:
    std::unique_ptr<Peers> m_Peers;
};

// googletest takes ownership of the environment, so it is not deleted here. The registration
// happens before the tests run, which TearDown depends on.
PeersEnvironment* const g_PeersEnvironment =
        static_cast<PeersEnvironment*>(::testing::AddGlobalTestEnvironment(new PeersEnvironment));

Peers& SharedPeers() { return g_PeersEnvironment->Get(); }

// A profile over the fixture's dictionaries, signed in as user 42 and never sending its
// queue; the tutorial read from the shipped file (or the text given).
struct World {
    Peers& peers = SharedPeers();
    game_server::GameServer* server = peers.server.get();
    // Optional because it must be created in the middle of the constructor, after the working
    // folder has been changed.
    std::optional<mwk_test::ScopedGameDescription> description;
    game::CNetworkProfile* profile = nullptr;
    std::size_t logStart = 0;  // log events before this one belong to earlier tests

    // The order matters: the tutorial file is put in place, the working folder changed and the
    // description opened before the profile is created. A null text means the shipped tutorial.
    // `missions` is the highest mission id the dictionaries will know.
    explicit World(const char* tutorialXml = nullptr, int missions = 15) {
        const std::filesystem::path file = peers.dir / "project/tutorial.xml";
        // The folder is shared by all the Worlds, so an earlier test's file may still be there,
        // and copy_file fails when its target exists.
        std::filesystem::remove(file);
        if (tutorialXml)
            peers.dir.write("project/tutorial.xml", tutorialXml);
        else
            std::filesystem::copy_file(g_source / "data/project/tutorial.xml", file);
        std::filesystem::current_path(peers.dir.path());
        // This folder's game.xml names the local server, whichever test read one first.
        description.emplace();
        kosu::detail::CreateKosu();
        profile = game::CNetworkProfile::GetInstance();
        EXPECT_TRUE(profile->ParseDictionaries(Dictionaries(missions)));
        profile->DispatchReply(netlib::NetworkData(R"({"user_id":42})"), 0, 0);
        // Taken last, so log events caused by the set-up also count as earlier ones.
        logStart = Mark();
    }
    // The level check comes first: a test's check may refer to a local variable declared after its
    // World, and that variable is already destroyed when this runs. The manager, the profile and
    // the client are singletons and must be gone before the next World.
    ~World() {
        game::CTutorialManager::SetLevelEndedCheck(nullptr);
        game::CTutorialManager::Release();
        game::CNetworkProfile::Release();
        game::CNetworkClient::Shutdown();
        kosu::DestroyKosu();
    }
    // Logs a closing event and waits for it; the count of log events up to it.
    std::size_t Mark() {
        // Static, so the names stay unique over the whole program. The server keeps the events of
        // earlier tests, and a repeated name would be found at its old place at once.
        static int marks = 0;
        const std::string mark = "mark_" + std::to_string(++marks);
        game::LogGameEvent(mark.c_str());
        // 12000 rounds of 5 milliseconds give the event at least a minute to arrive.
        for (int i = 0; i < 12000; ++i) {  // a guard against a hang
            const auto events = server->LogEvents();
            for (std::size_t k = 0; k < events.size(); ++k)
                if (events[k].count("event") && events[k].at("event") == mark) return k + 1;
            // The test has no game loop, so the client has to be updated from here while waiting.
            game::CNetworkClient::GetInstance()->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Not fatal: the failure is recorded and the present number of events is returned, so the
        // caller still gets a usable index.
        ADD_FAILURE() << mark << " never arrived";
        return server->LogEvents().size();
    }
    game::CTutorialManager& Tutorial() { return *game::CTutorialManager::GetInstance(); }
    // Can be dereferenced without a check because an unknown name is answered by the dummy step. A
    // misspelt name therefore does not crash; it reads or changes the dummy instead.
    game::TutorialStep& Step(const char* name) { return *Tutorial().GetStep(name); }

    // The user-state fresh fixture with these parts over it.
    void State(const char* extra) {
        Json::Value s = LoadFixture("user_fresh.json");
        Json::Value more = Parse(extra);
        // Replaces whole top-level values: giving "missions" drops the fixture's list completely,
        // and keys not given keep the fixture's values.
        for (const auto& key : more.getMemberNames()) s[key] = more[key];
        profile->ParseUserState(s);
    }
    // The step numbers of the queued events 113, in order.
    std::vector<int> Queued113() const {
        // Reads the profile's own queue, which is not sent in these tests, so the events of the
        // whole test remain visible in the order they were queued. Event 113 carries the number of
        // a completed step.
        std::vector<int> out;
        for (const auto& r : profile->GetQueue())
            if (r.command == 3)
                for (const auto& e : Parse("[" + r.data + "]"))
                    if (e["cmd"].asInt() == 113) out.push_back(e["data"]["tutorial_step"].asInt());
        return out;
    }
    // The names of the tutorial lines the log-event service has received in this test, sorted.
    std::vector<std::string> TutorialLines() {
        // Mark waits until its own event has arrived. The range from `logStart` to it keeps out
        // the lines of earlier tests, since the server is shared.
        const std::size_t end = Mark();
        const auto events = server->LogEvents();
        std::vector<std::string> out;
        for (std::size_t k = logStart; k < end; ++k) {
            const auto& e = events[k];
            if (e.count("st1") && e.at("st1") == "Tutorial" && e.count("st2") && e.at("st2") == "Tutorial_v2")
                out.push_back(e.at("event"));
        }
        // Sorted so that the comparisons do not depend on the order in which the lines arrived.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Looks the numbers up in the loaded tutorial, so tests can name steps and need not be changed
    // when the shipped file is renumbered.
    std::vector<int> Numbers(std::initializer_list<const char*> names) {
        std::vector<int> out;
        for (const char* n : names) out.push_back(Step(n).GetStepNumber());
        return out;
    }
};

// Reading stops at the first character that is no digit, so "9x" is 9, and "- 5" is 0 because a
// digit must follow the sign directly. Numbers beyond the range of int end at its limits, and null
// reads as 0.
TEST(Decimal, LeadingBlanksSignAndDigits) {
    const struct {
        const char* text;
        int value;
    } cases[] = {{"7", 7},           {"  12", 12},         {"-3", -3},      {"+4", 4},         {"9x", 9},
                 {"abc", 0},         {"", 0},              {nullptr, 0},    {"- 5", 0},        {" \t-08", -8},
                 {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"2147483647", INT_MAX}, {"-2147483648", INT_MIN}};
    // The message needs its own check for null, since a null text must not be written to a stream.
    for (const auto& c : cases) EXPECT_EQ(game::ReadDecimal(c.text), c.value) << (c.text ? c.text : "null");
}

TEST(TutorialFile, ElementsAreStepsAndMissingNamesShareTheDummy) {
    World w(R"(<?xml version="1.0" encoding="utf-8"?><tutorial><tips>
        <dummy text="" step="0"/>
        <a text="A" title="T" step="7" step_stat="7" desc="d" link="b" speaker="2" align="top_left" count="true"/>
        <b count="TRUE"/>
        <c/>
        <d text="first" count="true"/>
        <d text="second"/>
      </tips></tutorial>)");
    game::TutorialStep& a = w.Step("a");
    EXPECT_STREQ(a.GetName().c_str(), "a");
    EXPECT_STREQ(a.GetText().c_str(), "A");
    EXPECT_STREQ(a.GetTitle().c_str(), "T");
    EXPECT_STREQ(a.GetStep().c_str(), "7");
    EXPECT_STREQ(a.GetLink().c_str(), "b");
    EXPECT_STREQ(a.GetSpeaker().c_str(), "2");
    EXPECT_STREQ(a.GetAlign().c_str(), "top_left");
    // A step starts as done only with count="true" in lower case; "TRUE" does not count. The
    // second "d" has no such attribute and replaces the first entirely, so the earlier mark does
    // not survive.
    const struct {
        const char* name;
        bool done;
        const char* text;
    } cases[] = {{"a", true, "A"}, {"b", false, ""}, {"c", false, ""}, {"d", false, "second"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(w.Step(c.name).GetName().c_str(), c.name);
        EXPECT_EQ(w.Step(c.name).IsDone(), c.done) << c.name;
        EXPECT_STREQ(w.Step(c.name).GetText().c_str(), c.text) << c.name << ": a later element replaces the earlier";
    }

    // Looking up a missing name writes that name into the one shared dummy, so the text belongs to
    // the latest lookup: after "other_missing" the same pointer no longer says "not_there".
    game::TutorialStep* missing = w.Tutorial().GetStep("not_there");
    EXPECT_STREQ(missing->GetName().c_str(), "dummy");
    EXPECT_STREQ(missing->GetText().c_str(), "not_there");
    EXPECT_EQ(w.Tutorial().GetStep("other_missing"), missing);
    EXPECT_STREQ(missing->GetText().c_str(), "other_missing");
    // The dummy has step number 0, and only numbers above 0 are sent, so completing it leaves the
    // queue empty.
    missing->Complete();
    EXPECT_TRUE(w.Step("not_there").IsDone()) << "every missing name shares the dummy's mark";
    EXPECT_TRUE(w.Queued113().empty());
}

TEST(TutorialFile, WithoutFileOrDummyABuiltInDummyAnswers) {
    const char* files[] = {"", "<tutorial><tips><a text=\"A\"/></tips></tutorial>", "<tutorial/>"};
    for (const char* xml : files) {
        World w(xml);
        game::TutorialStep* step = w.Tutorial().GetStep("x");
        ASSERT_NE(step, nullptr) << xml;
        EXPECT_STREQ(step->GetName().c_str(), "dummy");
        EXPECT_STREQ(step->GetText().c_str(), "x");
        mwk::gui::CWidgetRef parent(new mwk::gui::CWidget());
        EXPECT_TRUE(w.Tutorial().ShowTipWindow("x", parent.Get(), 0, 0, false, false)) << "a tip of it shows";
        w.Tutorial().ReleaseTip();
    }
    World w;
    // A failed load does not keep the steps read before: "chicken" was in the shipped file and is
    // now answered by the dummy.
    EXPECT_FALSE(w.Tutorial().Load(L"project/no_such_file.xml"));
    EXPECT_STREQ(w.Tutorial().GetStep("chicken")->GetName().c_str(), "dummy");
    // The comment alone has 1048576 characters, so with the markup the file is over the limit. It
    // does contain a "chicken" element, so the dummy's answer shows that the file was refused and
    // not merely short of the step.
    w.peers.dir.write("project/big.xml", "<?xml version=\"1.0\"?><tutorial><tips><chicken/></tips><!--" +
                                              std::string(1 << 20, 'x') + "--></tutorial>");
    EXPECT_FALSE(w.Tutorial().Load(L"project/big.xml")) << "a file over 1 MiB is refused";
    EXPECT_STREQ(w.Tutorial().GetStep("chicken")->GetName().c_str(), "dummy");
    ASSERT_TRUE(w.Tutorial().Load(L"project/tutorial.xml"));
    EXPECT_STREQ(w.Tutorial().GetStep("chicken")->GetName().c_str(), "chicken");
}

TEST(TutorialFile, TheShippedFileHoldsEveryStepTheGameNames) {
    World w;
    const char* names[] = {
        "dummy", "first_start_level", "chicken", "grass_feeding", "product", "depot1", "level_goals",
        "buy_pets_button_1", "buy_pets_button_2", "depot2", "depot_sell_product_button", "car_send_to_city",
        "second_chicken_info", "second_chicken_buy", "houseplace", "powder_production", "production", "ferret",
        "catch_enemy", "caged_enemy", "depot_enemy", "depot_enemy_in", "depot_enemy_car", "pig",
        "new_animal_in_goals", "select_pig", "buy_second_pig", "depot_sell_two_eggs_out", "depot_sell_two_eggs_in",
        "depot_sell_two_eggs_car", "depot_sell_chicken_out", "depot_sell_chicken_in", "depot_sell_chicken_car",
        "airplane_buy_sause_out", "airplane_buy_sause_in", "powder_production_map", "powder_production_inside1",
        "powder_production_inside2", "powder_production_buy", "powder_production_speed_up",
        "powder_production_close_window", "user_close_powder_window", "use_bufs_button", "use_buf_jerrycan",
        "use_buf_hammer", "use_buf_tambourine", "use_buf_candy", "use_buf_battery", "use_buf_immunity",
        "use_service_pets_button", "use_dog", "use_cat", "tournament_renew_aim", "finish_first_level",
        "description1_map", "description2_map", "second_level", "user_select_third_level",
        "user_select_fourth_level", "user_select_fifth_level", "level_not_available", "get_stars", "search_stars",
        "pasta_required"};
    std::vector<int> numbers;
    for (const char* name : names) {
        const game::TutorialStep& step = w.Step(name);
        EXPECT_STREQ(step.GetName().c_str(), name);
        EXPECT_FALSE(step.IsDone()) << name;
        // The dummy stands for missing names and has no server number, so it is left out of the
        // number checks.
        if (std::string(name) != "dummy") {
            EXPECT_GT(step.GetStepNumber(), 0) << name;
            numbers.push_back(step.GetStepNumber());
        }
    }
    // After sorting, equal numbers stand next to each other, where adjacent_find sees them. A
    // number used twice would cost an event, because the profile sends each number only once.
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end()) << "one server number per step";
}

// The step names the game's code asks the tutorial for, read from src/game: the literal
// argument of a tutorial call and the literals of the step tables (arrays named ...Steps,
// ...TipNames or tips). A name the file lacks would be served by "dummy": an empty tip.
std::set<std::string> StepNamesInCode(const std::string& text) {
    std::set<std::string> names;
    // The optional part lets one plain argument stand before the name, as in `IsStep(step,
    // "c_step")`. Group 1 is the name. A call that passes a variable does not match, which is why
    // the tables are searched separately.
    static const std::regex call(
        R"re(\b(?:GetStep|CTutorialTip::Create|IsTipShown|IsTipOnScreen|ShowTipWidgetAt|ShowTipWidget|ShowTipWindow|TipShown|IsStepDone|CompleteStep|KnownStep|IsStep|complete)\(\s*(?:[\w\->\.\*]+,\s*)?"([a-z0-9_]+)")re");
    for (std::sregex_iterator i(text.begin(), text.end(), call), end; i != end; ++i) names.insert((*i)[1]);
    // Matches only up to the opening brace, with or without an array size; the names are then
    // collected from the body that follows.
    static const std::regex table(R"re(\b(k\w*Steps|k\w*TipNames|tips)\s*(?:\[[^\]]*\])?\s*=\s*\{)re");
    static const std::regex literal(R"re("([a-z0-9_]+)")re");
    for (std::sregex_iterator i(text.begin(), text.end(), table), end; i != end; ++i) {
        const std::size_t open = static_cast<std::size_t>(i->position() + i->length());
        // The first `};` ends the table. Inner rows close with `},` or `}}`, so in `{{"f_step",
        // 2}};` the search arrives at the outer brace. If no end is found, the body is empty and
        // nothing is collected.
        const std::size_t close = text.find("};", open);
        const std::string body = text.substr(open, close == std::string::npos ? 0 : close - open);
        // Any lower-case literal in the body counts as a step name, so a table matching the
        // pattern must not hold other texts of that form.
        for (std::sregex_iterator j(body.begin(), body.end(), literal); j != end; ++j) names.insert((*j)[1]);
    }
    return names;
}

TEST(TutorialFile, EveryStepNameTheCodeAsksForIsShipped) {
    // The reader finds the forms the code uses (and so cannot pass by finding nothing).
    const std::set<std::string> planted = StepNamesInCode(
        "tutorial->GetStep(\"a_step\"); CTutorialTip::Create(\"b_step\"); IsStep(step, \"c_step\");\n"
        "const char* const kTipSteps[2] = {\"d_step\", \"e_step\"};\n"
        "const std::pair<const char*, int> tips[] = {{\"f_step\", 2}};\nGetChildWidget(\"not_a_step\");");
    // Covers each form once: plain calls, a call with a leading argument, a sized array and an
    // array of pairs. "not_a_step" must be absent, since GetChildWidget takes no step name.
    EXPECT_EQ(planted, (std::set<std::string>{"a_step", "b_step", "c_step", "d_step", "e_step", "f_step"}));

    std::set<std::string> names;
    // Works on the absolute source path, so it does not matter that earlier tests changed the
    // working folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(g_source / "src/game")) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        for (const std::string& name : StepNamesInCode(text.str())) names.insert(name);
    }
    // These names must turn up in the real sources. Without them, a moved folder or a changed way
    // of calling would leave `names` nearly empty and the check below would pass for nothing.
    for (const char* known : {"billing", "finish_first_level", "powder_production_inside1", "depot_sell_two_eggs_car",
                              "user_press_ok_in_end_dialog_fifth_level", "user_select_fourth_level"})
        EXPECT_TRUE(names.count(known)) << "the reader missed " << known;

    World w;
    // A step missing from the file would give the dummy, whose name differs from the one asked
    // for.
    for (const std::string& name : names)
        EXPECT_STREQ(w.Step(name.c_str()).GetName().c_str(), name.c_str()) << "the shipped tutorial has no step " << name;
}

// The shipped texts of the sale's tips: those shown inside the open depot never ask to open it,
// and none offers a taking back that the dialog refuses under them; those at the closed depot say
// what a tap on it does.
TEST(TutorialShipped, TheSalesTipsSayWhatThePlayerCanDoWhereTheyShow) {
    World w;
    for (const char* name : {"depot_sell_product_button", "car_send_to_city", "depot_sell_two_eggs_in",
                             "depot_sell_two_eggs_car", "depot_sell_chicken_in", "depot_sell_chicken_car",
                             "depot_enemy_in", "depot_enemy_car"}) {
        const std::string text = w.Step(name).GetText().c_str();
        EXPECT_EQ(text.find("Open the depot"), std::string::npos) << name << " shows in the open depot: " << text;
        EXPECT_EQ(text.find("back"), std::string::npos) << name << ": " << text;
    }
    for (const char* name : {"depot2", "depot_sell_two_eggs_out", "depot_sell_chicken_out", "depot_enemy"}) {
        const std::string text = w.Step(name).GetText().c_str();
        // Searching backwards from position 0 can match only at the start, so the text must begin
        // with these words, not merely contain them.
        EXPECT_EQ(text.rfind("Open the depot", 0), 0u) << name << " points at the closed depot: " << text;
    }
}

// A tournament level shows only the tips that answer the player's doing; its lessons are refused.
TEST(TutorialTournament, ATournamentLevelRefusesTheLessonsTips) {
    World w;
    bool tournament = true;
    // The check captures the local by reference and is asked again for each tip, so changing
    // `tournament` below takes effect at once.
    game::CTutorialManager::SetTournamentLevelCheck([&] { return tournament; });
    for (const char* name : {"depot1", "depot2", "depot_sell_product_button", "car_send_to_city", "catch_enemy",
                             "caged_enemy", "depot_enemy", "bear", "product"})
        EXPECT_FALSE(w.Tutorial().SetShownTip(game::CTutorialTip::Create(name))) << name;
    // A refused tip must not be kept by the manager either.
    EXPECT_FALSE(w.Tutorial().HasShownTip());
    for (const char* name : {"tournament_renew_aim", "not_money", "depot_is_fullness"})
        EXPECT_TRUE(w.Tutorial().SetShownTip(game::CTutorialTip::Create(name))) << name;
    tournament = false;
    EXPECT_TRUE(w.Tutorial().SetShownTip(game::CTutorialTip::Create("depot1"))) << "a mission's level shows it";
    // World's destructor does not clear this check, so it has to be done here; otherwise the
    // manager would later call a lambda whose variable is gone.
    game::CTutorialManager::SetTournamentLevelCheck(nullptr);
    w.Tutorial().ReleaseTip();
}

TEST(TutorialComplete, ServerEventOncePerNumberAndAnalyticsLineCut) {
    // A step has two independent outputs: `step` gives the number for event 113, `step_stat` with
    // `desc` the analytics line. Each is sent only if its own number allows it, so "blank" gives a
    // line without an event and "nostat" an event without a line.
    World w(R"(<?xml version="1.0" encoding="utf-8"?><tutorial><tips><dummy/>
        <s7 step="7" step_stat="7" desc="desc"/>
        <blank step="" step_stat="1" desc="a"/>
        <zero step="0" step_stat="2" desc="b"/>
        <negative step="-3" step_stat="3" desc="c"/>
        <nostat step="11"/>
        <zerostat step="12" step_stat="0" desc="e"/>
        <long step=" 13x" step_stat="12" desc="abcdefghijklmnopqrstuvwxyz0123456789"/>
        <twin step="7" step_stat="8" desc="twin"/>
      </tips></tutorial>)");
    for (const char* name : {"s7", "blank", "zero", "negative", "nostat", "zerostat", "long"}) w.Step(name).Complete();
    // " 13x" reads as 13. The blank, zero and negative steps are missing here, although each of
    // them has its analytics line.
    EXPECT_EQ(w.Queued113(), (std::vector<int>{7, 11, 12, 13})) << "only numbers above 0";
    EXPECT_EQ(w.TutorialLines(),
              (std::vector<std::string>{"001_a", "002_b", "003_c", "007_desc", "012_abcdefghijklmnopqrstuvwxyz01"}));

    w.Step("s7").Complete();
    EXPECT_EQ(w.Queued113().size(), 4u) << "a done step sends nothing";
    // After a reset the step completes anew, but the profile remembers number 7, so only the line
    // is repeated. "twin" has the same number 7 and likewise adds just its line, 008.
    w.Step("s7").Reset();
    w.Step("s7").Complete();
    w.Step("twin").Complete();
    EXPECT_EQ(w.Queued113().size(), 4u) << "the profile sends each number once";
    EXPECT_EQ(w.TutorialLines(), (std::vector<std::string>{"001_a", "002_b", "003_c", "007_desc", "007_desc",
                                                           "008_twin", "012_abcdefghijklmnopqrstuvwxyz01"}))
        << "the analytics line comes again after a reset";
    w.Step("nostat").SetDone(false);
    w.Step("nostat").SetDone(true);
    EXPECT_EQ(w.Queued113().size(), 4u) << "SetDone sends nothing";
}

TEST(TutorialTip, OneShownTipAtATime) {
    World w;
    game::CTutorialManager& t = w.Tutorial();
    // Views without layouts (no GUI here): an empty overlay, an empty child window.
    mwk::gui::CWidgetRef parent(new mwk::gui::CWidget());
    game::CWindowRef window(new game::CWindow());
    auto chicken = game::CTutorialTip::Create("chicken");
    EXPECT_TRUE(chicken->ShowWindow(parent.Get(), 10, 20, true, false));
    EXPECT_TRUE(t.HasShownTip());
    EXPECT_TRUE(t.IsTipShown("chicken"));
    EXPECT_FALSE(t.IsTipShown("product"));

    // A second tip object for the step on screen is refused, even with another parent and another
    // way of showing. The first object stays the one kept.
    auto again = game::CTutorialTip::Create("chicken");
    EXPECT_FALSE(again->ShowWidget(window.Get(), 0, 0, false, false)) << "the same step is shown already";
    EXPECT_EQ(t.GetShownTip().Get(), chicken.Get());
    EXPECT_TRUE(chicken->IsShown());

    // A tip of another step is not refused; it takes the place of the one shown, so the caller
    // does not have to hide the old tip.
    EXPECT_TRUE(t.ShowTipWidgetAt("select_pig", window.Get(), 0, 0, true));
    EXPECT_FALSE(chicken->IsShown()) << "the earlier tip is hidden";
    EXPECT_TRUE(t.IsTipShown("select_pig"));
    EXPECT_EQ(t.GetShownTip()->GetRefCount(), 2u) << "the manager and the tip window keep the tip; the temporary one "
                                                     "is gone";

    // The answer "level ended" blocks every tip shown after it. The attempt also drops
    // "select_pig", which was on screen until now, so the manager ends up with none.
    bool ended = true;
    game::CTutorialManager::SetLevelEndedCheck([&] { return ended; });
    auto product = game::CTutorialTip::Create("product");
    EXPECT_FALSE(product->ShowWindow(parent.Get(), 0, 0, false, false)) << "the level's end is processed";
    EXPECT_FALSE(t.HasShownTip()) << "nothing new kept";
    EXPECT_FALSE(product->IsShown());
    ended = false;
    EXPECT_TRUE(product->ShowModalWindow(parent.Get(), 0, 0, false, true));
    // Hiding the tip itself and releasing it through the manager, as done further down, both have
    // to leave the manager without a shown tip.
    product->Hide();
    EXPECT_FALSE(t.HasShownTip());
    EXPECT_TRUE(t.ShowTipWindow("chicken", parent.Get(), 0, 0, false, false));
    t.ReleaseTip();
    EXPECT_FALSE(t.HasShownTip());
}

// The last two cases are the counterexamples: "buy_second_pig" sounds like the shop ones but is
// not among the sixteen.
TEST(TutorialTip, ShopTipsAreTheSixteenSteps) {
    World w;
    game::CTutorialManager& t = w.Tutorial();
    EXPECT_FALSE(t.IsShopTipShown()) << "no tip";
    mwk::gui::CWidgetRef parent(new mwk::gui::CWidget());
    const struct {
        const char* name;
        bool shop;
    } cases[] = {{"buy_pets_button_1", true}, {"buy_pets_button_2", true},  {"second_chicken_info", true},
                 {"second_chicken_buy", true}, {"new_animal_in_goals", true}, {"select_pig", true},
                 {"use_bufs_button", true},   {"use_buf_jerrycan", true},   {"use_buf_hammer", true},
                 {"use_buf_tambourine", true}, {"use_buf_candy", true},      {"use_buf_battery", true},
                 {"use_buf_immunity", true},  {"use_service_pets_button", true}, {"use_dog", true},
                 {"use_cat", true},           {"chicken", false},           {"buy_second_pig", false}};
    for (const auto& c : cases) {
        ASSERT_TRUE(t.ShowTipWindow(c.name, parent.Get(), 0, 0, false, false)) << c.name;
        EXPECT_EQ(t.IsShopTipShown(), c.shop) << c.name;
        // Each round starts without a tip, so the answer for one name cannot come from the name
        // before.
        t.ReleaseTip();
    }
}

TEST(TutorialMissions, SyncCompletesPlayedRowsAndResetsTheOthers) {
    World w;
    game::CTutorialManager& t = w.Tutorial();
    const std::initializer_list<const char*> rows345_15 = {
        "houseplace", "ferret", "depot_enemy_car", "pig", "depot_sell_two_eggs_car", "depot_sell_chicken_out",
        "depot_sell_chicken_car", "airplane_buy_sause_out", "airplane_buy_sause_in"};
    // Missions 1 and 2 have a level and count as played; the other missions of the table are known
    // from the dictionaries but unplayed.
    w.State(R"({"missions":[{"mission_id":1,"level":1},{"mission_id":2,"level":2}]})");
    // Marked done beforehand, because a reset would not be visible on steps that were never done.
    for (const char* name : rows345_15) w.Step(name).SetDone(true);
    // SetDone sends nothing, so the step is done without an event. The sync must then pass over
    // it, and its number is missing from the list below.
    w.Step("depot1").SetDone(true);
    t.SyncWithMissions();
    EXPECT_EQ(w.Queued113(), w.Numbers({"first_start_level", "chicken", "grass_feeding", "product", "level_goals",
                                        "buy_pets_button_1", "buy_pets_button_2", "depot2",
                                        "depot_sell_product_button", "car_send_to_city", "second_chicken_info",
                                        "second_chicken_buy"}))
        << "rows 1 and 2 in table order; the done \"depot1\" sends nothing";
    for (const char* name : {"depot1", "buy_pets_button_2", "second_chicken_buy"}) EXPECT_TRUE(w.Step(name).IsDone());
    for (const char* name : rows345_15) EXPECT_FALSE(w.Step(name).IsDone()) << name;

    // Marked again to show that each sync resets the rows of unplayed missions, not only the first
    // one.
    w.Step("pig").SetDone(true);
    t.CompleteMissionSteps(9);
    t.SyncWithMissions();
    EXPECT_EQ(w.Queued113().size(), 12u) << "done rows send nothing again; mission 9 has no row";
    EXPECT_FALSE(w.Step("pig").IsDone());

    // Called directly for a mission that is not played: it completes the row whatever the state
    // says.
    t.CompleteMissionSteps(3);
    const std::vector<int> queued = w.Queued113();
    // Fatal on purpose: with fewer than twelve entries the iterator `begin() + 12` below would lie
    // outside the vector.
    ASSERT_GE(queued.size(), 12u);
    // The first twelve numbers come from the sync above; only the nine after them belong to
    // mission 3.
    EXPECT_EQ(std::vector<int>(queued.begin() + 12, queued.end()),
              w.Numbers({"houseplace", "powder_production", "production", "ferret", "catch_enemy", "caged_enemy",
                         "depot_enemy", "depot_enemy_in", "depot_enemy_car"}));
}

TEST(TutorialMissions, AMissionWithoutAStateLeavesItsRowAlone) {
    // With 14 missions the profile has no state for mission 15. That is different from an unplayed
    // mission, whose steps are reset, as the step "depot_sell_chicken_in" shows.
    World w(nullptr, 14);
    w.State(R"({"missions":[]})");
    w.Step("airplane_buy_sause_in").SetDone(true);
    w.Step("depot_sell_chicken_in").SetDone(true);
    w.Tutorial().SyncWithMissions();
    EXPECT_TRUE(w.Step("airplane_buy_sause_in").IsDone()) << "mission 15 is not in the dictionaries";
    EXPECT_FALSE(w.Step("depot_sell_chicken_in").IsDone());
    EXPECT_TRUE(w.Queued113().empty());
}

TEST(TutorialMissions, PowderProductionStepsOnceTheFirstHouseHasALevel) {
    const char* powder[] = {"powder_production_map", "powder_production_inside1", "powder_production_inside2",
                            "powder_production_buy", "powder_production_speed_up", "powder_production_close_window"};
    {
        // In a scope of its own, because two Worlds cannot exist side by side: they share the
        // profile, the manager and the tutorial file.
        World w;
        // Level 3 belongs to the production with id 2. The first one stays at 0, and a level
        // elsewhere does not count.
        w.State(R"({"purchased_items":{"productions":[{"dict_id":2,"level":3,"created":1,"completed":1}]}})");
        w.Tutorial().CompletePowderProductionSteps();
        EXPECT_TRUE(w.Queued113().empty()) << "the first house at level 0";
        for (const char* name : powder) EXPECT_FALSE(w.Step(name).IsDone());
    }
    World w;
    w.State(R"({"purchased_items":{"productions":[{"dict_id":1,"level":1,"created":1,"completed":1}]}})");
    // Checks that the state really reached the first production, so that a failure below is about
    // the tutorial and not about the input.
    ASSERT_EQ(w.profile->GetShopStates().productions[0].level, 1);
    w.Tutorial().CompletePowderProductionSteps();
    EXPECT_EQ(w.Queued113(), w.Numbers({"powder_production_map", "powder_production_inside1",
                                        "powder_production_inside2", "powder_production_buy",
                                        "powder_production_speed_up", "powder_production_close_window"}));
    EXPECT_FALSE(w.Step("user_close_powder_window").IsDone()) << "the map's closing tip is a step of its own";
}

TEST(TutorialMarks, StepNumbersFromTheServerMarkStepsDone) {
    // "08" has to read as the decimal 8, and "none" has no number at all, so no mark from the
    // server can reach it.
    World w(R"(<?xml version="1.0" encoding="utf-8"?><tutorial><tips><dummy/>
        <three step="3"/><five step="5"/><eight step="08"/><nine step="9"/><none/>
      </tips></tutorial>)");
    game::CTutorialManager& t = w.Tutorial();
    t.MarkStepsDone({5, 9});
    const char* names[] = {"three", "five", "eight", "nine", "none"};
    // One character per step in the order of `names`: "01010" means that "five" and "nine" are
    // done.
    auto done = [&] {
        std::string s;
        for (const char* n : names) s += w.Step(n).IsDone() ? '1' : '0';
        return s;
    };
    EXPECT_EQ(done(), "01010");
    EXPECT_TRUE(w.Queued113().empty()) << "marks send nothing";

    // Steps 5 and 9 lose their marks and 3 and 8 gain them, so a new state replaces the old marks
    // and does not add to them.
    w.State(R"({"user":{"tutorial_step":"3,8"}})");
    EXPECT_EQ(done(), "10100") << "the profile's state resets, then marks through the registered manager";
    w.State(R"({"user":{"tutorial_step":"5"}})");
    EXPECT_EQ(done(), "01000");
    t.ResetAllSteps();
    EXPECT_EQ(done(), "00000");
    EXPECT_TRUE(w.Queued113().empty());
}

}  // namespace
