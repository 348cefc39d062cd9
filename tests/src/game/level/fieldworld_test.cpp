// The field's buildings and products on the shipped sample level in a running application
// against the local game server, drawn by the CPU device: an egg tapped on the field flies
// into the depot and shows there as a box, a house bar at half its maximum reads back half
// filled, and the well planted empty and refilled for its price moves the level money and
// its water bar.
#include "level_fixture.h"
#include "level_window_fakes.h"

#include "src/game/level/depot.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/level/levelwindow.h"
#include "src/game/level/product.h"
#include "src/game/level/well.h"
#include "src/game/ui/houseprogressbar.h"
#include "src/game/ui/wellprogressbar.h"

#include "engine/graphics/appservices.h"
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/renderer.h"
#include "qe/scene.h"

#include <d3d9/testing.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Image = compat::d3d9::testing::Image;
using mwk::misc::CPoint2f;

using FieldWindow = level_test::NullLevelWindow;

// The sample level (1, 1) opened in the world, fitted to the renderer and drawn on demand.
class FieldWorld {
public:
    explicit FieldWorld(level_test::LevelWorld& world) : m_World(world) {
        auto* app = dynamic_cast<mwk::graphics::CApplicationRenderer*>(world.App().GetRenderer());
        EXPECT_NE(app, nullptr);
        m_Renderer = app ? &app->GetRenderer() : nullptr;
        view = std::make_unique<game::CLevelView>(&m_Window, 1, 1);
        view->Activate();
        if (m_Renderer)
            view->FitToWindow({static_cast<std::int32_t>(m_Renderer->GetSourceWidth()),
                               static_cast<std::int32_t>(m_Renderer->GetSourceHeight())});
    }
    ~FieldWorld() { view.reset(); }

    Image Draw() {
        EXPECT_TRUE(m_Renderer->BeginFrame());
        m_Renderer->Clear(mwk::misc::CColor(0, 0, 0, 255));
        view->Render(*m_Renderer);
        m_Renderer->Flush();
        m_Renderer->GetBackend()->Present();
        return compat::d3d9::testing::LastPresented(mwk::graphics::CD3D9Device::Instance()->GetDevice());
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            m_World.Frame(16);
            view->Update();
        }
    }
    // The pixel of a scene point in a frame.
    std::uint32_t At(const Image& image, CPoint2f scene) const {
        const CPoint2f v = view->GetViewTransform().SceneToView(scene);
        const float sx = static_cast<float>(image.width) / static_cast<float>(m_Renderer->GetSourceWidth());
        const float sy = static_cast<float>(image.height) / static_cast<float>(m_Renderer->GetSourceHeight());
        return image.at(static_cast<UINT>(v.X * sx), static_cast<UINT>(v.Y * sy));
    }
    // Pixels of the colour (0xRRGGBB, each channel within 24) in the scene rectangle around a point.
    int Count(const Image& image, CPoint2f centre, float half, std::uint32_t rgb) const {
        int n = 0;
        for (float y = centre.Y - half; y <= centre.Y + half; y += 2.0f)
            for (float x = centre.X - half; x <= centre.X + half; x += 2.0f) {
                const std::uint32_t p = At(image, {x, y});
                bool near = true;
                for (int shift : {0, 8, 16})
                    near = near && std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((rgb >> shift) & 0xFF)) <= 24;
                n += near;
            }
        return n;
    }

    std::unique_ptr<game::CLevelView> view;

private:
    level_test::LevelWorld& m_World;
    FieldWindow m_Window;
    mwk::graphics::CRenderer* m_Renderer = nullptr;
};

constexpr std::uint32_t kEggColour = 0xF0E6C8, kBarFill = 0x3CC83C, kBarBack = 0x303030;  // sample pictures

TEST(FieldWorldPlay, AnEggTappedOnTheSampleLevelShowsAsABoxOfTheDepotAndAHalfHouseBarReadsBackHalfFilled) {
    level_test::LevelWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    {
        FieldWorld field(world);
        game::CLevelView& view = *field.view;
        ASSERT_NE(view.GetScene(), nullptr);
        game::CDepot* depot = view.GetDepot();
        ASSERT_NE(depot, nullptr) << "the sample's depot is a depot";
        depot->Init(nullptr, 1, 1);
        depot->StartDrop();
        field.Frames(60);
        ASSERT_TRUE(depot->IsLanded());

        const game::FloatPoint centre = game::CGameConstants::GetInstance().GetStorageConfig(0).boxes_center[0];
        const Image before = field.Draw();
        // The box lies over the depot's label, whose smoothed letter edges come near the egg's
        // colour in a few samples, more or fewer as the field's place on the screen moves them.
        EXPECT_LT(field.Count(before, {centre.x, centre.y}, 12, kEggColour), 20) << "no egg in the depot yet";

        const int eggKind = game::CGameConstants::GetInstance().GetProductPetConfig(0).product;  // the chicken's
        game::CProduct* egg = game::CProduct::Create(view.GetScene(), eggKind, {1519, 900});
        ASSERT_NE(egg, nullptr);
        egg->PlaceOnGround();
        field.Frames(2);
        const CPoint2f tap = view.GetViewTransform().SceneToView({1519, 900});
        EXPECT_TRUE(view.HandleFieldPress(static_cast<int>(tap.X), static_cast<int>(tap.Y), "tap"));
        EXPECT_EQ(depot->CountOf(eggKind), 1);
        field.Frames(120);
        ASSERT_EQ(depot->GetDisplayList().size(), 1u) << "the egg arrived";
        const Image after = field.Draw();
        EXPECT_GT(field.Count(after, {centre.x, centre.y}, 12, kEggColour), 40) << "the egg's box is drawn";

        // A house bar at half its maximum, placed on an empty part of the field.
        auto* bar = dynamic_cast<game::CHouseProgressBar*>(view.GetScene()->CreateObject(qe::CScene::Id("progress_house")));
        ASSERT_NE(bar, nullptr);
        bar->SetFlags(0);
        bar->SetPosition(1219, 1100);
        bar->SetZ(100000);
        view.GetScene()->AddObject(bar);
        field.Frames(1);
        const auto& live = view.GetScene()->GetLiveObjects();
        ASSERT_NE(std::find(live.begin(), live.end(), static_cast<qe::CSceneObject*>(bar)), live.end());
        bar->SetMaximum(100);
        const CPoint2f lower(1219, 1106), upper(1219, 1094);
        // The gloss lies over any value above 0: the references are a full bar's lower half
        // and an almost empty bar's upper half, both under the gloss.
        auto drawAt = [&](std::uint32_t value) {
            bar->SetValue(value);
            return field.Draw();
        };
        const std::uint32_t fill = field.At(drawAt(100), lower), back = field.At(drawAt(1), upper);
        ASSERT_NE(fill, back);
        const Image half = drawAt(50);
        EXPECT_EQ(field.At(half, lower), fill) << "the lower half is filled";
        EXPECT_EQ(field.At(half, upper), back) << "the upper half shows the background";
        const Image empty = drawAt(0);
        EXPECT_GT(field.Count(empty, lower, 2, kBarBack), 0) << "value 0: the background alone, no gloss";
        EXPECT_NE(field.At(empty, upper), back);
    }
    world.Stop();
}

TEST(FieldWorldPlay, TheSampleWellIsPlantedEmptyAndRefilledForItsPriceInTheMoneyAndItsBar) {
    level_test::LevelWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    {
        FieldWorld field(world);
        game::CLevelView& view = *field.view;
        game::CWell* well = view.GetWell();
        ASSERT_NE(well, nullptr) << "the sample's well is a well";
        well->Init(nullptr, 1, 1);
        well->StartDrop();
        field.Frames(60);
        ASSERT_TRUE(well->IsLanded());
        game::CWellProgressBar* bar = well->GetWaterBar();
        ASSERT_NE(bar, nullptr);
        const CPoint2f barAt = bar->GetPosition();
        EXPECT_GT(field.Count(field.Draw(), barAt, 4, kBarFill), 0) << "a full well's bar";

        game::CLevelData* data = view.GetLevelData();
        const int money = data->GetMoney();
        const int price = well->GetFillPrice();
        ASSERT_GT(money, price);
        int plantings = 0;
        while (well->GetWater() > 0.0f && plantings < 100) {
            view.TapWellOrGrass({1843, 1000});
            ++plantings;
            field.Frames(1);
        }
        EXPECT_EQ(plantings, static_cast<int>(100.0f / well->GetWaterPerUse() + 0.5f));
        EXPECT_EQ(field.Count(field.Draw(), barAt, 4, kBarFill), 0) << "an empty well's bar";
        EXPECT_FALSE(bar->GetMoneyBack()->HasAnyFlag(qe::CSceneObject::FlagHidden)) << "the price shows";

        view.TapWellOrGrass({1719, 420});
        EXPECT_EQ(data->GetMoney(), money - price) << "the refill is paid";
        field.Frames(120);
        EXPECT_EQ(well->GetWater(), 100.0f);
        const Image refilled = field.Draw();
        EXPECT_GT(field.Count(refilled, barAt, 4, kBarFill), 0) << "the bar is full again";
        EXPECT_TRUE(bar->GetMoneyBack()->HasAnyFlag(qe::CSceneObject::FlagHidden));
    }
    world.Stop();
}

}  // namespace
