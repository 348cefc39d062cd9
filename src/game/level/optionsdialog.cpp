/*
 * Fills the options dialog from its layout, ties its controls to the game settings and acts on
 * their events. OnEvent picks the action by the sender's name; pages it opens go through Watch
 * into m_Pages, where Update polls their state until an answer comes. The quit question is a
 * separate child window that answers through the static OnQuitConfirmed, which gets the dialog
 * back as a plain pointer, so the dialog has to outlive the question.
 */
#include "src/game/level/optionsdialog.h"

#include "src/game/base/gamesettings.h"
#include "src/game/level/gamemenudialog.h"
#include "src/game/server/networkprofile.h"
#include "src/game/store/platformservices.h"
#include "src/game/store/socialprofile.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/gamewidgets.h"

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/textconv.h"
#include "engine/gui/checkboxwidget.h"
#include "engine/res/strings.h"

#include <cstring>
#include <string>

namespace game {

// OnEvent compares the sender's name with the first string and reads the address from the setting
// named by the second. A new link needs a row here and a larger array size, in the header as well.
const COptionsDialog::Link COptionsDialog::kLinks[7] = {
        {"credits", "credits_url"}, {"help", "support_url"}, {"vk_net", "vk_url"}, {"fb_net", "fb_url"},
        {"ok_net", "ok_url"},       {"tw_net", "tw_url"},    {"ig_net", "ig_url"}};

COptionsDialog* COptionsDialog::ShowOver(CWindow* owner) {
    if (!owner) return nullptr;
    // This handle lets go on return, so the returned pointer is good only as long as the owner
    // holds the dialog.
    mwk::misc::CRefHandle<COptionsDialog> dialog(new COptionsDialog());
    owner->ShowChildWindow(mwk::gui::CBaseWindowRef(dialog.Get()));
    dialog->Relayout();
    return dialog.Get();
}

COptionsDialog::COptionsDialog() {
    // A missing layout is only logged and construction goes on, so the child lookups below may
    // find nothing.
    if (!LoadTemplate(mwk::gui::CFixedString88("options_dialog")))
        mwk::core::CLog::Instance()->LogMessage("game", 3, "dialog layout '%s' is missing", "options_dialog");
    HideChildWidget("notifications");
    ShowChildWidget("fullscreen");
    ShowChildWidget("mainmenu2");
    SetChildText("mainmenu_label", L"$972");
    RemoveChildWidget(this, "music", false);
    RemoveChildWidget(this, "sound", false);
    m_FullscreenCheck = dynamic_cast<mwk::gui::CCheckboxWidget*>(GetChildWidget("check_fullscreen"));
    const CGameSettings* settings = CGameSettings::GetInstance();
    if (m_FullscreenCheck && settings && settings->IsFullscreen()) m_FullscreenCheck->SetChecked(true, false);
    // While this is set, OnEvent answers "value_changed" without storing it, so setting up the
    // sliders can't write their starting values back to the settings.
    m_Binding = true;
    BindVolumeSliders(this, m_MusicSlider, m_SoundSlider);
    m_Binding = false;
    // Either may be absent: user 42 with social id "abc" gives "$180: 42/abc", no profile gives 0,
    // and no social profile leaves nothing after the slash.
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    CSocialProfile* social = CSocialProfile::GetInstance();
    // Built by joining, never by a format: the social id is the SDK host's text.
    SetChildTextUtf8("authid", "$180: " + std::to_string(profile ? profile->GetUserId() : 0) + "/" +
                                       (social ? social->GetSocialId() : std::string()));
}

void COptionsDialog::OnQuitConfirmed(void* dialog, int result) {
    auto* self = static_cast<COptionsDialog*>(dialog);
    // Cleared for both answers: OnEvent refuses to ask again while this pointer is set.
    self->m_QuitQuestion = nullptr;
    if (result != 0) {
        if (mwk::core::CApplication* app = mwk::core::CApplication::GetCurrent()) app->Quit();
        return;
    }
    // Takes back the hiding done when the question was opened. After a yes the dialog stays hidden
    // while the application quits.
    self->SetFlags(self->GetFlags() & ~static_cast<std::uint32_t>(mwk::gui::WF_HIDDEN));
}

std::wstring COptionsDialog::PageNotOpenedText(const std::string& address) {
    mwk::res::CStringsFactory* strings = mwk::res::CStringsFactory::GetInstance();
    const wchar_t* text = strings ? strings->GetString(5651) : nullptr;
    std::wstring message = text ? text : L"";
    // Without the string table the message is just the address on a new line; without an address
    // it is just the text.
    if (!address.empty()) message += L"\n" + mwk::core::Utf8ToWide(address);
    return message;
}

void COptionsDialog::Watch(compat::AddressOpenState state, const std::string& address) {
    // A null state means no open was even started. It is replaced by one that has already failed,
    // so both cases share the same path and the message comes at once, not at the next update.
    m_Pages.push_back({state ? std::move(state)
                             : std::make_shared<std::atomic<compat::AddressOpen>>(compat::AddressOpen::Failed),
                       address});
    TellFailedPages();
}

void COptionsDialog::TellFailedPages() {
    for (auto it = m_Pages.begin(); it != m_Pages.end();) {
        // Read once per page, so both tests below see the same answer even if the state changes in
        // between.
        const compat::AddressOpen answer = it->state->load();
        if (answer == compat::AddressOpen::Pending) {
            ++it;
            continue;
        }
        if (answer == compat::AddressOpen::Failed) {
            mwk::core::CLog::Instance()->LogMessage("game", 2, "no browser took the page '%s'", it->address);
            // Showing the message must not lead back into Watch: a page added during this loop
            // would invalidate the iterator.
            CErrorDialog::Show(this, PageNotOpenedText(it->address));
        }
        // A page with its answer is dropped whatever the answer was, so a failure is told only
        // once.
        it = m_Pages.erase(it);
    }
}

void COptionsDialog::Update() {
    CWindow::Update();
    TellFailedPages();
}

int COptionsDialog::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!name) return 0;
    const std::string from = sender ? sender->GetName().Str() : std::string();
    if (std::strcmp(name, "pressed") == 0) {
        if (from == "ok" || from == "close" || from == "resume") {
            AddFlags(mwk::gui::WF_REMOVE);
        } else if (from == "mainmenu") {
            // A second press while the question is open counts as handled but opens no second one.
            if (m_QuitQuestion) return 1;
            m_QuitQuestion = ShowQuitQuestion(this, &OnQuitConfirmed, this);
            // Hidden, not disabled: the question over it takes the input through it.
            AddFlags(mwk::gui::WF_HIDDEN);
            if (m_QuitQuestion) m_QuitQuestion->Relayout();
        } else if (from == "mainmenu2") {
            AddFlags(mwk::gui::WF_REMOVE);
            // The owner gets the event with a null sender, so its handler can't rely on one.
            if (mwk::gui::CBaseWindow* owner = GetOwner()) owner->OnEvent("mainmenu", nullptr);
        } else if (from == "faq") {
            // The help desk opens by its own function; the address is passed only for the log line
            // and the message.
            Watch(OpenHelpDesk(), GetDescriptionSetting("help_desk_url"));
        } else {
            for (const Link& link : kLinks) {
                if (from != link.button) continue;
                const std::string address = GetDescriptionSetting(link.setting);
                if (address.empty())
                    mwk::core::CLog::Instance()->LogMessage("game", 2, "no '%s' in the game description", link.setting);
                // With no address nothing is opened, and the null state makes Watch report the
                // failure without one.
                Watch(address.empty() ? nullptr : OpenUrl(address), address);
                return 1;
            }
            return 0;
        }
        return 1;
    }
    CGameSettings* settings = CGameSettings::GetInstance();
    if (std::strcmp(name, "value_changed") == 0) {
        if (m_Binding) return 1;
        return StoreVolumeFromSlider(sender) ? 1 : 0;
    }
    if (std::strcmp(name, "check_changed") == 0) {
        if (from != "check_fullscreen" || !m_FullscreenCheck || !settings) return 0;
        // Applied and saved on the spot, so closing the dialog has nothing left to store and
        // undoes nothing.
        settings->SetFullscreen(m_FullscreenCheck->IsChecked());
        settings->Save();
        return 1;
    }
    return 0;
}

}  // namespace game
