// The sticker album's windows:
//
//   collections  "stickers_collections_window": one page per collection, page k (from 0)
//                showing group k + 1. A sticker cell "sticker_<id>" (a CStickerWidget)
//                shows "enabled_sticker" once owned and a badge ("multiplier_back",
//                "multiplier_text") from two on; "disabled_sticker_<id>" of the page stands
//                in while it is missing. Stickers received since the last look fade in
//                (config "tween_effects" -> "sticker_appearing": delay, time, low, high) and
//                then pop, once, when their page comes up; the server hears that they were
//                seen. A complete collection's award is taken with "get_award". Over the map
//                window ("bigmap_window") the map is drawn through the "screenshot" render
//                effect while the collections are open.
//   popup        "stickers_popup": a question (kind 0: give one away? "yes_button",
//                "no_button"; "ok_button" alone when none is owned) or a notice (kind 1:
//                "ok_button") about one sticker; the result is 0 ok, 1 yes, 2 no.
//   stickers     "stickers_window": opened from the map; it asks the server which friends
//                own the stickers the player lacks. "close_button" closes it.
//
// Main thread only.
#pragma once

#include "engine/graphics/image.h"
#include "engine/gui/widget.h"
#include "qe/action.h"
#include "src/game/ui/dragboxwindow.h"
#include "src/game/ui/gamewindow.h"
#include "src/game/ui/tweenpulse.h"

#include <memory>
#include <string>
#include <vector>

namespace mwk::graphics {
class CRenderPipelineControl;
class CTexture;
}  // namespace mwk::graphics
namespace mwk::gui {
class CImageWidget;
}

namespace game {

// One sticker's cell ("sticker_widget"); the sticker id is the number after the first "_"
// of its name, so "sticker_12" is sticker 12.
class CStickerWidget : public mwk::gui::CWidget {
public:
    CStickerWidget() = default;
    // Settings only (the id, the friend, the default avatar); the avatar child is found
    // again at the copy's load.
    CStickerWidget(const CStickerWidget& other);
    ~CStickerWidget() override;
    // The engine's load; then the id, the "avatar" child's picture kept as the default, and a
    // direct child "facebook_btn" marked for removal (there is no friends' network here).
    void Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) override;
    // With a social login, a friend and no avatar yet: the friend's avatar into "avatar".
    void Update() override;
    // "pressed" from "facebook_btn": the friends are asked for the sticker.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    // A new friend drops the avatar shown; "frame_multiple" shows when several own it.
    void SetFriend(const std::string& friendId, bool several);
    mwk::gui::CBaseWidget* Clone() const override { return new CStickerWidget(*this); }

    // The decimal number after the name's first "_"; 0 when none.
    static int IdFromName(std::string_view name);
    int GetStickerId() const { return m_StickerId; }
    const std::string& GetFriendId() const { return m_FriendId; }

private:
    int m_StickerId = 0;
    std::string m_FriendId;
    mwk::gui::CImageWidget* m_Avatar = nullptr;  // the child, while in the tree
    std::shared_ptr<mwk::graphics::CTexture> m_AvatarImage;
    std::unique_ptr<mwk::graphics::CImage> m_DefaultAvatar;
};

class CCollectionsWindow : public CDragBoxWidget {
public:
    struct Appearing {
        float delay = 0, time = 0, low = 0, high = 0;  // seconds; alpha fractions
    };

    explicit CCollectionsWindow(int startPage);
    ~CCollectionsWindow() override;
    // Built, measured, centred over the parent and shown as its child window; null without
    // a parent.
    static CCollectionsWindow* Show(CWindow* parent, int startPage);

    // The drag box's events; then "pressed" from "get_award" takes the page's award.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    // The drag box, the pops, the appearing; pages rebuilt when the album asks for it.
    void Update() override;
    void OnShow() override;
    bool OnClose() override;
    void FillPage(int number, mwk::gui::CWidget* page) override;
    // The pages, then the award widgets of the current page's collection.
    void BuildPages() override;

    const Appearing& GetAppearing() const { return m_Appearing; }
    bool IsAppearing() const { return m_Tween != nullptr; }
    const std::vector<mwk::gui::CWidgetRef>& GetFadingImages() const { return m_Fading; }
    const std::vector<mwk::gui::CWidgetRef>& GetBadges() const { return m_Badges; }
    // The pops started so far (copies and badges), in order.
    const std::vector<mwk::gui::CWidgetRef>& GetPopped() const { return m_Popped; }
    // The window the "screenshot" effect was given to; null when none.
    mwk::gui::CBaseWidget* GetEffectOwner() const { return m_EffectOwner; }

private:
    void OnPageChanged(mwk::gui::CWidget* page);
    // The award widgets of the current page's collection.
    void UpdateAwardWidgets();
    void UpdateAppearing();
    void Pop(mwk::gui::CWidget* widget);
    void ReleaseEffect();
    int CurrentGroup() const { return GetCurrentPage() + 1; }

    std::unique_ptr<CTweenPulse> m_Tween;
    Appearing m_Appearing;
    std::vector<mwk::gui::CWidgetRef> m_Fading;
    std::vector<mwk::gui::CWidgetRef> m_Badges;
    std::vector<mwk::gui::CWidgetRef> m_Popped;
    std::wstring m_MultiplierTemplate;
    qe::actions::CActionList m_Actions;
    // The owner window holds this window, so it outlives it; not held, so that neither keeps
    // the other alive.
    mwk::gui::CBaseWidget* m_EffectOwner = nullptr;
    // What the owner drew through before; it gets it back on close.
    mwk::graphics::CRenderPipelineControl* m_OwnerEffect = nullptr;
};

class CStickersPopup : public CWindow {
public:
    enum Kind : int { kQuestion = 0, kNotice = 1 };
    enum Result : int { kOk = 0, kYes = 1, kNo = 2 };

    CStickersPopup(int stickerId, int kind, const std::wstring& title, const std::wstring& title2);
    static CStickersPopup* Show(CWindow* parent, int stickerId, int kind, const std::wstring& title,
                                const std::wstring& title2);
    // "pressed" from "ok_button", "yes_button" or "no_button": that result, and closed.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    int GetStickerId() const { return m_StickerId; }
    int GetKind() const { return m_Kind; }

private:
    int m_StickerId;
    int m_Kind;
};

class CStickersWindow : public CWindow {
public:
    CStickersWindow();
    // Shown over the map; then the friends' stickers are asked for.
    static CStickersWindow* Show(CWindow* map);
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
};

}  // namespace game
