// The world map's mailbox ("messages_manager_window"): the player's messages from the game
// server, one "message" cell each in the table "messages". Gifts and requests are ticked
// ("checkbox_select", all at once with "checkbox_all") and accepted together with
// "accept_button", which closes the mailbox; news open the news window; the group reward
// opens the group's page, pays the reward and leaves the list; sticker requests and gifts
// ask through the sticker pop-up. The list follows the profile's message list whenever
// their counts differ. Main thread only.
//
//   CMapMessagesManagerWindow::Show(mapWindow);
#pragma once

#include "src/game/server/nametables.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/gamewindow.h"

#include <memory>
#include <vector>

namespace mwk::gui {
class CCheckboxWidget;
}
namespace mwk::graphics {
class CTexture;
}

namespace game {

class CMapMessagesManagerWindow;
class CTableExtWidget;

class CMapMessage : public CWidget {
public:
    enum Type : int {
        kRequest = 0,
        kGift = 1,
        kNews = 3,
        kLoginReward = 4,
        kGroupReward = 5,
        kStickerRequest = 6,
        kStickerGift = 7,
    };
    // News texts longer than this are cut and end in "...".
    static constexpr std::size_t kNewsLength = 80;

    CMapMessage(CMapMessagesManagerWindow* mailbox, const MessageInfo& message);
    ~CMapMessage() override;
    // A cell for the message, laid out.
    static mwk::misc::CRefHandle<CMapMessage> Create(CMapMessagesManagerWindow* mailbox, const MessageInfo& message);

    // Until found: a built-in sender's picture into "image", which shows a neutral friend's
    // picture until then (never the player's own).
    void Update() override;
    // Pass 0, when no child took the tap: the message's action by its type (gifts and
    // requests toggle their tick). A tap on the tick box or on a shown "button_sticker" or
    // "button_get_award" is theirs: their press acts.
    bool OnTap(mwk::gui::CPoint2i p, int pass) override;
    // "check_changed" toggles the tick; "pressed" from "button_sticker" or "button_get_award"
    // runs the message's action.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    // The message's action as a tap runs it.
    void Activate();
    // The sticker pop-up's answer (1 yes).
    void OnStickerPopupClosed(int result);

    // Gifts and requests (types other than 3 to 7).
    bool IsSelectable() const;
    bool IsSelected() const;
    void SetSelected(bool selected);
    mwk::gui::CCheckboxWidget* GetSelectBox() const;
    int GetId() const { return m_Message.id; }
    const MessageInfo& GetMessage() const { return m_Message; }

private:
    const void* m_Friend = nullptr;  // the social profile's record; none for built-in senders
    std::shared_ptr<mwk::graphics::CTexture> m_Avatar;
    MessageInfo m_Message;
    CMapMessagesManagerWindow* m_Mailbox;  // not owned: the window that holds the cell
};

class CMapMessagesManagerWindow : public CWindow {
public:
    CMapMessagesManagerWindow();
    ~CMapMessagesManagerWindow() override;
    // Null without a parent.
    static CMapMessagesManagerWindow* Show(CWindow* map);

    // The table made to show the profile's messages: cells that still lead the list in order
    // stay as they are (a press held on one lives on), the others go, the rest are added.
    void RebuildList();
    // The first cell with the message id leaves the table.
    void RemoveMessage(int messageId);
    // "checkbox_all" ticked exactly when every selectable cell is; the list rebuilt when
    // the counts differ.
    void Update() override;
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;

    std::vector<CMapMessage*> GetCells() const;
    CMapMessage* FindCell(int messageId) const;
    CTableExtWidget* GetTable() const;

private:
    mwk::gui::CWidgetRef m_Table;
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);
    friend class CMapMessage;
};

}  // namespace game
