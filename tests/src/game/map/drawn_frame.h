// What a player sees of the running game, judged on the frame the renderer presents: the frame
// drawn now (kept as a PNG for a person to look at when MWK_SCREENFIT_FRAMES names a folder),
// and the checks the screen tests make on it: no black band at an edge, the level's bars across
// the screen in their own colours, the fader darkening every column a dialog leaves free, the
// field down to the bottom edge while the bars are away. The design coordinates of the widgets
// go to the frame's pixels through the renderer's current source size, so the checks hold for
// whatever mode the game is in.
//
//   screen_test::DrawnFrame drawn(world);
//   const screen_test::Frame frame = drawn.Draw("1366x768-level");
//   drawn.CheckEdgesDrawn(frame, "level");
#pragma once

#include "level_fixture.h"

#include "src/game/level/gameplaywindow.h"

#include "engine/graphics/appservices.h"
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/basewidget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace screen_test {

using Frame = compat::d3d9::testing::Image;

// A widget's box in design units.
struct Box {
    float left, top, right, bottom;
    bool Contains(const mwk::misc::CPoint2f& p) const {
        return p.X >= left && p.X < right && p.Y >= top && p.Y < bottom;
    }
};

inline Box BoxOf(const mwk::gui::CBaseWidget* w) {
    mwk::misc::CPoint2f at;
    w->GetAbsolutePos(at, true);
    const auto& size = w->GetActualSize();
    return {at.X, at.Y, at.X + size.width, at.Y + size.height};
}

inline bool Hidden(const mwk::gui::CBaseWidget* w) { return (w->GetFlags() & mwk::gui::WF_HIDDEN) != 0; }

inline std::string PathOf(const mwk::gui::CBaseWidget* w) {
    std::string path;
    for (; w; w = w->GetParent()) path = std::string(w->GetName().Str()) + (path.empty() ? "" : "/") + path;
    return path;
}

struct Rgb {
    int r, g, b;
    int Max() const { return std::max({r, g, b}); }
    bool Near(const Rgb& o, int tolerance) const {
        return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance && std::abs(b - o.b) <= tolerance;
    }
};

// The pixel at x, y (clamped to the frame).
inline Rgb PixelAt(const Frame& frame, int x, int y) {
    const std::uint32_t p = frame.at(static_cast<UINT>(std::clamp(x, 0, static_cast<int>(frame.width) - 1)),
                                     static_cast<UINT>(std::clamp(y, 0, static_cast<int>(frame.height) - 1)));
    return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
}

// A pixel of a frame and its colour there.
struct Pixel {
    int x, y;
    Rgb colour;
};

inline std::string Describe(const Rgb& c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Nothing the game draws is this dark but a letterbox.
inline bool Black(const Rgb& c) { return c.Max() < 16; }

class DrawnFrame {
public:
    explicit DrawnFrame(level_test::LevelWorld& world) : m_World(world) {}

    mwk::graphics::CRenderer* Renderer() {
        auto* app = dynamic_cast<mwk::graphics::CApplicationRenderer*>(m_World.App().GetRenderer());
        return app ? &app->GetRenderer() : nullptr;
    }
    // The screen in design units.
    Box Screen() {
        mwk::graphics::CRenderer* renderer = Renderer();
        if (!renderer) return {};
        return {0.0f, 0.0f, static_cast<float>(renderer->GetSourceWidth()),
                static_cast<float>(renderer->GetSourceHeight())};
    }

    // The frame as a player sees it, drawn now at the renderer's size; with MWK_SCREENFIT_FRAMES
    // set to a folder it is kept there as <name>.png.
    Frame Draw(const std::string& name) {
        m_World.App().RenderFrame();
        auto* device = mwk::graphics::CD3D9Device::Instance();
        mwk::graphics::CRenderer* renderer = Renderer();
        if (!device || !device->GetDevice() || !renderer) {
            ADD_FAILURE() << name << ": no device";
            return {};
        }
        Frame frame = compat::d3d9::testing::LastPresented(device->GetDevice());
        EXPECT_EQ(frame.width, renderer->GetWidth()) << name;
        EXPECT_EQ(frame.height, renderer->GetHeight()) << name;
        if (const char* folder = std::getenv("MWK_SCREENFIT_FRAMES"); folder && *folder) {
            EXPECT_TRUE(compat::d3d9::testing::SavePng(frame, std::string(folder) + "/" + name + ".png"));
        }
        return frame;
    }

    // The frame drawn with `hidden` hidden for the one frame (their flags restored after).
    Frame DrawWithout(std::initializer_list<mwk::gui::CBaseWidget*> hidden, const std::string& name) {
        std::vector<std::pair<mwk::gui::CBaseWidget*, std::uint32_t>> kept;
        for (mwk::gui::CBaseWidget* w : hidden) {
            if (!w) continue;
            kept.emplace_back(w, w->GetFlags());
            w->AddFlags(mwk::gui::WF_HIDDEN);
        }
        Frame frame = Draw(name);
        for (const auto& [w, flags] : kept) w->SetFlags(flags);
        return frame;
    }
    // The pixels whose centres lie in `area` (design units) that differ between two frames of
    // the same size: what a widget hidden in one of them draws there.
    std::vector<Pixel> Changed(const Frame& a, const Frame& b, const Box& area) {
        std::vector<Pixel> out;
        if (a.pixels.empty() || a.width != b.width || a.height != b.height) return out;
        const Box screen = Screen();
        const float sx = static_cast<float>(a.width) / std::max(screen.right, 1.0f);
        const float sy = static_cast<float>(a.height) / std::max(screen.bottom, 1.0f);
        const auto from = [](float edge) { return static_cast<int>(std::ceil(edge - 0.5f)); };
        for (int y = std::max(0, from(area.top * sy)); y < std::min(static_cast<int>(a.height), from(area.bottom * sy)); ++y)
            for (int x = std::max(0, from(area.left * sx)); x < std::min(static_cast<int>(a.width), from(area.right * sx));
                 ++x)
                if (!PixelAt(a, x, y).Near(PixelAt(b, x, y), 0)) out.push_back({x, y, PixelAt(a, x, y)});
        return out;
    }
    // A pixel's centre in design units.
    mwk::misc::CPoint2f DesignPoint(const Frame& frame, const Pixel& p) {
        const Box screen = Screen();
        return {(static_cast<float>(p.x) + 0.5f) * screen.right / static_cast<float>(frame.width),
                (static_cast<float>(p.y) + 0.5f) * screen.bottom / static_cast<float>(frame.height)};
    }

    // Design units to the frame's pixels.
    int PixelX(const Frame& frame, float x) {
        return static_cast<int>(x * static_cast<float>(frame.width) / std::max(Screen().right, 1.0f));
    }
    int PixelY(const Frame& frame, float y) {
        return static_cast<int>(y * static_cast<float>(frame.height) / std::max(Screen().bottom, 1.0f));
    }

    // Neither edge column of the frame is black (a band beside a scene drawn for a narrower
    // screen).
    void CheckEdgesDrawn(const Frame& frame, const std::string& where) {
        if (frame.pixels.empty()) return;
        for (const int x : {0, static_cast<int>(frame.width) - 1}) {
            int black = 0;
            for (int y = 0; y < static_cast<int>(frame.height); ++y) black += Black(PixelAt(frame, x, y)) ? 1 : 0;
            EXPECT_LT(black, static_cast<int>(frame.height) / 20)
                    << where << ": " << black << " of " << frame.height << " pixels of column " << x << " are black";
        }
    }
    // The colour most of row y shows from column x0 to x1 (a widget over part of it aside).
    static Rgb MostOf(const Frame& frame, int y, int x0, int x1) {
        std::map<std::uint32_t, int> seen;
        for (int x = x0; x < x1; ++x) {
            const Rgb c = PixelAt(frame, x, y);
            ++seen[static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b)];
        }
        const auto most = std::max_element(seen.begin(), seen.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        if (most == seen.end()) return {0, 0, 0};
        return {static_cast<int>(most->first >> 16), static_cast<int>((most->first >> 8) & 0xFF),
                static_cast<int>(most->first & 0xFF)};
    }
    // The field reaches the screen's bottom edge (while the bars are away, as under the start
    // dialog): at least nine in ten columns of the bottom row show green ground, dimmed or not,
    // rather than a band of something else.
    void CheckFieldReachesBottom(const Frame& frame, const std::string& where) {
        if (frame.pixels.empty()) return;
        const int width = static_cast<int>(frame.width), y = static_cast<int>(frame.height) - 1;
        int ground = 0, first = -1;
        for (int x = 0; x < width; ++x) {
            const Rgb c = PixelAt(frame, x, y);
            const bool green = c.g > c.r && c.g > c.b;
            ground += green ? 1 : 0;
            if (!green && first < 0) first = x;
        }
        EXPECT_GE(ground * 10, width * 9) << where << ": only " << ground << " of " << width
                                          << " columns of the bottom row show the field's ground; column " << first
                                          << " shows " << Describe(PixelAt(frame, std::max(first, 0), y));
    }
    // Each of the level's bars reaches both screen edges in its own colours, as the bar shows
    // them across the middle of the screen: its fill on its middle row, its frame along its top
    // (the bar's picture is framed, and its frame closes it at each end). A bar that stops
    // short shows the field there, at one end or at both.
    void CheckBarsReachEdges(const Frame& frame, game::CGameWindow& level, const std::string& where) {
        if (frame.pixels.empty()) return;
        const int width = static_cast<int>(frame.width);
        for (const char* name : {"top_back", "bottom_back"}) {
            const mwk::gui::CBaseWidget* back = level.GetChildWidget(name);
            ASSERT_NE(back, nullptr) << where << ": " << name;
            const Box b = BoxOf(back);
            const int y = PixelY(frame, (b.top + b.bottom) / 2);
            const Rgb fill = MostOf(frame, y, width / 4, width * 3 / 4);
            const Rgb edging = MostOf(frame, PixelY(frame, b.top + (b.bottom - b.top) / 20), width / 4, width * 3 / 4);
            for (const int x : {0, width - 1}) {
                const Rgb at = PixelAt(frame, x, y);
                EXPECT_TRUE(!Black(at) && (at.Near(fill, 8) || at.Near(edging, 8)))
                        << where << ": " << name << " is " << Describe(at) << " at column " << x << ", its own colours "
                        << Describe(fill) << " and " << Describe(edging) << " across the middle of the screen";
            }
        }
    }
    // Under a dialog the fader darkens every column the dialog leaves free, from edge to edge:
    // across the field (under the top bar, in the middle, over the bottom bar; the bars and the
    // level's buttons stand over the fader), nothing there is drawn bright, nor black.
    void CheckFaderCovers(const Frame& frame, const mwk::gui::CBaseWidget* dialog, const std::string& where) {
        if (frame.pixels.empty() || !dialog) return;
        const Box d = BoxOf(dialog);
        const int from = PixelX(frame, d.left), to = PixelX(frame, d.right);
        for (const float row : {250.0f, Screen().bottom / 2, 1200.0f}) {
            const int y = PixelY(frame, row);
            int bright = 0, black = 0, first = -1;
            for (int x = 0; x < static_cast<int>(frame.width); ++x) {
                if (x >= from - 1 && x <= to + 1) continue;
                const Rgb c = PixelAt(frame, x, y);
                bright += c.Max() >= 128 ? 1 : 0;
                black += Black(c) ? 1 : 0;
                if ((c.Max() >= 128 || Black(c)) && first < 0) first = x;
            }
            EXPECT_EQ(bright + black, 0) << where << ": in row " << y << " outside the dialog (x " << from << " - " << to
                                         << ") " << bright << " columns are not darkened and " << black
                                         << " are black, the first at x " << first;
        }
    }

private:
    level_test::LevelWorld& m_World;
};

}  // namespace screen_test
