#include "price_tries.h"

#include "price_check.h"
#include "screen_reading.h"

#include "src/game/server/networkprofile.h"

#include "engine/gui/buttonwidget.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace player_test {

namespace {

using mwk::gui::CBaseWidget;

bool InsideItsParents(const CBaseWidget* widget) {
    const screen_reading::Box box = screen_reading::BoxOf(widget);
    for (const CBaseWidget* up = widget->GetParent(); up; up = up->GetParent()) {
        const screen_reading::Box parent = screen_reading::BoxOf(up);
        if (parent.right <= parent.left || parent.bottom <= parent.top) continue;
        if (!box.Within(parent, 1.0f)) return false;
    }
    return true;
}

// The priced buttons of `window` a hand can reach, each by its path and how many of that path
// (the cells of a shop page share theirs) come before it.
void Priced(CBaseWidget* w, std::vector<std::pair<std::string, CBaseWidget*>>& out) {
    if (!w || !Player::IsShown(w)) return;
    if (dynamic_cast<const mwk::gui::CButtonWidget*>(w) && !Player::IsDimmed(w) && InsideItsParents(w) &&
        price_check::PriceOf(w)) {
        const std::string path = Player::NameOf(w);
        const auto same = std::count_if(out.begin(), out.end(), [&](const auto& p) { return p.first.rfind(path + "#", 0) == 0; });
        out.emplace_back(path + "#" + std::to_string(same), w);
    }
    for (const auto& child : w->GetChildren()) Priced(child.Get(), out);
}

}  // namespace

PriceTries TryEachPrice(Player& player, mwk::gui::CBaseWindow* window, const std::function<void()>& closeDown) {
    PriceTries out;
    // Gathered again after each press: a press may show the next control (an upgrade begun
    // shows its Finish now). A window whose presses keep showing new controls is stopped past
    // this many rounds, and what it still shows is reported.
    constexpr int kRounds = 200;
    std::set<std::string> tried;
    for (int round = 0;; ++round) {
        if (player.TopWindow() != window) closeDown();
        std::vector<std::pair<std::string, CBaseWidget*>> priced;
        Priced(window, priced);
        std::vector<std::pair<std::string, CBaseWidget*>> untried;
        for (const auto& p : priced)
            if (!tried.count(p.first)) untried.push_back(p);
        if (untried.empty()) break;
        if (round == kRounds) {
            for (const auto& p : untried) out.left.push_back(p.first + " (past " + std::to_string(kRounds) + " presses)");
            break;
        }
        const auto& [path, control] = untried.front();
        tried.insert(path);
        if (!control || !player.PressWidget(control)) {
            out.left.push_back(path + " (it could not be pressed)");
            continue;
        }
        ++out.pressed;
        // The purchase's next step: a confirmation with a price of its own is answered Yes.
        player.WaitFor([&] { return player.TopWindow() != window; }, 1000);
        mwk::gui::CBaseWindow* top = player.TopWindow();
        if (top != window)
            if (CBaseWidget* yes = Player::Usable(top, "yes"); yes && price_check::PriceOf(yes)) {
                player.PressWidget(yes);
                player.Frames(30);
            }
        // A purchase under way is let finish before the next (its store's answer, then the
        // server's): the game takes one at a time.
        player.WaitFor([&] {
            const game::CNetworkProfile* p = game::CNetworkProfile::GetExisting();
            return !player.World().AwaitingPeers() &&
                   (!p || (!p->HasPendingEvents() && !p->HasPendingRequests() && !p->IsRequestInFlight()));
        }, 10000);
        player.Frames(10);
        player.Prices().Settle();
    }
    if (player.TopWindow() != window) closeDown();
    return out;
}

}  // namespace player_test
