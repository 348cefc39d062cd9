// The level's start and end in a running application on the shipped content, against the
// local game server: (1, 1) loads only its packages and releases them, darkens in, populates
// and starts its clock on the manual clock with the depot and well drawn in place; a level of
// five seconds runs out, the continue is bought and the server records the purchase.
#include "level_fixture.h"
#include "level_window_fakes.h"

#include "src/game/level/continueleveldialog.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"

#include "engine/graphics/appservices.h"
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/renderer.h"
#include "engine/res/package.h"
#include "engine/res/resourcemanager.h"
#include "qe/groupobject.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

#include <d3d9/testing.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <string>

namespace {

// A level window whose HUD is in place at once: it begins play as the real one does after
// its slide; dialogs open over the world's root window.
struct HudInPlaceWindow : level_test::RecordingLevelWindow {
    game::CLevelView* view = nullptr;
    void ShowHud(bool atOnce) override {
        RecordingLevelWindow::ShowHud(atOnce);
        if (view) view->BeginPlay();
    }
};

// Frames of the world and the level; the player closes a first-start tip that shows.
// The player taps away a tip window over the level (the first start tip, the field's tips)
// once its tap guard is over; an overlay tip its owner would complete is completed.
void CloseTips(level_test::LevelWorld& world) {
    if (auto* tipWindow = dynamic_cast<game::CTipWindow*>(world.Root().GetChild()))
        tipWindow->OnTap({0, 0}, 0);
    else if (game::CTutorialTip* tip = game::CTutorialManager::GetInstance()->GetShownTip().Get())
        tip->CompleteAndHide();
}

void PlayFrames(level_test::LevelWorld& world, game::CLevelView& view, int frames) {
    for (int i = 0; i < frames; ++i) {
        world.Frame(16);
        view.Update();
        CloseTips(world);
    }
}

// Load count of a registered package; -1 when there is none.
int LoadCount(const char* name) {
    mwk::res::CResourceManager* manager = mwk::res::CResourceManager::GetInstance();
    auto it = manager->FindContainer(mwk::res::CFixedString88(name), false);
    if (it == manager->GetPackages().end()) return -1;
    auto* package = dynamic_cast<mwk::res::CPackage*>(it->get());
    return package ? static_cast<int>(package->GetLoadCount()) : -1;
}

TEST(LevelPlayWorld, TheFirstLevelLoadsItsPackagesPopulatesAndStartsItsClock) {
    level_test::LevelWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    const char* const packages[] = {"chicken", "pig", "car", "glades", "well", "depot"};
    std::map<std::string, int> before;
    for (const char* name : packages) before[name] = LoadCount(name);
    ASSERT_GE(before["chicken"], 0) << "the sample content registers the animal packages";
    auto* app = dynamic_cast<mwk::graphics::CApplicationRenderer*>(world.App().GetRenderer());
    ASSERT_NE(app, nullptr);
    mwk::graphics::CRenderer& renderer = app->GetRenderer();
    {
        HudInPlaceWindow window;
        window.window = &world.Root();
        game::CLevelView view(&window, 1, 1);
        window.view = &view;
        EXPECT_EQ(game::CLevelView::GetLevelPackageNames(1, 1), (std::set<std::string>{"bee", "chicken", "cow", "pig"}));
        for (const char* animal : {"chicken", "pig"})
            EXPECT_EQ(LoadCount(animal), before[animal] + 1) << animal << ": the animals panel sells it";
        for (const char* other : {"car", "glades", "well", "depot"})
            EXPECT_EQ(LoadCount(other), before[other]) << other << " is not part of (1, 1)";

        view.Activate();
        const std::size_t rootChildren = world.Root().GetChildren().size();
        world.Frame(16);
        view.Update();
        EXPECT_GE(world.Root().GetChildren().size(), rootChildren) << "the veil is over the window";
        bool tipClosed = false;
        // Where the well and the depot stood under the welcome tip: they stay there, drawn, on
        // every frame after it (no drop takes them off the field first).
        std::map<std::string, mwk::misc::CPoint2f> stood;
        int framesAfter = 0;
        for (int i = 0; i < 400 && view.GetElapsedSeconds() < 1; ++i) {
            world.Frame(16);
            view.Update();
            if (tipClosed) {
                ++framesAfter;
                for (const auto& [name, at] : stood) {
                    auto* group = dynamic_cast<qe::CGroupObject*>(view.GetScene()->FindObject(qe::CScene::Id(name.c_str())));
                    ASSERT_NE(group, nullptr) << name;
                    const qe::CSceneObject* look = group->FindChild(qe::CScene::Id((name + "_01").c_str()));
                    ASSERT_NE(look, nullptr) << name;
                    EXPECT_FALSE(group->HasAnyFlag(qe::CSceneObject::FlagHidden) ||
                                 look->HasAnyFlag(qe::CSceneObject::FlagHidden))
                            << "the " << name << " vanished " << framesAfter << " frames after the welcome tip";
                    EXPECT_EQ(look->GetPosition(), at) << "the " << name << " moved after the welcome tip";
                }
                if (::testing::Test::HasFailure()) break;
            }
            // The player closes the first level's first-start tip.
            if (view.GetFirstStartTip()->IsShown()) {
                EXPECT_EQ(view.GetStartStage(), 1) << "the tip holds the field empty";
                for (const char* name : {"well", "depot"}) {
                    auto* group = dynamic_cast<qe::CGroupObject*>(view.GetScene()->FindObject(qe::CScene::Id(name)));
                    ASSERT_NE(group, nullptr) << name;
                    const qe::CSceneObject* look = group->FindChild(qe::CScene::Id((std::string(name) + "_01").c_str()));
                    ASSERT_NE(look, nullptr) << name;
                    EXPECT_FALSE(look->HasAnyFlag(qe::CSceneObject::FlagHidden)) << "the " << name << " shows under the welcome tip";
                    stood[name] = look->GetPosition();
                }
                view.GetFirstStartTip()->Hide();
                view.GetFirstStartTip()->GetStep()->Complete();
                tipClosed = true;
            }
        }
        EXPECT_TRUE(tipClosed) << "a new player's first level shows the first-start tip";
        EXPECT_EQ(window.count("hud"), 1) << "a new player starts without the dialog";
        EXPECT_EQ(view.GetStartStage(), 2);
        EXPECT_EQ(view.GetStartingObjects(), 2) << "the depot and the well";
        EXPECT_TRUE(view.AreStartingObjectsShown());
        EXPECT_GE(view.GetElapsedSeconds(), 1) << "the clock runs";

        // The depot and the well stand where the scene puts them: hiding each changes the picture
        // at its place.
        view.FitToWindow({static_cast<std::int32_t>(renderer.GetSourceWidth()),
                          static_cast<std::int32_t>(renderer.GetSourceHeight())});
        auto draw = [&] {
            EXPECT_TRUE(renderer.BeginFrame());
            renderer.Clear(mwk::misc::CColor(0, 0, 0, 255));
            view.Render(renderer);
            renderer.Flush();
            renderer.GetBackend()->Present();
            return compat::d3d9::testing::LastPresented(mwk::graphics::CD3D9Device::Instance()->GetDevice());
        };
        const compat::d3d9::testing::Image shown = draw();
        for (const char* name : {"well", "depot"}) {
            qe::CSceneObject* group = view.GetScene()->FindObject(qe::CScene::Id(name));
            ASSERT_NE(group, nullptr);
            qe::CSceneObject* look =
                    static_cast<qe::CGroupObject*>(group)->FindChild(qe::CScene::Id((std::string(name) + "_01").c_str()));
            ASSERT_NE(look, nullptr);
            const std::uint16_t flags = look->GetFlags();
            look->SetFlags(static_cast<std::uint16_t>(flags | qe::CSceneObject::FlagHidden));
            const compat::d3d9::testing::Image without = draw();
            look->SetFlags(flags);
            // The look's centre in the view, then in the presented picture.
            const mwk::misc::CPoint2f at = view.GetViewTransform().SceneToView(look->GetPosition());
            const auto toPicture = [](float v, std::uint32_t picture, std::uint32_t source) {
                return static_cast<int>(v * static_cast<float>(picture) / static_cast<float>(source));
            };
            const int x = toPicture(at.X, shown.width, renderer.GetSourceWidth());
            const int y = toPicture(at.Y, shown.height, renderer.GetSourceHeight());
            ASSERT_TRUE(x >= 0 && y >= 0 && x < static_cast<int>(shown.width) && y < static_cast<int>(shown.height))
                    << name;
            const std::size_t i = static_cast<std::size_t>(y) * shown.width + static_cast<std::size_t>(x);
            EXPECT_NE(shown.pixels[i], without.pixels[i]) << "the " << name << " is drawn at its place";
        }
    }
    for (const char* name : packages) EXPECT_EQ(LoadCount(name), before[name]) << name << " released with the level";
    world.Stop();
}

TEST(LevelPlayWorld, ATimedOutLevelIsContinuedForKeysAndTheServerRecordsThePurchase) {
    // The shipped dictionaries with a first level of five seconds.
    mwk_test::TempDir data;
    level_test::WriteServerData(data.path(), [](Json::Value& dicts) {
        for (Json::Value& m : dicts["missions"])
            if (m["mission_id"].asInt() == 1 && m["level"].asInt() == 1) m["time"] = 5;
    });
    level_test::LevelWorld world;
    world.SetServerData(data.path());
    ASSERT_TRUE(world.Start()) << world.Error();
    game::CNetworkProfile& profile = world.Profile();
    // Mission 2 won with 5 keys: the extra-time offer ("level_time_mission_id" 3) is open.
    ASSERT_TRUE(profile.CompleteMissionLevel(2, 1, true, 5));
    ASSERT_TRUE(world.PumpUntil([&] { return !profile.HasPendingRequests(); }));
    ASSERT_EQ(profile.GetCounters().petcoins, 5);
    {
        HudInPlaceWindow window;
        window.window = &world.Root();
        game::CLevelView view(&window, 1, 1);
        window.view = &view;
        ASSERT_EQ(view.GetLevelData()->GetTimeLimit(), 5);
        view.Activate();
        game::CContinueLevelDialog* dialog = nullptr;
        for (int i = 0; i < 1000 && !dialog; ++i) {
            world.Frame(16);
            view.Update();
            CloseTips(world);
            dialog = dynamic_cast<game::CContinueLevelDialog*>(world.Root().GetChild());
        }
        ASSERT_NE(dialog, nullptr) << "the time ran out with the offer open";
        EXPECT_TRUE(view.IsPaused());
        ASSERT_EQ(profile.GetContinueLevelPrice(), 5);
        dialog->OnEvent("pressed", dialog->FindChild("continue_button", true).Get());
        EXPECT_FALSE(view.IsPaused());
        EXPECT_EQ(window.calls.back(), "time 30");
        EXPECT_EQ(profile.GetCounters().petcoins, 0);
        const auto recorded = [&] {
            for (const Json::Value& command : world.Server().Commands())
                for (const Json::Value& event : command["data"]["list"])
                    if (event["cmd"].asInt() == 123 && event["data"]["keys"].asInt() == 5) return true;
            return false;
        };
        EXPECT_TRUE(world.PumpUntil([&] {
            view.Update();
            return recorded();
        })) << "event 123 with the keys paid";
        for (int i = 0; i < 10; ++i) {
            world.Frame(16);
            view.Update();
        }
        EXPECT_EQ(window.count("lost"), 0) << "the level goes on";
    }
    world.Stop();
}

}  // namespace

namespace {

TEST(LevelPlayWorld, BoughtChickensArePaidCountedAndCompleteTheSecondLevelSteps) {
    // Chickens at 30 in the shop; (2, 1) starts with 100, a chicken and a pig.
    mwk_test::TempDir data;
    level_test::WriteServerData(data.path(), [](Json::Value& dicts) {
        for (Json::Value& pet : dicts["shops"]["pets"])
            if (pet["id"].asInt() == 1)
                for (Json::Value& level : pet["levels"]) level["price"] = 30;
    });
    level_test::LevelWorld world;
    world.SetServerData(data.path());
    ASSERT_TRUE(world.Start()) << world.Error();
    {
        HudInPlaceWindow window;
        window.window = &world.Root();
        game::CLevelView view(&window, 2, 1);
        window.view = &view;
        view.Activate();
        for (int i = 0; i < 400 && !(view.GetStartStage() == 2 && view.AreStartingObjectsShown()); ++i)
            PlayFrames(world, view, 1);
        ASSERT_TRUE(view.AreStartingObjectsShown());
        game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
        // The starting chicken comes in; the player closes the tips that it brings.
        for (int i = 0; i < 600 && view.CountAnimalsOfKind(0) == 0; ++i) {
            PlayFrames(world, view, 1);
            if (game::CTutorialTip* tip = tutorial->GetShownTip().Get()) tip->Hide();
        }
        tutorial->GetStep("second_chicken_info")->SetDone(true);  // the first step done already
        ASSERT_FALSE(tutorial->GetStep("second_chicken_buy")->IsDone());
        ASSERT_EQ(view.CountAnimalsOfKind(0), 1);
        const int money = view.GetLevelData()->GetMoney();

        view.BuyChicken();
        EXPECT_EQ(view.GetLevelData()->GetMoney(), money - 30);
        EXPECT_EQ(view.CountAnimalsOfKind(0), 2) << "arriving counts";
        EXPECT_TRUE(tutorial->GetStep("second_chicken_info")->IsDone());
        EXPECT_TRUE(tutorial->GetStep("second_chicken_buy")->IsDone());
        EXPECT_FALSE(tutorial->GetStep("user_buy_third_chicken_second_level")->IsDone());
        view.BuyChicken();
        EXPECT_TRUE(tutorial->GetStep("user_buy_third_chicken_second_level")->IsDone());
        view.BuyChicken();
        EXPECT_EQ(view.GetLevelData()->GetMoney(), money - 90);
        view.BuyChicken();
        EXPECT_EQ(view.GetLevelData()->GetMoney(), money - 90) << "30 is not covered: nothing happens";
        EXPECT_EQ(view.CountAnimalsOfKind(0), 4);
        EXPECT_EQ(view.GetLevelData()->GetStatCounter(game::CLevelData::kStatPets + 0), 3);
        EXPECT_EQ(window.count("balance " + std::to_string(money - 90)), 1) << "the balance shows what is left";
        view.GetScene()->Update();  // the bought chickens join the scene that deletes them
    }
    world.Stop();
}


// Steps done stay done in the player's next session: the server keeps them, the next start
// reads them back, and level (1, 1), not won yet, does not show their tips again.
TEST(LevelPlayWorld, StepsDoneStayDoneInTheNextSessionAndTheirTipsStayAway) {
    level_test::LevelWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    game::CTutorialManager* tutorial = game::CTutorialManager::GetExisting();
    ASSERT_NE(tutorial, nullptr);
    ASSERT_FALSE(tutorial->GetStep("first_start_level")->IsDone()) << "a new account has done nothing";
    const char* const done[] = {"first_start_level", "chicken", "grass_feeding"};
    for (const char* name : done) tutorial->GetStep(name)->Complete();
    ASSERT_TRUE(world.PumpUntil(
            [&] { return !world.Profile().HasPendingEvents() && !world.Profile().HasPendingRequests(); }));

    ASSERT_TRUE(world.Restart()) << world.Error();
    tutorial = game::CTutorialManager::GetExisting();
    ASSERT_NE(tutorial, nullptr);
    for (const char* name : done) EXPECT_TRUE(tutorial->GetStep(name)->IsDone()) << name << " read back";
    EXPECT_FALSE(tutorial->GetStep("level_goals")->IsDone()) << "a step never reached stays to come";
    {
        HudInPlaceWindow window;
        window.window = &world.Root();
        game::CLevelView view(&window, 1, 1);
        window.view = &view;
        view.Activate();
        bool welcomed = false;
        for (int i = 0; i < 300 && view.GetStartStage() < 2; ++i) {
            world.Frame(16);
            view.Update();
            welcomed = welcomed || view.GetFirstStartTip()->IsShown();
        }
        EXPECT_FALSE(welcomed) << "the welcome tip is not shown twice";
        EXPECT_EQ(view.GetStartStage(), 2) << "the level goes on to populate";
        for (const char* name : done) EXPECT_TRUE(tutorial->GetStep(name)->IsDone()) << name << " after the start";
    }
    world.Stop();
}

}  // namespace
