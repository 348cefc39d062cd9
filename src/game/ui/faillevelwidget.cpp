/*
 * Fills a button with up to two suggestion texts and a prize picture scaled to fit a frame.
 * SetSuggestion sets the picture first, then the texts, and last brings the picture's visibility
 * in line with the button's own hidden flag; Update repeats that last step, so the picture follows
 * when the button is hidden or shown later. A picture that cannot be measured gets size 0, and an
 * icon without size is kept hidden.
 */
#include "src/game/ui/faillevelwidget.h"

#include "src/game/server/networkprofile.h"

#include "engine/core/textconv.h"
#include "engine/graphics/texture.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/res/strings.h"

#include <algorithm>

namespace game {

namespace {

void SetLabel(mwk::gui::CBaseWidget* widget, const std::wstring& text) {
    if (auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(widget)) label->SetText(text);
}

std::wstring StringOf(mwk::res::CStringsFactory& strings, int id) {
    // The factory may answer null, from which a wstring must not be built.
    const wchar_t* text = strings.GetString(id);
    return text ? text : L"";
}

void ShowIf(mwk::gui::CBaseWidget* widget, bool shown) {
    if (!widget) return;
    const bool hidden = (widget->GetFlags() & mwk::gui::WF_HIDDEN) != 0;
    if (shown && hidden)
        widget->SetFlags(widget->GetFlags() & ~mwk::gui::WF_HIDDEN);
    else if (!shown && !hidden)
        widget->AddFlags(mwk::gui::WF_HIDDEN);
}

}  // namespace

CFailLevelWidget::CFailLevelWidget() : mwk::gui::CButtonWidget({}, mwk::graphics::CImage()) {}

CFailLevelWidget::~CFailLevelWidget() { SetPrizeIcon(mwk::gui::CFixedString88()); }

void CFailLevelWidget::Load(const mwk::core::CSettingsGroupPtr& element,
                            const mwk::core::CSettingsGroupPtr& templates) {
    mwk::gui::CButtonWidget::Load(element, templates);
}

void CFailLevelWidget::Update() {
    mwk::gui::CButtonWidget::Update();
    SyncPrizeIcon();
}

void CFailLevelWidget::SetSuggestion(const mwk::gui::CFixedString88& iconId, int textId, int text2Id,
                                     const char* prizeText) {
    mwk::res::CStringsFactory* strings = mwk::res::CStringsFactory::GetInstance();
    // Leaves before anything is touched, so the earlier picture and texts stay together.
    if (!CNetworkProfile::GetExisting() || !strings) return;
    SetPrizeIcon(iconId);
    const std::wstring prize = mwk::core::AnsiToWide(prizeText ? prizeText : "");
    std::wstring text = StringOf(*strings, textId);
    // Replaces the first "%d" as plain text, not through a format call, so the prize need not be a
    // number: "Win %d" with "x5" becomes "Win x5". Other percent signs stay as they are.
    if (const std::size_t at = text.find(L"%d"); at != std::wstring::npos) text.replace(at, 2, prize);
    // A row without a text (id 0, which the strings factory answers with a bare "$") is hidden.
    mwk::gui::CBaseWidget* first = FindChild("suggestion_text", true).Get();
    mwk::gui::CBaseWidget* second = FindChild("suggestion_text2", true).Get();
    SetLabel(first, textId != 0 ? text : std::wstring());
    SetLabel(second, text2Id != 0 ? StringOf(*strings, text2Id) : std::wstring());
    ShowIf(first, textId != 0);
    ShowIf(second, text2Id != 0);
    SyncPrizeIcon();
}

void CFailLevelWidget::SetPrizeIcon(const mwk::gui::CFixedString88& iconId) {
    auto* icon = dynamic_cast<mwk::gui::CImageWidget*>(FindChild("prize_icon", true).Get());
    mwk::gui::CWidgetRef rect = FindChild("icon_rect", false);
    if (!icon || !rect) return;
    mwk::graphics::CImage& image = icon->GetImage();
    const mwk::graphics::CTexture* texture = image.GetTexture();
    // A texture counts as the same when its description carries the id; with no texture, only an
    // empty id does. A match skips both loading and scaling, so the icon keeps its size.
    const bool showsIt = texture ? texture->GetDesc() && texture->GetDesc()->m_Id == iconId : iconId.IsEmpty();
    if (showsIt) return;
    image.SetTexture(iconId, true);
    std::int32_t width = 0, height = 0;
    image.GetImageSize(width, height);
    const mwk::gui::CWidgetSize& box = rect->GetActualSize();
    if (width <= 0 || height <= 0) {
        // No picture to fit: nothing is drawn rather than a division by zero.
        icon->SetSize(0.0f, 0.0f);
        icon->AddFlags(mwk::gui::WF_HIDDEN);
        return;
    }
    // The smaller ratio fits both sides and keeps the shape: a 200 x 100 picture in a 100 x 80
    // frame takes min(0.5, 0.8) = 0.5 and becomes 100 x 50.
    const float scale = std::min(box.width / static_cast<float>(width), box.height / static_cast<float>(height));
    icon->SetSize(scale * static_cast<float>(width), scale * static_cast<float>(height));
}

void CFailLevelWidget::SyncPrizeIcon() {
    const bool shown = (GetFlags() & mwk::gui::WF_HIDDEN) == 0;
    mwk::gui::CWidgetRef icon = FindChild("prize_icon", true);
    // An icon without a picture stays hidden.
    const bool sized = icon && icon->GetActualSize().width > 0.0f && icon->GetActualSize().height > 0.0f;
    ShowIf(icon.Get(), shown && sized);
    // The backing follows the button alone and shows even when there is no picture.
    ShowIf(FindChild("prize_back", true).Get(), shown);
}

}  // namespace game
