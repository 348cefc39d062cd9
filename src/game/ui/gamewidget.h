// The game widget base and the child helpers by name.
//
// `game::CWidget` is the base of the game's composite widgets: loading its template also
// lays out its subtree (absolutely placed children included), so every child has its final
// position afterwards, and events from its children travel on to its parent.
//
// The helpers find a child by name anywhere below a widget (direct children first, then
// depth-first) and work on the first one found. They hold no reference: a returned pointer
// is valid while the child stays in the tree. A name that no child has changes nothing
// and gives null (false). Main thread only.
#pragma once

#include "engine/gui/widget.h"

#include <string>
#include <string_view>

namespace mwk::gui {
class CImageWidget;
class CLabelWidget;
}  // namespace mwk::gui

namespace game {

struct TournamentPrizeInfo;

class CWidget : public mwk::gui::CWidget {
public:
    CWidget() = default;
    // The engine widget's load, then the full layout pass and one more arrangement.
    void Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) override;
    // Passes the event unchanged to the parent; dropped without a parent.
    virtual int ForwardMessage(const char* name, mwk::gui::CBaseWidget* sender);

    mwk::gui::CWidget* GetChildWidget(std::string_view name) const;
    mwk::gui::CWidget* ShowChildWidget(std::string_view name);
    mwk::gui::CWidget* HideChildWidget(std::string_view name);
    mwk::gui::CWidget* DisableChildWidget(std::string_view name);
    mwk::gui::CLabelWidget* SetChildNumber(std::string_view name, int value);
    void SetChildImage(std::string_view name, const mwk::gui::CFixedString88& imageId);
    // "prize_icon" gets the tournament prize picture of the type (0..4) under `key`, or the
    // empty image when there is none; the image id it asked for.
    mwk::gui::CFixedString88 SetPrizeIcon(int type, int key);
    // The picture of the tournament prize of that type (0..4) and key (its data value) from the
    // profile's tournament description; empty without the profile, for another type or an
    // unknown key.
    static mwk::gui::CFixedString88 GetTournamentPrizeImage(int type, int key);
};

mwk::gui::CWidget* GetChildWidget(const mwk::gui::CBaseWidget* parent, std::string_view name);
// The widget's colour with that alpha (0..255); nothing for null.
void SetWidgetAlpha(mwk::gui::CBaseWidget* widget, int alpha);
// The disabled flag set or cleared (a button's own disabled state with it); nothing for null.
void SetWidgetDisabled(mwk::gui::CWidget* widget, bool disabled);
// Clears the disabled flag, then the hidden flag.
mwk::gui::CWidget* ShowChildWidget(mwk::gui::CBaseWidget* parent, std::string_view name);
// Sets the disabled flag, then the hidden flag: a hidden child never takes input.
mwk::gui::CWidget* HideChildWidget(mwk::gui::CBaseWidget* parent, std::string_view name);
mwk::gui::CWidget* EnableChildWidget(mwk::gui::CBaseWidget* parent, std::string_view name);
mwk::gui::CWidget* DisableChildWidget(mwk::gui::CBaseWidget* parent, std::string_view name);
// The child is a label: the text (or "$" + id) is set and expanded by the label. A child
// of that name that is not a label is left alone and gives null.
mwk::gui::CLabelWidget* SetChildText(mwk::gui::CBaseWidget* parent, std::string_view name, const std::wstring& text);
mwk::gui::CLabelWidget* SetChildTextUtf8(mwk::gui::CBaseWidget* parent, std::string_view name,
                                         const std::string& text);
// The number with a space before every group of three digits.
mwk::gui::CLabelWidget* SetChildNumber(mwk::gui::CBaseWidget* parent, std::string_view name, int value);
// The child is an image widget; anything else gives null.
mwk::gui::CImageWidget* SetChildImage(mwk::gui::CBaseWidget* parent, std::string_view name,
                                      const mwk::gui::CFixedString88& imageId);
// Marks the child for removal; only direct children unless recursive. True when found.
bool RemoveChildWidget(mwk::gui::CBaseWidget* parent, std::string_view name, bool recursive);

}  // namespace game
