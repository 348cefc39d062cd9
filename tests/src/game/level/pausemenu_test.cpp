// The pause menu over the shipped sample level in a running application, signed in to the local
// game server: its goals and volume sliders as built from the shipped layout, the volumes
// written to settings.xml at once, continue and give up, the nesting of the sound pauses, and
// the whole path through the GUI root (Escape, a drag of the slider, "continue").
#include "level_fixture.h"
#include "level_owner.h"

#include "src/game/base/gamesettings.h"
#include "src/game/level/fieldhelpers.h"
#include "src/game/level/aim.h"
#include "src/game/level/endleveldialog.h"
#include "src/game/level/gamemenudialog.h"
#include "src/game/level/leveldata.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/ui/gamewidgets.h"
#include "src/game/ui/tableextwidget.h"

#include "engine/core/gamedescription.h"
#include "engine/core/keycodes.h"
#include "engine/gui/guiroot.h"
#include "engine/gui/labelwidget.h"
#include "sound/openal/audiomanager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <numeric>
#include <regex>
#include <sstream>
#include <string>

namespace {

using mwk::gui::WF_REMOVE;

class PauseMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.Start()) << world.Error();
        owner = level_test::RecordingOwner::MakeRoot(world);
        // A description first read where no game.xml was names no user folder, and the
        // settings then stay in memory: this world gets one of its own.
        std::wstring& folder = mwk::core::CGameDescription::GetInstance()->m_UserDataFolder;
        if (folder.empty()) {
            oldUserFolder = std::wstring();
            folder = (world.RunDir() / "user").wstring();
            game::CGameSettings::Release();
        }
        settings = game::CGameSettings::GetInstance();
        ASSERT_NE(settings, nullptr);
        ASSERT_FALSE(settings->GetFilePath().empty()) << "the world's user folder";
    }
    void TearDown() override {
        if (game::CTutorialManager* tutorial = game::CTutorialManager::GetExisting()) tutorial->ReleaseTip();
        world.Stop();
        if (oldUserFolder) mwk::core::CGameDescription::GetInstance()->m_UserDataFolder = *oldUserFolder;
    }
    // Level (1, 1) in play, the tips over it closed as the player closes them.
    game::CGameWindow* Play() {
        game::CGameWindow* w = owner->Open(1, 1);
        EXPECT_TRUE(level_test::PlayIn(world, *w));
        for (int i = 0; i < 10; ++i) {
            auto* tip = dynamic_cast<game::CTipWindow*>(w->GetChild());
            if (!tip) break;
            static_cast<game::CWindow*>(tip)->Close();
            world.Frame();
        }
        world.Frame();
        return w;
    }
    static game::CGameMenuDialog* Menu(game::CGameWindow* w) {
        return dynamic_cast<game::CGameMenuDialog*>(w->GetChild());
    }
    // The volume written in settings.xml on disk; -1 when the file or the key is missing.
    int SavedVolume(const char* key) const {
        std::ifstream in(std::filesystem::path(settings->GetFilePath()));
        std::stringstream text;
        text << in.rdbuf();
        std::smatch m;
        const std::string s = text.str();
        if (!std::regex_search(s, m, std::regex(std::string(key) + "=\"([0-9]+)\""))) return -1;
        return std::stoi(m[1].str());
    }
    static std::wstring ValueText(const mwk::gui::CBaseWidget* cell) {
        auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(cell->FindChild(std::string_view("value"), false).Get());
        return label ? label->GetText() : L"<no value>";
    }

    level_test::LevelWorld world;
    level_test::RecordingOwner* owner = nullptr;
    game::CGameSettings* settings = nullptr;
    std::optional<std::wstring> oldUserFolder;  // set when the test gave the world a user folder
};

TEST_F(PauseMenuTest, TheMenuShowsTheGoalsLastFirstAndTheVolumesAndContinueResumesLevelAndSounds) {
    game::CGameWindow* w = Play();
    settings->SetMusicVolume(29);
    settings->SetSoundVolume(70);
    mwk::sound::CBaseAudioManager* audio = mwk::sound::CAudioManager::GetInstance();
    ASSERT_NE(audio, nullptr);
    const std::int32_t music = w->GetMusicHandle();
    ASSERT_NE(music, game::CWindow::kNoMusic) << "the level window plays its music";
    ASSERT_FALSE(audio->IsPaused(music));

    w->Close();
    game::CGameMenuDialog* menu = Menu(w);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(w->GetLevelView().IsPaused());
    EXPECT_TRUE(audio->IsPaused(music));
    EXPECT_FLOAT_EQ(menu->GetPos().X, (w->GetActualSize().width - menu->GetActualSize().width) / 2.0f);
    EXPECT_FLOAT_EQ(menu->GetPos().Y, (w->GetActualSize().height - menu->GetActualSize().height) / 2.0f);

    // One cell per goal, the last goal first.
    auto* table = dynamic_cast<game::CTableExtWidget*>(menu->GetChildWidget("table"));
    ASSERT_NE(table, nullptr);
    const std::list<game::CLevelGoal>& goals = w->GetLevelView().GetLevelData()->GetGoals();
    ASSERT_GE(goals.size(), 2u) << "the sample level has goals to order";
    ASSERT_EQ(table->GetCellCount(), static_cast<int>(goals.size()));
    auto goal = goals.rbegin();
    for (const mwk::gui::CWidgetRef& cell : table->GetCells()) {
        mwk::gui::CWidgetRef expected(game::CPauseGoalCell::Create(*goal++));
        EXPECT_EQ(ValueText(cell.Get()), ValueText(expected.Get()));
    }

    // The sliders show the volumes and hold their indicators there; opening changes nothing.
    ASSERT_NE(menu->GetMusicSlider(), nullptr);
    ASSERT_NE(menu->GetSoundSlider(), nullptr);
    EXPECT_FLOAT_EQ(menu->GetMusicSlider()->GetValue(), 0.29f);
    EXPECT_FLOAT_EQ(menu->GetSoundSlider()->GetValue(), 0.70f);
    ASSERT_NE(menu->GetMusicSlider()->GetClip(), nullptr);
    EXPECT_EQ(menu->GetMusicSlider()->GetClip(), menu->GetChildWidget("music_volume_indicator"));
    mwk::misc::anim::CClipObject* fill = menu->GetSoundSlider()->GetClip()->GetClip().FindObject("fill");
    ASSERT_NE(fill, nullptr) << "the shipped indicator clip";
    EXPECT_EQ(fill->Now(), 700);
    EXPECT_EQ(settings->GetMusicVolume(), 29) << "a float a hair below 0.29 is still 29";
    EXPECT_EQ(settings->GetSoundVolume(), 70);

    w->Close();
    EXPECT_EQ(Menu(w), menu) << "no second menu while paused";
    menu->OnEvent("pressed", menu->GetChildWidget("continue"));
    EXPECT_FALSE(w->GetLevelView().IsPaused()) << "continue resumes the level";
    world.Frames(2);
    EXPECT_EQ(w->GetChild(), nullptr);
    EXPECT_FALSE(audio->IsPaused(music)) << "both pauses undone: the level window's and the menu's";

    // "close" does the same; Escape on the menu too.
    w->Close();
    Menu(w)->OnEvent("pressed", Menu(w)->GetChildWidget("close"));
    world.Frames(2);
    EXPECT_EQ(w->GetChild(), nullptr);
    EXPECT_FALSE(w->GetLevelView().IsPaused());
    EXPECT_FALSE(audio->IsPaused(music));
    w->Close();
    Menu(w)->OnKeyDown(mwk::gui::kKeyEscape, 0, 0, 1);
    world.Frames(2);
    EXPECT_EQ(w->GetChild(), nullptr);
    EXPECT_FALSE(w->GetLevelView().IsPaused());
    EXPECT_FALSE(audio->IsPaused(music));
}

TEST_F(PauseMenuTest, ASliderStoresItsCutVolumeAndWritesTheSettingsAtOnce) {
    game::CGameWindow* w = Play();
    w->Close();
    game::CGameMenuDialog* menu = Menu(w);
    ASSERT_NE(menu, nullptr);
    const struct {
        float value;
        int volume;
    } cases[] = {{0.499f, 49}, {1.0f, 100}, {0.0f, 0}, {0.3f, 30}, {0.999f, 99}};
    for (const auto& c : cases) {
        menu->GetMusicSlider()->SetValue(c.value, true);
        EXPECT_EQ(settings->GetMusicVolume(), c.volume) << c.value;
        EXPECT_EQ(SavedVolume("music_volume"), c.volume) << c.value << ": written at once";
        menu->GetSoundSlider()->SetValue(c.value, true);
        EXPECT_EQ(settings->GetSoundVolume(), c.volume) << c.value;
        EXPECT_EQ(SavedVolume("sound_volume"), c.volume) << c.value;
    }
    // Events from check boxes the menu never bound, and from other senders, change nothing.
    menu->GetMusicSlider()->SetValue(0.42f, true);
    mwk::gui::CWidget stray("check_music");
    EXPECT_EQ(menu->OnEvent("check_changed", &stray), 0);
    EXPECT_EQ(menu->OnEvent("value_changed", menu->GetChildWidget("continue")), 0);
    EXPECT_EQ(settings->GetMusicVolume(), 42);
    EXPECT_EQ(SavedVolume("music_volume"), 42);
}

TEST_F(PauseMenuTest, GivingUpEndsTheLevelAsLostAndLeavesItPaused) {
    game::CGameWindow* w = Play();
    w->Close();
    game::CGameMenuDialog* menu = Menu(w);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->OnEvent("pressed", menu->GetChildWidget("exit")), 1);
    world.Frames(2);
    auto* end = dynamic_cast<game::CEndLevelDialog*>(w->GetChild());
    ASSERT_NE(end, nullptr) << "the level ends as lost: the end-level dialog";
    EXPECT_TRUE(end->GetChildWidget("defeat_text") &&
                !(end->GetChildWidget("defeat_text")->GetFlags() & mwk::gui::WF_HIDDEN));
    EXPECT_TRUE(w->GetLevelView().IsPaused()) << "the menu does not resume a level given up";
    EXPECT_TRUE(owner->calls.size() == 1) << "the window stays until the player leaves the end dialog";
}

// The player's path: Escape through the GUI root pauses into the menu and stops the level clock,
// the music slider dragged to its middle writes 50 to settings.xml, "continue" lets the clock run.
TEST_F(PauseMenuTest, EscapeDragAndContinueThroughTheGuiRoot) {
    game::CGameWindow* w = Play();
    settings->SetMusicVolume(100);
    auto* gui = dynamic_cast<mwk::gui::CGuiRoot*>(world.App().GetGuiRoot());
    ASSERT_NE(gui, nullptr);
    game::CLevelView& view = w->GetLevelView();
    // The fresh account has done no step: every step done, so no tip comes over the menu.
    std::vector<int> every(300);
    std::iota(every.begin(), every.end(), 0);
    game::CTutorialManager::GetInstance()->MarkStepsDone(every);
    for (int i = 0; i < 400 && view.GetElapsedSeconds() < 2; ++i) {
        level_test::CloseShownTip();
        world.Frame(250);
    }
    ASSERT_GE(view.GetElapsedSeconds(), 2) << "the level clock runs";

    // A tip the clock brought up pauses the level until it is closed and a frame has passed.
    for (int i = 0; i < 20 && (view.IsPaused() || w->IsTipShown() || w->GetChild()); ++i) {
        if (!level_test::CloseShownTip())
            if (auto* child = dynamic_cast<game::CWindow*>(w->GetChild())) child->Close();
        world.Frame();
    }
    ASSERT_FALSE(view.IsPaused());
    EXPECT_TRUE(gui->OnKeyDown(mwk::gui::kKeyEscape, 0, 0));
    world.Frame();
    game::CGameMenuDialog* menu = Menu(w);
    ASSERT_NE(menu, nullptr) << "Escape opens the pause menu";
    EXPECT_TRUE(view.IsPaused());
    const int stopped = view.GetElapsedSeconds();
    world.Frames(20, 250);
    EXPECT_EQ(view.GetElapsedSeconds(), stopped) << "the clock waits";

    game::CSliderWidget* slider = menu->GetMusicSlider();
    ASSERT_NE(slider, nullptr);
    mwk::gui::CImageWidget* thumb = slider->GetThumb();
    ASSERT_NE(thumb, nullptr);
    mwk::misc::CPoint2f thumbAt, sliderAt;
    thumb->GetAbsolutePos(thumbAt, true);
    slider->GetAbsolutePos(sliderAt, true);
    const float half = thumb->GetActualSize().width / 2.0f;
    const int y = static_cast<int>(thumbAt.Y + thumb->GetActualSize().height / 2.0f);
    const int from = static_cast<int>(thumbAt.X + half);
    // The thumb's centre at the middle of its travel: value 0.5.
    const int to = static_cast<int>(sliderAt.X + half + (slider->GetActualSize().width - 2.0f * half) / 2.0f);
    gui->MouseDown({from, y}, 0, 0);
    for (int x = from; x >= to; x -= 20) gui->MouseMove({std::max(x, to), y}, 0);
    gui->MouseMove({to, y}, 0);
    gui->MouseUp({to, y}, 0, 0);
    world.Frame();
    EXPECT_NEAR(slider->GetValue(), 0.5f, 0.002f);
    EXPECT_EQ(settings->GetMusicVolume(), 50);
    EXPECT_EQ(SavedVolume("music_volume"), 50) << "settings.xml on disk";

    mwk::gui::CWidget* resume = menu->GetChildWidget("continue");
    mwk::misc::CPoint2f at;
    resume->GetAbsolutePos(at, true);
    const mwk::gui::CPoint2i p{static_cast<int>(at.X + resume->GetActualSize().width / 2),
                               static_cast<int>(at.Y + resume->GetActualSize().height / 2)};
    gui->MouseDown(p, 0, 0);
    gui->MouseUp(p, 0, 0);
    world.Frames(2);
    EXPECT_EQ(w->GetChild(), nullptr);
    for (int i = 0; i < 40 && view.GetElapsedSeconds() == stopped; ++i) {
        level_test::CloseShownTip();
        world.Frame(250);
    }
    EXPECT_GT(view.GetElapsedSeconds(), stopped) << "the clock runs again";
}

// A field object's tip waits while the menu stands over the level: it would push the menu
// aside and leave the level paused with nothing to resume it.
TEST_F(PauseMenuTest, FieldTipsWaitWhileTheMenuStandsOverTheLevel) {
    game::CGameWindow* w = Play();
    ASSERT_EQ(game::LevelTipParent(), w);
    w->Close();
    game::CGameMenuDialog* menu = Menu(w);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(game::LevelGameWindow(), w) << "dialogs still open over the level window";
    EXPECT_EQ(game::LevelTipParent(), nullptr);
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    tutorial->GetStep("pets_hungry")->Reset();
    EXPECT_FALSE(tutorial->ShowTipWidget("pets_hungry", game::LevelTipParent(), 100.0f, 100.0f, true, true));
    world.Frames(2);
    EXPECT_EQ(Menu(w), menu) << "the menu stays over the level";
    menu->OnEvent("pressed", menu->GetChildWidget("continue"));
    world.Frames(2);
    EXPECT_EQ(game::LevelTipParent(), w);
}

}  // namespace
