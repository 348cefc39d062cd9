// Scene objects on real pictures and the real renderer: drawing with alpha and effects,
// image placement, pixel hit tests (flips, rotation, alpha masks, no memory copy), loading,
// animation and state; groups' loading rounds, drawing and lookups; area polygons.
#include "qe/areaobject.h"
#include "qe/groupobject.h"
#include "qe/imageobject.h"
#include "qe/level.h"
#include "qe/scene.h"
#include "qe/sceneobjectstate.h"
#include "qe_test_kit.h"
#include "scene_test_kit.h"

#include "engine/graphics/renderpipeline.h"
#include "engine/res/alphamasks.h"
#include "engine/res/assetdesc.h"

#include <bit>
#include <cmath>
#include <cstring>

using namespace qe_test;
using qe::CSceneObject;
using qe::CScenePoint;
using mwk::misc::CColor;

namespace {

// An object that draws nothing but records the colour it was drawn with.
class ColorProbe : public qe::CAreaObject {
public:
    // Belongs to no level, and the log may be null when only the colour matters. A copy writes to
    // the same log.
    ColorProbe(std::vector<std::string>* log) : qe::CAreaObject(nullptr), m_Log(log) {}
    void Render(mwk::graphics::CRenderer& r) override {
        // Read inside Render, so it shows the colour Draw has set up for the object, before Draw
        // puts the old one back.
        seen = r.GetColor();
        if (m_Log) m_Log->push_back("render");
    }
    CColor seen;

private:
    std::vector<std::string>* m_Log;
};

// Writes to the same log as ColorProbe, which makes the order of effect and drawing visible. Here
// the log must not be null.
class LoggingEffect : public mwk::graphics::CRenderPipelineControl {
public:
    explicit LoggingEffect(std::vector<std::string>* log) : m_Log(log) {}
    void OnBeginRender(mwk::graphics::CRenderer&) override { m_Log->push_back("begin"); }
    void OnEndRender(mwk::graphics::CRenderer&) override { m_Log->push_back("end"); }

private:
    std::vector<std::string>* m_Log;
};

// A level of one scene built from `objects`, with the scene open or closed.
struct SceneFixture {
    // The scene starts closed; a test calls Open on it when it needs pictures bound.
    explicit SceneFixture(std::vector<qe::CObjectDesc> objects, std::uint32_t sceneFlags = 1)
        : image(OneSceneLevel(std::move(objects), sceneFlags)), level(nullptr) {
        level.Init(image.Level(), nullptr, nullptr, nullptr);
    }
    qe::CScene& scene() { return *level.GetScene(0); }
    template <class T>
    T* live(int i) {
        // Gives null when the object is of another type, while an index out of range throws from
        // at().
        return dynamic_cast<T*>(scene().GetLiveObjects().at(static_cast<std::size_t>(i)));
    }
    // The level is initialised with a pointer into this image, so the image is declared first: it
    // is built before the level and destroyed after it.
    LevelImage image;
    qe::CLevel level;
};

}  // namespace

class SceneObjectTest : public QeTest {
protected:
    // Declared before the pictures, so the renderer is still there when their textures are
    // destroyed.
    RenderProbe probe{256, 256};
    Pictures pictures;
};

TEST_F(SceneObjectTest, DrawAppliesTheAlphaOverrideAndBracketsTheEffect) {
    ASSERT_TRUE(probe.started());
    auto& r = probe.renderer();
    ASSERT_TRUE(r.BeginFrame());
    r.SetColor(CColor(10, 20, 30, 255));
    std::vector<std::string> log;
    ColorProbe o(&log);
    o.Draw(r);
    // Without an override the renderer's own colour reaches the object unchanged.
    EXPECT_EQ(o.seen, CColor(10, 20, 30, 255));
    o.SetAlpha(0.5f);
    o.Draw(r);
    // Only the alpha changes: 0.5 x 255 = 127.5, cut to 127.
    EXPECT_EQ(o.seen, CColor(10, 20, 30, 127));
    EXPECT_EQ(r.GetColor(), CColor(10, 20, 30, 255)) << "the colour comes back after drawing";
    o.SetAlpha(1e30f);
    o.Draw(r);
    EXPECT_EQ(o.seen.a, 255) << "a wild alpha is clamped, not overflowed";

    // The three draws above each logged a "render"; clearing leaves just the one bracketed draw to
    // compare.
    log.clear();
    o.SetAlpha(-1.0f);
    o.SetRenderEffect(new LoggingEffect(&log));
    o.Draw(r);
    EXPECT_EQ(log, (std::vector<std::string>{"begin", "render", "end"}));
    ColorProbe copy(o);
    ASSERT_NE(copy.GetRenderEffect(), nullptr);
    EXPECT_NE(copy.GetRenderEffect(), o.GetRenderEffect()) << "a copy has its own effect";
}

// Pins the smallest angle at which an image is drawn turned, by comparing two rows that match in
// an upright picture, then checks mirroring in the same frame layout.
TEST_F(SceneObjectTest, ImagesTurnOnlyFromTheThresholdAngleAndMirrorThroughTheTransform) {
    ASSERT_TRUE(probe.started());
    pictures.AddHalf();
    // The 8 x 8 picture is enlarged 30 times and covers 8..248, so its transparent half meets the
    // red half at column 128.
    SceneFixture f({ImageDesc("a", "half", 128, 128, 240, 240)});
    f.scene().Open();
    auto* img = f.live<qe::CImageObject>(0);
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(img->GetImage(), pictures.textures["half"].get());
    auto& r = probe.renderer();
    // Rows 20 and 235 lie as far from the top edge as from the bottom one: equal unless turned.
    auto rowsDiffer = [&](float angle) {
        img->SetAngle(angle);
        // EXPECT because ASSERT returns without a value, which a lambda returning bool does not
        // allow.
        EXPECT_TRUE(r.BeginFrame());
        img->Draw(r);
        const auto frame = probe.Frame();
        bool differ = false;
        // The columns straddle the border at 128. A turn of 0.009 moves that border by about 107.5
        // x 0.009, or 1 pixel, at each row and in opposite directions, so the rows differ. At
        // 0.008 the shift would be about 0.86, so equal rows mean the angle was ignored.
        for (std::uint32_t x = 100; x < 156; ++x) differ |= frame.at(x, 20) != frame.at(x, 235);
        return differ;
    };
    EXPECT_FALSE(rowsDiffer(0.0f));
    EXPECT_FALSE(rowsDiffer(0.008f));
    EXPECT_FALSE(rowsDiffer(-0.008f));
    EXPECT_TRUE(rowsDiffer(0.009f));
    // Given by its bits so the comparison is exact. The next float towards zero must not turn the
    // image and the value itself must, which settles that the limit is inclusive.
    const float threshold = std::bit_cast<float>(0x3C0EF921u);
    EXPECT_FALSE(rowsDiffer(std::nextafter(threshold, 0.0f)));
    EXPECT_TRUE(rowsDiffer(threshold));

    img->SetAngle(0.0f);
    img->SetFlip(qe::CImageObject::FlipHorizontal);
    ASSERT_TRUE(r.BeginFrame());
    img->Draw(r);
    const auto mirrored = probe.Frame();
    // The mask drops the frame's alpha and compares colour alone. Column 30 is in the left half,
    // 8..128.
    EXPECT_EQ(mirrored.at(30, 128) & 0xFFFFFFu, 0xFF0000u) << "the opaque right half is drawn on the left";
    // Column 230 now falls in the transparent half, so the black background shows through.
    EXPECT_EQ(mirrored.at(230, 128) & 0xFFFFFFu, 0u);
}

TEST_F(SceneObjectTest, ImageHitTestsReadTheTappedPixel) {
    pictures.AddHalf();
    // The second picture is drawn at twice its size and covers 32..48, with its opaque half from
    // 40.
    SceneFixture f({ImageDesc("a", "half", 20, 20, 8, 8), ImageDesc("big", "half", 40, 40, 16, 16)});
    f.scene().Open();
    auto* img = f.live<qe::CImageObject>(0);
    auto* big = f.live<qe::CImageObject>(1);
    // The picture spans 16..24: its left half (16..20) is transparent.
    EXPECT_FALSE(img->HitTest({17, 20}));
    EXPECT_TRUE(img->HitTest({22, 20}));
    // The right edge is exclusive: the picture ends just before 24.
    EXPECT_FALSE(img->HitTest({24, 20})) << "outside";
    // (45 - 32) / 2 = 6.5, so column 6 is read, which is opaque. The tap at 35 below gives 1.5,
    // the transparent column 1.
    EXPECT_TRUE(big->HitTest({45, 40})) << "a scaled image tests the scaled pixel";
    EXPECT_FALSE(big->HitTest({35, 40}));

    img->SetFlip(qe::CImageObject::FlipHorizontal);
    // The tap is 1 from the left edge, which mirrored is 1 from the right edge and so opaque. The
    // tap at 22 goes the other way, into the transparent half.
    EXPECT_TRUE(img->HitTest({17, 20})) << "near the left edge: a pixel near the right edge of the picture";
    EXPECT_FALSE(img->HitTest({22, 20}));
    img->SetFlip(0);
    img->SetAngle(3.14159265f);
    // Half a turn about the centre at 20, 20 takes 17 to 23, in the opaque half, and 22 to 18, in
    // the transparent one.
    EXPECT_TRUE(img->HitTest({17, 20})) << "half a turn: the rotated pixel";
    EXPECT_FALSE(img->HitTest({22, 20}));
    img->SetAngle(0.0f);

    img->SetSize(0.0f, 8.0f);
    EXPECT_FALSE(img->HitTest({20, 20})) << "a zero size is never hit";
    img->SetSize(8.0f, 8.0f);
    img->UnloadResources();
    // This very point was a hit earlier at the same size, angle and flip, so the miss comes from
    // the lost picture.
    EXPECT_FALSE(img->HitTest({22, 20})) << "unbound";
}

// Mask and picture contradict each other on purpose: whichever one the hit test consults decides
// the answer.
TEST_F(SceneObjectTest, AlphaMasksAnswerBeforeAnyPixelIsRead) {
    pictures.AddHalf();
    mwk::res::CAlphamasksFactory masks;
    // A mask that says the opposite of the picture: the left half opaque.
    auto entry = mwk::res::BuildAlphaMask(mwk::core::CFixedString88("half"), 8, 8,
                                          [](std::uint32_t x, std::uint32_t) { return x < 4; });
    std::vector<unsigned char> bindump = mwk::res::PackAlphaMasks({entry});
    auto* desc = new mwk::res::CCommonAssetDesc(mwk::core::CFixedString88("Alphamasks"),
                                                mwk::core::CFixedString88("masks"), mwk::core::CFixedString88("hd"));
    desc->m_File = mwk::core::CFixedString88("_b_masks.xml");
    auto* data = new mwk::res::CAssetData();
    // The block is marked kHeap, so it gets an allocation of its own; the vector frees its own
    // storage and cannot hand it over.
    void* copy = ::operator new(bindump.size());
    std::memcpy(copy, bindump.data(), bindump.size());
    data->blocks[0] = mwk::core::CFileData{copy, static_cast<std::uint32_t>(bindump.size()), mwk::core::CFileData::kHeap};
    data->count = 1;
    ASSERT_EQ(masks.OnNewResource(desc, data), 0u);
    // Checks the mask by itself before a scene is involved: column 1 is below 4, hence opaque in
    // the mask, and the answer for that is 2.
    ASSERT_EQ(masks.HitTest(mwk::core::CFixedString88("half"), 1, 1), 2);

    SceneFixture f({ImageDesc("a", "half", 20, 20, 8, 8)});
    f.scene().Open();
    auto* img = f.live<qe::CImageObject>(0);
    // Tap 17 is column 1 of the picture and tap 22 is column 6, so both answers are the reverse of
    // those the pixels give.
    EXPECT_TRUE(img->HitTest({17, 20})) << "the mask's 2 is a hit over a transparent pixel";
    EXPECT_FALSE(img->HitTest({22, 20})) << "the mask's 1 is a miss over an opaque pixel";
    masks.ReleaseAll();
}

TEST_F(SceneObjectTest, AnImageWithoutMemoryCopyReadsItsTextureBackOnce) {
    ASSERT_TRUE(probe.started());
    mwk::graphics::CTexture* t = pictures.AddHalf("dev", false);
    // Without this the test would prove nothing, as the hit test could read pixels already in
    // memory.
    ASSERT_EQ(t->GetSurface()->GetPixels(), nullptr);
    SceneFixture f({ImageDesc("a", "dev", 20, 20, 8, 8)});
    f.scene().Open();
    auto* img = f.live<qe::CImageObject>(0);
    EXPECT_TRUE(img->HitTest({22, 20}));
    // The first tap leaves the pixels read back in the surface, where the second tap finds them.
    EXPECT_NE(t->GetSurface()->GetPixels(), nullptr);
    EXPECT_FALSE(img->HitTest({17, 20}));
}

TEST_F(SceneObjectTest, LoadingBindsImagesAndHiddenObjectsMakeNoTexture) {
    ASSERT_TRUE(probe.started());
    pictures.AddHalf();
    // `excluded` is copied before any flag is set, so the two objects differ in their flag alone.
    qe::CObjectDesc hidden = ImageDesc("h", "half", 20, 20, 8, 8), excluded = hidden;
    hidden.objectFlags = CSceneObject::FlagHidden;
    excluded.objectFlags = CSceneObject::FlagExcluded;
    SceneFixture f({hidden, excluded});
    auto* h = f.live<qe::CImageObject>(0);
    EXPECT_EQ(h->GetImage(), nullptr);
    // A picture is refused while the scene is closed, and the object stays unbound.
    EXPECT_FALSE(h->SetImage(pictures.textures["half"].get())) << "the scene is closed";
    EXPECT_EQ(h->GetImage(), nullptr);
    f.scene().Open();
    EXPECT_EQ(h->GetImage(), pictures.textures["half"].get());
    // Binding and making a device texture are separate steps: both objects' scene is open and the
    // picture is bound, yet no restore was asked for.
    EXPECT_EQ(pictures.restores, 0) << "hidden objects make no device texture";
    EXPECT_EQ(pictures.textures["half"]->GetSurface()->PeekTexture(), nullptr);

    // Same picture, but visible: its surface now gets a texture, which shows that the flags were
    // what held it back above.
    SceneFixture shown({ImageDesc("v", "half", 20, 20, 8, 8)});
    shown.scene().Open();
    EXPECT_NE(pictures.textures["half"]->GetSurface()->PeekTexture(), nullptr);

    // Null is accepted and unbinds the picture but keeps the id.
    EXPECT_TRUE(h->SetImage(nullptr));
    EXPECT_EQ(h->GetImage(), nullptr);
    EXPECT_EQ(h->GetImageId().Str(), "half");
    pictures.AddHalf("other");
    EXPECT_TRUE(h->SetImage(pictures.textures["other"].get()));
    // Setting a picture takes over its id as well, so id and picture stay in step.
    EXPECT_EQ(h->GetImageId().Str(), "other");
    EXPECT_TRUE(h->SetImageId(mwk::core::CFixedString88("half")));
    EXPECT_EQ(h->GetImage(), pictures.textures["half"].get()) << "an open scene binds a new id at once";
    std::list<mwk::core::CFixedString88> ids;
    // Returns 0 for success and adds the current image id, not the ones set earlier.
    EXPECT_EQ(h->GetAssetDependencies(ids, mwk::core::CFixedString88()), 0u);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids.front().Str(), "half");
}

TEST_F(SceneObjectTest, AnimationsRunOnTheLevelClockAtTheirSpeed) {
    pictures.AddAnimated("anim");
    SceneFixture f({ImageDesc("a", "anim", 20, 20, 8, 8)});
    f.scene().Open();
    auto* img = f.live<qe::CImageObject>(0);
    img->SetAnimationSpeed(1.5f);
    Tick(100);  // the process clock's first step is not a whole frame
    // Drops whatever time the first tick added, so the sums below start from zero.
    img->ResetAnimation();
    Tick(33);
    // Tick moves only the clock; the image takes up the elapsed time when it is updated.
    img->Update();
    EXPECT_EQ(img->GetAnimationTime(), 49) << "trunc(33 x 1.5)";
    f.level.SetPaused(true);
    Tick(33);
    img->Update();
    EXPECT_EQ(img->GetAnimationTime(), 49) << "a paused level freezes its animations";
    f.level.SetPaused(false);
    // The image has a pause of its own, apart from the level's, which has just been lifted.
    img->SetAnimationPaused(1);
    Tick(33);
    img->Update();
    EXPECT_EQ(img->GetAnimationTime(), 49);
    // Returns the frame's start on the sequence's own time line, 100 + 100, without regard to
    // speed, and works while paused.
    EXPECT_EQ(img->SetFrame(2), 200);
    // Frames run from 0 to 2. An index outside them answers 0 and leaves the time at 200.
    EXPECT_EQ(img->SetFrame(3), 0) << "past the sequence";
    EXPECT_EQ(img->GetAnimationTime(), 200);
    EXPECT_EQ(img->GetAnimationLength(), 200) << "300 ms at speed 1.5";
    img->SetAnimationSpeed(0.0f);
    // The length is the total divided by the speed, 300 / 1.5 = 200 above, so speed 0 needs its
    // own answer.
    EXPECT_EQ(img->GetAnimationLength(), 0) << "no overflow at speed 0";
}

TEST_F(SceneObjectTest, StatesLoadOnlyForTheirOwnGuid) {
    // The scene stays closed and the picture is never added, since states need neither.
    SceneFixture f({ImageDesc("a", "half", 20, 20, 8, 8, 55)});
    CSceneObject* o = f.scene().GetLiveObjects()[0];
    qe::CSceneObjectState state;
    state.SetGuid(56);
    state.SetFlags(0x12345);
    state.SetZ(9.0f);
    // A refused state changes nothing: flags and Z keep their initial values.
    EXPECT_FALSE(o->LoadState(state));
    EXPECT_EQ(o->GetFlags(), 0);
    EXPECT_EQ(o->GetZ(), -1.0f);
    state.SetGuid(55);
    EXPECT_TRUE(o->LoadState(state));
    // 0x12345 needs 17 bits; the object keeps 16 and the leading 1 is lost.
    EXPECT_EQ(o->GetFlags(), 0x2345) << "the low 16 bits";
    EXPECT_EQ(o->GetZ(), 9.0f);
    qe::CSceneObjectState saved;
    o->SaveState(saved);
    EXPECT_EQ(saved.GetFlags(), 0x2345);
    EXPECT_EQ(saved.GetZ(), 9.0f);
}

TEST_F(SceneObjectTest, GroupsLoadOneChildPerCallAndSkipHiddenChildren) {
    ASSERT_TRUE(probe.started());
    pictures.AddHalf();
    pictures.Add("solid", [](int, int) { return 0xFF00FF00u; });
    qe::CObjectDesc noTap = ImageDesc("notap", "solid", 20, 20, 8, 8, 2);
    noTap.objectFlags = CSceneObject::FlagNoTap;
    qe::CObjectDesc hidden = ImageDesc("hidden", "solid", 40, 20, 8, 8, 3);
    hidden.objectFlags = CSceneObject::FlagHidden;
    qe::CObjectDesc shown = ImageDesc("shown", "half", 60, 20, 8, 8, 4);
    // Each child has its own guid, 2 to 4, because child states are matched by guid rather than by
    // position.
    qe::CObjectDesc group = GroupDesc("g", {noTap, hidden, shown});
    group.guid = 1;
    SceneFixture f({group});
    auto* g = f.live<qe::CGroupObject>(0);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->GetChildren().size(), 3u);
    std::vector<bool> answers;
    for (int i = 0; i < 5; ++i) answers.push_back(g->LoadResources());
    // With three children, calls one to three answer false, the fourth answers true to end the
    // round, and the fifth is false again because a new round has begun. A caller must therefore
    // stop at the first true.
    EXPECT_EQ(answers, (std::vector<bool>{false, false, false, true, false}));

    f.scene().Open();
    EXPECT_FALSE(g->HitTest({20, 20})) << "flag 1: not hit";
    EXPECT_FALSE(g->HitTest({40, 20})) << "flag 2: not hit";
    // The picture covers 56..64, so 62 is column 6, in the opaque half.
    EXPECT_TRUE(g->HitTest({62, 20}));
    auto& r = probe.renderer();
    ASSERT_TRUE(r.BeginFrame());
    g->Draw(r);
    const auto frame = probe.Frame();
    EXPECT_EQ(frame.at(20, 20) & 0xFFFFFFu, 0x00FF00u) << "flag 1: drawn";
    // The hidden child's picture is solid green, so black here can only mean it was not drawn.
    EXPECT_EQ(frame.at(40, 20) & 0xFFFFFFu, 0u) << "flag 2: not drawn";
    EXPECT_EQ(frame.at(62, 20) & 0xFFFFFFu, 0xFF0000u);

    g->SetPosition(5.0f, 6.0f);
    // Children receive the group's position as it is, with no offset added for their own place.
    for (CSceneObject* c : g->GetChildren()) EXPECT_EQ(c->GetPosition(), mwk::misc::CPoint2f(5, 6));
    EXPECT_EQ(g->GetPosition(), mwk::misc::CPoint2f(5, 6));

    // Child states by guid, made when missing; a child without its state is skipped on load.
    qe::CSceneObjectState state;
    // Has to equal the group's guid, or LoadState below would refuse the state.
    state.SetGuid(1);
    g->SaveState(state);
    // The state started without children; saving made one entry for each child.
    ASSERT_EQ(state.GetChildStates().size(), 3u);
    EXPECT_EQ(state.FindChildState(3)->GetFlags(), CSceneObject::FlagHidden);
    state.FindChildState(3)->SetFlags(0);
    EXPECT_TRUE(g->LoadState(state));
    // Clearing the flag in the saved state and loading it shows the hidden child again.
    EXPECT_EQ(g->GetChildren()[1]->GetFlags(), 0);
    // Child 4 no longer has a matching state, yet the load as a whole still succeeds.
    state.FindChildState(4)->SetGuid(99);
    EXPECT_TRUE(g->LoadState(state));
}

TEST_F(SceneObjectTest, GroupLookupsOfTheWrongKindShowTheBoxAndHandOutTheDefault) {
    pictures.AddHalf();
    qe::CObjectDesc area = AreaDesc("x", {{0, 0}, {10, 0}, {0, 10}});
    // The area carries the id that is looked up, so the lookup fails on type and not on a missing
    // id.
    SceneFixture f({GroupDesc("g", {area, ImageDesc("i", "half", 0, 0, 8, 8)})});
    auto* g = f.live<qe::CGroupObject>(0);
    ClearBoxes();
    qe::CImageObject* found = g->GetChildImage(mwk::core::CFixedString88("x"));
    // The caller gets the level's default image instead of null and can go on using it.
    EXPECT_EQ(found, f.level.GetDefaultObjects().GetImage());
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(Boxes().size(), 1u);
    // The message names the group in its scene field: 'g', although the scene's id is 's'.
    EXPECT_EQ(Boxes()[0], (Box{"Error", "Can't find object or object has different type.\nId: 'x'  Type: 'Image'  Scene: 'g'."}));
    ClearBoxes();
    qe::CImageObject* out = nullptr;
    EXPECT_TRUE(g->FindChildImage(mwk::core::CFixedString88("i"), out));
    EXPECT_EQ(out, g->GetChildren()[1]);
    EXPECT_FALSE(g->FindChildImage(mwk::core::CFixedString88("nope"), out));
    // `out` still held the child found before; a failed search overwrites it with the default
    // instead of leaving it.
    EXPECT_EQ(out, f.level.GetDefaultObjects().GetImage());
    EXPECT_TRUE(Boxes().empty()) << "the Find forms are silent";
}

TEST_F(SceneObjectTest, AreasHitInsideTheirOutline) {
    SceneFixture f({AreaDesc("tri", {{0, 0}, {30, 0}, {0, 30}}), AreaDesc("two", {{0, 0}, {10, 10}}),
                    AreaDesc("box", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}),
                    // A vertex at y 10 where the outline turns back (both neighbours below it).
                    AreaDesc("turn", {{0, 0}, {20, 0}, {20, 20}, {10, 10}, {0, 20}}),
                    AreaDesc("size", {{0, 0}, {10, 0}, {10, 5}})});
    auto* tri = f.live<qe::CAreaObject>(0);
    EXPECT_TRUE(tri->HitTest({10, 10})) << "the centroid";
    // The tap is within the triangle's 30 x 30 bounding box, but 25 + 25 is past the slanted edge,
    // where x + y = 30. A test of the box alone would hit.
    EXPECT_FALSE(tri->HitTest({25, 25}));
    EXPECT_FALSE(tri->HitTest({-5, 10}));
    // The tap lies exactly on the line between the two points and still misses.
    EXPECT_FALSE(f.live<qe::CAreaObject>(1)->HitTest({5, 5})) << "two points are never hit";
    EXPECT_TRUE(f.live<qe::CAreaObject>(2)->HitTest({10, 5})) << "on a vertical edge";
    auto* turn = f.live<qe::CAreaObject>(3);
    // At height 10 the outline has sides at x 0 and 20 and the vertex at x 10. Counting crossings
    // to one side, the vertex must count twice or not at all; counted once, it would turn one of
    // these two hits into a miss.
    EXPECT_TRUE(turn->HitTest({5, 10})) << "the turning vertex at the tap's height changes nothing";
    EXPECT_TRUE(turn->HitTest({15, 10}));
    // At height 15 the notch is open from x 5 to 15, so 10 is outside the outline though inside
    // its box.
    EXPECT_FALSE(turn->HitTest({10, 15})) << "in the notch";
    auto* size = f.live<qe::CAreaObject>(4);
    // The size is that of the bounding box: x runs from 0 to 10 and y from 0 to 5.
    EXPECT_EQ(size->GetSize(), mwk::misc::CPoint2f(10, 5));
    const mwk::misc::CPoint2f mean = size->GetPosition();
    // The position is the mean of the points, (0 + 10 + 10) / 3 and (0 + 0 + 5) / 3, not the
    // centre of the box, which would be 5, 2.5.
    EXPECT_FLOAT_EQ(mean.X, 20.0f / 3);
    EXPECT_FLOAT_EQ(mean.Y, 5.0f / 3);
}
