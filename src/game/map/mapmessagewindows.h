// The world map's small message windows, each shown over its opener:
//
//   congratulation  "congratulation_window": a finished quest, with its giver's picture,
//                   its closing text and, for a task quest, its name from the quest file,
//                   and the quest's picture ("icon"); a quest the profile does not list shows
//                   the bare layout. "ok" or "button_close" closes it.
//   news            "news_window": a mailbox message ("info"), with a gift picture for
//                   content types 0..2; every close accepts the message and takes it off
//                   the mailbox's list.
//   notification    "notification_window": one local notification (a house opened, an
//                   upgrade done, lives refilled, a booster ready); every close removes it
//                   from the notification manager without applying it.
//
// Main thread only.
#pragma once

#include "src/game/server/nametables.h"
#include "src/game/ui/gamewindow.h"

#include <functional>

namespace game {

struct NotificationInfo;

class CMapCongratulationWindow : public CWindow {
public:
    explicit CMapCongratulationWindow(int quest);
    // Null without a parent.
    static CMapCongratulationWindow* Show(CWindow* parent, int quest);
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    int GetQuest() const { return m_Quest; }

private:
    int m_Quest;
};

class CMapNewsWindow : public CWindow {
public:
    // What the mailbox does when the message goes (takes it off its list); may be empty.
    using RemoveFromMailbox = std::function<void(int messageId)>;

    CMapNewsWindow(const MessageInfo& message, RemoveFromMailbox remove);
    static CMapNewsWindow* Show(CWindow* mailbox, const MessageInfo& message, RemoveFromMailbox remove = {});
    // Any press closes it.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    // Accepts the message (once), takes it off the mailbox, closes.
    void Close() override;
    int GetMessageId() const { return m_MessageId; }

private:
    int m_MessageId;
    RemoveFromMailbox m_Remove;
    bool m_Accepted = false;
};

class CMapNotificationWindow : public CWindow {
public:
    // A tap beside the buttons presses "close" (the layout's close on tap), except for a
    // house notification (type 0).
    explicit CMapNotificationWindow(NotificationInfo* notification);
    static CMapNotificationWindow* Show(CWindow* parent, NotificationInfo* notification);
    // "close": the close operation; "share" (a house notification): shares the house, then closes.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    // Removes the notification from the manager (once), then closes.
    void Close() override;
    // The picture the notification shows; empty when none.
    const mwk::gui::CFixedString88& GetPicture() const { return m_Picture; }

private:
    void RemoveNotification();
    NotificationInfo* m_Notification;  // the manager's, until removed
    int m_Type = -1;
    mwk::gui::CFixedString88 m_Picture;
};

}  // namespace game
