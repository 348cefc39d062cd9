// The level manager on real files: prebuilt images found in a mounted game pack before
// level.xml files on disk, hidden folders, duplicates, broken files, reloads while a level
// runs; levels pausing their clock; and a level opened by id drawing its first scene
// through the real renderer.
#include "qe/imageobject.h"
#include "qe/level.h"
#include "qe/levelmanager.h"
#include "qe/scene.h"
#include "qe_test_kit.h"
#include "scene_test_kit.h"

#include "engine/core/gamefiles.h"
#include "engine/res/gamepack.h"
#include "packwriter.h"

#include <filesystem>
#include <fstream>
#include <memory>

using namespace qe_test;
using Id = mwk::core::CFixedString88;

namespace {

// Binary mode keeps the bytes of a prebuilt image unchanged. A file that can not be opened gives
// an empty string, not an error.
std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Creates missing folders and replaces an old file. The stream is a temporary that closes at the
// end of its statement, so the text is on disk when the function returns.
void WriteAll(const std::filesystem::path& p, const std::string& text) {
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// The level manager and the pack manager live as long as the process, so both are emptied before
// and after a test; otherwise levels or a mounted pack of one test would show up in the next.
// Tear-down runs in the reverse order of set-up.
class LevelManagerTest : public QeTest {
protected:
    void SetUp() override {
        QeTest::SetUp();
        mwk::res::ResetGamePackManagerForTests();
        manager().Clear();
    }
    void TearDown() override {
        manager().Clear();
        mwk::res::ResetGamePackManagerForTests();
        QeTest::TearDown();
    }
    static qe::CLevelManager& manager() { return *qe::CLevelManager::GetInstance(); }
    // The e2e level with its id replaced, below levels/<folder>.
    void CopyRenamed(const std::string& folder, const std::string& id, int scenes = 2) {
        std::string level = ReadAll(Fixtures() / "levels/e2e/level.xml");
        const std::string idText = "id=\"e2e\"";
        // The fixture has to contain this exact text, and the scene line below as well: with no
        // match, find gives npos and replace or erase throws.
        level.replace(level.find(idText), idText.size(), "id=\"" + id + "\"");
        const std::string other = "    <scene id=\"other\"/>\n";
        // Dropping a scene gives two levels of the same id different scene counts, which is how a
        // test tells them apart.
        if (scenes == 1) level.erase(level.find(other), other.size());
        WriteAll(dir.path() / "levels" / folder / "level.xml", level);
        // Scene files go below the level's id, not below the folder of its level.xml, because the
        // reader looks for them by id. Folder "a" with id "first" therefore needs
        // levels/first/main.xml.
        CopyFixture("levels/e2e/main.xml", "levels/" + id + "/main.xml");
        CopyFixture("levels/e2e/other.xml", "levels/" + id + "/other.xml");
    }
};

}  // namespace

TEST_F(LevelManagerTest, APrebuiltImageInAPackComesBeforeLevelFilesOnDisk) {
    CopyFixture("levels/test1");
    CopyFixture("levels/e2e");
    std::string error;
    const std::string prebuilt = ReadAll(Fixtures() / "prebuilt/_b_test1.xml");
    // The entry is named after "a" while the image inside is test1; the level is later found as
    // "test1", so the id comes from the image and not from the file name.
    std::vector<unsigned char> pack = mwk::respack::WritePack({{"levels/_b_a.xml", prebuilt}}, error);
    ASSERT_FALSE(pack.empty()) << error;
    WriteAll(dir.path() / "game.pack", std::string(pack.begin(), pack.end()));
    mwk::res::GamePackManager::GetInstance()->Init();
    ASSERT_TRUE(mwk::res::GamePackManager::GetInstance()->MountPack(Id("game.pack")));

    LogCapture log;
    manager().LoadAllLevels(false);
    EXPECT_EQ(manager().GetLevelCount(), 1u) << log.text();
    EXPECT_TRUE(manager().HasLevel("test1"));
    EXPECT_FALSE(manager().HasLevel("e2e")) << "the disk is searched only when the packs have none";
    // LoadLevel hands over a new level that the caller must delete, hence the unique_ptr around
    // its results.
    std::unique_ptr<qe::CLevel> level(manager().LoadLevel("test1", nullptr, nullptr));
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetId().Str(), "test1");
    EXPECT_EQ(level->GetSceneCount(), 5);
    EXPECT_NE(level->FindScene(Id("room")), nullptr);
    EXPECT_EQ(level->FindScene(Id("nowhere")), nullptr);
    // The files of e2e are on disk, yet an id that was not registered gives null; LoadLevel does
    // not go looking for it.
    EXPECT_EQ(manager().LoadLevel("e2e", nullptr, nullptr), nullptr);
}

TEST_F(LevelManagerTest, DiskLevelsSkipHiddenFoldersAndReportDuplicatesAndBrokenFiles) {
    CopyRenamed("a", "first");
    CopyRenamed(".hidden", "secret");
    CopyRenamed("b/dup1", "twin", 2);
    CopyRenamed("b/dup2", "twin", 1);
    CopyFixture("levels/bad_number");
    LogCapture log;
    manager().LoadAllLevels(false);
    EXPECT_TRUE(manager().HasLevel("first"));
    EXPECT_FALSE(manager().HasLevel("secret"));
    EXPECT_TRUE(log.contains("[qe][3]: Level 'twin' is not unique")) << log.text();
    EXPECT_TRUE(log.contains("[qe][3]: Can not load level from 'levels/bad_number/level.xml'")) << log.text();
    // "first" and one "twin"; the duplicate, the hidden level and the broken one do not count.
    EXPECT_EQ(manager().GetLevelCount(), 2u);
    // dup1 was written with two scenes and dup2 with one, so the scene count shows which of them
    // was kept.
    std::unique_ptr<qe::CLevel> twin(manager().LoadLevel("twin", nullptr, nullptr));
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->GetSceneCount(), 1) << "the later one wins";

    CopyRenamed("c", "late");
    manager().LoadAllLevels(false);
    EXPECT_FALSE(manager().HasLevel("late")) << "a second call does nothing";
    // The forced call searches the disk again and so finds the folder added after the first load.
    manager().LoadAllLevels(true);
    EXPECT_TRUE(manager().HasLevel("late"));
}

TEST_F(LevelManagerTest, NoLevelsAreLogged) {
    LogCapture log;
    manager().LoadAllLevels(false);
    EXPECT_TRUE(log.contains("[qe][3]: Can not find any level")) << log.text();
    EXPECT_EQ(manager().LoadLevel("e2e", nullptr, nullptr), nullptr);
}

TEST_F(LevelManagerTest, ARunningLevelOutlivesAForcedReloadAndItsClock) {
    CopyFixture("levels/e2e");
    manager().LoadAllLevels(false);
    // Declared before the level, so it is destroyed after the level that was given its address.
    CountingSaveOwner owner;
    std::unique_ptr<qe::CLevel> level(manager().LoadLevel("e2e", nullptr, &owner));
    ASSERT_NE(level, nullptr);
    manager().LoadAllLevels(true);
    // Reload and clear both drop the manager's own hold on the levels; the running level must keep
    // its image alive by itself.
    manager().Clear();
    // Everything below reads the level image in place.
    qe::CScene* main = level->FindScene(Id("main"));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->FindObject(Id("right"))->GetGuid(), 0u);
    main->Update();
    EXPECT_EQ(static_cast<qe::CImageObject*>(main->FindObject(Id("left")))->GetImageId().Str(), "e2e_red");
    EXPECT_EQ(level->FindFlaggedScene(), level->FindScene(Id("other")));
    EXPECT_EQ(level->FindSceneByGuid(main->GetGuid()), main);
    EXPECT_NE(level->GetDefaultObjects().GetImage(), nullptr);

    // The level passes on the owner's answer: true first, false once the owner's answer is
    // changed, with one call to the owner for each request.
    EXPECT_TRUE(level->NotifySavePoint());
    owner.answer = false;
    EXPECT_FALSE(level->NotifySavePoint());
    EXPECT_EQ(owner.calls, 2);
    EXPECT_FALSE(level->IsScriptBusy());
    level->StartScripts();
    level->Update();  // no script: nothing

    level->SetPaused(true);
    level->SetPaused(true);
    level->SetPaused(false);
    EXPECT_TRUE(level->IsPaused()) << "paused twice, resumed once";
    // The process clock moves on by 40, but the paused timer group must report a delta of 0. After
    // the second resume the same tick gives 40 again.
    Tick(40);
    EXPECT_EQ(level->GetTimerGroup()->m_Delta, 0);
    level->SetPaused(false);
    Tick(40);
    EXPECT_EQ(level->GetTimerGroup()->m_Delta, 40);

    auto* time = mwk::core::CTimeSystem::Instance();
    // Counted while the level still lives, so the check after the reset measures just this level's
    // group.
    const std::size_t groups = time->GetRootGroup()->m_ChildGroups.size();
    level.reset();
    EXPECT_EQ(time->GetRootGroup()->m_ChildGroups.size(), groups - 1) << "the level's timer group goes with it";
}

TEST_F(LevelManagerTest, ALevelOpenedByIdDrawsItsFirstSceneCompiledAndPrebuilt) {
    CopyFixture("levels/e2e");
    RenderProbe probe;
    ASSERT_TRUE(probe.started());
    Pictures pictures;
    pictures.Add("e2e_red", [](int, int) { return 0xFFFF0000u; });
    pictures.Add("e2e_green", [](int, int) { return 0xFF00FF00u; });
    pictures.Add("e2e_blue", [](int, int) { return 0xFF0000FFu; });
    // Runs the same pixel checks for both sources of the level. A failing ASSERT in here leaves
    // the lambda, not the test.
    auto check = [&](const char* how) {
        SCOPED_TRACE(how);
        // A forced load is needed because the files have changed between the two rounds.
        manager().LoadAllLevels(true);
        std::unique_ptr<qe::CLevel> level(manager().LoadLevel("e2e", nullptr, nullptr));
        ASSERT_NE(level, nullptr);
        qe::CScene* scene = level->GetScene(0);
        ASSERT_EQ(scene->GetId().Str(), "main");
        std::int32_t w = 0, h = 0;
        scene->GetSize(w, h);
        EXPECT_EQ(w, 64);
        EXPECT_EQ(h, 48);
        scene->Open();
        scene->Update();
        ASSERT_TRUE(probe.renderer().BeginFrame());
        scene->Render(probe.renderer());
        const auto frame = probe.Frame();
        // The mask drops alpha and leaves red, green, blue.
        EXPECT_EQ(frame.at(10, 24) & 0xFFFFFFu, 0xFF0000u) << "left";
        EXPECT_EQ(frame.at(16, 24) & 0xFFFFFFu, 0x0000FFu) << "the first object on top";
        EXPECT_EQ(frame.at(48, 24) & 0xFFFFFFu, 0x00FF00u) << "right";
        EXPECT_EQ(frame.at(32, 5) & 0xFFFFFFu, 0u);
        scene->Close(true);
    };
    check("compiled");
#ifdef LEVELPACK_PATH
    const std::string command = std::string(LEVELPACK_PATH) + " " + dir.str() + " levels/e2e/level.xml " + dir.str() +
                                "/levels > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // With the XML gone, the second round can get the level from the prebuilt image alone.
    std::filesystem::remove_all(dir.path() / "levels/e2e");
    ASSERT_TRUE(std::filesystem::exists(dir.path() / "levels/_b_e2e.xml"));
    check("prebuilt");
#endif
}
