/*
 * Finds named children of a widget and changes their visibility, input state, text or picture. The
 * free functions do the work on top of one shared lookup, and the members of CWidget call them
 * with the widget itself as the parent. Buttons get extra care, because their own disabled state
 * has to change together with the widget flag. The tournament prize icon is filled from the
 * network profile and reloaded only when the wanted picture differs from the one on show.
 */
#include "src/game/ui/gamewidget.h"

#include "engine/core/textconv.h"
#include "engine/gui/buttonwidget.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/graphics/texture.h"
#include "src/game/base/helpers.h"
#include "src/game/server/networkprofile.h"
#include "src/game/server/tournamentsession.h"

namespace game {

using mwk::gui::CBaseWidget;
using mwk::gui::WF_DISABLED;
using mwk::gui::WF_HIDDEN;
using mwk::gui::WF_REMOVE;

namespace {

// Children of a widget are always engine widgets (they carry the layer and input mask).
mwk::gui::CWidget* find(const CBaseWidget* parent, std::string_view name, bool recursive = true) {
    // A null parent or an empty name ends here, so callers only have to test the result.
    if (!parent || name.empty()) return nullptr;
    return static_cast<mwk::gui::CWidget*>(parent->FindChild(name, recursive).Get());
}

void clearFlags(mwk::gui::CWidget* w, std::uint32_t bits) {
    // SetFlags runs only when one of the bits is set, so a repeated call leaves the widget alone.
    if (w->GetFlags() & bits) w->SetFlags(w->GetFlags() & ~bits);
}

void addFlags(mwk::gui::CWidget* w, std::uint32_t bits) {
    // The test is against the whole mask: with two bits asked for and one already set, the call
    // still goes through.
    if ((w->GetFlags() & bits) != bits) w->AddFlags(bits);
}

// A button keeps its own disabled state (its disabled look) beside the widget flag.
void setButtonDisabled(mwk::gui::CWidget* w, bool disabled) {
    auto* button = dynamic_cast<mwk::gui::CButtonWidget*>(w);
    if (button && button->IsButtonDisabled() != disabled) button->SetDisabled(disabled);
}

}  // namespace

void CWidget::Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) {
    // The children have to be loaded before the two layout passes can place them.
    mwk::gui::CWidget::Load(element, templates);
    UpdateLayoutEx(true);
    ArrangeLayout(true);
}

int CWidget::ForwardMessage(const char* name, CBaseWidget* sender) {
    return m_Parent ? m_Parent->OnEvent(name, sender) : 0;
}

// The game:: prefix is needed here and below: inside the class the member of the same name hides
// the free function.
mwk::gui::CWidget* CWidget::GetChildWidget(std::string_view name) const { return game::GetChildWidget(this, name); }
mwk::gui::CWidget* CWidget::ShowChildWidget(std::string_view name) { return game::ShowChildWidget(this, name); }
mwk::gui::CWidget* CWidget::HideChildWidget(std::string_view name) { return game::HideChildWidget(this, name); }
mwk::gui::CWidget* CWidget::DisableChildWidget(std::string_view name) {
    return game::DisableChildWidget(this, name);
}
mwk::gui::CLabelWidget* CWidget::SetChildNumber(std::string_view name, int value) {
    return game::SetChildNumber(this, name, value);
}
void CWidget::SetChildImage(std::string_view name, const mwk::gui::CFixedString88& imageId) {
    game::SetChildImage(this, name, imageId);
}

mwk::gui::CFixedString88 CWidget::GetTournamentPrizeImage(int type, int key) {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    // The range is tested before the session is asked, so a type outside 0..4 gives no info, just
    // as a missing profile does.
    const TournamentPrizeInfo* info =
            profile && type >= 0 && type <= 4 ? profile->GetTournamentSession().GetPrizeInfo(type, key) : nullptr;
    return mwk::gui::CFixedString88(info ? info->image.c_str() : "");
}

mwk::gui::CFixedString88 CWidget::SetPrizeIcon(int type, int key) {
    auto* icon = dynamic_cast<mwk::gui::CImageWidget*>(find(this, "prize_icon"));
    // Without the icon widget the result is empty even when the prize has a picture.
    if (!icon) return {};
    const mwk::gui::CFixedString88 id = type >= 0 && type <= 4 ? GetTournamentPrizeImage(type, key) : mwk::gui::CFixedString88();
    const mwk::graphics::CTexture* shown = icon->GetImage().GetTexture();
    // With a texture on show its id must equal the wanted one; a texture without a description
    // counts as different and is set again. With no texture, only an empty id counts as already
    // shown.
    const bool showsIt = shown ? shown->GetDesc() && shown->GetDesc()->m_Id == id : id.IsEmpty();
    if (!showsIt) icon->SetImage(id);
    return id;
}

mwk::gui::CWidget* GetChildWidget(const CBaseWidget* parent, std::string_view name) { return find(parent, name); }

void SetWidgetAlpha(mwk::gui::CBaseWidget* widget, int alpha) {
    if (!widget) return;
    mwk::misc::CColor color = widget->GetColor();
    // The value is narrowed without a clamp, so the caller keeps it within 0..255.
    color.a = static_cast<std::int16_t>(alpha);
    widget->SetColor(color);
}

void SetWidgetDisabled(mwk::gui::CWidget* widget, bool disabled) {
    // The cast of a null widget gives null, so the null test can follow. The flag is then written
    // from `disabled`, whatever the button did with it.
    if (auto* button = dynamic_cast<mwk::gui::CButtonWidget*>(widget)) button->SetDisabled(disabled);
    if (!widget) return;
    widget->SetFlags(disabled ? widget->GetFlags() | mwk::gui::WF_DISABLED : widget->GetFlags() & ~mwk::gui::WF_DISABLED);
}

mwk::gui::CWidget* ShowChildWidget(CBaseWidget* parent, std::string_view name) {
    mwk::gui::CWidget* w = find(parent, name);
    if (!w) return nullptr;
    // The button's own state goes first, then the flags; each step is skipped when it would change
    // nothing.
    setButtonDisabled(w, false);
    clearFlags(w, WF_DISABLED);
    clearFlags(w, WF_HIDDEN);
    return w;
}

mwk::gui::CWidget* HideChildWidget(CBaseWidget* parent, std::string_view name) {
    mwk::gui::CWidget* w = find(parent, name);
    if (!w) return nullptr;
    setButtonDisabled(w, true);
    addFlags(w, WF_DISABLED);
    addFlags(w, WF_HIDDEN);
    return w;
}

mwk::gui::CWidget* EnableChildWidget(CBaseWidget* parent, std::string_view name) {
    mwk::gui::CWidget* w = find(parent, name);
    if (!w) return nullptr;
    // WF_HIDDEN is left as it is, so enabling a hidden child does not bring it into view.
    setButtonDisabled(w, false);
    clearFlags(w, WF_DISABLED);
    return w;
}

mwk::gui::CWidget* DisableChildWidget(CBaseWidget* parent, std::string_view name) {
    mwk::gui::CWidget* w = find(parent, name);
    if (!w) return nullptr;
    // The child stays visible: unlike HideChildWidget, this leaves WF_HIDDEN alone.
    setButtonDisabled(w, true);
    addFlags(w, WF_DISABLED);
    return w;
}

mwk::gui::CLabelWidget* SetChildText(CBaseWidget* parent, std::string_view name, const std::wstring& text) {
    auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(find(parent, name));
    if (label) label->SetText(text);
    return label;
}

mwk::gui::CLabelWidget* SetChildTextUtf8(CBaseWidget* parent, std::string_view name, const std::string& text) {
    return SetChildText(parent, name, mwk::core::Utf8ToWide(text));
}

mwk::gui::CLabelWidget* SetChildNumber(CBaseWidget* parent, std::string_view name, int value) {
    return SetChildText(parent, name, FormatNumber(value));
}

mwk::gui::CImageWidget* SetChildImage(CBaseWidget* parent, std::string_view name,
                                      const mwk::gui::CFixedString88& imageId) {
    auto* image = dynamic_cast<mwk::gui::CImageWidget*>(find(parent, name));
    if (image) image->SetImage(imageId);
    return image;
}

bool RemoveChildWidget(CBaseWidget* parent, std::string_view name, bool recursive) {
    mwk::gui::CWidget* w = find(parent, name, recursive);
    if (!w) return false;
    // The child is only marked here, so pointers to it are not yet stale when this returns.
    w->AddFlags(WF_REMOVE);
    return true;
}

}  // namespace game
