/*
 * Shows the sticker album through a sticker cell, a paged collections window, a popup for one
 * sticker and a plain stickers window. In the collections window FillPage sets up cells from the
 * album's counts, holding back what was newly received. OnPageChanged then marks the group seen
 * and starts a fade, and UpdateAppearing ends it by popping pictures and badges and building the
 * pages again with the true counts. The window also lends its owner a screenshot render effect,
 * which has to be handed back on closing. Widgets are looked up by name and may be absent, so the
 * small show and hide helpers accept null.
 */
#include "src/game/live/stickerwindows.h"

#include "engine/core/format.h"
#include "engine/core/gamedescription.h"
#include "engine/core/log.h"
#include "engine/core/timesystem.h"
#include "engine/graphics/image.h"
#include "engine/graphics/rendereffectsregistry.h"
#include "engine/graphics/renderpipeline.h"
#include "engine/graphics/texture.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "qe/actions.h"
#include "src/game/live/stickersalbum.h"
#include "src/game/store/socialprofile.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/gamewidget.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace game {

using mwk::gui::WF_DISABLED;
using mwk::gui::WF_HIDDEN;
using mwk::gui::WF_REMOVE;

namespace {

bool isNamed(const char* name, const char* what) { return name && std::strcmp(name, what) == 0; }

bool senderIs(const mwk::gui::CBaseWidget* sender, std::string_view id) {
    return sender && sender->GetName().View() == id;
}

bool isShown(const mwk::gui::CWidget* w) { return w && !(w->GetFlags() & WF_HIDDEN); }

// Clears both flags together, mirroring hide, so that a widget is not left visible but disabled.
void show(mwk::gui::CWidget* w) {
    if (w) w->SetFlags(w->GetFlags() & ~(WF_DISABLED | WF_HIDDEN));
}

void hide(mwk::gui::CWidget* w) {
    if (w) w->SetFlags(w->GetFlags() | WF_DISABLED | WF_HIDDEN);
}

void setAlpha(mwk::gui::CWidget* w, int alpha) {
    if (!w) return;
    mwk::misc::CColor color = w->GetColor();
    // Only the alpha changes and the colour channels are kept. The clamp holds the value within 0
    // to 255 before it is narrowed to 16 bits, so 300 becomes 255.
    color.a = static_cast<std::int16_t>(std::clamp(alpha, 0, 255));
    w->SetColor(color);
}

// A decimal float of the configuration; 0 when missing or not a finite number.
float configNumber(const mwk::core::CSettingsGroup& group, const char* key) {
    const std::string& text = group.GetValue(mwk::core::CSettingsGroup::Key(key));
    if (text.empty()) return 0.0f;
    char* end = nullptr;
    // strtof reads the leading number and ignores what follows, so "1.5s" gives 1.5. Text without
    // a leading number, and the words "inf" and "nan" that strtof accepts, end in the log and give
    // 0.
    const float value = std::strtof(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(value)) {
        mwk::core::CLog::Instance()->LogMessage("game", 2, "sticker_appearing: '%s' of '%s' is not a number", text,
                                                key);
        return 0.0f;
    }
    return value;
}

// The frame time of the "app" timer group in seconds.
float appSeconds() {
    mwk::core::CTimeSystem* time = mwk::core::CTimeSystem::Instance();
    mwk::core::CTimeSystem::CTimerGroup* app = time->FindGroup("app");
    // The delta is in milliseconds: 16 becomes 0.016. Without an "app" group the root group's
    // delta is used.
    return static_cast<float>(app ? app->m_Delta : time->GetRootGroup()->m_Delta) * 0.001f;
}

std::string numbered(const char* prefix, int id) { return prefix + std::to_string(id); }

CStickerWidget* findCell(const mwk::gui::CWidget* page, int sticker) {
    // The temporary string lives until the end of the full expression, so the view stays valid
    // during the search; it must not be stored in a variable of its own. A widget of that name but
    // of another type gives null, like a missing one.
    return dynamic_cast<CStickerWidget*>(page->FindChild(std::string_view(numbered("sticker_", sticker)), true).Get());
}

void logMissingLayout(const char* layout) {
    mwk::core::CLog::Instance()->LogMessage("game", 3, "dialog layout '%s' is missing", layout);
}

}  // namespace

// ---- sticker cell ----

CStickerWidget::CStickerWidget(const CStickerWidget& other)
    : mwk::misc::CRefCountedObj(), mwk::gui::CWidget(other), m_StickerId(other.m_StickerId), m_FriendId(other.m_FriendId) {
    // The copy gets its own default picture. m_Avatar and m_AvatarImage are not taken over in the
    // list above, since m_Avatar points at a child of the other cell.
    if (other.m_DefaultAvatar) m_DefaultAvatar = std::make_unique<mwk::graphics::CImage>(*other.m_DefaultAvatar);
}

CStickerWidget::~CStickerWidget() = default;

// Reads the number after the first underscore: "sticker_12" and "sticker_12_b" give 12. Without an
// underscore, without digits right after it, or with a number too large for int, the result is 0.
int CStickerWidget::IdFromName(std::string_view name) {
    const std::size_t underscore = name.find('_');
    if (underscore == std::string_view::npos) return 0;
    name.remove_prefix(underscore + 1);
    int id = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), id);
    (void)end;
    return error == std::errc() ? id : 0;
}

void CStickerWidget::Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) {
    mwk::gui::CWidget::Load(element, templates);
    // The name and the children come from the base class's Load, so both lookups have to follow
    // it.
    m_StickerId = IdFromName(GetName().View());
    m_Avatar = dynamic_cast<mwk::gui::CImageWidget*>(FindChild(std::string_view("avatar"), true).Get());
    // The template's picture is copied before Update can put a friend's avatar over it; SetFriend
    // restores it from this copy.
    if (m_Avatar) m_DefaultAvatar = std::make_unique<mwk::graphics::CImage>(m_Avatar->GetImage());
    RemoveChildWidget(this, "facebook_btn", false);
}

void CStickerWidget::Update() {
    mwk::gui::CWidget::Update();
    // m_AvatarImage doubles as the mark that the work is done. While it is null and a friend is
    // set, the social profile is asked again on each update, until it has the picture.
    if (m_AvatarImage || m_FriendId.empty() || !m_Avatar) return;
    CSocialProfile* social = CSocialProfile::PeekInstance();
    if (!social || !social->IsLoggedIn()) return;
    m_AvatarImage = social->GetAvatarImage(m_FriendId);
    if (m_AvatarImage) m_Avatar->GetImage().SetTextureObject(m_AvatarImage.get(), true);
}

int CStickerWidget::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (isNamed(name, "pressed") && senderIs(sender, "facebook_btn")) {
        if (CStickersAlbum* album = CStickersAlbum::GetExisting()) album->AskFriendsForSticker(m_StickerId);
        return 1;
    }
    return mwk::gui::CWidget::OnEvent(name, sender);
}

void CStickerWidget::SetFriend(const std::string& friendId, bool several) {
    // FillPage calls this again on each build of a page; returning early for the same friend keeps
    // an avatar that is already loaded.
    if (friendId == m_FriendId) return;
    m_FriendId = friendId;
    if (m_AvatarImage) {
        // Dropping the picture makes Update fetch the new friend's avatar, and the template's
        // picture stands in until it arrives.
        m_AvatarImage.reset();
        if (m_Avatar && m_DefaultAvatar) m_Avatar->SetImageObject(*m_DefaultAvatar);
    }
    mwk::gui::CWidget* frame = GetChildWidget(this, "frame_multiple");
    if (several)
        show(frame);
    else
        hide(frame);
}

// ---- collections window ----

CCollectionsWindow::CCollectionsWindow(int startPage) {
    if (!LoadTemplate(mwk::gui::CFixedString88("stickers_collections_window")))
        logMissingLayout("stickers_collections_window");
    // The effect's numbers are read before the pages are set up, because OnPageChanged uses them.
    // Without the "sticker_appearing" entry m_Appearing keeps its initial values.
    if (mwk::core::CGameDescription* description = mwk::core::CGameDescription::GetInstance();
        description && description->m_Root) {
        using Key = mwk::core::CSettingsGroup::Key;
        mwk::core::CSettingsGroupPtr config = description->m_Root->FindChild(Key("config"));
        mwk::core::CSettingsGroupPtr effects = config ? config->FindChild(Key("tween_effects")) : nullptr;
        mwk::core::CSettingsGroupPtr effect =
                effects ? effects->FindChildWithValue(Key("effect"), Key("id"), "sticker_appearing") : nullptr;
        if (effect) {
            m_Appearing.delay = configNumber(*effect, "delay");
            m_Appearing.time = configNumber(*effect, "time");
            m_Appearing.low = configNumber(*effect, "low");
            m_Appearing.high = configNumber(*effect, "high");
        }
    }
    CStickersAlbum* album = CStickersAlbum::GetExisting();
    if (!album) return;
    // Set before SetupPages, so that a page change made during the set-up already reaches
    // OnPageChanged.
    SetPageChangedCallback([this](CDragBoxWidget*, mwk::gui::CWidget* page) { OnPageChanged(page); });
    const int pages = static_cast<int>(album->GetGroups().size());
    SetupPages(pages, startPage);
    album->SetPromoShown();
}

// After a normal close ReleaseEffect has set m_OwnerEffect to null, and the delete does nothing.
CCollectionsWindow::~CCollectionsWindow() {
    // Gone without a close: the owner keeps drawing through the effect and deletes it
    // itself; what it had before is ours to delete.
    delete m_OwnerEffect;
}

CCollectionsWindow* CCollectionsWindow::Show(CWindow* parent, int startPage) {
    if (!parent) {
        mwk::core::CLog::Instance()->LogMessage("game", 2, "the collections window has no parent window");
        return nullptr;
    }
    // The handle keeps the window alive while it is laid out, centred and given to the parent. The
    // returned pointer does not own it and must not be used after the window is gone.
    mwk::misc::CRefHandle<CCollectionsWindow> window(new CCollectionsWindow(startPage));
    window->UpdateLayout();
    CenterOver(window.Get(), parent);
    parent->ShowChildWindow(mwk::gui::CBaseWindowRef(window.Get()));
    return window.Get();
}

void CCollectionsWindow::FillPage(int number, mwk::gui::CWidget* page) {
    CStickersAlbum* album = CStickersAlbum::GetExisting();
    // Group ids are meant to run from 1 without gaps; a missing one leaves its page empty.
    const CStickersAlbum::Group* group = album ? album->GetGroup(number) : nullptr;
    if (!group || !page) return;
    // Stays true only if each sticker of the group has a cell and its picture is visible; then the
    // page's "disabled_stickers" widget is hidden at the end.
    bool allShown = true;
    for (const CStickersAlbum::Sticker* sticker : group->stickers) {
        CStickerWidget* cell = findCell(page, sticker->id);
        mwk::gui::CWidget* disabled = game::GetChildWidget(page, numbered("disabled_sticker_", sticker->id));
        if (!cell) {
            allShown = false;
            continue;
        }
        mwk::gui::CWidget* enabled = game::GetChildWidget(cell, "enabled_sticker");
        mwk::gui::CWidget* facebook = game::GetChildWidget(cell, "facebook_btn");
        if (sticker->count < 1) {
            hide(enabled);
            show(disabled);
            hide(game::GetChildWidget(cell, "multiplier_back"));
            hide(game::GetChildWidget(cell, "multiplier_text"));
            // The friend id can be empty although the lookup succeeds; the cell then keeps the
            // template's avatar, since Update fetches nothing for an empty id.
            std::string friendId;
            bool several = false;
            if (album->FindFriendWithSticker(sticker->id, friendId, several)) {
                show(facebook);
                cell->SetFriend(friendId, several);
            } else {
                hide(facebook);
            }
        } else {
            // A first copy not yet seen is not shown here; OnPageChanged makes it visible and
            // fades it in.
            if (!(sticker->count == 1 && sticker->changed)) show(enabled);
            hide(disabled);
            if (sticker->count > 1) {
                show(game::GetChildWidget(cell, "multiplier_back"));
                show(game::GetChildWidget(cell, "multiplier_text"));
                auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(game::GetChildWidget(cell, "multiplier_text"));
                if (label) {
                    // The label's text is the format string, and it is overwritten with the result
                    // below. It is kept the first time, because a later build would find a
                    // finished number in the label instead of the format.
                    if (m_MultiplierTemplate.empty()) m_MultiplierTemplate = label->GetText();
                    // An unseen copy is held back by one: with 3 owned and the mark set the badge
                    // shows 2, and the build after the appearing effect shows 3.
                    const int shown = sticker->changed ? sticker->count - 1 : sticker->count;
                    wchar_t text[256] = {};
                    mwk::core::FormatStringW(text, 256, m_MultiplierTemplate.c_str(), shown);
                    label->SetText(text);
                }
            } else {
                hide(game::GetChildWidget(cell, "multiplier_back"));
                hide(game::GetChildWidget(cell, "multiplier_text"));
            }
            hide(facebook);
        }
        // A picture that was replaced by its copy after appearing counts as shown.
        if (!(enabled ? isShown(enabled) : sticker->count >= 1)) allShown = false;
    }
    if (allShown) hide(game::GetChildWidget(page, "disabled_stickers"));
}

void CCollectionsWindow::BuildPages() {
    CDragBoxWidget::BuildPages();
    CStickersAlbum* album = CStickersAlbum::GetExisting();
    if (!album) return;
    // Update builds the pages whenever this flag is set, so without clearing it here they would be
    // built again on each update.
    album->ClearFlags(CStickersAlbum::kFlagFriendsAsked);
    UpdateAwardWidgets();
}

void CCollectionsWindow::UpdateAwardWidgets() {
    CStickersAlbum* album = CStickersAlbum::GetExisting();
    const CStickersAlbum::Group* group = album ? album->GetGroup(CurrentGroup()) : nullptr;
    if (!group) return;
    // Incomplete, say 5 of 6: the collect hint and the award picture with its back are shown.
    // Complete with the award not taken: the complete sign and the get_award button. Complete and
    // taken: the complete sign and the award picture with its back.
    const bool complete = group->CountOwned() == static_cast<int>(group->stickers.size());
    auto set = [this](const char* name, bool shown) { shown ? ShowChildWidget(name) : HideChildWidget(name); };
    set("collect_and_get_award", !complete);
    set("collection_complete", complete);
    set("get_award", complete && !group->awardTaken);
    set("award_image", !complete || group->awardTaken);
    set("award_back", !complete || group->awardTaken);
}

void CCollectionsWindow::OnPageChanged(mwk::gui::CWidget* page) {
    // The pages are built before the start page is shown, and the arrows change the page
    // without building: the award follows the page at once.
    UpdateAwardWidgets();
    if (m_Tween) {
        // A page change in the middle of a fade would leave the pictures of the previous page half
        // transparent, so they are set to full alpha before the list is dropped.
        m_Tween.reset();
        for (const mwk::gui::CWidgetRef& image : m_Fading) setAlpha(image.Get(), 255);
    }
    m_Fading.clear();
    m_Badges.clear();
    CStickersAlbum* album = CStickersAlbum::GetExisting();
    const CStickersAlbum::Group* group = album ? album->GetGroup(CurrentGroup()) : nullptr;
    if (!group || !page) return;
    // The changed stickers are collected first, because MarkGroupSeen clears the marks this loop
    // relies on. From then on the counts alone tell a first copy, whose picture fades in, from a
    // further one, whose badge pops after the fade.
    std::vector<std::pair<const CStickersAlbum::Sticker*, CStickerWidget*>> changed;
    for (const CStickersAlbum::Sticker* sticker : group->stickers) {
        if (!sticker->changed) continue;
        if (CStickerWidget* cell = findCell(page, sticker->id)) changed.emplace_back(sticker, cell);
    }
    if (!changed.empty()) album->MarkGroupSeen(group->id);
    for (const auto& [sticker, cell] : changed) {
        if (sticker->count == 1) {
            mwk::gui::CWidget* image = game::GetChildWidget(cell, "enabled_sticker");
            if (!image) continue;
            show(image);
            setAlpha(image, static_cast<int>(m_Appearing.low * 255.0f * 0.001f));
            m_Fading.emplace_back(image);
        } else if (sticker->count > 1) {
            if (mwk::gui::CWidget* badge = game::GetChildWidget(cell, "multiplier_back")) m_Badges.emplace_back(badge);
        }
    }
    // Made even if nothing changed; it then runs with empty lists and ends in one more build of
    // the pages.
    m_Tween = std::make_unique<CTweenPulse>(m_Appearing.low, m_Appearing.high, m_Appearing.delay, m_Appearing.time);
}

void CCollectionsWindow::UpdateAppearing() {
    if (!m_Tween) return;
    const float value = m_Tween->Update(appSeconds());
    for (const mwk::gui::CWidgetRef& image : m_Fading) setAlpha(image.Get(), static_cast<int>(value * 255.0f));
    if (!m_Tween->IsFinished()) return;
    // The tween goes before BuildPages runs below, so that a page change during the build does not
    // find an unfinished fade.
    m_Tween.reset();
    for (const mwk::gui::CWidgetRef& image : m_Fading) {
        auto* original = dynamic_cast<mwk::gui::CImageWidget*>(image.Get());
        mwk::gui::CBaseWidget* cell = original ? original->GetParent() : nullptr;
        mwk::gui::CBaseWidget* holder = cell ? cell->GetParent() : nullptr;
        if (!holder) continue;
        // The picture is replaced by a copy placed beside the cell in the cell's own parent. Its
        // position is therefore the sum of both: a cell at 100 with the picture at 10 inside it
        // puts the copy at 110.
        mwk::misc::CRefHandle<mwk::gui::CImageWidget> copy(new mwk::gui::CImageWidget(original->GetImage()));
        const mwk::misc::CPoint2f at = cell->GetPos() + original->GetPos();
        copy->SetPosXY(at.X, at.Y);
        const mwk::gui::CWidgetSize& size = original->GetActualSize();
        copy->SetSize(size.width, size.height);
        holder->AddChild(mwk::gui::CWidgetRef(copy.Get()));
        original->AddFlags(WF_REMOVE);
        // Pop reads position and size from the widget, so the copy has to be placed and sized
        // before this call.
        Pop(copy.Get());
    }
    for (const mwk::gui::CWidgetRef& badge : m_Badges) Pop(badge.Get());
    m_Fading.clear();
    m_Badges.clear();
    // The marks were cleared in OnPageChanged, so this build writes the true counts into the
    // badges.
    BuildPages();
}

// Grows the widget to 1.3 times its size and back, a quarter of a second each way after a delay of
// 50 ms. The scale and move sequences run in parallel and need equal times, or the widget would
// drift while it changes size.
void CCollectionsWindow::Pop(mwk::gui::CWidget* widget) {
    using namespace qe::actions;
    mwk::core::CTimeSystem::CTimerGroup* app = mwk::core::CTimeSystem::Instance()->FindGroup("app");
    const mwk::misc::CPoint2f p = widget->GetPos();
    const mwk::gui::CWidgetSize& s = widget->GetActualSize();
    // 0.15 is half of the 0.3 growth. A widget 100 wide at x 200 moves to 185 while it grows to
    // 130, so its middle stays at 250.
    const mwk::misc::CPoint2f out(p.X - 0.15f * s.width, p.Y - 0.15f * s.height);
    auto* move = new CSequenceAction(new CDelayAction(50, app), new CMoveAction(widget, p, out, 250, 0.0f, 0.0f),
                                     new CMoveAction(widget, out, p, 250, 0.0f, 0.0f));
    auto* scale = new CSequenceAction(new CDelayAction(50, app), new CScaleAction(widget, 1.0f, 1.3f, 250),
                                      new CScaleAction(widget, 1.3f, 1.0f, 250));
    m_Actions.Add(new CParallelAction(move, scale), nullptr, 0, true);
    // Keeps a handle on the widget, because the actions were given its plain pointer and run on
    // over later updates.
    m_Popped.emplace_back(widget);
}

void CCollectionsWindow::Update() {
    CDragBoxWidget::Update();
    // Runs before UpdateAppearing, so a pop added there gets its first step on the next update.
    m_Actions.Update();
    UpdateAppearing();
    const CStickersAlbum* album = CStickersAlbum::GetExisting();
    // Tested last: if UpdateAppearing has just built the pages, the flag is already cleared and
    // they are not built twice.
    if (album && album->HasFlag(CStickersAlbum::kFlagFriendsAsked)) BuildPages();
}

int CCollectionsWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    // The base class gets the event first, and a non-zero answer from it ends the handling here.
    if (const int handled = CDragBoxWidget::OnEvent(name, sender)) return handled;
    if (isNamed(name, "pressed") && senderIs(sender, "get_award")) {
        if (CStickersAlbum* album = CStickersAlbum::GetExisting()) album->TakeGroupAward(CurrentGroup());
        // The build ends in UpdateAwardWidgets, which swaps the button for the award picture now
        // that the award is taken.
        BuildPages();
        return 1;
    }
    return 0;
}

void CCollectionsWindow::OnShow() {
    mwk::gui::CBaseWindow* owner = GetOwner();
    // The test of m_EffectOwner keeps a second OnShow from swapping again, which would overwrite
    // the saved effect of the owner.
    if (owner && owner->GetName().View() == "bigmap_window" && !m_EffectOwner) {
        mwk::graphics::CRenderPipelineControl* screenshot =
                mwk::graphics::CRenderEffectsRegistry::GetInstance()->GetEffect(
                        mwk::graphics::CRenderEffectsRegistry::Id("screenshot"));
        if (screenshot) {
            mwk::graphics::CRenderPipelineControl* control = screenshot;
            // The swap works through the reference: on success control comes back holding the
            // owner's previous effect, which may be null. The owner can also refuse, so its
            // current effect is compared with the screenshot to learn which of the two happened.
            owner->SwapRenderEffect(control);
            if (owner->GetRenderEffect() == screenshot) {
                m_EffectOwner = owner;
                m_OwnerEffect = control;  // what it drew through before
            } else {
                delete screenshot;  // refused while the owner draws through its own
            }
        }
    }
    CDragBoxWidget::OnShow();
}

// Undoes the swap made in OnShow; calling it again does nothing, because m_EffectOwner is null by
// then. Whichever effect the owner does not end up with is deleted here, and both members are
// cleared so that the destructor does not delete it again.
void CCollectionsWindow::ReleaseEffect() {
    if (!m_EffectOwner) return;
    mwk::graphics::CRenderPipelineControl* control = m_OwnerEffect;
    m_EffectOwner->SwapRenderEffect(control);
    if (m_EffectOwner->GetRenderEffect() == m_OwnerEffect)
        delete control;  // the screenshot effect, handed back
    else
        delete m_OwnerEffect;  // refused: the owner keeps the screenshot and deletes it itself
    m_OwnerEffect = nullptr;
    m_EffectOwner = nullptr;
}

bool CCollectionsWindow::OnClose() {
    ReleaseEffect();
    return CDragBoxWidget::OnClose();
}

// ---- popup ----

CStickersPopup::CStickersPopup(int stickerId, int kind, const std::wstring& title, const std::wstring& title2)
    : m_StickerId(stickerId), m_Kind(kind) {
    if (!LoadTemplate(mwk::gui::CFixedString88("stickers_popup"))) logMissingLayout("stickers_popup");
    // The optional parts are all hidden first, and the branches below show what the kind needs. A
    // kind that is neither question nor notice is thus left without a button.
    for (const char* id :
         {"yes_button", "no_button", "ok_button", "multiplier_back", "multiplier_text", "you_dont_have"})
        HideChildWidget(id);
    const CStickersAlbum* album = CStickersAlbum::GetExisting();
    const CStickersAlbum::Sticker* sticker = album ? album->GetSticker(stickerId) : nullptr;
    if (sticker) SetChildImage("enabled_sticker", mwk::gui::CFixedString88(sticker->image.c_str()));
    SetChildText("title", title);
    SetChildText("title2", title2);
    // An id outside the catalogue counts as 0 owned, so a question about it takes the branch
    // without a choice.
    const int count = sticker ? sticker->count : 0;
    if (kind == kQuestion) {
        ShowChildWidget("multiplier_back");
        ShowChildWidget("multiplier_text");
        // With 0 owned a question offers just the OK button and a text; with 1 it offers yes and
        // no plus a different text; with 2 or more it offers yes and no alone.
        if (count < 1) {
            ShowChildWidget("ok_button");
            ShowChildWidget("you_dont_have");
            SetChildText("you_dont_have", L"$962");
        } else {
            ShowChildWidget("yes_button");
            ShowChildWidget("no_button");
            if (count == 1) {
                ShowChildWidget("you_dont_have");
                SetChildText("you_dont_have", L"$963");
            }
        }
        if (auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(GetChildWidget("multiplier_text"))) {
            // The label's own text serves as the format for the count. It is read once per popup,
            // so unlike in FillPage no copy has to be kept.
            const std::wstring format = label->GetText();
            wchar_t text[256] = {};
            mwk::core::FormatStringW(text, 256, format.c_str(), count);
            label->SetText(text);
        }
    } else if (kind == kNotice) {
        ShowChildWidget("ok_button");
    }
}

CStickersPopup* CStickersPopup::Show(CWindow* parent, int stickerId, int kind, const std::wstring& title,
                                     const std::wstring& title2) {
    if (!parent) return nullptr;
    mwk::misc::CRefHandle<CStickersPopup> popup(new CStickersPopup(stickerId, kind, title, title2));
    popup->UpdateLayout();
    CenterOver(popup.Get(), parent);
    parent->ShowChildWindow(mwk::gui::CBaseWindowRef(popup.Get()));
    return popup.Get();
}

int CStickersPopup::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!isNamed(name, "pressed")) return 0;
    // -1 stands for a press on some other widget, which is left unhandled. The results kOk, kYes
    // and kNo must therefore not be negative.
    int result = -1;
    if (senderIs(sender, "ok_button"))
        result = kOk;
    else if (senderIs(sender, "yes_button"))
        result = kYes;
    else if (senderIs(sender, "no_button"))
        result = kNo;
    if (result < 0) return 0;
    // The result is stored before the popup is flagged for removal, so it is in place when the
    // popup goes.
    SetResult(result);
    AddFlags(WF_REMOVE);
    return 1;
}

// ---- stickers window ----

CStickersWindow::CStickersWindow() {
    if (!LoadTemplate(mwk::gui::CFixedString88("stickers_window"))) logMissingLayout("stickers_window");
}

CStickersWindow* CStickersWindow::Show(CWindow* map) {
    if (!map) return nullptr;
    mwk::misc::CRefHandle<CStickersWindow> window(new CStickersWindow());
    window->UpdateLayout();
    CenterOver(window.Get(), map);
    map->ShowChildWindow(mwk::gui::CBaseWindowRef(window.Get()));
    // The friends' stickers are requested each time the window opens; the reply reaches the album
    // later, so until then the album still holds the previous lists.
    if (CStickersAlbum* album = CStickersAlbum::GetExisting()) album->RequestFriendsStickers();
    return window.Get();
}

int CStickersWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (isNamed(name, "pressed") && senderIs(sender, "close_button")) {
        AddFlags(WF_REMOVE);
        return 1;
    }
    return 0;
}

}  // namespace game
