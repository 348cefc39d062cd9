// The extended widgets on the whole road: a layout naming all four types and its picture,
// packed by the real packer, loaded through the resource system and the GUI factory,
// drawn on the CPU device and read back.
#include "src/game/ui/buttonextwidget.h"
#include "src/game/ui/dynamiccounterwidget.h"
#include "src/game/ui/imageextwidget.h"
#include "src/game/ui/labelextwidget.h"

#include "encoders.h"
#include "gui_test_kit.h"
#include "res_test_env.h"

#include "engine/appres/appservices.h"
#include "engine/gui/widgetfactory.h"
#include "engine/res/graphicsfactory.h"
#include "engine/res/guifactory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using mwk::core::EResourceFactory;
using mwk_test::N;

namespace {

// 8 x 4: each column its own colour, so a mirror shows in every column.
std::uint32_t ColumnColour(std::uint32_t x) {
    // Packed as alpha, red, green, blue from the top byte down. Column 0 is red 10, green 200 and
    // column 7 is red 220, green 60, so for the eight columns used no channel leaves its byte or
    // borrows from the next.
    return 0xFF000000u | (x * 30u + 10u) << 16 | (200u - x * 20u) << 8 | 0x40u;
}

std::string Png() {
    imagelib_test::PngSpec png;
    png.width = 8;
    png.height = 4;
    // The 32 pixels run row by row, and i % 8 is the column. Samples go in as red, green, blue,
    // alpha bytes, so the packed colour is taken apart here.
    for (std::uint32_t i = 0; i < 32; ++i) {
        const std::uint32_t c = ColumnColour(i % 8);
        png.samples.insert(png.samples.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                               static_cast<std::uint8_t>(c), 0xFF});
    }
    return imagelib_test::EncodePng(png);
}

template <class T>
mwk::gui::CWidget* MakeExtWidget() {
    return new T();
}

class ExtWidgetsPackage : public gui_test::GuiRenderTest {
protected:
    // The working directory moves into the temporary folder before the data folder is made and the
    // profiles are read, because the paths used from here on are relative. The old directory is
    // saved first for TearDown.
    void SetUp() override {
        oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        std::filesystem::create_directories(mwk_test::CommonDataFolder());
        mwk::res::ReloadProjectProfilesForTests();
        mwk::res::CResourceManager::CreateInstance();
        GuiRenderTest::SetUp();
        // The keys as the application registers them (the registry keeps the first creator).
        auto* registry = mwk::gui::CWidgetFactory::Instance();
        using Creator = mwk::gui::CWidgetFactory::Creator;
        registry->Register(N("label_ext_widget"), Creator(&MakeExtWidget<game::CLabelExtWidget>));
        registry->Register(N("button_ext_widget"), Creator(&MakeExtWidget<game::CButtonExtWidget>));
        registry->Register(N("image_ext_widget"), Creator(&MakeExtWidget<game::CImageExtWidget>));
        registry->Register(N("dynamic_counter_widget"), Creator(&MakeExtWidget<game::CDynamicCounterWidget>));
        // Comes after the four registrations, so that the creators above stand even if one of
        // their keys were registered again here.
        mwk::gui::RegisterWidgetTypes();
    }
    void TearDown() override {
        GuiRenderTest::TearDown();
        mwk::res::CResourceManager::DestroyInstance();
        // The temporary folder is a member and is destroyed after TearDown. Leaving it first
        // matters, since some platforms refuse to delete the current directory.
        std::filesystem::current_path(oldCwd);
    }
    // The files are tied together by ids: the package lists "ext_gui" and "columns" from
    // collection "ui", the collection names both, each has its own xml with an "hd" profile, and
    // the layout refers to the picture as "columns". A change to an id has to be made in each of
    // these places.
    void writeContent() {
        const std::string col = "assets/ui.col/";
        dir.write(col + "collection.xml", "<?xml version=\"1.0\"?>\n<collection id=\"ui\"><res id=\"columns\"/>"
                                          "<res id=\"ext_gui\"/></collection>\n");
        dir.write(col + "columns.xml",
                  "<?xml version=\"1.0\"?>\n<Image id=\"columns\"><profile id=\"hd\" file=\"columns.png\"/></Image>\n");
        dir.write(col + "columns.png", Png());
        dir.write(col + "ext_gui.xml", "<?xml version=\"1.0\"?>\n<Gui id=\"ext_gui\"><profile id=\"hd\" "
                                       "file=\"ext_gui.xml.d\" templates_file=\"tpl.xml\"/></Gui>\n");
        dir.write(col + "ext_gui.xml.d", R"(<?xml version="1.0"?>
<GUI>
  <window id="ext_window" width="64" height="48">
    <image_ext_widget id="plain" image="columns" x="30" y="10"/>
    <image_ext_widget id="flipped" image="columns" x="10" y="10" flip_h="true"/>
    <button_ext_widget id="button" x="0" y="30" width="20" height="10" press_scale="0.9" flip="true"/>
    <label_ext_widget id="label" x="30" y="30" shadow_x="2" shadow_y="2" shadow_color="#255 0 0 0"/>
    <dynamic_counter_widget id="counter" x="40" y="30" angle="5"/>
  </window>
</GUI>
)");
        dir.write(col + "tpl.xml", "<?xml version=\"1.0\"?>\n<GUITemplates/>\n");
        dir.write("packages/main.xml", "<?xml version=\"1.0\"?>\n<package id=\"main\"><res id=\"ext_gui\" "
                                       "collection=\"ui\"/><res id=\"columns\" collection=\"ui\"/></package>\n");
    }

    mwk_test::TempDir dir;
    std::filesystem::path oldCwd;
};

}  // namespace

TEST_F(ExtWidgetsPackage, PackedLayoutLoadsAllFourTypesAndTheFlippedImageIsTheMirroredPicture) {
    writeContent();
    // The profile "hd" must match the one in the resource files and the one given to InitManager
    // below. The packer's output goes to a file, which is printed if it exits with an error.
    const std::string cmd = std::string(PKGPACKER_PATH) + " --root " + dir.str() +
                            " --list packages/main.xml --profile hd --out packages/main.pkg > packer.out 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << mwk_test::readFile("packer.out");
    std::filesystem::remove("packages/main.xml");
    std::filesystem::remove_all("assets");  // only the package is left to load from

    mwk::res::CAppResourceSystem resources;
    resources.SetRenderer(renderer.get());
    for (int f = 0; f <= static_cast<int>(EResourceFactory::Shaders); ++f)
        resources.CreateFactory(static_cast<EResourceFactory>(f));
    resources.InitManager(N("hd"), false);
    mwk::core::CPackagePrefetchList list;
    resources.AcquirePackage("main", list);
    mwk::res::CGuiFactory* gui = mwk::res::CGuiFactory::GetInstance();
    mwk::res::CGraphicsFactory* graphics = mwk::res::CGraphicsFactory::GetInstance();
    // Loading is spread over updates, so the loop runs until both resources are there, at most 60
    // times. The asserts after it report which one did not arrive.
    for (int tick = 0; tick < 60 && !(gui->HasResource(N("ext_gui")) && graphics->HasResource(N("columns"))); ++tick)
        resources.Update();
    ASSERT_TRUE(gui->HasResource(N("ext_gui")));
    ASSERT_TRUE(graphics->HasResource(N("columns")));

    {
        // The inner scope ends the window's life, and with it its hold on the picture, before the
        // resources are released below.
        mwk::gui::CWidgetRef window(new mwk::gui::CWidget("window"));
        ASSERT_TRUE(window->LoadTemplate(N("ext_window")));
        // The casts check that each key in the layout reached its own creator: a widget of another
        // type would give null here.
        auto* plain = dynamic_cast<game::CImageExtWidget*>(window->FindChild("plain", false).Get());
        auto* flipped = dynamic_cast<game::CImageExtWidget*>(window->FindChild("flipped", false).Get());
        auto* button = dynamic_cast<game::CButtonExtWidget*>(window->FindChild("button", false).Get());
        auto* label = dynamic_cast<game::CLabelExtWidget*>(window->FindChild("label", false).Get());
        auto* counter = dynamic_cast<game::CDynamicCounterWidget*>(window->FindChild("counter", false).Get());
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(flipped, nullptr);
        ASSERT_NE(button, nullptr);
        ASSERT_NE(label, nullptr);
        ASSERT_NE(counter, nullptr);
        EXPECT_TRUE(flipped->IsFlippedH());
        EXPECT_FALSE(plain->IsFlippedH());
        EXPECT_EQ(button->GetPressScale(), 0.9f);
        EXPECT_TRUE(button->IsFlipped());
        // The layout writes the colour with alpha first, "#255 0 0 0", while CColor takes alpha
        // last.
        EXPECT_EQ(label->GetShadowColor(), mwk::misc::CColor(0, 0, 0, 255));
        EXPECT_EQ(counter->GetAngle(), 5.0f);
        // With true as the second argument the text shows 42 at once, with no update in between.
        counter->SetValue(42, true);
        EXPECT_EQ(counter->GetText(), L"42");

        window->UpdateTree();
        // A black background makes every pixel that the picture does not cover compare equal to 0
        // in the edge checks below.
        beginFrame(mwk::misc::CColor(0, 0, 0, 255));
        window->RenderWidget(*renderer);
        const auto frame = endFrame();
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 8; ++x) {
                EXPECT_EQ(frame.at(30 + x, 10 + y) & 0xFFFFFFu, ColumnColour(x) & 0xFFFFFFu) << x << "," << y;
                // The flipped image is compared with the plain one as drawn: at x = 0, screen
                // column 10 must equal column 37, the last of the plain picture.
                EXPECT_EQ(frame.at(10 + x, 10 + y), frame.at(30 + 7 - x, 10 + y)) << x << "," << y;
            }
        }
        // The flipped picture covers columns 10 to 17, so 9 and 18 are its neighbours. A mirror
        // about the wrong axis would spill into one of them.
        EXPECT_EQ(frame.at(9, 10) & 0xFFFFFFu, 0u) << "mirrored in place";
        EXPECT_EQ(frame.at(18, 10) & 0xFFFFFFu, 0u) << "mirrored in place";
    }
    // The renderer belongs to the fixture and outlives the local resource system, so it gives up
    // its device resources before the resources themselves are released.
    renderer->ReleaseDeviceResources(false);
    resources.ReleaseAllResources();
}
