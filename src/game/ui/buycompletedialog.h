// The confirmation of a finished purchase (layout "buy_complete_dialog"): the item's picture
// ("icon") and count ("count"). It closes by itself after the game constant "wait_auto_close"
// (seconds), or on a click once 100 ms have gone by since it opened, so the click that
// bought does not close it at once. Its time is the "app" timer group's (the root group's
// without the application). Main thread only.
#pragma once

#include "src/game/ui/gamewindow.h"

#include <cstdint>

namespace game {

class CBuyCompleteDialog : public CWindow {
public:
    // A click closes the dialog only this long after it opened, in milliseconds.
    static constexpr std::int32_t kClickGuardMs = 100;

    CBuyCompleteDialog();
    // For the shop entry: its count (for a crystals pack with the offer flag, the count of
    // the first discount of the shop actions with the entry's dictionary id, when there is
    // one) and the purchase picture of the index.
    static CBuyCompleteDialog* Show(CWindow* parent, int shopIndex, bool offer);
    // The booster's icon and the pack size.
    static CBuyCompleteDialog* ShowBooster(CWindow* parent, int booster, int count);
    // "pets_icon_dog" (0) or "pets_icon_cat" (1), other pets keep the layout's picture; the
    // pack size.
    static CBuyCompleteDialog* ShowServicePet(CWindow* parent, int pet, int count);

    void Update() override;
    bool OnMouseDown(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) override;

    std::int32_t GetOpeningTime() const { return m_OpenedAt; }

private:
    static std::int32_t Now();
    CBuyCompleteDialog* ShowOver(CWindow* parent);

    std::int32_t m_OpenedAt;
};

}  // namespace game
