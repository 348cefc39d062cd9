// The application object drawing through the real renderer on the headless window
// stand-in: the Render hook's picture, the letterbox bars and the present.
#include "engine/graphics/appservices.h"

#include "engine/core/application.h"
#include "engine/core/systemintegration.h"
#include "engine/graphics/d3d9device.h"

#include "graphics_test_env.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace mwk;

class DrawingApp : public core::CApplication {
public:
    // The base class keeps a plain pointer to a member of this class. Storing the address is fine
    // here, since the member is already constructed when the constructor body runs.
    DrawingApp() : CApplication(ProfileName(""), true), m_Window(false) { m_SystemIntegration = &m_Window; }
    // Shuts down while m_Window still exists. Members are destroyed before the base destructor
    // runs, so leaving the work to the base would have it use a dead window.
    ~DrawingApp() override { Shutdown(); }
    void Render(core::IAppRenderer& renderer) override {
        ++renders;
        auto* r = dynamic_cast<graphics::CApplicationRenderer*>(&renderer);
        ASSERT_NE(r, nullptr);
        r->GetRenderer().Clear(misc::CColor(255, 0, 0, 255));
    }
    int renders = 0;

private:
    core::CStandaloneApplicationWindows m_Window;
};

TEST(ApplicationRenderer, FrameWithLetterboxBars) {
    mwk_test::ScopedEnv headless("MWK_HEADLESS", "1");
    graphics::CGraphicsEngineServices services;
    // The services are registered before the application starts and withdrawn after the inner
    // block has destroyed it, so the application never outlives them.
    core::SetEngineServices(&services);
    {
        DrawingApp app;
        ASSERT_TRUE(app.Init());
        // A 1024 x 600 window for the 1024 x 768 game: 800 x 600 in the middle, bars of 112.
        ASSERT_TRUE(app.ChangeScreenMode(false, true, 1024, 600));
        EXPECT_EQ(app.GetRenderer()->GetWidth(), 1024);
        EXPECT_EQ(app.GetRenderer()->GetHeight(), 600);
        // Fitting the height gives a scale of 600 / 768 = 0.78125, the width becomes 1024 *
        // 0.78125 = 800, and half of the remaining 224 is 112.
        EXPECT_FLOAT_EQ(app.GetRenderer()->GetAspectOffset().X, 112.0f);
        app.RenderFrame();
        EXPECT_EQ(app.renders, 1);
        const auto image = compat::d3d9::testing::LastPresented(graphics::CD3D9Device::Instance()->GetDevice());
        ASSERT_EQ(image.width, 1024u);
        ASSERT_EQ(image.height, 600u);
        // The columns sit on both sides of each picture edge: red must cover exactly 112 to 911,
        // so a shift of one pixel fails.
        const struct {
            UINT x;
            std::uint32_t argb;
        } samples[] = {{0, 0xFF000000u},   {111, 0xFF000000u}, {112, 0xFFFF0000u},
                       {911, 0xFFFF0000u}, {912, 0xFF000000u}, {1023, 0xFF000000u}};
        // Alpha is forced to opaque on the image side, so the comparison depends on colour alone.
        for (const auto& s : samples)
            for (UINT y : {0u, 300u, 599u}) EXPECT_EQ(image.at(s.x, y) | 0xFF000000u, s.argb) << s.x << "," << y;
        app.Shutdown();
    }
    core::SetEngineServices(nullptr);
}

}  // namespace
