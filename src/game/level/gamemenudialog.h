// The pause menu over the level window ("game_menu_dialog"): the level's goals with their
// progress, the music and sound volume sliders (written to the game settings at once), and
// "continue" or "exit" (the level given up as lost). The level window pauses the level and the
// sounds before it opens the menu; the menu pauses the sounds once more while it lives, so the
// pauses nest in the audio manager and "continue" leaves them as they were before the level
// window paused. Main thread only.
//
//   game::CGameMenuDialog::Show();  // over the current level's window
#pragma once

#include "src/game/ui/gamewindow.h"

namespace game {

class CSliderWidget;

// The slider's value 0..1 as a volume 0..100, cut, not rounded (0.499 is 49); a value that
// stands for a whole volume (0.29f) gives that volume in spite of the float's error.
int VolumeFromSlider(float value);

// Binds "music_volume_slider" and "sound_volume_slider" below `window`, sets them from the
// settings' volumes and attaches "music_volume_indicator" and "sound_volume_indicator" to them.
// The pause menu and the options dialog share it.
void BindVolumeSliders(CWindow* window, CSliderWidget*& music, CSliderWidget*& sound);

class CGameMenuDialog : public CWindow {
public:
    // Opens the menu centred over the current level's window as its child; null without a
    // running level.
    static CGameMenuDialog* Show();

    // The layout (through LoadTemplate), one pause goal cell per goal of the level into
    // "table" (the last goal first), and all sounds paused.
    CGameMenuDialog();
    // Resumes all sounds.
    ~CGameMenuDialog() override;
    // "pressed": "continue" and "close" close the menu; "exit" gives the level up and removes
    // the menu, leaving the level paused. "value_changed" of a slider stores its volume and
    // saves the settings. Check-box events are ignored: the menu binds no check box.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    // The template; false when it fails. Then the old check-box groups "music" and "sound"
    // go, and the volume sliders are bound and set. Answers false in every case.
    bool LoadTemplate(const mwk::gui::CFixedString88& name) override;
    // Resumes all sounds, marks the menu for removal and resumes the level.
    void Close() override;

    CSliderWidget* GetMusicSlider() const { return m_MusicSlider; }
    CSliderWidget* GetSoundSlider() const { return m_SoundSlider; }

private:
    // Not counted: children of the menu.
    CSliderWidget* m_MusicSlider = nullptr;
    CSliderWidget* m_SoundSlider = nullptr;
    bool m_Binding = false;  // the sliders report their value while they are set up
};

}  // namespace game
