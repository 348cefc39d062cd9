// The scene view's fit modes, conversions, scene switching and drawing through the real
// renderer; mask objects masking exactly the objects between them, on read-back pixels.
#include "qe/imageobject.h"
#include "qe/level.h"
#include "qe/maskobjects.h"
#include "qe/objecttyperegistry.h"
#include "qe/scene.h"
#include "qe/sceneview.h"
#include "qe/videoobject.h"
#include "qe_test_kit.h"
#include "scene_test_kit.h"

#include "engine/graphics/video.h"

using namespace qe_test;
using mwk::misc::CPoint2f;
using Id = mwk::core::CFixedString88;

namespace {

// Runs a CSceneView against small levels made in memory and checks the numbers it reports, the
// scenes it opens and closes, and the pixels it draws. Levels turns each SceneSize into one scene
// and gives the listed objects to the first. A test hands a scene and a view size to the view,
// then reads its scale and offsets or renders a frame through RenderProbe and samples it. The
// level belongs to the test and has to outlive the view, which closes its current scene when it is
// destroyed.
struct SceneSize {
    std::int32_t w, h, ax, ay, aw, ah;
    std::uint32_t flags = 0;
};

// A level with one empty scene per size.
struct Levels {
    explicit Levels(const std::vector<SceneSize>& sizes, std::vector<qe::CObjectDesc> objects = {})
        : image(Make(sizes, std::move(objects))), level(nullptr) {
        level.Init(image.Level(), nullptr, nullptr, nullptr);
    }
    static qe::CLevelDesc Make(const std::vector<SceneSize>& sizes, std::vector<qe::CObjectDesc> objects) {
        qe::CLevelDesc l;
        l.id = "views";
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            qe::CSceneDesc s;
            s.id = "s" + std::to_string(i);
            s.width = sizes[i].w;
            s.height = sizes[i].h;
            s.workX = sizes[i].ax;
            s.workY = sizes[i].ay;
            s.workWidth = sizes[i].aw;
            s.workHeight = sizes[i].ah;
            s.flags = sizes[i].flags;
            // The objects go into the first scene alone; later scenes stay empty, so a test can
            // switch to a scene that has no videos of its own.
            if (i == 0) s.objects = objects;
            l.scenes.push_back(s);
        }
        return l;
    }
    // Declared ahead of level, so it is built first and destroyed last; the constructor
    // initialises level from what this image supplies.
    LevelImage image;
    qe::CLevel level;
};

class LoopVideo : public mwk::graphics::CVideo {
public:
    std::int64_t GetDuration() const override { return 1000; }
};
LoopVideo g_Loop;
// Ignores the id and hands out the one static object, so the pointer stays valid however long a
// video object keeps it.
mwk::graphics::CVideo* Videos(const Id&) { return &g_Loop; }

}  // namespace

class SceneViewTest : public QeTest {};

// The mode 0 row with a 2048 wide scene scales each axis by itself, 1024 / 2048 = 0.5 across and
// 768 / 768 = 1 down. In mode 1, a 750 x 500 view has scale 500 / 1000 = 0.5 and shows 750 / 0.5 =
// 1500 scene units. That is half-way between the 1000 of the work area and the 2000 of the scene,
// so the offset is half-way between 500 and 0, at 250.
TEST_F(SceneViewTest, FitModesGiveTheirScalesAndOffsets) {
    struct Case {
        SceneSize scene;
        std::int32_t vw, vh, mode;
        float sx, sy;
        std::int32_t ox, oy;
    } cases[] = {
        {{1024, 768, 0, 0, 1024, 768}, 1024, 768, 0, 1.0f, 1.0f, 0, 0},
        {{1024, 768, 100, 0, 800, 768}, 1024, 768, 1, 1.0f, 1.0f, 0, 0},
        {{1024, 768, 0, 0, 1024, 768}, 1024, 768, 7, 1.0f, 1.0f, 0, 0},
        {{2048, 768, 0, 0, 2048, 768}, 1024, 768, 0, 0.5f, 1.0f, 0, 0},
        {{2000, 1000, 500, 0, 1000, 1000}, 1000, 1000, 1, 1.0f, 1.0f, 500, 0},
        {{2000, 1000, 500, 0, 1000, 1000}, 800, 1000, 1, 0.4f, 0.4f, 500, 0},
        {{2000, 1000, 500, 0, 1000, 1000}, 1000, 500, 1, 0.5f, 0.5f, 0, 0},  // the whole scene from x 0
        {{2000, 1000, 500, 0, 1000, 1000}, 750, 500, 1, 0.5f, 0.5f, 250, 0},  // half-way: a linear slide
        {{0, 0, 0, 0, 0, 0}, 800, 600, 0, 1.0f, 1.0f, 0, 0},                 // zero scene: identity
        {{800, 600, 0, 0, 800, 0}, 400, 300, 1, 1.0f, 1.0f, 0, 0},           // zero work-area height
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scene.w) + "x" + std::to_string(c.scene.h) + " in " + std::to_string(c.vw) +
                     "x" + std::to_string(c.vh) + " mode " + std::to_string(c.mode));
        // A new level and view for each row, so no scale or offset carries over from the row
        // before.
        Levels l({c.scene});
        qe::CSceneView view;
        view.SetScene(l.level.GetScene(0));
        view.SetViewSize(c.vw, c.vh);
        view.SetFitMode(c.mode);
        EXPECT_FLOAT_EQ(view.GetScale().X, c.sx);
        EXPECT_FLOAT_EQ(view.GetScale().Y, c.sy);
        EXPECT_EQ(view.GetOffsetX(), c.ox);
        EXPECT_EQ(view.GetOffsetY(), c.oy);
        CPoint2f v, back;
        // There and back has to give the same point under each row's scale and offset. The
        // tolerance is there because a scale such as 0.4 has no exact float value.
        view.SceneToView(v, {123.5f, 77.25f});
        view.ViewToScene(back, v);
        EXPECT_NEAR(back.X, 123.5f, 1e-3f);
        EXPECT_NEAR(back.Y, 77.25f, 1e-3f);
    }
    qe::CSceneView empty;
    empty.SetViewSize(0, 0);
    EXPECT_EQ(empty.GetScale(), CPoint2f(1, 1)) << "no scene, no change";
}

// Only scene 0 holds a video, so its state shows what the view did on leaving and entering that
// scene. Scene 1 has flags 2 and scene 2 has none, which makes the flag the difference between the
// two switches.
TEST_F(SceneViewTest, SwitchingScenesOpensAndClosesThemWithTheirVideos) {
    qe::SetVideoSource(&Videos);
    Levels l({{64, 48, 0, 0, 64, 48}, {64, 48, 0, 0, 64, 48, 2}, {64, 48, 0, 0, 64, 48}},
             {VideoDesc("v", "movie", 3)});  // plays and loops
    qe::CScene* a = l.level.GetScene(0);
    qe::CScene* keeps = l.level.GetScene(1);
    qe::CScene* plain = l.level.GetScene(2);
    auto* video = static_cast<qe::CVideoObject*>(a->GetLiveObjects()[0]);
    {
        // The view lives in an inner block so that its destructor runs while the level still
        // exists and the scene can be asked afterwards.
        qe::CSceneView view;
        view.SetScene(a);
        EXPECT_TRUE(a->IsOpen());
        EXPECT_TRUE(video->IsPlaying());
        view.SetScene(keeps);
        EXPECT_FALSE(a->IsOpen());
        EXPECT_TRUE(keeps->IsOpen());
        EXPECT_TRUE(video->IsPlaying()) << "a flag-2 scene keeps the old scene's videos running";
        // Going back to the first scene gets the video running under this view again, so that the
        // switch to the plain scene is what stops it.
        view.SetScene(a);
        view.SetScene(plain);
        EXPECT_FALSE(video->IsPlaying());
        // Leaves the scene open and the video playing at the end of the block; otherwise the two
        // checks after it would pass without the destructor doing anything.
        view.SetScene(a);
        EXPECT_TRUE(video->IsPlaying());
    }
    EXPECT_FALSE(a->IsOpen()) << "the view closes its scene when it goes";
    EXPECT_FALSE(video->IsPlaying());
    // The source is set for the whole program, so it is cleared for the tests that follow.
    qe::SetVideoSource(nullptr);
}

TEST_F(SceneViewTest, TheSceneIsDrawnWhereSceneToViewPutsIt) {
    RenderProbe probe;
    ASSERT_TRUE(probe.started());
    Pictures pictures;
    pictures.Add("solid", [](int, int) { return 0xFF00FF00u; });
    // The picture is 32 x 32 with its centre at (64, 48), so it covers x 48 to 80 and y 32 to 64
    // in the scene. At half scale that becomes x 24 to 40 and y 16 to 32 in the view.
    Levels l({{128, 96, 0, 0, 128, 96}}, {ImageDesc("i", "solid", 64, 48, 32, 32)});
    qe::CSceneView view;
    view.SetScene(l.level.GetScene(0));
    view.SetViewSize(64, 48);
    ASSERT_EQ(view.GetScale(), CPoint2f(0.5f, 0.5f));
    CPoint2f corner;
    view.SceneToView(corner, {48, 32});
    EXPECT_EQ(corner, CPoint2f(24, 16));
    ASSERT_TRUE(probe.renderer().BeginFrame());
    view.Render(probe.renderer());
    const auto frame = probe.Frame();
    // The samples lie at least one pixel inside or outside the expected edges, so blending along
    // an edge can't decide the result. The AND drops the alpha byte and compares colour alone.
    EXPECT_EQ(frame.at(25, 17) & 0xFFFFFFu, 0x00FF00u);
    EXPECT_EQ(frame.at(38, 30) & 0xFFFFFFu, 0x00FF00u);
    EXPECT_EQ(frame.at(22, 17) & 0xFFFFFFu, 0u);
    EXPECT_EQ(frame.at(41, 30) & 0xFFFFFFu, 0u);
}

TEST_F(SceneViewTest, MasksApplyExactlyToTheObjectsBetweenBeginAndEnd) {
    RenderProbe probe;
    ASSERT_TRUE(probe.started());
    Pictures pictures;
    pictures.AddHalf("mask");  // left half alpha 0, right half opaque
    pictures.Add("full", [](int, int) { return 0xFFFFFFFFu; });
    pictures.Add("solid", [](int, int) { return 0xFF00FF00u; });
    qe::RegisterMaskTypes(false);
    // The second call checks that registering the types again does no harm: both must still be
    // registered.
    qe::RegisterMaskTypes(false);
    ASSERT_TRUE(qe::ObjectTypeRegistry::GetInstance().IsRegistered("mask_begin"));
    ASSERT_TRUE(qe::ObjectTypeRegistry::GetInstance().IsRegistered("mask_end"));
    qe::CObjectDesc begin = ImageDesc("begin", "mask", 0, 0, 8, 8), end = ImageDesc("end", "", 0, 0, 0, 0),
                    extraEnd = end;
    begin.ctype = "mask_begin";
    end.ctype = extraEnd.ctype = "mask_end";
    extraEnd.id = "extra";
    // Drawn from the last record to the first: under, begin, inside, end, over, extra end.
    Levels l({{64, 48, 0, 0, 64, 48}},
             {extraEnd, ImageDesc("over", "solid", 4, 12, 8, 8), end, ImageDesc("inside", "solid", 4, 4, 8, 8),
              begin, ImageDesc("under", "solid", 4, 20, 8, 8)});
    qe::CScene* scene = l.level.GetScene(0);
    // Live objects keep the order of the records, so the begin object is index 4 and the first end
    // object index 2, although drawing runs the other way.
    auto* maskBegin = dynamic_cast<qe::CMaskBeginObject*>(scene->GetLiveObjects()[4]);
    ASSERT_NE(maskBegin, nullptr);
    EXPECT_NE(dynamic_cast<qe::CMaskEndObject*>(scene->GetLiveObjects()[2]), nullptr);
    qe::CSceneView view;
    // The view is as large as the scene, so scene coordinates are also pixel coordinates in the
    // samples below.
    view.SetViewSize(64, 48);
    view.SetScene(scene);
    ASSERT_NE(maskBegin->GetMaskEffect(), nullptr);
    // Uses EXPECT because an ASSERT returns without a value, which a lambda that returns the frame
    // can't do.
    auto draw = [&] {
        EXPECT_TRUE(probe.renderer().BeginFrame());
        view.Render(probe.renderer());
        return probe.Frame();
    };
    // The three green squares span x 0 to 8, one above the other. The unmasked two are sampled at
    // x 2, where the mask is transparent, so a mask that reached too far would turn them black.
    auto frame = draw();
    EXPECT_EQ(frame.at(2, 4) & 0xFFFFFFu, 0u) << "inside, under the mask's transparent half";
    EXPECT_EQ(frame.at(6, 4) & 0xFFFFFFu, 0x00FF00u) << "inside, under the opaque half";
    EXPECT_EQ(frame.at(2, 12) & 0xFFFFFFu, 0x00FF00u) << "after the end object: unmasked";
    EXPECT_EQ(frame.at(2, 20) & 0xFFFFFFu, 0x00FF00u) << "before the begin object: unmasked";

    EXPECT_TRUE(maskBegin->SetImageId(Id("full")));
    frame = draw();
    EXPECT_EQ(frame.at(2, 4) & 0xFFFFFFu, 0x00FF00u) << "the new mask applies from the next frame";

    maskBegin->UnloadResources();
    EXPECT_EQ(maskBegin->GetMaskEffect(), nullptr);
    // The half-transparent mask is bound again on purpose: with "full" still bound, the pixel at
    // (2, 4) would be green whether or not the unloaded object masked.
    EXPECT_TRUE(maskBegin->SetImageId(Id("mask")));  // rebinds; the scene is open, so it loads again
    ASSERT_NE(maskBegin->GetMaskEffect(), nullptr);
    maskBegin->UnloadResources();
    frame = draw();
    EXPECT_EQ(frame.at(2, 4) & 0xFFFFFFu, 0x00FF00u) << "an unloaded begin object masks nothing";

    // The caller owns what Clone returns, hence the unique_ptr.
    std::unique_ptr<qe::CSceneObject> copy(maskBegin->Clone());
    EXPECT_EQ(static_cast<qe::CMaskBeginObject*>(copy.get())->GetMaskEffect(), nullptr);
}
