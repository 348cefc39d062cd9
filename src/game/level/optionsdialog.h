// The options dialog over the world map ("options_dialog"): music and sound volumes and full
// screen (written to the game settings at once), the player's account id, the help desk, the
// credits, support and social pages (addresses from the game description's settings), the way
// back to the main menu and the question whether to leave the game. A page that no browser
// takes (or that has no address) is told in a message over the dialog, with its address.
// Main thread only.
//
//   game::COptionsDialog::ShowOver(map);
#pragma once

#include "src/game/ui/gamewindow.h"

#include <win32/addressopen.h>

#include <string>
#include <vector>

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
    // The pages handed to the browser: one that no browser took is told (error dialog).
    void Update() override;
    // The message for a page that did not open: the text "$5651" and the address.
    static std::wstring PageNotOpenedText(const std::string& address);

    // The quit question's answer: yes leaves the application, no shows the dialog again.
    static void OnQuitConfirmed(void* dialog, int result);

    CSliderWidget* GetMusicSlider() const { return m_MusicSlider; }
    CSliderWidget* GetSoundSlider() const { return m_SoundSlider; }
    mwk::gui::CCheckboxWidget* GetFullscreenCheck() const { return m_FullscreenCheck; }
    CWindow* GetQuitQuestion() const { return m_QuitQuestion; }

private:
    struct OpenedPage {
        compat::AddressOpenState state;
        std::string address;
    };
    void Watch(compat::AddressOpenState state, const std::string& address);
    void TellFailedPages();

    std::vector<OpenedPage> m_Pages;  // handed to the browser, its answer not come yet
    // Not counted: children of the dialog.
    mwk::gui::CCheckboxWidget* m_FullscreenCheck = nullptr;
    CSliderWidget* m_MusicSlider = nullptr;
    CSliderWidget* m_SoundSlider = nullptr;
    CWindow* m_QuitQuestion = nullptr;  // our child window while asked
    bool m_Binding = false;             // the sliders report their value while they are set up
};

}  // namespace game
