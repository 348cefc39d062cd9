// The clip widget over the real clips factory (autoplay, restarts on re-parenting, the clip
// scaled into the widget and drawn centred, prefetching) and the Flash widget with a fake
// movie control (opening, paths, size, the movie drawn over the children).
#include "render_test_kit.h"

#include "engine/core/filemanager.h"
#include "engine/graphics/flash.h"
#include "engine/gui/clipwidget.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/widgetfactory.h"
#include "gui_test_kit.h"

#include <win32/time.h>

using namespace mwk::gui;
using anim_test::ImageXml;
using mwk::core::CSettingsGroup;
using mwk::core::CSettingsGroupPtr;

using gui_test::Group;

namespace {

using ClipRef = mwk::misc::CRefHandle<CClipWidget>;

class ClipWidgetTest : public anim_test::ClipFixture {
protected:
    void SetUp() override {
        // The base fixture goes first because it sets up what AddClip below relies on. The widget
        // types must be registered before Load asks the widget factory for one.
        ClipFixture::SetUp();
        RegisterWidgetTypes();
        mwk::core::CTimeSystem::Instance()->Update();
        // The picture slides from x = 10 to x = 30 in 1000 ms with interpolation, so its position
        // reads as a clock: x = 10 + 20 x t / 1000.
        AddClip("slide", "w=\"40\" h=\"40\"",
                "<image id=\"s\" i_id=\"green\" vis=\"true\" c=\"-1\" py=\"-4 -4 4 -4 4 4 -4 4\">"
                "<kp t=\"0\" p=\"10 10\" itpl=\"true\" c=\"-1\" py=\"-4 -4 4 -4 4 4 -4 4\"/>"
                "<kp t=\"1000\" p=\"30 10\" c=\"-1\" py=\"-4 -4 4 -4 4 4 -4 4\"/></image>");
    }
    ClipRef Load(const std::string& element) {
        // Creating the widget through the factory tests its registration too; with an unknown type
        // name the cast would give null and the next line would fail.
        ClipRef w(dynamic_cast<CClipWidget*>(CWidgetFactory::Instance()->Create(CFixedString88("clip_widget"))));
        w->Load(Group(element), Group("<T/>"));
        return w;
    }
    void Tick(std::uint64_t ms) {
        clock.advanceMs(ms);
        mwk::core::CTimeSystem::Instance()->Update();
    }
    // This is the position inside the clip, before any scaling to the widget. It needs a clip that
    // has an object "s", since the result is not checked for null.
    float X(ClipRef& w) { return w->GetClip().FindObject("s")->GetPosition().X; }

    compat::ManualClock clock{4'000'000};
};

}  // namespace

TEST_F(ClipWidgetTest, WithoutAutoplayTheFirstFrameStays) {
    ClipRef w = Load("<c clip=\"slide\" autoplay=\"false\"/>");
    EXPECT_FALSE(w->IsAutoplay());
    Tick(500);
    w->UpdateTree();
    // A running clip would be at x = 20 after 500 ms, so 10 shows that no time was taken in.
    EXPECT_NEAR(X(w), 10.0f, 1e-3f);
    // A copy stands still too.
    ClipRef copy(static_cast<CClipWidget*>(w->Clone()));
    // The copy is completed by OnLoaded, which is where a wrongly started playback would show up.
    copy->OnLoaded(w.Get());
    Tick(500);
    copy->UpdateTree();
    EXPECT_NEAR(X(copy), 10.0f, 1e-3f);
}

TEST_F(ClipWidgetTest, AnAutoplayClipRestartsWhenReparented) {
    ClipRef w = Load("<c clip=\"slide\"/>");
    CWidgetRef first(new CWidget()), second(new CWidget());
    first->AddChild(CWidgetRef(w));
    Tick(500);
    w->UpdateTree();
    EXPECT_NEAR(X(w), 20.0f, 1e-3f);
    // The handle `w` keeps the widget alive while it has no parent.
    first->RemoveChild(CWidgetRef(w));
    first->UpdateTree();
    second->AddChild(CWidgetRef(w));
    w->UpdateTree();
    // No time has passed since the last check at x = 20, so the return to 10 comes from the new
    // parent alone. After 250 ms it is at 10 + 20 x 0.25 = 15.
    EXPECT_NEAR(X(w), 10.0f, 1e-3f);
    Tick(250);
    w->UpdateTree();
    EXPECT_NEAR(X(w), 15.0f, 1e-3f);
}

TEST_F(ClipWidgetTest, TheClipIsScaledToTheWidgetAndDrawnCentred) {
    AddClip("wide", "w=\"100\" h=\"50\"", "");
    ClipRef sized = Load("<c clip=\"wide\"/>");
    CWidgetSize content;
    sized->GetContentSize(content);
    EXPECT_EQ(content, (CWidgetSize{100, 50}));
    sized->SetSize(200, 200);
    // GetScale gives the scaled size, not a ratio: 2 x 100 and 4 x 50 both come to 200, as the
    // axes are stretched independently.
    EXPECT_EQ(sized->GetClip().GetScale().X, 200.0f);  // 2 x the reference width
    EXPECT_EQ(sized->GetClip().GetScale().Y, 200.0f);  // 4 x its height

    // A 20 x 10 clip with its 8 x 8 picture in the middle, in a 40 x 40 widget at (4, 4):
    // the picture is 16 x 32, centred at (24, 24).
    AddClip("dot", "w=\"20\" h=\"10\"", ImageXml("d", "10 5"));
    ClipRef w = Load("<c clip=\"dot\" x=\"4\" y=\"4\" width=\"40\" height=\"40\"/>");
    ASSERT_TRUE(Begin());
    w->RenderWidget(*r);
    const compat::d3d9::testing::Image img = Frame();
    EXPECT_EQ(Rgb(img.at(24, 24)), 0x00FF00u);
    // The picture covers x 16 to 32 and y 8 to 40. This point would be missed if the height were
    // scaled by 2 like the width, and the next one lies in the widget but beside the picture.
    EXPECT_EQ(Rgb(img.at(24, 10)), 0x00FF00u);  // 14 above the centre, within 16
    EXPECT_EQ(Rgb(img.at(34, 24)), 0u);         // 10 right of it, beyond 8

    ClipRef none = Load("<c/>");
    none->GetContentSize(content);
    // A widget without a clip must report an empty size instead of keeping the 100 x 50 already in
    // `content`.
    EXPECT_EQ(content, CWidgetSize());
}

TEST_F(ClipWidgetTest, PrefetchAnswersFalseOnTheCallThatStartsIt) {
    AddClip("empty", "w=\"10\" h=\"10\"", "");
    ClipRef w = Load("<c clip=\"empty\"/>");
    // Even a clip without pictures, with nothing to wait for, answers false first; callers have to
    // ask again to learn that it is ready.
    EXPECT_FALSE(w->PrefetchResources());
    EXPECT_TRUE(w->PrefetchResources());
    ClipRef s = Load("<c clip=\"slide\"/>");
    int calls = 1;
    while (!s->PrefetchResources() && calls < 10) ++calls;
    EXPECT_LT(calls, 10);

    std::list<CFixedString88> ids;
    EXPECT_EQ(s->GetAssetDependencies(ids, CFixedString88()), mwk::res::kResultOk);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.front().Str(), "slide");
}

// ---- Flash widget ----

namespace {

// The widget creates its control through the creator function, so the test has no pointer to it;
// the path passed to PutMovie is left here instead.
std::wstring g_Movie;

class FakeControl : public mwk::graphics::IFlashControl {
public:
    HRESULT PutMovie(const std::wstring& path) override {
        g_Movie = path;
        return S_OK;
    }
    void Play() override { playing = true; }
    void StopPlay() override { playing = false; }
    void GotoFrame(std::int32_t) override {}
    bool IsPlaying() override { return playing; }
    std::wstring GetVariable(const std::wstring&) override { return {}; }
    void SetVariable(const std::wstring&, const std::wstring&) override {}
    void SetObjectRects(std::int32_t, std::int32_t) override {}
    void Draw(std::uint32_t* pixels, std::int32_t w, std::int32_t h) override {
        // One flat colour over the whole buffer makes any movie pixel recognisable, wherever it
        // lands after stretching.
        for (std::int32_t i = 0; i < w * h; ++i) pixels[i] = 0xFF112233u;
    }
    bool playing = false;
};

std::unique_ptr<mwk::graphics::IFlashControl> MakeFake() { return std::make_unique<FakeControl>(); }

class FlashWidgetRender : public gui_test::GuiRenderTest {
protected:
    void SetUp() override {
        GuiRenderTest::SetUp();
        // The creator must be in place before a test opens a movie. It is global, so TearDown
        // resets it for the tests that follow.
        mwk::graphics::SetFlashControlCreator(&MakeFake);
        g_Movie.clear();
    }
    void TearDown() override {
        mwk::graphics::SetFlashControlCreator(nullptr);
        GuiRenderTest::TearDown();
    }
};

}  // namespace

TEST_F(FlashWidgetRender, OpensByPathTakesTheMovieSizeAndDrawsOverTheChildren) {
    mwk::misc::CRefHandle<CFlashWidget> flash(new CFlashWidget());
    flash->Open(L"", 30, 20, CFixedString88());
    // An empty path must not reach the control, and the size passed with it is ignored.
    EXPECT_TRUE(g_Movie.empty());
    EXPECT_EQ(flash->GetActualSize(), CWidgetSize());

    flash->Open(L"movies\\intro.swf", 30, 20, CFixedString88());
    EXPECT_EQ(flash->GetActualSize(), (CWidgetSize{30, 20}));
    EXPECT_EQ(g_Movie.find(L'\\'), std::wstring::npos);
    // Checked with ASSERT because the subtraction below would wrap around for a shorter path. The
    // expected ending has 17 characters; what stands before it is left open.
    ASSERT_GE(g_Movie.size(), 17u);
    EXPECT_EQ(g_Movie.substr(g_Movie.size() - 17), L"/movies/intro.swf");
    EXPECT_EQ(flash->Clone(), nullptr);

    gui_test::TestPicture red(4, 4, 0xFFFF0000u);
    // The red child covers the movie's original 30 x 20 area, so the colour at (20, 15) shows
    // which of the two is drawn last.
    CWidgetRef child(new CImageWidget(mwk::graphics::CImage(red.texture.get())));
    child->SetSize(30, 20);
    flash->AddChild(child);
    flash->SetPosXY(5, 5);
    flash->SetSize(40, 30);  // stretched over the widget
    beginFrame();
    flash->RenderWidget(*renderer);
    const compat::d3d9::testing::Image image = endFrame();
    EXPECT_EQ(image.at(20, 15) & 0xFFFFFFu, 0x112233u);
    // The unstretched movie would end at (35, 25), so this point shows the stretching to 40 x 30.
    // The point (47, 37) lies just past the widget's corner at (45, 35).
    EXPECT_EQ(image.at(42, 32) & 0xFFFFFFu, 0x112233u);
    EXPECT_EQ(image.at(47, 37) & 0xFFFFFFu, 0u);
}
