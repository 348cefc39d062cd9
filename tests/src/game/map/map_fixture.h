// What the world map tests run on: the small map level of tests/fixtures/game/map (scene
// files compiled by the scene engine when the level manager finds them), pictures of one
// colour each and clips made by the real clips factory, a player profile built offline by
// the profile's own parsers (dictionaries with missions 1 to 5 of one level each, each
// opened by the one before), the world map window with its view, and the scene engine's
// kit: the manual clock, recorded message boxes and a scratch folder as the current folder.
//
//   Profile({1, 2});  // missions 1 and 2 have their level done
//   Open();
//   Frame();
#pragma once

#include "src/game/base/gameconstants.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/map/mapobjects.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindow.h"
#include "src/game/server/networkclient.h"
#include "src/game/server/networkprofile.h"
#include "src/game/store/socialprofile.h"
#include "src/game/ui/gamewindow.h"

#include "../json_fixture.h"
#include "engine/core/gamedescription.h"
#include "engine/core/random.h"
#include "engine/core/settings.h"
#include "engine/core/timesystem.h"
#include "engine/gui/widgetfactory.h"
#include "engine/misc/anim/clip.h"
#include "engine/res/animfactories.h"
#include "engine/res/guifactory.h"
#include "engine/res/resourcemanager.h"
#include "game_run_kit.h"
#include "gui_test_kit.h"
#include "qe/levelmanager.h"
#include "qe/scene.h"
#include "qe_test_kit.h"
#include "scene_test_kit.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace map_test {

using Id = mwk::core::CFixedString88;
using mwk::misc::CPoint2f;

// The pixel colours of the map's pictures (0xAARRGGBB).
constexpr std::uint32_t kBackground = 0xFF203040u;
constexpr std::uint32_t kMarkerClosed = 0xFFC00000u;
constexpr std::uint32_t kMarkerOpen = 0xFF00C000u;
constexpr std::uint32_t kPlaceholder = 0xFFFFFF00u;

// The window base's view of the profile: ready, idle, no error.
class IdleNetwork : public game::IWindowNetwork {
public:
    bool HasError() override { return false; }
    bool IsReady() override { return true; }
    bool HasPendingRequests() override { return false; }
    std::wstring GetErrorText() override { return {}; }
    void OnErrorClosed() override {}
    const game::Counters* GetCounters() override { return nullptr; }
};

class MapTest : public qe_test::QeTest {
protected:
    void SetUp() override {
        QeTest::SetUp();
        // The process's time system never runs backwards: the kit's clock resumes past where
        // the last world's clock stopped, when a world test ran before in this process.
        const std::uint64_t clockAt = qe_test::Clock().nowUs();
        if (clockAt < mwk_test::WorldClockStartUs()) qe_test::Clock().advanceUs(mwk_test::WorldClockStartUs() - clockAt);
        mwk::core::CTimeSystem* time = mwk::core::CTimeSystem::Instance();
        if (!time->FindGroup("app")) time->CreateGroup("app");
        qe_test::Tick(100);  // the time system's first step is not a whole frame
        mwk::res::CResourceManager::CreateInstance()->Init(Id("hd"), true);
        mwk::misc::anim::InstallAnimationLinks();
        clips = std::make_unique<mwk::res::CClipsFactory>();
        for (const auto& [id, colour] : std::vector<std::pair<std::string, std::uint32_t>>{
                 {"map_background", kBackground}, {"marker_close", kMarkerClosed}, {"marker_open", kMarkerOpen},
                 {"map_placeholder", kPlaceholder}, {"map_water", 0xFF0000FFu}, {"map_frog", 0xFF00FFFFu},
                 {"avatar_frame", 0xFFFFFFFFu}, {"avatar_null", 0xFF808080u}, {"map_number", 0xFF404040u},
                 {"star_off", 0xFF101010u}, {"house_closed", 0xFF804000u}, {"house_open", 0xFFFF8000u},
                 {"stone", 0xFF606060u}, {"cloud", 0xFFE0E0E0u}, {"clip_pic", 0xFFFF00FFu}}) {
            const std::uint32_t c = colour;
            pictures.Add(id, [c](int, int) { return c; });
        }
        // "new" passes its key point "callback" 300 ms in; the others are short.
        AddClip("marker_new", "<image id=\"callback\" i_id=\"clip_pic\" vis=\"true\" c=\"-1\" py=\"-8 -8 8 -8 8 8 -8 8\">"
                              "<kp t=\"0\" p=\"0 0\" c=\"-1\" py=\"-8 -8 8 -8 8 8 -8 8\"/>"
                              "<kp t=\"300\" p=\"0 0\" c=\"-1\" py=\"-8 -8 8 -8 8 8 -8 8\"/>"
                              "<kp t=\"600\" p=\"0 0\" c=\"-1\" py=\"-8 -8 8 -8 8 8 -8 8\"/>"
                              "<kpid k=\"300\" id=\"callback\"/></image>");
        for (const char* id : {"marker_current", "star_on"})
            AddClip(id, "<image id=\"s\" i_id=\"clip_pic\" vis=\"true\" c=\"-1\" py=\"-4 -4 4 -4 4 4 -4 4\">"
                        "<kp t=\"0\" p=\"0 0\" c=\"-1\" py=\"-4 -4 4 -4 4 4 -4 4\"/>"
                        "<kp t=\"200\" p=\"0 0\" c=\"-1\" py=\"-4 -4 4 -4 4 4 -4 4\"/></image>");
        LoadGui();
        game::RegisterSceneObjectTypes(game::MapSceneObjectCreators());
        game::IWindowNetwork::Install(&network);
        game::CGameConstants::ResetForTests();
        mwk::core::CRandom::GetInstance().Seed(1);
        std::filesystem::create_directories(dir.path() / "levels");
        std::filesystem::copy(std::filesystem::absolute(mwk_test::fixture("game/map/levels")), dir.path() / "levels",
                              std::filesystem::copy_options::recursive);
        // The map's guided steps are done: the map window's tutorial stays out of the way.
        std::filesystem::create_directories(dir.path() / "project");
        std::filesystem::copy_file(std::filesystem::absolute(mwk_test::fixture("game/tutorial_done.xml")),
                                   dir.path() / "project/tutorial.xml");
    }

    void TearDown() override {
        window = mwk::misc::CRefHandle<game::CMapWindow>();
        env.top = mwk::core::CAppWindowRef();
        profile.reset();
        game::CNetworkClient::Shutdown();
        game::CNetworkProfile::SetLocalTimeSource(nullptr);
        if (game::CSocialProfile* social = game::CSocialProfile::PeekInstance()) social->Release();
        game::CMapView::SetHouseUpgradeQuery(nullptr);
        if (game::CTutorialManager::GetExisting()) game::CTutorialManager::Release();
        game::IWindowNetwork::Install(nullptr);
        game::CGameConstants::ResetForTests();
        qe::CLevelManager::GetInstance()->Clear();
        clips.reset();
        mwk::res::SetAnimationLinks(mwk::res::AnimationLinks{});
        mwk::res::CGuiFactory::DestroyInstance();
        mwk::res::CResourceManager::DestroyInstance();
        mwk_test::WorldClockStopped(qe_test::Clock().nowUs());  // a later world starts past it
        QeTest::TearDown();
    }

    void AddClip(const std::string& id, const std::string& body) {
        const std::string xml = "<?xml version=\"1.0\"?>\n<Clip w=\"40\" h=\"40\">" + body + "</Clip>";
        auto* desc = new mwk::res::CCommonAssetDesc(Id("Clip"), Id(id.c_str()), Id("hd"));
        desc->m_File = Id((id + ".xml").c_str());
        auto* copy = new unsigned char[xml.size()];
        std::memcpy(copy, xml.data(), xml.size());
        auto* data = new mwk::res::CAssetData;
        data->count = 1;
        data->blocks[0] = {copy, static_cast<std::uint32_t>(xml.size()), mwk::core::CFileData::kHeapArray};
        ASSERT_EQ(clips->OnNewResource(desc, data), mwk::res::kResultOk) << xml;
    }

    // The under-construction dialog's layout, through the real templates factory.
    void LoadGui() {
        const std::string gui = "<?xml version=\"1.0\"?>\n<GUI><window id=\"underconstruction_dialog\" width=\"300\" "
                                "height=\"120\"><box_widget id=\"ok\"/></window></GUI>";
        const std::string templates = "<?xml version=\"1.0\"?>\n<GUITemplates/>";
        mwk::res::CGuiFactory* factory = mwk::res::CGuiFactory::CreateInstance();
        mwk::gui::RegisterWidgetTypes();
        auto* data = new mwk::res::CAssetData();
        data->count = 2;
        const std::string* texts[] = {&gui, &templates};
        for (int i = 0; i < 2; ++i) {
            auto* copy = new unsigned char[texts[i]->size()];
            std::memcpy(copy, texts[i]->data(), texts[i]->size());
            data->blocks[i] = {copy, static_cast<std::uint32_t>(texts[i]->size()), mwk::core::CFileData::kHeapArray};
        }
        ASSERT_EQ(factory->OnNewResource(factory->CreateAssetDesc(Id("map_dialogs"), Id("hd"), Id("Gui")), data),
                  mwk::res::kResultOk);
    }

    // The offline profile: `done` lists the missions whose level is done; `friends` is the
    // friends' reply list (JSON array), empty for none; `mission` may change each mission's
    // dictionary record (1..5) before it is read.
    void Profile(const std::vector<int>& done, const std::string& friends = "",
                 const std::function<void(int, Json::Value&)>& mission = {}) {
        game::CNetworkProfile::SetLocalTimeSource([] { return 1700000000LL; });
        profile = std::make_unique<game::CNetworkProfile>();
        Json::Value dicts = game_test::Load("dicts_full.json");
        const Json::Value level = dicts["missions"][0];
        dicts["missions"] = Json::Value(Json::arrayValue);
        for (int i = 1; i <= 5; ++i) {
            Json::Value m = level;
            m["mission_id"] = i;
            m["level"] = 1;
            m["building_type"] = i;
            if (i > 1) m["parent_mission_id"] = i - 1;
            if (mission) mission(i, m);
            dicts["missions"].append(m);
        }
        ASSERT_TRUE(profile->ParseDictionaries(dicts));
        Json::Value state = game_test::Load("user_fresh.json");
        for (int mission : done) {
            Json::Value m;
            m["mission_id"] = mission;
            m["level"] = 1;
            state["missions"].append(m);
        }
        profile->ParseUserState(state);
        if (!friends.empty())
            profile->DispatchReply(netlib::NetworkData("{\"list\":" + friends + "}"), 6, 0);
    }

    // Rewrites the scene file before the map opens: each `from` becomes `to`.
    void EditScene(const std::vector<std::pair<std::string, std::string>>& edits) {
        const std::filesystem::path path = dir.path() / "levels/BigMapLevel/BigMapScene.xml";
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        std::string s = text.str();
        for (const auto& [from, to] : edits) {
            const std::size_t at = s.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            s.replace(at, from.size(), to);
        }
        std::ofstream(path, std::ios::trunc) << s;
    }

    // The map window (with its view) over the level on disk, on top of the application.
    void Open() {
        qe::CLevelManager::GetInstance()->LoadAllLevels(true);
        window = mwk::misc::CRefHandle<game::CMapWindow>(new game::CMapWindow());
        env.top = mwk::core::CAppWindowRef(window.Get());
    }

    // One frame: the clock, the time system, the window tree (the view with it).
    void Frame(std::uint32_t ms = 16) {
        qe_test::Tick(ms);
        if (viewOnly)
            View().Update();
        else
            window->UpdateTree();
    }
    void Frames(int count, std::uint32_t ms = 16) {
        for (int i = 0; i < count; ++i) Frame(ms);
    }

    game::CMapView& View() { return *window->GetMapView(); }
    qe::CScene& Scene() { return *View().GetScene(); }
    static bool Hidden(const qe::CSceneObject* o) { return o->HasAnyFlag(qe::CSceneObject::FlagHidden); }
    qe::CSceneObject* Child(const qe::CSceneObject* group, const char* id) {
        return static_cast<const qe::CGroupObject*>(group)->FindChild(Id(id));
    }

    gui_test::TestEnvironment env;
    qe_test::Pictures pictures;
    std::unique_ptr<mwk::res::CClipsFactory> clips;
    IdleNetwork network;
    std::unique_ptr<game::CNetworkProfile> profile;
    mwk::misc::CRefHandle<game::CMapWindow> window;
    // Frames update the map view alone, without the map window's own work (its tutorial,
    // quest checks and the like), for tests of what the view does by itself.
    bool viewOnly = false;
};

}  // namespace map_test
