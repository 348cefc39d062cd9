// The window's whole road: a package written by the real packer holds a GUI asset, the
// window's background picture and its open sound; the GUI templates factory loads the
// window in the background (packages, template, prefetch a widget per tick), the window
// is shown and drawn on the CPU device, and its open sound plays over OpenAL's null output.
#include "encoders.h"
#include "gui_test_kit.h"
#include "oggfixture.h"
#include "res_test_env.h"

#include "engine/gui/imagewidget.h"
#include "engine/gui/window.h"
#include "engine/appres/appservices.h"
#include "engine/res/graphicsfactory.h"
#include "engine/res/guifactory.h"
#include "sound/openal/audiomanager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace mwk::gui;
using mwk::core::EResourceFactory;
using mwk_test::N;

namespace {

// Makes a single-colour picture. The colour comes in as 0xAARRGGBB and the samples go out as red,
// green, blue, alpha, so 0xFF20C040 is written as 20 C0 40 FF. Each cast keeps the low eight bits
// of the shifted value.
std::string Png(std::uint32_t w, std::uint32_t h, std::uint32_t argb) {
    imagelib_test::PngSpec png;
    png.width = w;
    png.height = h;
    for (std::uint32_t i = 0; i < w * h; ++i)
        png.samples.insert(png.samples.end(), {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
                                               static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 24)});
    return imagelib_test::EncodePng(png);
}

// Runs the test with a temporary folder as the working directory, so the relative paths used below
// for packages and packer output land there.
class WindowRoad : public gui_test::GuiRenderTest {
protected:
    // The picture size is set before the base SetUp so that it is already in place when that runs.
    // The directory change comes before the profiles are reloaded and the resource manager is
    // created, so both start out in the temporary folder.
    void SetUp() override {
        width = 64;
        height = 48;
        oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        std::filesystem::create_directories(mwk_test::CommonDataFolder());
        mwk::res::ReloadProjectProfilesForTests();
        mwk::res::CResourceManager::CreateInstance();
        GuiRenderTest::SetUp();
    }
    // Undoes SetUp in reverse. The old directory is restored here because the members are
    // destroyed after TearDown, and by then the temporary folder should no longer be the current
    // one.
    void TearDown() override {
        GuiRenderTest::TearDown();
        mwk::res::CResourceManager::DestroyInstance();
        std::filesystem::current_path(oldCwd);
    }
    // Writes the sources for two packages. "main" holds just the GUI asset, while "art" holds the
    // picture and the sound. The link between them is the window template: "dialog" names "wt",
    // and "wt" names the package "art", its background and its open sound.
    void writeContent() {
        const std::string col = "assets/ui.col/";
        auto Write = [this](const std::string& rel, const std::string& bytes) { dir.write(rel, bytes); };
        Write(col + "collection.xml",
              "<?xml version=\"1.0\"?>\n<collection id=\"ui\"><res id=\"dlg_bg\"/><res id=\"dlg_gui\"/>"
              "<res id=\"dlg_open\"/></collection>\n");
        Write(col + "dlg_bg.xml",
              "<?xml version=\"1.0\"?>\n<Image id=\"dlg_bg\"><profile id=\"hd\" file=\"bg.png\"/></Image>\n");
        // The window takes its size from this picture, so 30 by 12 returns in the size and pixel
        // checks.
        Write(col + "bg.png", Png(30, 12, 0xFF20C040u));
        Write(col + "dlg_gui.xml", "<?xml version=\"1.0\"?>\n<Gui id=\"dlg_gui\"><profile id=\"hd\" "
                                   "file=\"dlg_gui.xml.d\" templates_file=\"tpl.xml\"/></Gui>\n");
        Write(col + "dlg_gui.xml.d",
              "<?xml version=\"1.0\"?>\n<GUI><window id=\"dialog\" window_template=\"wt\" x=\"10\" y=\"20\"/></GUI>\n");
        Write(col + "tpl.xml", "<?xml version=\"1.0\"?>\n<GUITemplates><window_template id=\"wt\" packages=\"art\" "
                               "background=\"dlg_bg\" open_sound=\"dlg_open\"/></GUITemplates>\n");
        Write(col + "dlg_open.xml",
              "<?xml version=\"1.0\"?>\n<Sound id=\"dlg_open\"><profile id=\"hd\" file=\"open.ogg\"/></Sound>\n");
        // 22050 frames at 22050 per second make one second of mono sound.
        mwk_test::OggParams params;
        params.channels = 1;
        params.rate = 22050;
        params.frames = 22050;
        const std::vector<std::uint8_t> ogg = mwk_test::MakeOgg(params);
        Write(col + "open.ogg", std::string(ogg.begin(), ogg.end()));
        Write("packages/main.xml",
              "<?xml version=\"1.0\"?>\n<package id=\"main\"><res id=\"dlg_gui\" collection=\"ui\"/></package>\n");
        Write("packages/art.xml", "<?xml version=\"1.0\"?>\n<package id=\"art\"><res id=\"dlg_bg\" collection=\"ui\"/>"
                                  "<res id=\"dlg_open\" collection=\"ui\"/></package>\n");
    }

    mwk_test::TempDir dir;
    std::filesystem::path oldCwd;
};

}  // namespace

TEST_F(WindowRoad, PackagedWindowLoadsInTheBackgroundShowsDrawsAndSounds) {
    writeContent();
    for (const std::string name : {"main", "art"}) {
        // The packer runs as a separate process. Its output goes to a file so that the assertion
        // can print it when the exit code is not 0.
        const std::string cmd = std::string(PKGPACKER_PATH) + " --root " + dir.str() + " --list packages/" + name +
                                ".xml --profile hd --out packages/" + name + ".pkg > packer.out 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << mwk_test::readFile("packer.out");
        std::filesystem::remove("packages/" + name + ".xml");
    }
    // With the package lists and assets deleted, the content can be reached just through the two
    // .pkg files.
    std::filesystem::remove_all("assets");

    mwk::res::CAppResourceSystem resources;
    resources.SetRenderer(renderer.get());
    // Walks the enum by value, from 0 up to and including Shaders.
    for (int f = 0; f <= static_cast<int>(EResourceFactory::Shaders); ++f)
        resources.CreateFactory(static_cast<EResourceFactory>(f));
    resources.InitManager(N("hd"), false);
    ASSERT_EQ(mwk::res::CResourceManager::GetInstance()->GetPackages().size(), 2u);
    // OpenAL Soft's null output, whatever the environment the test runs in.
    mwk_test::ScopedEnv alsoft("ALSOFT_DRIVERS", "null");
    mwk::sound::CAudioManager* audio = mwk::sound::CAudioManager::Create();
    ASSERT_TRUE(audio->IsAvailable());
    ASSERT_NE(audio, nullptr);

    // The GUI asset comes first (it names the window); the window's template names the
    // package of its picture and sound, which the background load waits for.
    mwk::core::CPackagePrefetchList list;
    resources.AcquirePackage("main", list);
    // Loading moves forward with Update. The limit of 40 ticks turns a load that does not finish
    // into a failed assertion below instead of an endless loop.
    for (int tick = 0; tick < 40 && !mwk::res::CGuiFactory::GetInstance()->HasResource(N("dlg_gui")); ++tick)
        resources.Update();
    mwk::res::CGuiFactory* factory = mwk::res::CGuiFactory::GetInstance();
    ASSERT_TRUE(factory->HasResource(N("dlg_gui")));

    CWindowRef window(new CWindow());
    // The callback writes to these two locals by reference, so they have to live until the load is
    // over. The counter shows a second call, which the handle alone would hide.
    mwk::res::GuiWidgetHandle ready;
    int handedOver = 0;
    ASSERT_TRUE(factory->LoadWindowInBackground(N("dialog"), mwk::res::GuiWidgetHandle(window.Get()),
                                                [&](mwk::res::GuiWidgetHandle w) {
                                                    ready = w;
                                                    ++handedOver;
                                                }));
    // An unknown window is refused at once. The pending count of 0 checked later also shows that
    // this request left nothing queued.
    EXPECT_FALSE(factory->LoadWindowInBackground(N("no_such"), mwk::res::GuiWidgetHandle(window.Get()), nullptr));
    EXPECT_EQ(window->GetBackground(), nullptr);  // not loaded before a tick
    EXPECT_FALSE(window->IsLoaded());
    EXPECT_FALSE(mwk::res::CGraphicsFactory::GetInstance()->HasResource(N("dlg_bg")));
    int ticks = 0, ticksBeforeTemplate = 0;
    // ticksBeforeTemplate holds the last tick that ended without a background. If the background
    // first appears on tick 4, the value is 3, so 3 == 4 - 1 and the package checks run. On tick 5
    // it is still 3 and they are skipped, so they run on that one tick.
    while (!ready && ticks < 60) {
        resources.Update();
        ++ticks;
        if (!window->GetBackground()) {
            ticksBeforeTemplate = ticks;
        } else if (ticksBeforeTemplate == ticks - 1) {
            // The template is applied only once the window's packages are loaded.
            EXPECT_TRUE(window->IsLoaded());
            EXPECT_TRUE(mwk::res::CGraphicsFactory::GetInstance()->HasResource(N("dlg_bg")));
        }
    }
    EXPECT_GE(ticksBeforeTemplate, 1);
    ASSERT_EQ(handedOver, 1);
    EXPECT_EQ(ready.Get(), static_cast<mwk::res::IGuiTemplateWidget*>(window.Get()));
    EXPECT_GE(ticks, 2);  // the window and its background: one prefetch step each
    EXPECT_EQ(factory->GetPendingWindowCount(), 0u);
    EXPECT_TRUE(window->IsLoaded());
    ASSERT_NE(window->GetBackground(), nullptr);
    EXPECT_EQ(window->GetActualSize(), (CWidgetSize{30, 12}));
    EXPECT_EQ(window->GetPos(), mwk::misc::CPoint2f(10, 20));

    // Shown: the open sound plays on the real audio manager.
    const std::int32_t before = audio->GetInstanceCount();
    window->OnShow();
    EXPECT_EQ(audio->GetInstanceCount(), before + 1);

    beginFrame(mwk::misc::CColor(0, 0, 0, 255));
    window->RenderWidget(*renderer);
    const auto image = endFrame();
    // The window covers x from 10 to 10 + 30 - 1 = 39 and y from 20 to 20 + 12 - 1 = 31. Two
    // opposite corners show the picture, and the pixels just left and right of it keep the black
    // clear colour. The mask drops alpha.
    EXPECT_EQ(image.at(10, 20) & 0xFFFFFFu, 0x20C040u);
    EXPECT_EQ(image.at(39, 31) & 0xFFFFFFu, 0x20C040u);
    EXPECT_EQ(image.at(40, 20) & 0xFFFFFFu, 0u);
    EXPECT_EQ(image.at(9, 20) & 0xFFFFFFu, 0u);

    // Both handles refer to the window, so both are cleared before the audio manager, the device
    // resources and the factories go away.
    window = nullptr;
    ready = nullptr;
    mwk::sound::CAudioManager::Destroy();
    renderer->ReleaseDeviceResources(false);
    resources.ReleaseAllResources();
}
