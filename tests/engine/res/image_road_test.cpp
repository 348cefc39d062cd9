// The road of one image: a package made by the packer holds a PNG image asset; it is
// registered, acquired and loaded through the resource tick, and an image drawn through
// the renderer shows the PNG's texels at the right place and scale in the read-back.
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/image.h"
#include "engine/graphics/renderer.h"
#include "engine/graphics/surface.h"
#include "engine/res/graphicsfactory.h"
#include "encoders.h"
#include "res_test_env.h"

#include <d3d9/testing.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace mwk::res;
using mwk::graphics::CD3D9Device;
using mwk::graphics::CImage;
using mwk::graphics::CRenderer;
using mwk::graphics::CSurface;
using mwk::misc::CPoint2f;
using mwk::misc::CRectF;
using mwk_test::N;
using mwk_test::readFile;
namespace t9 = compat::d3d9::testing;

namespace {

// Answers the renderer with one fixed size of 64 x 48, the same as the source size and screen mode
// set in the test, so an image coordinate is a screen pixel. The mapping it is handed is ignored.
class App : public mwk::graphics::IRendererApplication, public mwk::graphics::IScreenMappingTarget {
public:
    HWND GetWindowHandle() override { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5153)); }
    bool GetClientSize(std::uint32_t& w, std::uint32_t& h) override {
        w = 64;
        h = 48;
        return true;
    }
    void ChangeScreenMode(bool, bool, std::uint32_t, std::uint32_t) override {}
    std::uint32_t GetStoredWidth() override { return 64; }
    std::uint32_t GetStoredHeight() override { return 48; }
    void SetScreenMapping(const CRectF&, const CPoint2f&) override {}
};

// The same formula fills the PNG below; change both together. The largest values used, 30 + 3 * 50
// = 180 and 20 + 2 * 60 = 140, fit in a byte, so Texel(3, 2) is 0xFFB48C5A.
std::uint32_t Texel(std::uint32_t x, std::uint32_t y) { return 0xFF000000u | (30 + x * 50) << 16 | (20 + y * 60) << 8 | 90; }

}  // namespace

class ImageRoadTest : public mwk_test::ResFixture {};

TEST_F(ImageRoadTest, APackedPngReachesTheScreen) {
    imagelib_test::PngSpec png;
    png.width = 4;
    png.height = 3;
    for (std::uint32_t y = 0; y < 3; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
            png.samples.insert(png.samples.end(), {static_cast<std::uint8_t>(30 + x * 50),
                                                   static_cast<std::uint8_t>(20 + y * 60), 90, 255});
        }
    }
    writeCollection("art.col", "art", {"logo"});
    writeDesc("art.col", "logo", "Image", {"<profile id=\"hd\" file=\"logo.png\"/>"});
    write("assets/art.col/logo.png", imagelib_test::EncodePng(png));
    write("lists/main.xml",
          "<?xml version=\"1.0\"?><package id=\"main\"><res id=\"logo\" collection=\"art\"/></package>");
    // The packer is given a path in this directory, so it is made first. The packer's output goes
    // to a file so that a failing run can show it in the assertion.
    std::filesystem::create_directories("out");
    std::string cmd = std::string(PKGPACKER_PATH) + " --root " + dir.str() +
                      " --list lists/main.xml --profile hd --out out/main.pkg > packer.out 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << readFile("packer.out");
    std::filesystem::remove_all("assets");  // only the package is left to load from

    mwk_test::LogCapture log;
    t9::ResetHooks();
    CSurface::ResetMaxTextureSizeCache();
    App app;
    // The renderer is given the address of app, which is declared earlier and so destroyed later.
    // Application, mapping target and source size are set before the screen mode, and the factory
    // is made after it, when there is a device.
    auto renderer = std::make_unique<CRenderer>();
    renderer->SetApplication(&app);
    renderer->SetScreenMappingTarget(&app);
    renderer->SetSourceSize(64, 48);
    ASSERT_TRUE(renderer->SetScreenMode(true, true, 64, 48));
    auto factory = std::make_unique<CGraphicsFactory>();

    ASSERT_EQ(rm()->Init(N("hd"), false), kResultOk);
    CFixedString88 name;
    ASSERT_EQ(rm()->RegisterPackage(L"out/main.pkg", name, false, nullptr), kResultOk);
    EXPECT_EQ(name.Str(), "main");
    CResourceManager::PrefetchList list = std::make_shared<CPackagePrefetchCtx>();
    ASSERT_EQ(rm()->AcquirePackage(N("main"), &list), kResultOk);
    // The loading goes on in the ticks after AcquirePackage(); the bound of 10 ends the loop if
    // the logo never arrives.
    for (int tick = 0; tick < 10 && !factory->HasResource(N("logo")); ++tick) rm()->Update();
    ASSERT_TRUE(factory->HasResource(N("logo")));
    // Loading read the size from the header; the texels come with the first draw.
    EXPECT_EQ(factory->GetTextureMemoryUsed(), 0u);

    {
        // The enclosing block destroys both images before the factory goes.
        CImage one(N("logo"));
        ASSERT_NE(one.GetTexture(), nullptr);
        EXPECT_FLOAT_EQ(one.GetRect().width, 4);
        // A width and height of 0 leave the picture at its own 4 x 3 size.
        one.SetRect(CRectF{10, 5, 0, 0});
        CImage big(one);
        big.SetRect(CRectF{30, 20, 4, 3});
        // Scaling grows from the top left corner: 4 x 3 at (30, 20) becomes 12 x 9 and covers x 30
        // to 41 and y 20 to 28.
        big.SetScale(3.0f);
        ASSERT_TRUE(renderer->BeginFrame());
        one.Draw(renderer.get());
        big.Draw(renderer.get());
        renderer->GetBackend()->Present();
        t9::Image frame = t9::LastPresented(CD3D9Device::Instance()->GetDevice());
        ASSERT_EQ(frame.width, 64u);
        for (std::uint32_t y = 0; y < 3; ++y) {
            for (std::uint32_t x = 0; x < 4; ++x) {
                // The alpha bits of the frame are forced on, so only colour is compared.
                EXPECT_EQ(frame.at(10 + x, 5 + y) | 0xFF000000u, Texel(x, y)) << x << "," << y;
                // Three screen pixels per texel; the middle one samples the texel's centre.
                EXPECT_EQ(frame.at(31 + 3 * x, 21 + 3 * y) | 0xFF000000u, Texel(x, y)) << x << "," << y;
            }
        }
        // These are the first pixels to the right of the two images, where a picture drawn too
        // wide would repeat its last texel.
        EXPECT_NE(frame.at(14, 5) | 0xFF000000u, Texel(3, 0));  // nothing beyond the image
        EXPECT_NE(frame.at(42, 20) | 0xFF000000u, Texel(3, 0));
        // 4 * 3 * 4 = 48 bytes: both images draw from one texture.
        EXPECT_EQ(factory->GetTextureMemoryUsed(), 48u) << log.text();
    }

    renderer->ReleaseDeviceResources(false);
    factory.reset();
    renderer.reset();
    t9::ResetHooks();
}
