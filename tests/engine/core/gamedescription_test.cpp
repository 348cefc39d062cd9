// The game description read from real files in temporary folders.
#include "engine/core/gamedescription.h"
#include "engine/core/filemanager.h"
#include "win32/text.h"

#include "core_test_env.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using namespace mwk::core;
using ::testing::HasSubstr;

namespace {

// A program folder (the current directory) and private user and common data folders.
class GameDescriptionTest : public ::testing::Test {
protected:
    // The environment has to be in place before a test constructs a CGameDescription, because the
    // constructor itself reads the files and settles the folders. "program" becomes the current
    // directory since game.xml is looked up relative to it.
    GameDescriptionTest()
        : m_User("MWK_USER_DATA_DIR", (m_Dir / "user").string()),
          m_Common("MWK_COMMON_DATA_DIR", (m_Dir / "common").string()),
          m_Lang("MWK_UI_LANGUAGE", "en") {
        std::filesystem::create_directories(m_Dir / "program");
        // The old directory must be taken before the switch below, or the destructor would have
        // nothing to go back to.
        m_Cwd = std::filesystem::current_path();
        std::filesystem::current_path(m_Dir / "program");
    }
    // A destructor body runs before the members are destroyed, so the process has left the
    // temporary folder by the time m_Dir goes away.
    ~GameDescriptionTest() override { std::filesystem::current_path(m_Cwd); }

    // Documents get the XML declaration the reader needs.
    void program(const std::string& xml) { m_Dir.write("program/game.xml", kDecl + xml); }
    // A file of the common data folder of company "Acme", product "Hay".
    void common(const std::string& name, const std::string& xml) {
        // The path repeats the company and product of kGame. A test that changes those names in
        // game.xml must write its common files elsewhere, or they will not be found.
        m_Dir.write("common/Acme/Hay/" + name, kDecl + xml);
    }
    // The declaration is added by the helpers, so a test that needs a document without one writes
    // through m_Dir directly.
    static constexpr const char* kDecl = "<?xml version=\"1.0\"?>\n";

    // Has to stay the first member: the environment members below are initialised from its path,
    // and members are built in declaration order and destroyed in reverse.
    mwk_test::TempDir m_Dir;
    mwk_test::ScopedEnv m_User;
    mwk_test::ScopedEnv m_Common;
    mwk_test::ScopedEnv m_Lang;
    std::filesystem::path m_Cwd;
};

// With the fixture's language "en" the expected profile is "hd_en", found as the second entry of
// the list "de,en"; "sd" would mean that no profile matched. The version is read as a number,
// while full_version stays free text.
const char kGame[] =
    "<settings company=\"Acme\" product=\"Hay\" version=\"150\" full_version=\"1.5 beta\" window_title=\"$7\" "
    "debug=\"2\">\n"
    "  <resources_profiles default=\"sd\">\n"
    "    <profile lang=\"fr\" id=\"french\"/>\n"
    "    <profile lang=\"de,en\" id=\"hd_en\"/>\n"
    "  </resources_profiles>\n"
    "</settings>\n";

TEST_F(GameDescriptionTest, DefaultsWithoutGameXml) {
    // The capture must exist before the description, since the messages of interest are logged
    // during construction.
    mwk_test::LogCapture log;
    CGameDescription d;
    EXPECT_EQ(d.m_Company, L"Vemira Moonwick");
    EXPECT_EQ(d.m_Product, L"");
    EXPECT_EQ(d.m_Version, 0);
    EXPECT_EQ(d.m_Debug, 0);
    EXPECT_TRUE(d.m_UserDataFolder.empty());
    EXPECT_TRUE(d.m_CommonDataFolder.empty());
    EXPECT_TRUE(d.IsLive());
    EXPECT_STREQ(d.GetResourcesProfile().c_str(), "");
    EXPECT_THAT(log.text(), HasSubstr("CSettings::LoadXml failed on file game.xml"));
}

// A program description cut short is no description: the defaults, and the failure logged.
TEST_F(GameDescriptionTest, ACutGameXmlIsRefused) {
    const std::string full = kGame;
    // The cut falls after the complete opening tag of "settings", so product and version could
    // already have been read. The checks below show that such partial values are dropped and not
    // kept beside an error.
    program(full.substr(0, full.find("  </resources_profiles>")));
    mwk_test::LogCapture log;
    CGameDescription d;
    EXPECT_EQ(d.m_Product, L"");
    EXPECT_EQ(d.m_Version, 0);
    EXPECT_STREQ(d.GetResourcesProfile().c_str(), "");
    EXPECT_THAT(log.text(), HasSubstr("[core][3]: CSettings::LoadXml failed on file game.xml"));
}

TEST_F(GameDescriptionTest, ReadsSettingsAndMakesTheFolders) {
    program(kGame);
    CGameDescription d;
    EXPECT_EQ(d.m_Company, L"Acme");
    EXPECT_EQ(d.m_Product, L"Hay");
    EXPECT_EQ(d.m_Version, 150);
    EXPECT_EQ(d.m_FullVersion, L"1.5 beta");
    EXPECT_EQ(d.m_WindowTitle, L"$7");
    EXPECT_EQ(d.m_Debug, 2);
    const std::filesystem::path user = m_Dir / "user/Acme/Hay";
    // The folder is the data root followed by company and product, so the expected path is
    // user/Acme/Hay below the temporary folder.
    EXPECT_EQ(compat::WideToUtf8(d.m_UserDataFolder), user.string());
    EXPECT_EQ(compat::WideToUtf8(d.m_CommonDataFolder), (m_Dir / "common/Acme/Hay").string());
    ASSERT_TRUE(std::filesystem::is_directory(user));
    // Created with the default rights: nothing is writable by every user.
    for (const auto& p : {user, user.parent_path()}) {
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IWOTH, 0u) << p;
    }
}

TEST_F(GameDescriptionTest, AdditionalDescriptionReplacesTheFirst) {
    // The product shows which description set the members, and the profile shows which tree is
    // searched. They can come from different documents: in the row with the root "other" the
    // product stays "Hay" while the profile is already "y". In the "Wheat" row the profile is
    // empty because the new tree has no profiles, so the trees are replaced and not merged.
    struct Case {
        const char* winGame;  // null: absent
        const char* game;
        const wchar_t* product;
        const char* profile;
    } cases[] = {
        {nullptr, nullptr, L"Hay", "hd_en"},
        // "game.xml" of the common folder when there is no "win.game.xml"
        {nullptr, "<settings product=\"Straw\"><resources_profiles default=\"x\"/></settings>", L"Straw", "x"},
        // "win.game.xml" wins over "game.xml"
        {"<settings product=\"Wheat\"/>", "<settings product=\"Straw\"/>", L"Wheat", ""},
        // no "settings" group: the members stay, the tree is the new one
        {"<other><resources_profiles default=\"y\"/></other>", nullptr, L"Hay", "y"},
        // a description that does not load (no XML declaration) leaves the first in place
        {"!<settings product=\"Broken\"/>", nullptr, L"Hay", "hd_en"},
        // nor does one cut short before its root closes
        {"<settings product=\"Cut\"><resources_profiles default=\"z\"/>", nullptr, L"Hay", "hd_en"},
    };
    program(kGame);
    for (const Case& c : cases) {
        // Files left by the previous row would be picked up as well, for example a win.game.xml
        // hiding the game.xml under test.
        std::filesystem::remove_all(m_Dir / "common");
        // A leading '!' marks a document to be written without the XML declaration; the mark
        // itself is skipped and does not reach the file.
        if (c.winGame && c.winGame[0] == '!')
            m_Dir.write("common/Acme/Hay/win.game.xml", c.winGame + 1);
        else if (c.winGame)
            common("win.game.xml", c.winGame);
        if (c.game) common("game.xml", c.game);
        mwk_test::LogCapture log;
        CGameDescription d;
        EXPECT_EQ(d.m_Product, c.product);
        EXPECT_STREQ(d.GetResourcesProfile().c_str(), c.profile) << compat::WideToUtf8(c.product);
        // The folders come from the first description.
        EXPECT_EQ(compat::WideToUtf8(d.m_CommonDataFolder), (m_Dir / "common/Acme/Hay").string());
        // None of the additional documents names a version, so 150 shows that a missing key leaves
        // the earlier value alone and does not reset it to 0.
        EXPECT_EQ(d.m_Version, 150);
        // The message is expected for the broken and the cut document too: it announces the
        // attempt, not the success.
        if (c.winGame || c.game) {
            const std::string path = (m_Dir / "common/Acme/Hay" / (c.winGame ? "win.game.xml" : "game.xml")).string();
            EXPECT_THAT(log.text(), HasSubstr("[core][1]: Loading additional game.xml from '" + path + "'"));
        }
    }
}

TEST_F(GameDescriptionTest, ResourcesProfilesAndLive) {
    // A language without a match falls back to the default, and a matching profile without an id
    // gives an empty name. A missing "live" attribute means live, but once present it must be
    // exactly "true": "True" already counts as false.
    struct Case {
        const char* lang;
        const char* profiles;
        const char* profile;
        bool live;
    } cases[] = {
        {"en", "<resources_profiles default=\"sd\"><p lang=\"de,en\" id=\"hd_en\"/></resources_profiles>", "hd_en",
         true},
        {"it", "<resources_profiles default=\"sd\"><p lang=\"de,en\" id=\"hd_en\"/></resources_profiles>", "sd", true},
        {"en", "<resources_profiles><p lang=\"en\"/></resources_profiles>", "", true},
        {"en", "<resources_profiles live=\"True\"/>", "", false},
        {"en", "<resources_profiles live=\"false\"/>", "", false},
        {"en", "<resources_profiles live=\"true\"/>", "", true},
        // searched anywhere in the tree
        {"de", "<deep><deeper><resources_profiles default=\"d\"><p lang=\"de\" id=\"g\"/></resources_profiles>"
               "</deeper></deep>",
         "g", true},
    };
    for (const Case& c : cases) {
        // Replaces the fixture's "en" for this one pass and has to be set before the description
        // is constructed.
        mwk_test::ScopedEnv lang("MWK_UI_LANGUAGE", c.lang);
        program(std::string("<settings product=\"Hay\">") + c.profiles + "</settings>");
        CGameDescription d;
        EXPECT_STREQ(d.GetResourcesProfile().c_str(), c.profile) << c.profiles;
        EXPECT_EQ(d.IsLive(), c.live) << c.profiles;
    }
}

TEST_F(GameDescriptionTest, IntegerKeys) {
    // The whole text must be a number that fits: "12abc" gives 0 and not 12, and 99999999999
    // exceeds 32 bits and gives 0 as well. An empty value also gives 0 but is not reported, so the
    // log is what tells it from a malformed one.
    struct Case {
        const char* version;
        std::int32_t expected;
        bool reported;
    } cases[] = {{"105", 105, false}, {"", 0, false}, {"1.5", 0, true}, {"12abc", 0, true}, {"99999999999", 0, true}};
    for (const Case& c : cases) {
        program(std::string("<settings product=\"Hay\" version=\"") + c.version + "\"/>");
        mwk_test::LogCapture log;
        CGameDescription d;
        EXPECT_EQ(d.m_Version, c.expected) << c.version;
        EXPECT_EQ(log.contains("is not a decimal integer"), c.reported) << c.version;
    }
}

TEST_F(GameDescriptionTest, LoadXmlMerges) {
    program(kGame);
    m_Dir.write("program/project/config.xml", "<?xml version=\"1.0\"?>\n<config speed=\"3\"/>");
    CGameDescription d;
    EXPECT_TRUE(d.LoadXml(L"project/config.xml"));
    // The loaded document's root element becomes a child group of m_Root, next to the "settings"
    // group that was there before; the next check makes sure that one survived.
    EXPECT_EQ(d.m_Root->GetChild(CSettingsGroup::Key("config"))->GetString(CSettingsGroup::Key("speed")), "3");
    EXPECT_TRUE(d.m_Root->FindChild(CSettingsGroup::Key("settings")));
    EXPECT_FALSE(d.LoadXml(L"project/missing.xml"));
}

TEST(UserUiLanguage, FromTheLocale) {
    // The sources are tried in the order of the fields, and an empty one counts as not set:
    // "pt_BR" in lcMessages wins over "de_DE" in lang. Everything from '_', '.' or '@' on is
    // dropped, so "fr_FR@euro" gives "fr". "C" and "POSIX" give "en", and with all four empty the
    // call fails.
    struct Case {
        const char *override_, *lcAll, *lcMessages, *lang;
        const char* expected;  // null: none
    } cases[] = {
        {"", "", "", "de_DE.UTF-8", "de"}, {"", "", "pt_BR", "de_DE", "pt"}, {"", "fr_FR@euro", "", "de", "fr"},
        {"it", "fr_FR", "", "", "it"},     {"", "", "", "C", "en"},          {"", "", "", "C.UTF-8", "en"},
        {"", "", "", "ru_RU.UTF-8", "ru"}, {"", "", "", "POSIX", "en"},      {"", "", "", "", nullptr},
    };
    for (const Case& c : cases) {
        mwk_test::ScopedEnv a("MWK_UI_LANGUAGE", c.override_), b("LC_ALL", c.lcAll), m("LC_MESSAGES", c.lcMessages),
            l("LANG", c.lang);
        char out[64] = "x";
        const bool ok = GetUserUiLanguage(out, sizeof out);
        EXPECT_EQ(ok, c.expected != nullptr) << c.lang;
        if (c.expected) {
            EXPECT_STREQ(out, c.expected);
        }
    }
}

}  // namespace

namespace {

TEST_F(GameDescriptionTest, NamesThatAreNoFolderNamesAreMadeSafe) {
    // Separators of both kinds turn into underscores, so "a/b\c" stays one folder name, "a_b_c".
    // Dots inside a longer name are kept, but a name that is just "." or ".." becomes "_", because
    // as a path component it would point to the folder itself or its parent.
    const struct {
        const char* company;
        const char* product;
        const char* companyFolder;
        const char* productFolder;
    } cases[] = {
        {"../../../escaped", "Hay", ".._.._.._escaped", "Hay"},
        {"..", "..", "_", "_"},
        {"Acme", "a/b\\c", "Acme", "a_b_c"},
        {"/abs", ".", "_abs", "_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.company + std::string(" / ") + c.product);
        program(std::string("<settings company=\"") + c.company + "\" product=\"" + c.product + "\"/>\n");
        mwk_test::LogCapture log;
        CGameDescription d;
        const std::filesystem::path user = m_Dir / "user" / c.companyFolder / c.productFolder;
        EXPECT_EQ(compat::WideToUtf8(d.m_UserDataFolder), user.string());
        EXPECT_TRUE(std::filesystem::is_directory(user));
        // The common folder is merely named here and not created: the scan after the loop accepts
        // just "user" and "program" beside each other.
        EXPECT_EQ(compat::WideToUtf8(d.m_CommonDataFolder),
                  (m_Dir / "common" / c.companyFolder / c.productFolder).string());
        EXPECT_THAT(log.text(), HasSubstr("cannot be a folder name"));
        // The names themselves are kept for the title and the single-instance check.
        EXPECT_EQ(compat::WideToUtf8(d.m_Company), c.company);
    }
    // Nothing was made outside the user folder's parent.
    for (const auto& entry : std::filesystem::directory_iterator(m_Dir.path()))
        EXPECT_THAT(entry.path().filename().string(), ::testing::AnyOf("user", "program")) << entry.path();
}

TEST_F(GameDescriptionTest, WithoutAHomeTheUserFolderIsInThePrivateTemporaryFolder) {
    program(kGame);
    const std::filesystem::path temp = mwk_test::ProcessFolder() / "tmp";
    mwk_test::ScopedEnv tmp("MWK_TEMP_DIR", temp.string());
    // None of the three values is usable as a data root: one is empty, one is relative and one is
    // the root directory. Each must end in the same fallback.
    for (const char* user : {"", "relative/share", "/"}) {
        SCOPED_TRACE(std::string("MWK_USER_DATA_DIR=") + user);
        mwk_test::ScopedEnv noUser("MWK_USER_DATA_DIR", user);
        // XDG_DATA_HOME and HOME are emptied as well, otherwise a user folder could still be
        // derived from the environment of whoever runs the tests.
        mwk_test::ScopedEnv noXdg("XDG_DATA_HOME", "");
        mwk_test::ScopedEnv noHome("HOME", "");
        mwk_test::LogCapture log;
        CGameDescription d;
        EXPECT_EQ(compat::WideToUtf8(d.m_UserDataFolder), (temp / "Acme/Hay").string());
        EXPECT_TRUE(std::filesystem::is_directory(temp / "Acme/Hay"));
        EXPECT_THAT(log.text(), HasSubstr("no user data folder was found, user files go to '" + temp.string()));
        struct stat st {};
        ASSERT_EQ(::stat(temp.c_str(), &st), 0);
        // The mask 077 covers the group and other bits, so the folder must be open to its owner
        // alone.
        EXPECT_EQ(st.st_mode & 077, 0u);
    }
    // Taking "/" as the data root would have put the company folder here.
    EXPECT_FALSE(std::filesystem::exists("/Acme"));
}

}  // namespace
