// The player's settings file: the exact document of a first launch with its one
// "Game_Installed" on the local log-event endpoint, reading rules (any root name, exact
// "true", the device id replaced, non-decimal numbers kept), escaping, and the volume setters
// against a real audio manager.
#include "src/game/base/gamesettings.h"

#include "GameServer.h"
#include "engine/core/gamedescription.h"
#include "engine_log_capture.h"
#include "kosu/entry_impl.h"
#include "sound/openal/audiomanager.h"
#include "src/game/server/analytics.h"
#include "src/game/server/networkclient.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Runs CGameSettings against real files in temporary folders and looks at both its getters and the
// text it writes. A test usually prepares settings.xml, calls Load, changes values with setters,
// calls Save, and reads the file back through a second object. The first-launch test also runs a
// local game server to count the reported events, and the volume test installs a real audio
// manager. Current folder, network client and audio manager are process-wide, so the order of
// set-up and teardown matters. The initializer here selects private data folders before a test
// runs.
[[maybe_unused]] const bool g_gamesettings_folders = (mwk_test::UsePrivateDataFolders(), true);

// The file is compared byte for byte, so attribute order and spacing count too. first_launch is
// already "false" because the file is written once the first launch has been dealt with.
const char kDefaults[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GameSettings music_volume=\"100\" sound_volume=\"100\" "
    "fullscreen=\"true\" first_launch=\"false\" notifications=\"true\" facebook_autologin=\"false\" "
    "wifi_dialog=\"true\" novice_action_dialog=\"false\" vip_action_dialog=\"false\" rate_me=\"0\" device_id=\"\" />\n";

std::wstring Wide(const std::filesystem::path& p) { return p.wstring(); }

size_t CountEvents(const game_server::GameServer& server, const std::string& name) {
    size_t n = 0;
    // The key is looked for first, since at() throws for an event without it.
    for (const auto& e : server.LogEvents()) n += e.count("event") && e.at("event") == name ? 1 : 0;
    return n;
}

TEST(GameSettings, AFirstLaunchWritesTheDefaultsAndReportsTheInstallationOnce) {
    mwk_test::TempDir dir;
    game_server::Options o;
    o.dataDir = mwk_test::sourceDir() / "data";
    o.signingValue = "00000000000000000000000000000002";
    o.logEventToken = "0f0e0d0c0b0a09080706050403020100";
    game_server::GameServer server(o);
    ASSERT_TRUE(server.Start());
    // The port is known once the server has started, so game.xml, which carries the address, is
    // written after that.
    const std::string base = "127.0.0.1:" + std::to_string(server.Port());
    dir.write("game.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><settings company=\"c\" product=\"p\" "
                          "log_event_url=\"http://" + base + "/events\" log_event_token=\"" + o.logEventToken +
                              "\"/>");
    // game.xml is looked up in the current folder, so this has to come before the platform object
    // is created and the settings report anything.
    std::filesystem::current_path(dir.path());
    kosu::detail::CreateKosu();
    const auto folder = dir / "user" / "settings";  // made by the settings
    int firstLaunches = 0;
    // What the application hands the settings: the installation report.
    auto onFirstLaunch = [&] {
        ++firstLaunches;
        game::LogGameInstalled();
    };
    {
        game::CGameSettings settings(Wide(folder));
        // The constructor alone makes the folder, with its missing parent "user"; Load has not run
        // yet.
        EXPECT_TRUE(std::filesystem::is_directory(folder));
        // Load itself calls the handler on a first launch, so one set after Load would miss it.
        settings.SetFirstLaunchHandler(onFirstLaunch);
        settings.Load();
        // The flag is already down when Load returns; code that needs to know about a first launch
        // has to use the handler.
        EXPECT_FALSE(settings.IsFirstLaunch());
        EXPECT_EQ(mwk_test::readFile(folder / "settings.xml"), kDefaults);
        // No temporary file may be left beside the finished one.
        EXPECT_FALSE(std::filesystem::exists(folder / "settings.xml.tmp"));
    }
    {
        game::CGameSettings again(Wide(folder));
        again.SetFirstLaunchHandler(onFirstLaunch);
        again.Load();  // not a first launch any more
    }
    game::LogStartSession();  // a marker behind anything the second load might have sent
    auto pump = [&](auto done) {
        // 12000 rounds of 5 ms give the events at least a minute to arrive. The client makes
        // progress just when Update is called, so the loop calls it between the sleeps.
        for (int i = 0; i < 12000 && !done(); ++i) {  // a guard against a hang
            game::CNetworkClient::GetInstance()->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    ASSERT_TRUE(pump([&] { return CountEvents(server, "START_SESSION") == 1; }));
    EXPECT_EQ(firstLaunches, 1);
    // Checked after the session marker has arrived: a second installation report would have been
    // sent before it.
    EXPECT_EQ(CountEvents(server, "Game_Installed"), 1u);
    EXPECT_EQ(mwk_test::readFile(folder / "settings.xml"), kDefaults);
    // The client was used on top of the platform object, so it is shut down first.
    game::CNetworkClient::Shutdown();
    kosu::DestroyKosu();
}

TEST(GameSettings, ReadingKeepsWhatTheFileDoesNotSay) {
    mwk_test::TempDir dir;
    // One object is loaded again and again, so values from an earlier load show which fields a
    // later file leaves alone.
    game::CGameSettings settings(Wide(dir.path()));
    auto load = [&](const std::string& attributes, const char* root = "GameSettings") {
        // first_launch="false" is put in every file, so that no load here counts as a first
        // launch.
        dir.write("settings.xml", std::string("<?xml version=\"1.0\"?>\n<") + root + " first_launch=\"false\" " +
                                      attributes + "/>\n");
        settings.Load();
    };

    load("music_volume=\"40\" sound_volume=\"250\" rate_me=\"7\" device_id=\"dev-1\" notifications=\"false\"",
         "Preferences");
    EXPECT_EQ(settings.GetMusicVolume(), 40) << "another root name is read all the same";
    // The setter would cut 250 down to 100; reading lets it through.
    EXPECT_EQ(settings.GetSoundVolume(), 250) << "not range-tested when read";
    EXPECT_EQ(settings.GetRateMe(), 7);
    EXPECT_EQ(settings.GetDeviceId(), "dev-1");
    EXPECT_FALSE(settings.IsNotificationsEnabled());

    load("fullscreen=\"TRUE\" wifi_dialog=\"1\"");
    EXPECT_FALSE(settings.IsFullscreen()) << "only the exact word is true";
    EXPECT_FALSE(settings.IsWifiDialog());
    // The device id is the exception to the rule checked next: absent, it is emptied instead of
    // kept.
    EXPECT_EQ(settings.GetDeviceId(), "") << "no device_id empties the one read before";
    EXPECT_EQ(settings.GetMusicVolume(), 40) << "absent keys keep their fields";
    EXPECT_FALSE(settings.IsNotificationsEnabled());

    struct Bad {
        // Covers letters, trailing letters, hexadecimal, a number too large for 32 bits, and a
        // leading space. The limits differ by field: music_volume refuses -1 and 70000, while
        // rate_me accepts -3 further down.
        const char* attributes;
    } bad[] = {{"rate_me=\"abc\""}, {"rate_me=\"12abc\""}, {"rate_me=\"0x10\""}, {"rate_me=\"99999999999\""},
               {"music_volume=\"70000\""}, {"music_volume=\"-1\""}, {"music_volume=\" 5\""}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.attributes);
        // A new capture for each value, so a message from the previous one cannot satisfy the
        // check.
        mwk_test::LogCapture log;
        load(b.attributes);
        EXPECT_EQ(settings.GetRateMe(), 7);
        EXPECT_EQ(settings.GetMusicVolume(), 40);
        EXPECT_TRUE(log.contains("is not a number")) << log.text();
    }
    load("rate_me=\"-3\" music_volume=\"\"");
    EXPECT_EQ(settings.GetRateMe(), -3);
    // An empty value is read as 0, while an absent key would have kept the 40.
    EXPECT_EQ(settings.GetMusicVolume(), 0) << "an empty number is 0";
}

TEST(GameSettings, ValuesAreEscapedAndComeBackAfterASave) {
    mwk_test::TempDir dir;
    dir.write("settings.xml", "<?xml version=\"1.0\"?>\n<GameSettings first_launch=\"false\" "
                              "device_id=\"a&amp;&quot;&lt;b\"/>\n");
    {
        game::CGameSettings settings(Wide(dir.path()));
        settings.Load();
        // The entities are decoded on reading, so the object holds the plain characters and Save
        // has to escape them again.
        ASSERT_EQ(settings.GetDeviceId(), "a&\"<b");
        settings.SetNotificationsEnabled(false);
        settings.SetNoviceActionDialogShown();
        settings.Save();
    }
    const std::string text = dir.read("settings.xml");
    // The match runs to the end of the line, so it also fixes device_id as the last attribute.
    EXPECT_NE(text.find(" device_id=\"a&amp;&quot;&lt;b\" />\n"), std::string::npos) << text;
    game::CGameSettings reread(Wide(dir.path()));
    reread.Load();
    EXPECT_EQ(reread.GetDeviceId(), "a&\"<b");
    EXPECT_FALSE(reread.IsNotificationsEnabled());
    EXPECT_TRUE(reread.IsNoviceActionDialogShown());
    // The novice flag was set and this one was not, which would reveal the two being mixed up.
    EXPECT_FALSE(reread.IsVipActionDialogShown());
}

TEST(GameSettings, ADeviceIdThatIsNoUtf8IsSavedAsTextThatReadsBackTheSame) {
    mwk_test::TempDir dir;
    // 0xF4 followed by '&' starts no sequence: the file says UTF-8, so its reader would
    // swallow the entity after it.
    dir.write("settings.xml", "<?xml version=\"1.0\"?>\n<GameSettings first_launch=\"false\" "
                              "device_id=\"!\xF4&amp;\xC3\xA9\"/>\n");
    game::CGameSettings settings(Wide(dir.path()));
    settings.Load();
    settings.Save();
    // The stray 0xF4 is written as '?', the '&' after it stays an entity, and the valid two-byte
    // sequence C3 A9 is kept as it is.
    EXPECT_NE(dir.read("settings.xml").find(" device_id=\"!?&amp;\xC3\xA9\" />"), std::string::npos);
    game::CGameSettings reread(Wide(dir.path()));
    reread.Load();
    EXPECT_EQ(reread.GetDeviceId(), "!?&\xC3\xA9");
    // Saving again gives the same text, so the replacement happens once and does not spread.
    EXPECT_EQ(reread.ToXml(), settings.ToXml());
}

TEST(GameSettings, AFolderThatCannotBeMadeKeepsTheValuesInMemory) {
    mwk_test::TempDir dir;
    dir.write("taken", "a file where the folder should be");
    // Started before the settings exist, so that messages from the constructor and the first Load
    // are caught as well.
    mwk_test::LogCapture log;
    // "taken" is a file, so no folder can be made below it.
    game::CGameSettings settings(Wide(dir / "taken" / "user"));
    settings.Load();  // a first launch: the save fails and says so
    EXPECT_FALSE(settings.IsFirstLaunch());
    settings.SetNotificationsEnabled(false);
    settings.Save();
    EXPECT_FALSE(settings.IsNotificationsEnabled());
    EXPECT_EQ(dir.read("taken"), "a file where the folder should be");
    // One failure comes from the save inside Load and one from the explicit Save.
    EXPECT_GE(log.count("Cannot open file to save"), 2u) << log.text();
}

// A game description that is missing or cut short gives no user folder: the settings are
// kept in memory and no file is written, neither at the root nor in the current folder.
TEST(GameSettings, WithoutAUserFolderNothingIsWritten) {
    // The empty string stands for no game.xml at all; the other text breaks off inside an
    // attribute name.
    for (const char* description : {"", "<?xml version=\"1.0\"?><settings company=\"c\" prod"}) {
        SCOPED_TRACE(description);
        mwk_test::TempDir dir;
        if (*description) dir.write("game.xml", description);
        std::filesystem::current_path(dir.path());
        // The machine may already have such a file, so the check below compares before and after
        // instead of demanding that there is none.
        const bool rootHad = std::filesystem::exists("/settings.xml");
        mwk::core::CGameDescription game;
        ASSERT_TRUE(game.m_UserDataFolder.empty());
        game::CGameSettings settings(game.m_UserDataFolder);
        // An empty folder must give an empty path; joined with the file name it could become
        // "/settings.xml" or a file in the current folder.
        EXPECT_EQ(settings.GetFilePath(), L"");
        settings.Load();
        settings.SetNotificationsEnabled(false);
        settings.Save();
        EXPECT_FALSE(settings.IsNotificationsEnabled());
        EXPECT_EQ(std::filesystem::exists("/settings.xml"), rootHad);
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
        EXPECT_EQ(entries, *description ? 1u : 0u) << "only the description itself";
    }
}

TEST(GameSettings, VolumesAreClampedAndSetTheirSoundGroups) {
    mwk_test::TempDir dir;
    // Declared before the audio manager, which is given its address, so it is also destroyed after
    // it.
    mwk::core::CTimeSystem time;
    mwk::sound::CBaseAudioManager audio(&time);
    mwk::sound::CAudioManager::Install(&audio);
    game::CGameSettings settings(Wide(dir.path()));
    const mwk::sound::CFixedString88 music("music"), sound("sound");
    settings.SetMusicVolume(40);
    EXPECT_EQ(audio.GetGroupVolume(music), 40.0f);
    // Above 100 is cut to 100, and the sound group gets the cut value, not the 250.
    settings.SetMusicVolume(250);
    EXPECT_EQ(settings.GetMusicVolume(), 100);
    EXPECT_EQ(audio.GetGroupVolume(music), 100.0f);
    settings.SetSoundVolume(55);
    EXPECT_EQ(settings.GetSoundVolume(), 55);
    EXPECT_EQ(audio.GetGroupVolume(sound), 55.0f);
    EXPECT_EQ(audio.GetGroupVolume(music), 100.0f);
    // The manager is a local object, so the process-wide pointer to it is cleared before it goes
    // out of scope.
    mwk::sound::CAudioManager::Install(nullptr);
    settings.SetSoundVolume(101);  // without an audio manager only the value is kept
    EXPECT_EQ(settings.GetSoundVolume(), 100);
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.xml")) << "setters do not save";
}

}  // namespace
