// The options dialog in a running application over an owner window, signed in to the local game
// server: built from the shipped layout, the volumes and full screen written to settings.xml at
// once, the buttons that close it, the quit question over the hidden dialog, and the help and
// link addresses of the shipped game description, recorded at the program launch.
#include "level_fixture.h"

#include "src/game/app/screens.h"
#include "src/game/base/gamesettings.h"
#include "src/game/level/optionsdialog.h"
#include "src/game/store/socialprofile.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/gamewidgets.h"

#include "engine/core/application.h"
#include "engine/core/gamedescription.h"
#include "engine/core/settings.h"
#include "engine/core/systemintegration.h"
#include "engine/gui/checkboxwidget.h"
#include "engine/gui/clipwidget.h"
#include "engine/misc/anim/clip.h"
#include "src/game/ui/cliphelpers.h"
#include "engine/gui/guiroot.h"
#include "engine/gui/buttonwidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/res/strings.h"

#include <win32/shell.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using mwk::gui::WF_HIDDEN;
using mwk::gui::WF_REMOVE;

// The window the dialog opens over: records the events it is sent.
class OptionsOwnerWindow : public game::CWindow {
public:
    // Writes each event down as its name, adding " from " and the sender's name when there is a
    // sender. A recorded "mainmenu" with nothing after it therefore proves that the event came
    // without one. The 1 returned reports the event as handled.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override {
        events.push_back(std::string(name ? name : "") + (sender ? " from " + sender->GetName().Str() : ""));
        return 1;
    }
    std::vector<std::string> events;
};

// Each test gets a world of its own with an OptionsOwnerWindow on screen and a fresh settings
// object. SetUp swaps process-wide state (the user folder and the settings instance), and TearDown
// puts the folder back, so tests do not leak into each other.
class OptionsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.Start()) << world.Error();
        // The reference lives only for this function. Afterwards the plain pointer `owner` is good
        // only while the application keeps the window on screen.
        game::CWindowRef ref(new OptionsOwnerWindow());
        ref->SetSize(2048, 1536);
        game::CScreens::GetInstance().SwitchTo(ref);
        world.Frame();
        owner = static_cast<OptionsOwnerWindow*>(ref.Get());
        // The settings this test saves go to a user folder of this world's own: the process's
        // user folder is every later world's too, which would start in this test's mode (and
        // a description read where no game.xml was names none, keeping the settings in memory).
        std::wstring& folder = mwk::core::CGameDescription::GetInstance()->m_UserDataFolder;
        // Kept before the folder is overwritten. If SetUp stops at an earlier assertion this stays
        // unset, and TearDown then leaves the folder alone.
        oldUserFolder = folder;
        folder = (world.RunDir() / "user").wstring();
        // The old instance goes first, so that GetInstance builds one after the folder has
        // changed. The file path check below confirms that the new instance has a file to save to.
        game::CGameSettings::Release();
        settings = game::CGameSettings::GetInstance();
        ASSERT_NE(settings, nullptr);
        ASSERT_FALSE(settings->GetFilePath().empty()) << "the world's user folder";
    }
    // GoogleTest calls this even when SetUp failed, so nothing here may count on `owner` or
    // `settings` being set.
    void TearDown() override {
        // The hooks capture local variables of the test body by reference, and those are gone by
        // now. The hook is dropped before the world stops, so no late launch can reach them.
        compat::SetShellExecuteHook(nullptr);
        world.Stop();
        if (oldUserFolder) mwk::core::CGameDescription::GetInstance()->m_UserDataFolder = *oldUserFolder;
    }
    // Opens the dialog through the same call for every test and checks that it became the owner's
    // child. The check does not stop the test, so callers that go on to use the pointer assert it
    // themselves.
    game::COptionsDialog* Open() {
        game::COptionsDialog* dialog = game::COptionsDialog::ShowOver(owner);
        EXPECT_EQ(owner->GetChild(), dialog);
        return dialog;
    }
    // A missing label gives "<no label>", which differs from a label that is present but empty.
    static std::wstring Text(const mwk::gui::CBaseWidget* parent, const char* name) {
        auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(game::GetChildWidget(parent, name));
        return label ? label->GetText() : L"<no label>";
    }
    // The fallback differs from the one in Text on purpose: a missing label compared with a
    // missing string still fails instead of matching.
    static std::wstring String(int id) {
        const wchar_t* s = mwk::res::CStringsFactory::GetInstance()->GetString(id);
        return s ? s : L"<no string>";
    }
    // A widget that does not exist counts as hidden, so EXPECT_FALSE(Hidden(...)) also proves that
    // it is there. Only the widget's own flag is read, not those of its parents.
    static bool Hidden(const mwk::gui::CBaseWidget* parent, const char* name) {
        const mwk::gui::CWidget* w = game::GetChildWidget(parent, name);
        return !w || (w->GetFlags() & WF_HIDDEN);
    }
    // Reads the file from disk on every call, so a match proves that the value was saved and not
    // just changed in memory.
    std::string SettingsText() const {
        std::ifstream in(std::filesystem::path(settings->GetFilePath()));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Presses with the mouse at the widget's centre, unlike the tests that call OnEvent directly,
    // then runs a frame. A failed assertion here leaves only this helper; the test itself carries
    // on.
    void Press(mwk::gui::CBaseWidget* widget) {
        ASSERT_TRUE(level_test::PressCentre(world, widget));
        world.Frame();
    }

    level_test::LevelWorld world;
    OptionsOwnerWindow* owner = nullptr;
    game::CGameSettings* settings = nullptr;
    std::optional<std::wstring> oldUserFolder;  // set when the test gave the world a user folder
};

// A player tells every shown button of the dialog from the others: no two read alike.
TEST_F(OptionsDialogTest, NoTwoShownButtonsReadAlike) {
    game::COptionsDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    world.Frame();
    // Maps each button text to the names of the buttons that show it. Two buttons reading alike
    // land under one key, and its list then has two entries.
    std::map<std::wstring, std::vector<std::string>> byText;
    // `shown` is handed down the tree, because a child of a hidden widget is out of sight even
    // when its own flag is clear.
    std::function<void(const mwk::gui::CBaseWidget&, bool)> walk = [&](const mwk::gui::CBaseWidget& w, bool shown) {
        for (const auto& child : w.GetChildren()) {
            if (!child) continue;
            const bool visible = shown && !(child->GetFlags() & WF_HIDDEN);
            if (visible && dynamic_cast<const mwk::gui::CButtonWidget*>(child.Get())) {
                std::wstring text;
                // Joins the text of all visible labels at any depth inside the button, so a
                // caption split over several labels is compared as a whole.
                std::function<void(const mwk::gui::CBaseWidget&)> labels = [&](const mwk::gui::CBaseWidget& b) {
                    for (const auto& part : b.GetChildren())
                        if (part && !(part->GetFlags() & WF_HIDDEN)) {
                            if (auto* label = dynamic_cast<const mwk::gui::CLabelWidget*>(part.Get()))
                                text += label->GetText();
                            labels(*part);
                        }
                };
                labels(*child);
                // Buttons without text are left out; otherwise they would all share the empty key
                // and count as alike.
                if (!text.empty()) byText[text].push_back(child->GetName().Str());
            }
            walk(*child, visible);
        }
    };
    walk(*dialog, true);
    // Without this floor, a walk that found no buttons would pass the loop below without checking
    // anything.
    ASSERT_GE(byText.size(), 3u);
    for (const auto& [text, buttons] : byText) EXPECT_EQ(buttons.size(), 1u) << buttons.front() << " and others";
    EXPECT_EQ(Text(dialog, "ok_label"), String(5005));
}

TEST_F(OptionsDialogTest, BuiltFromTheShippedLayoutWithTheSettingsAndTheAccountId) {
    settings->SetMusicVolume(35);
    settings->SetSoundVolume(100);
    // The dialog is closed and opened anew for each value, so the check box has to take its state
    // from the settings at opening, both off and on.
    for (bool fullscreen : {false, true}) {
        settings->SetFullscreen(fullscreen);
        game::COptionsDialog* dialog = Open();
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(Hidden(dialog, "fullscreen"));
        EXPECT_FALSE(Hidden(dialog, "mainmenu2"));
        EXPECT_EQ(Text(dialog, "mainmenu_label"), String(972));
        ASSERT_NE(dialog->GetFullscreenCheck(), nullptr);
        EXPECT_EQ(dialog->GetFullscreenCheck()->IsChecked(), fullscreen);
        ASSERT_NE(dialog->GetMusicSlider(), nullptr);
        EXPECT_FLOAT_EQ(dialog->GetMusicSlider()->GetValue(), 0.35f);
        EXPECT_FLOAT_EQ(dialog->GetSoundSlider()->GetValue(), 1.0f);
        EXPECT_EQ(dialog->GetSoundSlider()->GetClip(), dialog->GetChildWidget("sound_volume_indicator"));
        // The slider was filled with 0.35 by now; the stored 35 must not have been changed by
        // that.
        EXPECT_EQ(settings->GetMusicVolume(), 35) << "opening writes nothing";
        // "$180: %d/%s" with the user id and the client-SDK host's id.
        game::CSocialProfile* social = game::CSocialProfile::GetInstance();
        const std::string socialId = social ? social->GetSocialId() : std::string();
        // With user id 12 and social id "abc" the label would read "ID: 12/abc". Without a social
        // profile, nothing follows the slash.
        const std::string expected = "ID: " + std::to_string(world.Profile().GetUserId()) + "/" + socialId;
        EXPECT_EQ(Text(dialog, "authid"), std::wstring(expected.begin(), expected.end()));
        EXPECT_GT(world.Profile().GetUserId(), 0);
        dialog->Close();
        // The closed dialog leaves the owner during the following frames. The next pass needs the
        // owner empty, since Open expects its own dialog as the child.
        world.Frames(2);
        EXPECT_EQ(owner->GetChild(), nullptr);
    }
}

TEST_F(OptionsDialogTest, SlidersAndFullScreenWriteTheSettingsAtOnce) {
    settings->SetFullscreen(false);
    game::COptionsDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // 0.499 is 49.9 percent and must be stored as 49: the fraction is cut off, where rounding
    // would give 50.
    dialog->GetMusicSlider()->SetValue(0.499f, true);
    dialog->GetSoundSlider()->SetValue(1.0f, true);
    EXPECT_EQ(settings->GetMusicVolume(), 49);
    EXPECT_EQ(settings->GetSoundVolume(), 100);
    EXPECT_NE(SettingsText().find("music_volume=\"49\""), std::string::npos) << SettingsText();

    mwk::core::CApplication& app = world.App();
    // The starting state, without which the later check for full screen could pass with no change
    // at all.
    EXPECT_FALSE(app.IsRendererFullscreen());
    dialog->GetFullscreenCheck()->SetChecked(true, true);
    EXPECT_TRUE(settings->IsFullscreen());
    EXPECT_TRUE(app.IsRendererFullscreen()) << "the screen mode changes at once";
    EXPECT_NE(SettingsText().find("fullscreen=\"true\""), std::string::npos) << SettingsText();
    dialog->GetFullscreenCheck()->SetChecked(false, true);
    EXPECT_FALSE(settings->IsFullscreen());
    EXPECT_FALSE(app.IsRendererFullscreen());
    EXPECT_NE(SettingsText().find("fullscreen=\"false\""), std::string::npos) << SettingsText();

    // Check boxes the dialog never binds: ignored, nothing saved.
    const bool notifications = settings->IsNotificationsEnabled();
    const std::string before = SettingsText();
    for (const char* name : {"check_music", "check_sounds", "check_notifications"}) {
        // A bare widget that carries just the name is enough, as the event is handed to the dialog
        // directly. The expected 0 means not handled, against the 1 that handled events return.
        mwk::gui::CWidget stray(name);
        EXPECT_EQ(dialog->OnEvent("check_changed", &stray), 0) << name;
    }
    EXPECT_EQ(settings->IsNotificationsEnabled(), notifications);
    EXPECT_EQ(settings->GetMusicVolume(), 49);
    // Compares the whole file, so a write to any setting would show, not only to the ones read
    // above.
    EXPECT_EQ(SettingsText(), before);
}

// The bar beside a slider shows its value and keeps showing it as time goes on: a muted
// slider's bar stays empty, a half one half full.
TEST_F(OptionsDialogTest, TheVolumeBarsHoldTheSlidersValuesAsTimeGoesOn) {
    settings->SetMusicVolume(0);
    settings->SetSoundVolume(50);
    game::COptionsDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // Returns the width of the clip's "fill" object, looked up afresh on each call. A missing
    // indicator or object gives -1, which the check for at least 0 tells apart from an empty bar.
    auto fill = [&](const char* indicator) {
        auto* clip = dynamic_cast<mwk::gui::CClipWidget*>(dialog->GetChildWidget(indicator));
        const mwk::misc::anim::CClipObject* object = clip ? clip->GetClip().FindObject("fill") : nullptr;
        return object ? game::ClipQuadSize(*object).X : -1.0f;
    };
    world.Frames(2);
    const float music = fill("music_volume_indicator"), sound = fill("sound_volume_indicator");
    ASSERT_GE(music, 0.0f);
    EXPECT_LT(music, 10.0f) << "muted";
    // Volume 50 is half of 300, so about 150; the tolerance of 10 leaves room for the way the clip
    // draws it.
    EXPECT_NEAR(sound, 150.0f, 10.0f) << "half of the bar's 300";
    world.Frames(150);  // over two seconds, past the clip's end
    // Compared with the width measured before the wait and not with a round number, so any drift
    // over time shows.
    EXPECT_FLOAT_EQ(fill("music_volume_indicator"), music);
    EXPECT_FLOAT_EQ(fill("sound_volume_indicator"), sound);
    dialog->GetMusicSlider()->SetValue(1.0f, true);
    world.Frames(2);
    EXPECT_NEAR(fill("music_volume_indicator"), 300.0f, 10.0f);
    dialog->Close();
    world.Frames(2);
}

TEST_F(OptionsDialogTest, OkCloseResumeAndMainMenu2CloseItAndTheLastTellsTheOwner) {
    for (const char* name : {"ok", "close", "resume"}) {
        game::COptionsDialog* dialog = Open();
        // Stands in as the sender when the layout has no widget of this name; the dialog must
        // answer to the name either way.
        mwk::gui::CWidget stray(name);
        mwk::gui::CBaseWidget* sender = dialog->GetChildWidget(name);
        EXPECT_EQ(dialog->OnEvent("pressed", sender ? sender : &stray), 1) << name;
        // Closing only marks the dialog, so it can still be read here. It is gone after the frames
        // below, and `dialog` must not be used past them.
        EXPECT_TRUE(dialog->GetFlags() & WF_REMOVE) << name;
        world.Frames(2);
        EXPECT_EQ(owner->GetChild(), nullptr) << name;
    }
    // The three plain ways of closing leave the owner untold, so whatever is recorded next comes
    // from "mainmenu2".
    EXPECT_TRUE(owner->events.empty());
    game::COptionsDialog* dialog = Open();
    Press(dialog->GetChildWidget("mainmenu2"));
    world.Frames(2);
    EXPECT_EQ(owner->GetChild(), nullptr);
    EXPECT_EQ(owner->events, std::vector<std::string>{"mainmenu"}) << "the owner hears it, without a sender";
}

TEST_F(OptionsDialogTest, TheQuitQuestionHidesTheDialogNoBringsItBackUnchangedYesQuits) {
    settings->SetMusicVolume(64);
    game::COptionsDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // Changed after opening, so that the later check shows the hidden dialog kept its live state:
    // 0.25 must still stand after the question is answered with no.
    dialog->GetSoundSlider()->SetValue(0.25f, true);
    const bool checked = dialog->GetFullscreenCheck()->IsChecked();

    Press(dialog->GetChildWidget("mainmenu"));
    // The question is a child of the dialog, not of the owner, which is why the dialog is hidden
    // rather than closed.
    auto* question = dynamic_cast<game::CYesNoDialog*>(dialog->GetChild());
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(dialog->GetQuitQuestion(), question);
    EXPECT_TRUE(dialog->GetFlags() & WF_HIDDEN);
    EXPECT_EQ(Text(question, "info_description"), String(956));
    EXPECT_EQ(Text(question, "title"), String(957));
    EXPECT_EQ(Text(question, "subtitle"), String(65));

    // The question takes the press through the hidden dialog.
    Press(question->GetChildWidget("no"));
    world.Frames(2);
    EXPECT_EQ(dialog->GetChild(), nullptr);
    EXPECT_EQ(dialog->GetQuitQuestion(), nullptr);
    EXPECT_FALSE(dialog->GetFlags() & WF_HIDDEN) << "no: the dialog again";
    EXPECT_FLOAT_EQ(dialog->GetMusicSlider()->GetValue(), 0.64f);
    EXPECT_FLOAT_EQ(dialog->GetSoundSlider()->GetValue(), 0.25f);
    EXPECT_EQ(dialog->GetFullscreenCheck()->IsChecked(), checked);
    EXPECT_EQ(owner->GetChild(), dialog);

    auto* system = dynamic_cast<mwk::core::CStandaloneApplicationWindows*>(world.App().GetSystemIntegration());
    ASSERT_NE(system, nullptr);
    // Asked after the "no" and before the "yes", so it also shows that "no" did not request a
    // quit.
    EXPECT_FALSE(system->IsQuitRequested());
    Press(dialog->GetChildWidget("mainmenu"));
    // The first question has been removed by now, so the pointer has to be fetched again.
    question = dynamic_cast<game::CYesNoDialog*>(dialog->GetChild());
    ASSERT_NE(question, nullptr);
    Press(question->GetChildWidget("yes"));
    world.Frames(2);
    EXPECT_TRUE(system->IsQuitRequested()) << "yes leaves the game";
}

TEST_F(OptionsDialogTest, HelpAndLinksOpenTheAddressesOfTheGameDescription) {
    std::vector<std::wstring> opened;
    // Records the address instead of starting a browser; returning true reports the page as taken,
    // so no error window comes up.
    compat::SetShellExecuteHook([&](const std::wstring&, const std::wstring& file, const std::wstring&) {
        opened.push_back(file);
        return true;
    });
    // The world's game.xml names only its servers: the addresses of the shipped description are
    // copied into it.
    mwk::core::CSettingsGroup shipped;
    ASSERT_TRUE(shipped.LoadXmlFile((world.SourceDir() / "data/game.xml").wstring().c_str()));
    const mwk::core::CSettingsGroupPtr from = shipped.FindChild(mwk::core::CSettingsGroup::Key("settings"));
    const mwk::core::CSettingsGroupPtr to =
            mwk::core::CGameDescription::GetInstance()->m_Root->FindChild(mwk::core::CSettingsGroup::Key("settings"));
    // Both groups are used without further checks in the loop below.
    ASSERT_TRUE(from && to);
    for (const char* key : {"help_desk_url", "credits_url", "support_url", "vk_url", "fb_url", "ok_url", "tw_url",
                            "ig_url"})
        to->SetValue(key, from->GetValue(key).c_str());
    game::COptionsDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    const struct {
        const char* button;
        const wchar_t* address;
    } cases[] = {{"credits", L"http://127.0.0.1:8080/credits"}, {"help", L"http://127.0.0.1:8080/support"},
                 {"vk_net", L"http://127.0.0.1:8080/social/vk"}, {"fb_net", L"http://127.0.0.1:8080/social/fb"},
                 {"ok_net", L"http://127.0.0.1:8080/social/ok"}, {"tw_net", L"http://127.0.0.1:8080/social/tw"},
                 {"ig_net", L"http://127.0.0.1:8080/social/ig"}};
    for (const auto& c : cases) {
        // Emptied before each press, so a size of 1 means that this button launched exactly one
        // page.
        opened.clear();
        Press(dialog->GetChildWidget(c.button));
        ASSERT_EQ(opened.size(), 1u) << c.button;
        EXPECT_EQ(opened[0], c.address) << c.button;
    }
    opened.clear();
    Press(dialog->GetChildWidget("faq"));
    ASSERT_EQ(opened.size(), 1u);
    // The address carries the language in "l", and either of the two languages is accepted.
    EXPECT_TRUE(opened[0] == L"http://127.0.0.1:8080/help?l=en" || opened[0] == L"http://127.0.0.1:8080/help?l=ru")
            << std::string(opened[0].begin(), opened[0].end());
    EXPECT_EQ(owner->GetChild(), dialog) << "the links leave the dialog open";
}

// Where no browser takes a page (the desktop's handler ends with an error) or the description
// names no address, the dialog says so over itself, with the address, in a window that OK closes.
TEST_F(OptionsDialogTest, APageNoBrowserTakesIsToldWithItsAddress) {
    bool taken = false;
    // Captures `taken` by reference, so setting it to true further down changes the hook's answer
    // without installing another.
    compat::SetShellExecuteHook([&](const std::wstring&, const std::wstring&, const std::wstring&) { return taken; });
    // This local is the settings group of the game description and hides the fixture's `settings`,
    // which holds the player's own.
    const mwk::core::CSettingsGroupPtr settings =
            mwk::core::CGameDescription::GetInstance()->m_Root->FindChild(mwk::core::CSettingsGroup::Key("settings"));
    ASSERT_TRUE(settings);
    settings->SetValue("credits_url", "https://127.0.0.1:9/credits");
    // The empty value is the case of a description that names no address.
    settings->SetValue("vk_url", "");
    game::COptionsDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    for (const auto& [button, address] : {std::pair<const char*, std::wstring>{"credits", L"https://127.0.0.1:9/credits"},
                                          {"vk_net", L""}}) {
        SCOPED_TRACE(button);
        Press(dialog->GetChildWidget(button));
        world.Frame();
        auto* told = dynamic_cast<game::CErrorDialog*>(dialog->GetChild());
        ASSERT_NE(told, nullptr) << "nothing told the player that the page did not open";
        const std::wstring text = Text(told, "error");
        // rfind with position 0 can match only at the very start, so this checks that the text
        // begins with string 5651.
        EXPECT_EQ(text.rfind(String(5651), 0), 0u) << std::string(text.begin(), text.end());
        // Searching for the empty address of "vk_net" finds it at position 0, so the same line
        // serves both cases.
        EXPECT_NE(text.find(address), std::wstring::npos);
        // The message has to be gone before the next round, which looks for a new one as the
        // dialog's child.
        Press(told->GetChildWidget("ok"));
        world.Frames(2);
        EXPECT_EQ(dialog->GetChild(), nullptr);
        EXPECT_EQ(owner->GetChild(), dialog);
    }
    // A page a browser takes says nothing.
    taken = true;
    // The same button and address as in the first round; only the hook's answer differs, so the
    // missing message is down to that answer.
    Press(dialog->GetChildWidget("credits"));
    world.Frames(2);
    EXPECT_EQ(dialog->GetChild(), nullptr);
}

}  // namespace
