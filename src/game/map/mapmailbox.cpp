/*
 * Shows the player's messages as cells in a table and carries out what each one asks for. The
 * window turns the profile's message list into cells; a cell dresses itself by message type in its
 * constructor, and both a tap on it and a press of its action buttons run Activate, which chooses
 * the action by the same type. Ticked cells are accepted in one batch by the window, while news,
 * the group reward and stickers are accepted one at a time and then leave through RemoveMessage.
 * Callbacks given to pop-ups carry a weak pointer to m_Alive and check it before they touch the
 * window.
 */
#include "src/game/map/mapmailbox.h"

#include "engine/core/format.h"
#include "engine/core/log.h"
#include "engine/core/textconv.h"
#include "engine/graphics/texture.h"
#include "engine/gui/checkboxwidget.h"
#include "engine/gui/imagewidget.h"
#include "engine/res/strings.h"
#include "src/game/live/stickersalbum.h"
#include "src/game/live/stickerwindows.h"
#include "src/game/map/mapmessagewindows.h"
#include "src/game/server/networkprofile.h"
#include "src/game/store/platformservices.h"
#include "src/game/store/socialprofile.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/tableextwidget.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace game {

namespace {

bool isNamed(const char* name, const char* what) { return name && std::strcmp(name, what) == 0; }

// A null sender matches no id, so the callers need no check of their own.
bool senderIs(const mwk::gui::CBaseWidget* sender, std::string_view id) {
    return sender && sender->GetName().View() == id;
}

// The buttons of a message's cell that run its action: a sticker's, a social reward's.
constexpr const char* kActionButtons[] = {"button_sticker", "button_get_award"};

// A numbered string of the strings table as a format with one argument, at most 255
// characters; empty when the table lacks it. The formatter takes typed arguments, so a
// conversion the text should not hold writes nothing.
constexpr int kUnnamedSender = 5908;

template <class A>
std::wstring formatString(int id, const A& argument) {
    const mwk::res::CStringsFactory* strings = mwk::res::CStringsFactory::GetInstance();
    const wchar_t* format = strings ? const_cast<mwk::res::CStringsFactory*>(strings)->GetString(id) : nullptr;
    if (!format) return {};
    wchar_t text[256] = {};
    mwk::core::FormatStringW(text, 256, format, argument);
    return text;
}

// The same for a format the code supplies itself instead of a string number: L"+%d" with 5 gives
// "+5".
template <class A>
std::wstring formatText(const std::wstring& format, const A& argument) {
    wchar_t text[256] = {};
    mwk::core::FormatStringW(text, 256, format.c_str(), argument);
    return text;
}

// The sender as the texts name it: a sender the social profile cannot name (the PC profile
// names nobody) reads as the strings table's "a friend", so no text starts with a blank.
std::wstring senderText(const std::string& name) {
    if (!name.empty()) return mwk::core::Utf8ToWide(name);
    const mwk::res::CStringsFactory* strings = mwk::res::CStringsFactory::GetInstance();
    const wchar_t* text = strings ? const_cast<mwk::res::CStringsFactory*>(strings)->GetString(kUnnamedSender) : nullptr;
    return text ? text : L"";
}

// The gift pictures of content types 0 (lives), 1 (keys) and 2 (crystals), as the news
// window shows them.
const char* const kGiftPictures[] = {"one_heart_billing_icon", "two_coins_billing_icon", "billing_cristals_2"};

// The same message as the profile lists it (the sender's name is the cell's to fill in).
bool sameMessage(const MessageInfo& a, const MessageInfo& b) {
    // Comparing senderName as well would make a cell that had looked the name up differ from its
    // own message, and RebuildList would then replace the cell and lose its tick.
    return a.id == b.id && a.type == b.type && a.contentType == b.contentType && a.senderId == b.senderId &&
           a.text == b.text && a.data == b.data && a.fake == b.fake && a.created == b.created;
}

const char* const kFriendPicture = "avatar_friend";

}  // namespace

// ---- cell ----

CMapMessage::CMapMessage(CMapMessagesManagerWindow* mailbox, const MessageInfo& message)
    : m_Message(message), m_Mailbox(mailbox) {
    if (!LoadTemplate(mwk::gui::CFixedString88("message")))
        mwk::core::CLog::Instance()->LogMessage("game", 3, "mailbox cell layout 'message' is missing");
    // The name is looked up only when the message has a sender id but no name. Without a social
    // profile it stays empty, and senderText supplies the wording.
    if (m_Message.senderName.empty() && !m_Message.senderId.empty()) {
        if (CSocialProfile* social = CSocialProfile::PeekInstance())
            m_Message.senderName = social->GetNameById(m_Message.senderId);
    }
    const std::wstring sender = senderText(m_Message.senderName);
    // The layout's picture is the player's own: a friend shows a neutral one until the
    // friend's own picture comes.
    SetChildImage("image", mwk::gui::CFixedString88(kFriendPicture));
    // The range check keeps contentType inside the three entries of kGiftPictures. With any other
    // value there is no gift to show, so the picture goes together with its backing.
    if (m_Message.contentType >= 0 && m_Message.contentType <= 2) {
        SetChildImage("gift", mwk::gui::CFixedString88(kGiftPictures[m_Message.contentType]));
    } else {
        HideChildWidget("gift_back");
        HideChildWidget("gift");
    }
    // Parts that only some types use start out hidden, and the switch below shows them again where
    // they are needed. This has to come first, or it would hide what a case has just shown.
    for (const char* id : {"message_gift_recieve_back", "message_ask_gift_back", "message_news_back",
                           "button_get_award", "warning", "image_fb", "checkbox_braun_back", "button_sticker"})
        HideChildWidget(id);
    if (m_Message.data == 0) HideChildWidget("count_gift");
    // The social rewards build on this look too, so a change here also changes their cells. The
    // tick box is disabled as well as hidden, as these messages are never part of a selection.
    auto newsLook = [this] {
        HideChildWidget("checkbox_back");
        HideChildWidget("checkbox_select");
        DisableChildWidget("checkbox_select");
        ShowChildWidget("message_news_back");
    };
    auto stickerLook = [this] {
        HideChildWidget("checkbox_back");
        ShowChildWidget("message_ask_gift_back");
        // For sticker messages data is the sticker's number in the album and not an amount, so a
        // count made from it would mislead.
        HideChildWidget("count_gift");
        HideChildWidget("checkbox_select");
        ShowChildWidget("button_sticker");
    };
    // The amount comes from the network profile and not from the message: an award of 50 reads
    // "+50" and also fills the number in the text. Without a profile it reads "+0". newsLook runs
    // first, and the reward's own parts are then shown on top of it.
    auto socialReward = [this, &newsLook](int award, int stringId) {
        newsLook();
        ShowChildWidget("button_get_award");
        ShowChildWidget("warning");
        ShowChildWidget("image_fb");
        HideChildWidget("image");
        const CNetworkProfile* profile = CNetworkProfile::GetExisting();
        const int real = profile ? profile->GetSocialNetworkAward(award) : 0;
        game::SetChildText(this, "count_award_cristalls", formatText(L"+%d", real));
        game::SetChildText(this, "title", L"$401");
        game::SetChildText(this, "text", formatString(stringId, real));
    };
    switch (m_Message.type) {
    case kRequest:
        HideChildWidget("checkbox_back");
        HideChildWidget("count_gift");
        ShowChildWidget("checkbox_braun_back");
        ShowChildWidget("message_ask_gift_back");
        game::SetChildText(this, "title", L"$56");
        game::SetChildText(this, "text", formatString(178, sender));
        break;
    case kGift:
        ShowChildWidget("message_gift_recieve_back");
        game::SetChildText(this, "title", L"$401");
        game::SetChildText(this, "text", formatString(402, sender));
        break;
    case kNews: {
        newsLook();
        game::SetChildText(this, "title", L"$179");
        std::wstring text = mwk::core::Utf8ToWide(m_Message.text);
        // The cut is made after the conversion, so it counts wide characters and cannot split a
        // UTF-8 sequence. A text of 100 characters becomes 80 and three dots, 83 in all; one of
        // exactly 80 stays whole.
        if (text.size() > kNewsLength) text = text.substr(0, kNewsLength) + L"...";
        game::SetChildText(this, "text", text);
        break;
    }
    case kLoginReward: socialReward(0, 533); break;
    case kGroupReward: socialReward(1, 534); break;
    case kStickerRequest:
        stickerLook();
        game::SetChildText(this, "title", L"$951");
        game::SetChildText(this, "text", formatString(952, sender));
        break;
    case kStickerGift:
        stickerLook();
        game::SetChildText(this, "title", L"$401");
        game::SetChildText(this, "text", formatString(953, sender));
        break;
    default: break;
    }
    // A gift with data 3 reads "+3". Zero was hidden further up and a negative amount writes
    // nothing; the sticker types are left out because their data names a sticker.
    if (m_Message.data > 0 && m_Message.type != kStickerRequest && m_Message.type != kStickerGift)
        game::SetChildText(this, "count_gift", formatText(L"+%d", m_Message.data));
    if (!m_Message.fake) {
        if (CSocialProfile* social = CSocialProfile::PeekInstance())
            m_Friend = social->GetFriendById(m_Message.senderId);
    }
}

CMapMessage::~CMapMessage() = default;

// The handle takes the new cell before the layout runs, so the cell is referenced from the start
// and the caller receives it that way.
mwk::misc::CRefHandle<CMapMessage> CMapMessage::Create(CMapMessagesManagerWindow* mailbox, const MessageInfo& message) {
    mwk::misc::CRefHandle<CMapMessage> cell(new CMapMessage(mailbox, message));
    cell->UpdateLayoutEx(true);
    return cell;
}

void CMapMessage::Update() {
    CWidget::Update();
    // Once the picture has been found the rest is skipped, so the lookup is repeated on each
    // update only until it succeeds.
    if (m_Avatar) return;
    CSocialProfile* social = CSocialProfile::PeekInstance();
    // A friend's picture comes once the social network loaded it; there is none on this
    // platform, so only the built-in senders have one.
    if (!social || !m_Message.fake) return;
    m_Avatar = social->GetAvatarImage(m_Message.senderId);
    if (!m_Avatar) return;
    // The image is given a bare pointer, while the shared pointer in m_Avatar holds on to the
    // texture for this cell. Resetting m_Avatar while the image still shows the picture would give
    // up that hold.
    if (auto* image = dynamic_cast<mwk::gui::CImageWidget*>(GetChildWidget("image")))
        image->GetImage().SetTextureObject(m_Avatar.get(), true);
}

// The test is by range, so a type without a case of its own, such as 2 or 8, can be ticked like a
// request (0) or a gift (1). This matches the default branch of Activate, which toggles the tick;
// the two must be changed together.
bool CMapMessage::IsSelectable() const { return m_Message.type < kNews || m_Message.type > kStickerGift; }

// Null when the layout has no such widget or when it is not a check box. The box is looked up on
// each call, so no pointer to it is kept.
mwk::gui::CCheckboxWidget* CMapMessage::GetSelectBox() const {
    return dynamic_cast<mwk::gui::CCheckboxWidget*>(GetChildWidget("checkbox_select"));
}

bool CMapMessage::IsSelected() const {
    const mwk::gui::CCheckboxWidget* box = GetSelectBox();
    return box && box->IsChecked();
}

// Without a tick box the call has no effect, and IsSelected goes on answering false.
void CMapMessage::SetSelected(bool selected) {
    if (mwk::gui::CCheckboxWidget* box = GetSelectBox()) box->SetChecked(selected, false);
}

bool CMapMessage::OnTap(mwk::gui::CPoint2i p, int pass) {
    const bool taken = CWidget::OnTap(p, pass);
    if (pass != 0 || taken) return taken;
    // The tick box turns itself on its press; a tap on it is not a second turn.
    mwk::gui::CCheckboxWidget* box = GetSelectBox();
    // ParentToLocal goes down one level, so the point can only be converted for a box that is a
    // direct child of the cell. A hidden box is passed over, and a tap at its place runs the
    // message's action.
    if (box && box->GetParent() == this && !(box->GetFlags() & mwk::gui::WF_HIDDEN)) {
        mwk::gui::CPoint2i local;
        box->ParentToLocal(local, p);
        if (box->HitTest(local)) return true;
    }
    // Nor is a tap on one of the cell's buttons a second run of the action its press ran.
    for (const char* id : kActionButtons) {
        // A button that is hidden or disabled does not claim the tap, so a tap at its place goes
        // on to Activate below.
        const mwk::gui::CWidget* button = GetChildWidget(id);
        if (!button || button->GetParent() != this ||
            (button->GetFlags() & (mwk::gui::WF_HIDDEN | mwk::gui::WF_DISABLED)))
            continue;
        mwk::gui::CPoint2i local;
        button->ParentToLocal(local, p);
        if (button->HitTest(local)) return true;
    }
    Activate();
    return true;
}

// The message type chooses the branch. News and stickers only open a window here and are accepted
// when that window closes, whereas the group reward is accepted at once. The login reward just
// asks for the login, and nothing in its branch takes the message off the list.
void CMapMessage::Activate() {
    // Removing the message from the list lets the table go of this cell.
    const mwk::misc::CRefHandle<CMapMessage> self(this);
    CStickersAlbum* album = CStickersAlbum::GetExisting();
    switch (m_Message.type) {
    case kNews: {
        CMapMessagesManagerWindow* mailbox = m_Mailbox;
        // The news window may call back after the mailbox is gone, when the raw pointer must not
        // be used; the weak pointer expires together with the mailbox's m_Alive. Without a mailbox
        // the weak pointer is empty and counts as expired, so the null pointer is not followed
        // either.
        std::weak_ptr<bool> alive = mailbox ? mailbox->m_Alive : std::weak_ptr<bool>();
        CMapNewsWindow::Show(mailbox, m_Message, [alive, mailbox](int id) {
            if (!alive.expired()) mailbox->RemoveMessage(id);
        });
        break;
    }
    case kLoginReward:
        if (CSocialProfile* social = CSocialProfile::PeekInstance()) social->Login(1);
        break;
    case kGroupReward: {
        // An empty address is only logged: the reward is still taken and the message still leaves
        // the list.
        const std::string page = GetDescriptionSetting("social_group_url");
        if (page.empty())
            mwk::core::CLog::Instance()->LogMessage("game", 2, "no group page address in the game description");
        else
            OpenUrl(page);
        CNetworkProfile* profile = CNetworkProfile::GetExisting();
        if (profile) {
            // Award 1 is the group's, the same number socialReward was given to show the amount;
            // the two have to agree.
            profile->TakeSocialNetworkAward(1);
            profile->AcceptMessages({m_Message.id});
        }
        // Comes last because the cell leaves the table here, after which self may be the only
        // reference to it until the function ends.
        if (m_Mailbox) m_Mailbox->RemoveMessage(m_Message.id);
        break;
    }
    case kStickerRequest:
    case kStickerGift: {
        const std::wstring sender = senderText(m_Message.senderName);
        std::wstring text;
        CStickersPopup* popup = nullptr;
        if (m_Message.type == kStickerRequest) {
            // The wording depends on whether the player has the sticker to give: string 955 with a
            // count of 1 or more, string 961 with a count of 0, an unknown sticker or no album.
            // The pop-up is a question either way.
            const CStickersAlbum::Sticker* sticker = album ? album->GetSticker(m_Message.data) : nullptr;
            text = formatString(sticker && sticker->count >= 1 ? 955 : 961, sender);
            popup = CStickersPopup::Show(m_Mailbox, m_Message.data, CStickersPopup::kQuestion, L"$951", text);
        } else {
            text = formatString(970, sender);
            popup = CStickersPopup::Show(m_Mailbox, m_Message.data, CStickersPopup::kNotice, L"$401", text);
        }
        if (popup && m_Mailbox) {
            std::weak_ptr<bool> alive = m_Mailbox->m_Alive;
            CMapMessagesManagerWindow* mailbox = m_Mailbox;
            const int id = m_Message.id;
            // The handler keeps the message id and not the cell, because the cell may have been
            // removed or replaced by the time the answer comes. FindCell then gives the cell that
            // shows the message now, or null, and the answer is dropped.
            popup->AddCloseHandler([alive, mailbox, id](int result) {
                if (alive.expired()) return;
                if (CMapMessage* cell = mailbox->FindCell(id)) cell->OnStickerPopupClosed(result);
            });
        }
        break;
    }
    default: SetSelected(!IsSelected()); break;
    }
}

// A request needs a clear yes: any other answer leaves it in the list, unaccepted, to be asked
// again. A sticker gift is taken however the pop-up was closed, as the result is not looked at for
// it. Both then go the same way, accepted first and removed from the mailbox after.
void CMapMessage::OnStickerPopupClosed(int result) {
    const mwk::misc::CRefHandle<CMapMessage> self(this);
    CStickersAlbum* album = CStickersAlbum::GetExisting();
    if (m_Message.type == kStickerRequest) {
        if (result != CStickersPopup::kYes) return;
        if (album) album->GiveStickerToFriend(m_Message.data, m_Message.senderId);
    } else if (m_Message.type == kStickerGift) {
        if (album) album->AddSticker(m_Message.data);
    } else {
        return;
    }
    if (CNetworkProfile* profile = CNetworkProfile::GetExisting()) profile->AcceptMessages({m_Message.id});
    if (m_Mailbox) m_Mailbox->RemoveMessage(m_Message.id);
}

int CMapMessage::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (isNamed(name, "check_changed")) {
        // The box turned itself already when it was the sender; anything else turns it here.
        if (sender != GetSelectBox()) SetSelected(!IsSelected());
        return 1;
    }
    // A button of the cell runs the message's action on its press, held as long as a hand holds it.
    if (isNamed(name, "pressed") && std::any_of(std::begin(kActionButtons), std::end(kActionButtons),
                                                [&](const char* id) { return senderIs(sender, id); })) {
        Activate();
        return 1;
    }
    return CWidget::OnEvent(name, sender);
}

// ---- window ----

CMapMessagesManagerWindow::CMapMessagesManagerWindow() {
    if (!LoadTemplate(mwk::gui::CFixedString88("messages_manager_window")))
        mwk::core::CLog::Instance()->LogMessage("game", 3, "dialog layout 'messages_manager_window' is missing");
    // Needs the layout loaded above, since the "messages" table is looked up in it. Without the
    // table the mailbox stays without cells.
    RebuildList();
    HideChildWidget("invite");
}

// The callbacks test whether their weak pointer has expired, which happens when m_Alive is
// destroyed with the other members right after this body. Nothing else may keep a shared copy of
// m_Alive, or a callback would take a dead window for a living one.
CMapMessagesManagerWindow::~CMapMessagesManagerWindow() { *m_Alive = false; }

// The result is a bare pointer without a reference of its own; the handle covers the window up to
// the return. A caller that wants to keep the window needs its own handle.
CMapMessagesManagerWindow* CMapMessagesManagerWindow::Show(CWindow* map) {
    if (!map) return nullptr;
    mwk::misc::CRefHandle<CMapMessagesManagerWindow> window(new CMapMessagesManagerWindow());
    window->UpdateLayout();
    CenterOver(window.Get(), map);
    map->ShowChildWindow(mwk::gui::CBaseWindowRef(window.Get()));
    return window.Get();
}

CTableExtWidget* CMapMessagesManagerWindow::GetTable() const { return dynamic_cast<CTableExtWidget*>(m_Table.Get()); }

// With cells A, B, C and messages A, C, D, cell A stays untouched, B and C are set aside and leave
// the table, then C returns as the same cell and D gets a new one.
void CMapMessagesManagerWindow::RebuildList() {
    m_Table = FindChild(std::string_view("messages"), false);
    CTableExtWidget* table = GetTable();
    if (!table) return;
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    // Without a profile the list is empty, so the table loses all its cells.
    const std::vector<MessageInfo> messages = profile ? profile->GetMessages() : std::vector<MessageInfo>();
    // A news reply changes the list while the player may hold a press on a cell or have ticked
    // some: the cells that still lead the list in order stay where they are; the rest of the
    // list follows them, reusing (with their ticks) the cells of messages still listed.
    std::size_t kept = 0;
    std::vector<mwk::gui::CWidgetRef> rest;
    for (const mwk::gui::CWidgetRef& cell : table->GetCells()) {
        const auto* shown = dynamic_cast<const CMapMessage*>(cell.Get());
        // After the first cell that does not match, rest is no longer empty, so later cells are
        // set aside even if they would match. kept is therefore the length of an unbroken run at
        // the front and also the index of the first message still to be added.
        if (rest.empty() && shown && kept < messages.size() && sameMessage(shown->GetMessage(), messages[kept]))
            ++kept;
        else
            rest.push_back(cell);
    }
    // Done from rest and not in the loop above, where it would change the list being walked. The
    // references in rest also keep the removed cells alive until the loop below has had the chance
    // to reuse them.
    for (const mwk::gui::CWidgetRef& cell : rest) table->RemoveCell(cell);
    table->SetRows(static_cast<std::int32_t>(messages.size()));
    for (std::size_t i = kept; i < messages.size(); ++i) {
        mwk::gui::CWidgetRef cell;
        for (mwk::gui::CWidgetRef& old : rest) {
            const auto* shown = dynamic_cast<const CMapMessage*>(old.Get());
            if (shown && sameMessage(shown->GetMessage(), messages[i])) {
                cell = std::move(old);
                break;
            }
        }
        // No old cell fits: the message is new, or one of the fields sameMessage compares has
        // changed. Such a cell starts with the tick state of its layout.
        if (!cell) cell = mwk::gui::CWidgetRef(CMapMessage::Create(this, messages[i]));
        table->AddCell(cell);
    }
}

// Changes the table and not the profile. The message has to be gone from the profile's list as
// well, otherwise the counts differ and the next Update brings it back.
void CMapMessagesManagerWindow::RemoveMessage(int messageId) {
    CTableExtWidget* table = GetTable();
    if (!table) return;
    for (const mwk::gui::CWidgetRef& cell : table->GetCells()) {
        const auto* message = dynamic_cast<const CMapMessage*>(cell.Get());
        if (message && message->GetId() == messageId) {
            // A copy, because cell refers into the list that RemoveCell is about to change. The
            // return right after keeps the loop from going on over the changed list.
            const mwk::gui::CWidgetRef held = cell;
            table->RemoveCell(held);
            return;
        }
    }
}

// Cells of another kind are left out. The pointers hold no references, so they are good only until
// the table's cells change.
std::vector<CMapMessage*> CMapMessagesManagerWindow::GetCells() const {
    std::vector<CMapMessage*> out;
    if (const CTableExtWidget* table = GetTable())
        for (const mwk::gui::CWidgetRef& cell : table->GetCells())
            if (auto* message = dynamic_cast<CMapMessage*>(cell.Get())) out.push_back(message);
    return out;
}

CMapMessage* CMapMessagesManagerWindow::FindCell(int messageId) const {
    for (CMapMessage* cell : GetCells())
        if (cell->GetId() == messageId) return cell;
    return nullptr;
}

void CMapMessagesManagerWindow::Update() {
    CWindow::Update();
    // With three selectable cells of which two are ticked, all ends false and any true. Without a
    // selectable cell all stays true, which is why the box needs the visibility step below and
    // cannot go by all alone.
    bool all = true, any = false;
    for (const CMapMessage* cell : GetCells())
        if (cell->IsSelectable()) {
            any = true;
            if (!cell->IsSelected()) all = false;
        }
    auto* box = dynamic_cast<mwk::gui::CCheckboxWidget*>(GetChildWidget("checkbox_all"));
    if (box && box->IsChecked() != all) box->SetChecked(all, false);
    // With nothing left to select, a ticked "Select all" would offer what is not there.
    if (box && any == ((box->GetFlags() & mwk::gui::WF_HIDDEN) != 0)) {
        // Reached only when the visibility has to change: something can be selected while the box
        // is hidden, or nothing can while it is shown.
        if (any)
            ShowChildWidget("checkbox_all");
        else
            HideChildWidget("checkbox_all");
    }
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const std::size_t count = profile ? profile->GetMessages().size() : 0;
    // Equal counts leave the table alone, with its ticks and any press being held. With 3 cells
    // and 4 messages the list is rebuilt.
    if (GetTable() && static_cast<std::size_t>(GetTable()->GetCellCount()) != count) RebuildList();
}

int CMapMessagesManagerWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (isNamed(name, "check_changed") && senderIs(sender, "checkbox_all")) {
        const auto* box = dynamic_cast<const mwk::gui::CCheckboxWidget*>(sender);
        // The box has already turned when the event arrives, so its new state is what the cells
        // take over. Cells that cannot be selected are passed over.
        const bool ticked = box && box->IsChecked();
        for (CMapMessage* cell : GetCells())
            if (cell->IsSelectable()) cell->SetSelected(ticked);
        return 1;
    }
    if (!isNamed(name, "pressed")) return CWindow::OnEvent(name, sender);
    if (senderIs(sender, "accept_button")) {
        std::vector<int> ids;
        for (const CMapMessage* cell : GetCells())
            if (cell->IsSelected()) ids.push_back(cell->GetId());
        // The ids are gathered first and accepted in one call. With nothing ticked no call is
        // made, but the mailbox still closes.
        if (!ids.empty()) {
            if (CNetworkProfile* profile = CNetworkProfile::GetExisting()) profile->AcceptMessages(ids);
        }
        Close();
        return 1;
    }
    if (senderIs(sender, "button_close")) {
        Close();
        return 1;
    }
    if (senderIs(sender, "invite")) {
        if (CSocialProfile* social = CSocialProfile::PeekInstance()) social->InviteFriends();
        return 1;
    }
    return CWindow::OnEvent(name, sender);
}

}  // namespace game
