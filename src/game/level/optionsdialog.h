// The options dialog over the world map ("options_dialog"): music and sound volumes and full
// screen (written to the game settings at once), the player's account id, the help desk, the
// credits, support and social pages (addresses from the game description's settings), the way
// back to the main menu and the question whether to leave the game. Main thread only.
//
//   game::COptionsDialog::ShowOver(map);
#pragma once

#include "src/game/ui/gamewindow.h"

namespace mwk::gui {
class CCheckboxWidget;
}  // namespace mwk::gui

namespace game {

class CSliderWidget;

class COptionsDialog : public CWindow {
public:
    // The link buttons and the settings keys of their addresses, in this order: "credits",
    // "help", "vk_net", "fb_net", "ok_net", "tw_net", "ig_net".
    struct Link {
        const char* button;
        const char* setting;
    };
    static const Link kLinks[7];

    // Creates the dialog, shows it as the owner's child window and lays it out; null without
    // an owner.
    static COptionsDialog* ShowOver(CWindow* owner);

    COptionsDialog();
    // "pressed": "ok", "close", "resume" close; "mainmenu" asks whether to leave the game (the
    // dialog hidden meanwhile); "mainmenu2" closes and sends "mainmenu" to the owner; "faq"
    // opens the help desk; the link buttons their pages. "value_changed" of a slider stores
    // its volume, "check_changed" of "check_fullscreen" switches the screen mode; both save
    // the settings. Other check boxes are ignored: the dialog binds none.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    // The quit question's answer: yes leaves the application, no shows the dialog again.
    static void OnQuitConfirmed(void* dialog, int result);

    CSliderWidget* GetMusicSlider() const { return m_MusicSlider; }
    CSliderWidget* GetSoundSlider() const { return m_SoundSlider; }
    mwk::gui::CCheckboxWidget* GetFullscreenCheck() const { return m_FullscreenCheck; }
    CWindow* GetQuitQuestion() const { return m_QuitQuestion; }

private:
    // Not counted: children of the dialog.
    mwk::gui::CCheckboxWidget* m_FullscreenCheck = nullptr;
    CSliderWidget* m_MusicSlider = nullptr;
    CSliderWidget* m_SoundSlider = nullptr;
    CWindow* m_QuitQuestion = nullptr;  // our child window while asked
    bool m_Binding = false;             // the sliders report their value while they are set up
};

}  // namespace game
