/*
 * Three pop-up windows that tell the player something: a finished quest, a news message and a
 * notification. Each fills its layout in the constructor, is put over its parent by Show and ends
 * on a button press. The news and notification windows settle their business in Close, where the
 * message is accepted or the notification removed, so closing by that way cannot skip it. Sharing
 * a notification does not go through Close and removes the notification itself.
 */
#include "src/game/map/mapmessagewindows.h"

#include "engine/core/format.h"
#include "engine/core/log.h"
#include "engine/gui/clipwidget.h"
#include "engine/misc/anim/clip.h"
#include "engine/res/strings.h"
#include "src/game/base/gameconstants.h"
#include "src/game/live/notificationmanager.h"
#include "src/game/live/questsconfig.h"
#include "src/game/server/networkprofile.h"
#include "src/game/store/socialprofile.h"
#include "src/game/ui/cliphelpers.h"
#include "src/game/ui/dialogs.h"

#include <cstring>
#include <vector>

namespace game {

namespace {

bool isPressed(const char* name) { return name && std::strcmp(name, "pressed") == 0; }

// The string `id` with the thing's name (itself possibly a string reference) in its "%s".
std::wstring Named(int id, const std::wstring& name) {
    // Without the table or the string the bare name is returned, so the text still says which
    // thing is meant. References inside the name are expanded before it is put into the format.
    mwk::res::CStringsFactory* strings = mwk::res::CStringsFactory::GetInstance();
    const wchar_t* format = strings ? strings->GetString(id) : nullptr;
    if (!format) return name;
    return mwk::core::FormatW(format, strings->ExpandStringRefs(name));
}

}  // namespace

// ---- congratulation ----

CMapCongratulationWindow::CMapCongratulationWindow(int quest) : m_Quest(quest) {
    LoadLayoutOrLog(this, "congratulation_window");
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const QuestRecord* record = profile ? profile->GetQuest(quest) : nullptr;
    // All that follows is read from the record, so without one the window keeps the layout's own
    // texts and pictures.
    if (!record) return;
    const CGameConstants& constants = CGameConstants::GetInstance();
    const SpeakerConfig& giver = constants.GetSpeakerConfig(record->giver);
    if (!giver.icons.empty()) SetChildImage("quest_giver_big", giver.icons.front());
    const CQuestInfo* info = CQuestsConfig::GetInstance()->Get(quest);
    if (info) SetChildTextUtf8("quest_finish_text", info->GetFinish());
    ConfigId icon;
    if (record->kind == 0) {
        // The building of the first task at the task's level.
        const QuestTask& task = record->tasks[0];
        // amount counts from 1 and the icon lookups from 0, so an amount of 3 asks for entry 2.
        // The object number picks the kind of building: 2 a house, 5 a storage, 7 a transport.
        // Other numbers leave icon empty, and the layout's picture stays.
        if (task.object == 2) icon = constants.GetHouseIcon(task.amount - 1, task.count);
        if (task.object == 5) icon = constants.GetStorageIcon(task.amount - 1, task.count);
        if (task.object == 7) icon = constants.GetTransportIcon(task.amount - 1, task.count);
    } else if (record->kind == 1) {
        if (info) SetChildTextUtf8("title2", info->GetName());
        // The quest's own result image comes first. If there is none, the item of the last valid
        // task stands in: with tasks 0 and 1 valid and task 2 not, the loop ends on task 1.
        // Without a valid task the icon stays empty.
        if (record->object != 0) icon = constants.GetQuestResultImage(record->object);
        if (icon.IsEmpty()) {
            const QuestTask* last = nullptr;
            for (const QuestTask& task : record->tasks)
                if (task.valid) last = &task;
            if (last) icon = constants.GetQuestItemConfig(last->object).icon_image;
        }
    }
    if (!icon.IsEmpty()) SetChildImage("icon", icon);
}

CMapCongratulationWindow* CMapCongratulationWindow::Show(CWindow* parent, int quest) {
    return ShowCentredOver(parent, new CMapCongratulationWindow(quest));
}

int CMapCongratulationWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (isPressed(name) && sender && (sender->GetName().Str() == "ok" || sender->GetName().Str() == "button_close")) {
        AddFlags(mwk::gui::WF_REMOVE);
        return 1;
    }
    return CWindow::OnEvent(name, sender);
}

// ---- news ----

CMapNewsWindow::CMapNewsWindow(const MessageInfo& message, RemoveFromMailbox remove)
    : m_MessageId(message.id), m_Remove(std::move(remove)) {
    LoadLayoutOrLog(this, "news_window");
    static const char* const kPictures[] = {"one_heart_billing_icon", "two_coins_billing_icon", "billing_cristals_2"};
    SetChildTextUtf8("info", message.text);
    // The check keeps the index inside the three pictures, and the button's label follows it:
    // string 122 when there is something to receive, string 1 when there is only text to read.
    if (message.contentType >= 0 && message.contentType <= 2) {
        SetChildImage("icon", mwk::gui::CFixedString88(kPictures[message.contentType]));
        SetChildText("button_label", L"$122");
    } else {
        HideChildWidget("icon_back");
        SetChildText("button_label", L"$1");
    }
}

CMapNewsWindow* CMapNewsWindow::Show(CWindow* mailbox, const MessageInfo& message, RemoveFromMailbox remove) {
    return ShowCentredOver(mailbox, new CMapNewsWindow(message, std::move(remove)));
}

// The sender is not looked at: a press of any button that reaches the window closes it and so
// accepts the message.
int CMapNewsWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!isPressed(name)) return CWindow::OnEvent(name, sender);
    Close();
    return 1;
}

void CMapNewsWindow::Close() {
    if (!m_Accepted) {
        // Set before the calls below, so a second Close, even one made from inside m_Remove,
        // neither accepts nor removes the message again.
        m_Accepted = true;
        CNetworkProfile* profile = CNetworkProfile::GetExisting();
        if (!profile || !profile->AcceptMessages({m_MessageId}))
            mwk::core::CLog::Instance()->LogMessage("game", 2, "message %d was not accepted", m_MessageId);
        // Runs whether or not the message was accepted. An empty callback is allowed; the window
        // then closes without touching a mailbox.
        if (m_Remove) m_Remove(m_MessageId);
    }
    CWindow::Close();
}

// ---- notification ----

CMapNotificationWindow::CMapNotificationWindow(NotificationInfo* notification) : m_Notification(notification) {
    LoadLayoutOrLog(this, "notification_window");
    HideChildWidget("share");
    if (!notification) return;
    // Copied because the window still handles presses after RemoveNotification has let go of the
    // notification.
    m_Type = notification->type;
    const CGameConstants& constants = CGameConstants::GetInstance();
    // What the two numbers mean depends on the type. The house, storage, transport and cage icons
    // take the target first: detail 2 and target 4 ask for GetHouseIcon(4, 2).
    const int first = notification->detail;
    const int second = notification->target;
    // The text for types 1 to 5. Types 0, 6 and 7 replace it with their own, and an unknown type
    // blanks it.
    std::wstring info = L"$268";
    switch (notification->type) {
    case 0: {
        // The building type numbers the map's houses from 1; their records count from 0.
        const MapHouseConfig& house = constants.GetMapHouseConfig(first - 1);
        m_Picture = house.icon_image;
        if (CSocialProfile* social = CSocialProfile::PeekInstance(); social && social->CanShare()) ShowChildWidget("share");
        info = Named(267, house.name);
        // A house opened: a stray tap must not take away the way to share it.
        SetCloseOnTap(false);
        break;
    }
    case 1:
        m_Picture = constants.GetHouseIcon(second, first);
        break;
    case 2:
        m_Picture = constants.GetStorageIcon(second, first);
        break;
    case 3:
        m_Picture = constants.GetTransportIcon(second, first);
        break;
    case 4:
        m_Picture = constants.GetProductPetIcon(second);
        break;
    case 5:
        m_Picture = constants.GetCageIcon(second, first);
        ShowChildWidget("ok2");
        break;
    case 6:
        m_Picture = mwk::gui::CFixedString88("three_hearts_billing_icon");
        info = L"$271";
        break;
    case 7: {
        const BuffConfig& booster = constants.GetBuff(first);
        m_Picture = booster.icon_image;
        info = Named(272, booster.name);
        break;
    }
    default:
        // m_Picture stays empty as well, so the icon clip below is left as the layout has it.
        info = L"";
        break;
    }
    SetChildText("info", info);
    // The icon clip's picture clip shows the picture at its own size.
    if (auto* icon = dynamic_cast<mwk::gui::CClipWidget*>(GetChildWidget("icon")); icon && !m_Picture.IsEmpty())
        ShowClipPicture(FindNestedClipImage(icon->GetClip(), "object", "object copy 1"), m_Picture);
}

CMapNotificationWindow* CMapNotificationWindow::Show(CWindow* parent, NotificationInfo* notification) {
    return ShowCentredOver(parent, new CMapNotificationWindow(notification));
}

// May be called more than once: the first call clears the member, and later ones find null and
// return.
void CMapNotificationWindow::RemoveNotification() {
    if (!m_Notification) return;
    // The manager deletes it: forget it first.
    NotificationInfo* notification = m_Notification;
    m_Notification = nullptr;
    if (CNotificationManager* manager = CNotificationManager::GetInstance()) manager->Remove(notification);
}

int CMapNotificationWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!isPressed(name) || !sender) return CWindow::OnEvent(name, sender);
    const std::string& id = sender->GetName().Str();
    if (id == "close" || id == "ok2") {
        Close();
    } else if (id == "share") {
        if (m_Type == 0) {
            if (CSocialProfile* social = CSocialProfile::PeekInstance()) social->Share(0, 0, true);
            // Needed here because this branch ends the window through the remove flag and not
            // through Close, which would otherwise do it.
            RemoveNotification();
        }
        AddFlags(mwk::gui::WF_REMOVE);
    }
    // Presses from other named buttons also count as handled and change nothing.
    return 1;
}

void CMapNotificationWindow::Close() {
    RemoveNotification();
    CWindow::Close();
}

}  // namespace game
