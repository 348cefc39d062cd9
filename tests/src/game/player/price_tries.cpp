#include "price_tries.h"

#include "price_check.h"

#include "engine/gui/buttonwidget.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace player_test {

namespace {

using mwk::gui::CBaseWidget;

bool InsideItsParents(const CBaseWidget* widget) {
    mwk::misc::CPoint2f at;
    widget->GetAbsolutePos(at, true);
    const auto& size = widget->GetActualSize();
    for (const CBaseWidget* up = widget->GetParent(); up; up = up->GetParent()) {
        mwk::misc::CPoint2f p;
        up->GetAbsolutePos(p, true);
        const auto& s = up->GetActualSize();
        if (s.width <= 0 || s.height <= 0) continue;
        if (at.X < p.X - 1 || at.Y < p.Y - 1 || at.X + size.width > p.X + s.width + 1 ||
            at.Y + size.height > p.Y + s.height + 1)
            return false;
    }
    return true;
}

// The priced buttons of `window` a hand can reach, by their paths.
void Priced(const CBaseWidget* w, std::vector<std::string>& out) {
    if (!w || !Player::IsShown(w)) return;
    if (dynamic_cast<const mwk::gui::CButtonWidget*>(w) && !Player::IsDimmed(w) && InsideItsParents(w) &&
        price_check::PriceOf(w))
        out.push_back(Player::NameOf(w));
    for (const auto& child : w->GetChildren()) Priced(child.Get(), out);
}

CBaseWidget* Find(CBaseWidget* w, const std::string& path) {
    if (!w) return nullptr;
    if (Player::NameOf(w) == path) return w;
    for (const auto& child : w->GetChildren())
        if (CBaseWidget* found = Find(child.Get(), path)) return found;
    return nullptr;
}

}  // namespace

int TryEachPrice(Player& player, mwk::gui::CBaseWindow* window, const std::function<void()>& closeDown) {
    // Gathered again after each press: a press may show the next control (an upgrade begun
    // shows its Finish now).
    std::set<std::string> tried;
    int pressed = 0;
    for (int round = 0; round < 16; ++round) {
        if (player.TopWindow() != window) closeDown();
        std::vector<std::string> paths;
        Priced(window, paths);
        const auto next = std::find_if(paths.begin(), paths.end(), [&](const std::string& p) { return !tried.count(p); });
        if (next == paths.end()) break;
        tried.insert(*next);
        CBaseWidget* control = Find(window, *next);
        if (!control || !player.PressWidget(control)) continue;
        ++pressed;
        // The purchase's next step: a confirmation with a price of its own is answered Yes.
        player.WaitFor([&] { return player.TopWindow() != window; }, 1000);
        mwk::gui::CBaseWindow* top = player.TopWindow();
        if (top != window)
            if (CBaseWidget* yes = Player::Usable(top, "yes"); yes && price_check::PriceOf(yes)) {
                player.PressWidget(yes);
                player.Frames(30);
            }
        player.Prices().Settle();
    }
    if (player.TopWindow() != window) closeDown();
    return pressed;
}

}  // namespace player_test
