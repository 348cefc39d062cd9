/*
 * Builds the pause menu, lists the level's goals in it and turns its button and slider events into
 * changes of the level and the settings. Show creates the dialog and hands it to the level window
 * as its child. The constructor loads the layout, fills the goal table and adds one pause of the
 * sounds, and the destructor takes one back. Continuing goes through Close, which also resumes the
 * level; exit ends the level instead and leaves it paused.
 */
#include "src/game/level/gamemenudialog.h"

#include "src/game/base/gamesettings.h"
#include "src/game/level/aim.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/gamewidgets.h"
#include "src/game/ui/tableextwidget.h"

#include "engine/core/log.h"
#include "sound/openal/audiomanager.h"

#include <cmath>
#include <cstring>
#include <string_view>

namespace game {

namespace {

void PauseSounds(bool pause) {
    if (mwk::sound::CBaseAudioManager* audio = mwk::sound::CAudioManager::GetInstance()) audio->PauseAll(pause);
}

}  // namespace

int VolumeFromSlider(float value) {
    // A slider set from volume v holds v / 100 in a float, a hair below v / 100 for most v.
    const double scaled = static_cast<double>(value) * 100.0 + 1e-4;
    // Written as a negated test so that NaN, which fails every comparison, gives 0 like a negative
    // value. For 0.29f the sum is about 28.9999992 + 0.0001, which cuts to 29; 0.499 gives 49.9001
    // and cuts to 49.
    if (!(scaled > 0.0)) return 0;
    return scaled >= 100.0 ? 100 : static_cast<int>(std::trunc(scaled));
}

void BindVolumeSliders(CWindow* window, CSliderWidget*& music, CSliderWidget*& sound) {
    music = dynamic_cast<CSliderWidget*>(window->GetChildWidget("music_volume_slider"));
    sound = dynamic_cast<CSliderWidget*>(window->GetChildWidget("sound_volume_slider"));
    const CGameSettings* settings = CGameSettings::GetInstance();
    auto set = [window](CSliderWidget* slider, int volume, std::string_view indicator) {
        // A layout without this slider leaves the caller's pointer null, and its indicator is not
        // looked up.
        if (!slider) return;
        slider->SetValue(static_cast<float>(volume) / 100.0f, false);
        auto* clip = dynamic_cast<mwk::gui::CClipWidget*>(window->GetChildWidget(indicator));
        slider->SetClip(CSliderWidget::ClipWidgetRef(clip));
    };
    set(music, settings ? settings->GetMusicVolume() : 100, "music_volume_indicator");
    set(sound, settings ? settings->GetSoundVolume() : 100, "sound_volume_indicator");
}

CGameMenuDialog* CGameMenuDialog::Show() {
    CLevelView* view = CLevelView::GetCurrent();
    CWindow* level = view && view->GetGameWindow() ? view->GetGameWindow()->GetWindow() : nullptr;
    if (!level) {
        mwk::core::CLog::Instance()->LogMessage("game", 2, "pause menu: no level window to open over");
        return nullptr;
    }
    // The handle keeps the new dialog alive until the level window has it as a child. The pointer
    // returned is not counted, so it is good only as long as the menu is open.
    mwk::misc::CRefHandle<CGameMenuDialog> dialog(new CGameMenuDialog());
    CenterOver(dialog.Get(), level);
    level->ShowChildWindow(mwk::gui::CBaseWindowRef(dialog.Get()));
    return dialog.Get();
}

CGameMenuDialog::CGameMenuDialog() {
    // Answers false whether or not the template was there; a missing one is logged.
    (void)CGameMenuDialog::LoadTemplate(mwk::gui::CFixedString88("game_menu_dialog"));
    UpdateLayoutEx(true);
    const CLevelData* data = CLevelData::GetCurrent();
    auto* table = dynamic_cast<CTableExtWidget*>(FindChild(std::string_view("table"), false).Get());
    if (data && table) {
        const std::list<CLevelGoal>& goals = data->GetGoals();
        for (auto goal = goals.rbegin(); goal != goals.rend(); ++goal)
            table->AddCell(mwk::gui::CWidgetRef(CPauseGoalCell::Create(*goal)));
    }
    PauseSounds(true);
}

CGameMenuDialog::~CGameMenuDialog() { PauseSounds(false); }

bool CGameMenuDialog::LoadTemplate(const mwk::gui::CFixedString88& name) {
    if (!CWindow::LoadTemplate(name)) {
        mwk::core::CLog::Instance()->LogMessage("game", 3, "dialog layout '%s' is missing", name.Str());
        return false;
    }
    RemoveChildWidget(this, "music", false);
    RemoveChildWidget(this, "sound", false);
    // Setting a slider raises "value_changed"; without this mark OnEvent would write the volumes
    // just read back to the settings and save them.
    m_Binding = true;
    BindVolumeSliders(this, m_MusicSlider, m_SoundSlider);
    m_Binding = false;
    return false;
}

void CGameMenuDialog::Close() {
    // Takes back one of two nested pauses: the level window made one before opening the menu, the
    // constructor the other. The destructor takes back the second when the menu goes.
    PauseSounds(false);
    AddFlags(mwk::gui::WF_REMOVE);
    if (CLevelView* view = CLevelView::GetCurrent()) view->SetPaused(false);
}

int CGameMenuDialog::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!name || !sender) return 0;
    // A copy of the name, so the comparisons below do not depend on the sender staying alive.
    const std::string from = sender->GetName().Str();
    if (std::strcmp(name, "pressed") == 0) {
        if (from == "continue" || from == "close") {
            Close();
            return 1;
        }
        if (from == "exit") {
            // The level's end may put its dialog in the menu's place, which lets the menu go.
            mwk::misc::CRefHandle<CGameMenuDialog> keep(this);
            // Both ways end in ForceTimeOutEnd; QuitLevel is how the level window reaches it.
            if (CLevelView* view = CLevelView::GetCurrent()) {
                if (auto* window = dynamic_cast<CGameWindow*>(view->GetGameWindow()))
                    window->QuitLevel();
                else
                    view->ForceTimeOutEnd();
            }
            AddFlags(mwk::gui::WF_REMOVE);
            return 1;
        }
        return 0;
    }
    if (std::strcmp(name, "value_changed") == 0) {
        // Reported as handled, though nothing is stored.
        if (m_Binding) return 1;
        auto* slider = dynamic_cast<CSliderWidget*>(sender);
        CGameSettings* settings = CGameSettings::GetInstance();
        if (!slider || !settings) return 0;
        const auto volume = static_cast<std::uint16_t>(VolumeFromSlider(slider->GetValue()));
        if (from == "music_volume_slider")
            settings->SetMusicVolume(volume);
        else if (from == "sound_volume_slider")
            settings->SetSoundVolume(volume);
        else
            return 0;
        settings->Save();
        return 1;
    }
    return 0;
}

}  // namespace game
