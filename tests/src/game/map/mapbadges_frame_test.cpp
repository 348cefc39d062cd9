// The map's buttons as a returning player sees them at 4:3, 16:9 and 21:9, judged on the drawn
// frame: a button's badge stands clear of the button's name, the mail count stands alone on a
// badge of its own (not on the NEW badge's lettering), and every name stands in the middle of
// its box, not in its upper half.
#include "drawn_frame.h"
#include "screen_world.h"
#include "text_boxes.h"

#include "src/game/app/screens.h"
#include "src/game/map/mapwindow.h"
#include "src/game/server/nametables.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/dialogs.h"

#include "engine/gui/labelwidget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <typeinfo>
#include <string>
#include <utility>
#include <vector>

namespace {

using mwk::gui::WF_HIDDEN;

class MapBadgesFrameTest : public level_test::ScreenWorldTest {
protected:
    // The map of a player who has won the first missions, with nothing over it and `messages`
    // in the mailbox.
    game::CMapWindow* Map(int messages) {
        game::CMapWindow* map = level_test::ShowQuietMapWithMail(world, 4, messages);
        EXPECT_TRUE(map) << Size();
        return map;
    }
    static screen_test::Box Area(const text_boxes::Rect& r) { return {r.left, r.top, r.right, r.bottom}; }
    static std::set<std::pair<int, int>> Places(const std::vector<screen_test::Pixel>& pixels) {
        std::set<std::pair<int, int>> out;
        for (const screen_test::Pixel& p : pixels) out.insert({p.x, p.y});
        return out;
    }
};

TEST_P(MapBadgesFrameTest, BadgesStandClearOfTheNamesAndTheMailCountOnABadgeOfItsOwn) {
    game::CMapWindow* map = Map(4);
    ASSERT_NE(map, nullptr);
    if (const mwk::core::IAppWindow* over = map->GetChildWindow().Get())
        FAIL() << Size() << ": a window stays over the map: " << typeid(*over).name();
    screen_test::DrawnFrame drawn(world);

    // The awards' and the stickers' NEW badges, shown, and the mailbox's count.
    for (const char* button : {"awards_button", "stickers_button", "messages_manager_button"}) {
        mwk::gui::CBaseWidget* b = map->GetChildWidget(button);
        ASSERT_NE(b, nullptr) << button;
        const bool mail = std::string(button) == "messages_manager_button";
        mwk::gui::CBaseWidget* badge = b->FindChild(std::string_view(mail ? "messages_count_back" : "new"), true).Get();
        mwk::gui::CBaseWidget* name = nullptr;
        for (const mwk::gui::CWidgetRef& c : b->GetChildren())
            if (auto* l = dynamic_cast<mwk::gui::CLabelWidget*>(c.Get()); l && c.Get() != badge && !l->GetText().empty() &&
                                                                            c->GetName().Str() != "messages_count")
                name = c.Get();
        ASSERT_TRUE(badge && name) << button;
        badge->SetFlags(badge->GetFlags() & ~static_cast<std::uint32_t>(WF_HIDDEN));
        const std::string where = Size() + ": " + button;
        const std::string frames = Size() + "-map-" + button;

        // The name's pixels (drawn without the badge) are none of the badge's.
        const text_boxes::Rect area = text_boxes::BoxOf(b);
        const screen_test::Box around = {area.left - 40, area.top - 40, area.right + 40, area.bottom + 40};
        mwk::gui::CBaseWidget* count = mail ? b->FindChild(std::string_view("messages_count"), true).Get() : nullptr;
        const screen_test::Frame all = drawn.Draw(frames);
        const auto namePixels = Places(drawn.Changed(drawn.DrawWithout({badge, count}, frames + "-name"),
                                                     drawn.DrawWithout({badge, count, name}, frames + "-bare"), around));
        const auto badgePixels = Places(drawn.Changed(drawn.DrawWithout({name}, frames + "-badge"),
                                                      drawn.DrawWithout({name, badge, count}, frames + "-none"), around));
        ASSERT_FALSE(namePixels.empty()) << where << ": the name is not drawn";
        ASSERT_FALSE(badgePixels.empty()) << where << ": the badge is not drawn";
        int shared = 0;
        for (const auto& p : namePixels) shared += badgePixels.count(p) ? 1 : 0;
        EXPECT_EQ(shared, 0) << where << ": the badge lies over " << shared << " pixels of the name";
        if (!mail) continue;

        // The count's badge, drawn without the count, is one colour inside its circle: no
        // lettering of its own under the count. The count is drawn on it, and inside it.
        auto* countLabel = dynamic_cast<mwk::gui::CLabelWidget*>(count);
        ASSERT_NE(countLabel, nullptr);
        EXPECT_EQ(countLabel->GetText(), L"4") << where;
        const text_boxes::Rect back = text_boxes::BoxOf(badge);
        const float inset = (back.right - back.left) * 0.3f;
        const screen_test::Box core = {back.left + inset, back.top + inset, back.right - inset, back.bottom - inset};
        const screen_test::Frame plain = drawn.DrawWithout({count}, frames + "-count-badge");
        const std::vector<screen_test::Pixel> inside = drawn.Changed(plain, drawn.DrawWithout({count, badge}, frames + "-x"), core);
        ASSERT_FALSE(inside.empty()) << where;
        std::map<std::uint32_t, int> colours;
        for (const screen_test::Pixel& p : inside)
            ++colours[static_cast<std::uint32_t>(p.colour.r << 16 | p.colour.g << 8 | p.colour.b)];
        const auto fill = std::max_element(colours.begin(), colours.end(),
                                           [](const auto& a, const auto& c) { return a.second < c.second; });
        const screen_test::Rgb fillColour{static_cast<int>(fill->first >> 16), static_cast<int>((fill->first >> 8) & 0xFF),
                                          static_cast<int>(fill->first & 0xFF)};
        int other = 0;
        for (const screen_test::Pixel& p : inside) other += p.colour.Near(fillColour, 24) ? 0 : 1;
        EXPECT_EQ(other, 0) << where << ": the count's badge carries " << other << " pixels of lettering of its own";
        const std::vector<screen_test::Pixel> digits = drawn.Changed(all, plain, around);
        ASSERT_FALSE(digits.empty()) << where << ": the count is not drawn";
        for (const screen_test::Pixel& p : digits) {
            const mwk::misc::CPoint2f at = drawn.DesignPoint(all, p);
            EXPECT_TRUE(at.X >= back.left && at.X <= back.right && at.Y >= back.top && at.Y <= back.bottom)
                    << where << ": the count is drawn at " << at.X << "," << at.Y << ", off its badge " << back;
            if (HasFailure()) break;
        }
    }
}

TEST_P(MapBadgesFrameTest, EveryButtonsNameStandsInTheMiddleOfItsBox) {
    game::CMapWindow* map = Map(1);
    ASSERT_NE(map, nullptr);
    screen_test::DrawnFrame drawn(world);
    const screen_test::Frame all = drawn.Draw(Size() + "-map-names");
    for (const char* id : {"options_label", "shop_label", "awards_label", "stickers_label", "mail_label"}) {
        auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(map->GetChildWidget(id));
        ASSERT_NE(label, nullptr) << id;
        const text_boxes::Rect box = text_boxes::BoxOf(label);
        const std::vector<screen_test::Pixel> ink =
                drawn.Changed(all, drawn.DrawWithout({label}, Size() + "-map-names-without-" + id), Area(box));
        ASSERT_FALSE(ink.empty()) << Size() << ": " << id << " is not drawn";
        float top = 1e9f, bottom = -1e9f;
        for (const screen_test::Pixel& p : ink) {
            const float y = drawn.DesignPoint(all, p).Y;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        // A descender may take the ink a little below the middle; the font's glyphs stand a
        // sixth of its height at most off it.
        EXPECT_NEAR((top + bottom) / 2, (box.top + box.bottom) / 2, static_cast<float>(label->GetFont()->m_PixelHeight) / 6)
                << Size() << ": the name of " << id << " stands from " << top << " to " << bottom << " in its box from "
                << box.top << " to " << box.bottom;
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, MapBadgesFrameTest,
                         ::testing::Values(level_test::Screen{1024, 768}, level_test::Screen{1366, 768},
                                           level_test::Screen{2560, 1080}),
                         level_test::ScreenName);

}  // namespace
