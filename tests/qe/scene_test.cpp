// Scenes over compiled level images: the live list (z order, queued inserts and removals),
// z sorting, the object-type registry, typed lookups, taps, opening and closing with videos,
// the mask stack while drawing, and asset dependencies.
#include "qe/areaobject.h"
#include "qe/groupobject.h"
#include "qe/imageobject.h"
#include "qe/level.h"
#include "qe/objecttyperegistry.h"
#include "qe/scene.h"
#include "qe/sceneobjectstate.h"
#include "qe/videoobject.h"
#include "qe_test_kit.h"
#include "scene_test_kit.h"

#include "engine/graphics/renderpipeline.h"
#include "engine/graphics/video.h"

#include <cmath>
#include <map>
#include <memory>

using namespace qe_test;
using qe::CSceneObject;
using Id = mwk::core::CFixedString88;

namespace {

// Lists ids from the front object to the back one. Objects made in code have an empty id and show
// up as "".
std::vector<std::string> Ids(const qe::CScene& s) {
    std::vector<std::string> out;
    for (const CSceneObject* o : s.GetLiveObjects()) out.push_back(o->GetId().Str());
    return out;
}

// An area made in code that counts its deletion and its taps.
class Counted : public qe::CAreaObject {
public:
    Counted(int* deaths, bool* tapped = nullptr, bool takes = false)
        : qe::CAreaObject(nullptr), m_Deaths(deaths), m_Tapped(tapped), m_Takes(takes) {}
    ~Counted() override { ++*m_Deaths; }
    // Hit wherever the point is, so that list order and flags alone decide who gets a tap.
    bool HitTest(const qe::CScenePoint&) override { return true; }
    bool OnTap(const qe::CScenePoint&) override {
        if (m_Tapped) *m_Tapped = true;
        return m_Takes;
    }

private:
    int* m_Deaths;
    bool* m_Tapped;
    bool m_Takes;
};

// Builds a level with one scene from object descriptions. `image` is declared before `level`, so
// it outlives the level that was initialised from it.
struct SceneTestFixture {
    explicit SceneTestFixture(std::vector<qe::CObjectDesc> objects, std::uint32_t flags = 1)
        : image(OneSceneLevel(std::move(objects), flags)), level(nullptr) {
        level.Init(image.Level(), nullptr, nullptr, nullptr);
    }
    qe::CScene& scene() { return *level.GetScene(0); }
    LevelImage image;
    qe::CLevel level;
};

qe::CObjectDesc Area(const std::string& id, std::uint64_t guid = 0) {
    qe::CObjectDesc o = AreaDesc(id, {{0, 0}, {10, 0}, {0, 10}});
    o.guid = guid;
    return o;
}

// A video of the test's making: its time and size are set by the test.
class TestVideo : public mwk::graphics::CVideo {
public:
    void Update() override { ++updates; }
    std::int64_t GetPosition() const override { return position; }
    std::int64_t GetDuration() const override { return 1000; }
    std::int64_t GetWidth() const override { return 16; }
    std::int64_t GetHeight() const override { return 8; }
    void SetLooping(bool l) override { looping = l; }
    // Draws nothing. It puts two opposite corners of the rectangle through the renderer's current
    // transform and keeps them, so a test can see where the picture would land and whether it is
    // mirrored.
    void Draw(mwk::graphics::CRenderer* r, float x, float y, float w, float h, const mwk::misc::CColor&) override {
        const mwk::misc::CMatrix3x3& m = r->GetTransform();
        drawnLeft = m.Transform({x, y});
        drawnRight = m.Transform({x + w, y + h});
    }
    mwk::misc::CPoint2f drawnLeft, drawnRight;  // where the rectangle's corners went
    std::int64_t position = 0;
    int updates = 0;
    bool looping = false;
};

// One video stands behind every object whose video is "movie". Such objects share its position and
// looping flag, so a test that moves the position has to set it back before a new opening.
TestVideo g_Video;
mwk::graphics::CVideo* TestVideos(const Id& id) { return id.Str() == "movie" ? &g_Video : nullptr; }

}  // namespace

class SceneTest : public QeTest {};

TEST_F(SceneTest, RecordsStartOnTopInRecordOrderAndAddsQueueUntilTheNextUpdate) {
    SceneTestFixture f({Area("a"), Area("b"), Area("c")});
    qe::CScene& s = f.scene();
    EXPECT_EQ(Ids(s), (std::vector<std::string>{"a", "b", "c"}));
    std::vector<float> z;
    for (const CSceneObject* o : s.GetLiveObjects()) z.push_back(o->GetZ());
    // The first record is on top, and each later one lies one z step lower.
    EXPECT_EQ(z, (std::vector<float>{-1, -2, -3}));
    EXPECT_EQ(s.GetPrototypes().size(), 3u);
    EXPECT_NE(s.GetPrototypes()[0], s.GetLiveObjects()[0]) << "live objects are clones";

    CSceneObject* added = s.CreateAndAddObject(Id("c"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(s.GetLiveObjects().size(), 3u) << "queued until the next Update";
    CSceneObject* last = s.CreateObject(Id("b"));
    // The address is that of the fixture, which is no scene object. The anchor must therefore be
    // looked up by comparing pointers, without reading through it.
    s.InsertObjectAfter(last, reinterpret_cast<CSceneObject*>(&f));  // not in the scene
    CSceneObject* afterA = s.CreateObject(Id("a"));
    s.InsertObjectAfter(afterA, s.GetLiveObjects()[0]);
    // From a, b, c: the added c goes to the front, the second a behind the live a, and the b with
    // the missing anchor to the end, which gives c, a, a, b, c, b.
    s.Update();
    EXPECT_EQ(Ids(s), (std::vector<std::string>{"c", "a", "a", "b", "c", "b"}));
    EXPECT_EQ(s.GetLiveObjects()[0], added) << "in front of the first object";
    EXPECT_EQ(s.GetLiveObjects()[2], afterA);
    EXPECT_EQ(s.GetLiveObjects()[5], last) << "a missing anchor puts it at the end";

    ClearBoxes();
    LogCapture log;
    EXPECT_EQ(s.CreateObject(Id("nope")), nullptr);
    EXPECT_EQ(log.count("[qe][3]: Scene 's' has no object 'nope' to create"), 1u);
}

TEST_F(SceneTest, AnEmptySceneShowsItsFirstObjectAtOnceAndGrows) {
    int deaths = 0;  // outlives the scene, which deletes the objects
    SceneTestFixture f({});
    qe::CScene& s = f.scene();
    auto* first = new Counted(&deaths);
    s.AddObject(first);
    ASSERT_EQ(s.GetLiveObjects().size(), 1u) << "at once";
    // These nine wait in the queue and then each go to the front, so the first object ends at the
    // back.
    for (int i = 0; i < 9; ++i) s.AddObject(new Counted(&deaths));
    s.Update();
    EXPECT_EQ(s.GetLiveObjects().size(), 10u);
    EXPECT_EQ(s.GetLiveObjects().back(), first);
}

TEST_F(SceneTest, RemovalsDeleteOnceAndCancelPendingInserts) {
    int deaths = 0;  // outlives the scene, which deletes the objects
    SceneTestFixture f({Area("a")});
    qe::CScene& s = f.scene();
    auto* live = new Counted(&deaths);
    s.AddObject(live);
    s.Update();
    s.RemoveObject(live);
    s.RemoveObject(live);
    s.Update();
    EXPECT_EQ(deaths, 1) << "removed twice in a frame, deleted once";
    EXPECT_EQ(Ids(s), (std::vector<std::string>{"a"}));

    auto* pending = new Counted(&deaths);
    s.AddObject(pending);
    // The insert is dropped and the object goes back to the caller, so the test deletes it itself
    // below. That is the second death. The stray makes the third, since removing an object that
    // was not in the scene still hands it over for deletion.
    s.RemoveObject(pending);
    s.Update();
    EXPECT_EQ(deaths, 1) << "a cancelled insert is not deleted";
    EXPECT_EQ(s.GetLiveObjects().size(), 1u);
    delete pending;

    auto* stray = new Counted(&deaths);
    s.RemoveObject(stray);
    s.Update();
    EXPECT_EQ(deaths, 3) << "an object outside the list is disposed of";
}

TEST_F(SceneTest, ASceneGoingBeforeItsNextFrameDeletesWhatItHadQueued) {
    int deaths = 0;  // outlives the scene, which deletes the objects
    {
        SceneTestFixture f({});
        qe::CScene& s = f.scene();
        auto* live = new Counted(&deaths);
        s.AddObject(live);  // live at once on an empty scene
        s.AddObject(new Counted(&deaths));
        s.InsertObjectAfter(new Counted(&deaths), live);
        s.InsertObjectBefore(new Counted(&deaths), nullptr);
        s.RemoveObject(live);  // queued for removal while still live: deleted once
        // Queued twice, it must still be deleted once. Together with the live object and the three
        // inserts before it, that makes the five deaths.
        auto* twice = new Counted(&deaths);
        s.AddObject(twice);
        s.AddObject(twice);
        EXPECT_EQ(deaths, 0) << "nothing goes before the scene";
    }
    EXPECT_EQ(deaths, 5) << "the live object and the four queued ones, each once";
}

TEST_F(SceneTest, ZSortOrdersByZThenBySignedGuid) {
    int deaths = 0;  // outlives the scene, which deletes the objects
    SceneTestFixture f({Area("g5", 5), Area("g9", 9), Area("neg", 0x8000000000000000ull), Area("g7", 7)});
    qe::CScene& s = f.scene();
    auto* code = new Counted(&deaths);  // guid 0
    s.AddObject(code);
    s.Update();
    // The list is now the object made in code, g5, g9, neg, g7, so index 1 is g5 and index 4 is
    // g7. One float step above 0.5 is about 6e-8 and counts as equal; 2.5e-7 does not.
    for (CSceneObject* o : s.GetLiveObjects()) o->SetZ(0.5f);
    s.GetLiveObjects()[1]->SetZ(std::nextafter(0.5f, 1.0f));  // g5: within the epsilon of the others
    s.GetLiveObjects()[4]->SetZ(0.5f + 2.5e-7f);               // g7 on top by z
    s.SetZSortEnabled(true);
    s.Update();
    // g7 leads by z. The rest are equal in z and fall by guid: 9, 5, 0, and last the guid with the
    // top bit set, which is negative when read as signed. Unsigned, it would stand right behind
    // g7.
    EXPECT_EQ(Ids(s), (std::vector<std::string>{"g7", "g9", "g5", "", "neg"}));
    s.Update();
    EXPECT_EQ(Ids(s), (std::vector<std::string>{"g7", "g9", "g5", "", "neg"})) << "stable";
}

TEST_F(SceneTest, UnknownCtypesBuildTheBaseKindAndRegisteredOnesTheirClass) {
    struct Special : qe::CAreaObject {
        using qe::CAreaObject::CAreaObject;
        // Live objects are clones of the prototypes. Without this override the clone would be a
        // plain area, and the cast on live[2] would give null.
        CSceneObject* Clone() const override { return new Special(*this); }
    };
    qe::ObjectTypeRegistry::GetInstance()["special"] = [](qe::CScene* s) { return new Special(s); };
    // Makes an image for an area record, so the scene has to check the kind of what a creator
    // returns.
    qe::ObjectTypeRegistry::GetInstance().Register("wrongkind", [](qe::CScene* s) { return new qe::CImageObject(s); });
    qe::CObjectDesc foo = Area("f1"), foo2 = Area("f2"), special = Area("sp"), wrong = Area("w");
    foo.ctype = foo2.ctype = "foo";
    special.ctype = "special";
    wrong.ctype = "wrongkind";
    LogCapture log;
    SceneTestFixture f({foo, foo2, special, wrong});
    EXPECT_EQ(log.count("[qe][3]: object type is not registered: 'foo', using base type"), 2u)
        << "once per object (live objects are clones of the prototypes)";
    const auto& live = f.scene().GetLiveObjects();
    EXPECT_NE(dynamic_cast<Special*>(live[2]), nullptr);
    EXPECT_NE(dynamic_cast<Special*>(f.scene().GetPrototypes()[2]), nullptr);
    EXPECT_EQ(live[3]->GetType(), CSceneObject::TypeArea) << "a creator of the wrong kind is refused";
    std::unique_ptr<CSceneObject> made(f.scene().CreateObjectByType("special"));
    EXPECT_NE(dynamic_cast<Special*>(made.get()), nullptr);
    // Asked by type alone, the scene has no record to tell it the base kind, so an unknown type
    // gives null rather than a fallback.
    EXPECT_EQ(f.scene().CreateObjectByType("foo"), nullptr);
    // operator[] leaves an entry without a creator, which must be noticed before it is called.
    qe::ObjectTypeRegistry::GetInstance()["empty"];
    EXPECT_EQ(f.scene().CreateObjectByType("empty"), nullptr) << "an empty slot is not a creator";
    // The registry is shared by the process, so the entries are taken out before the next test.
    qe::ObjectTypeRegistry::GetInstance().Unregister("empty");
    qe::ObjectTypeRegistry::GetInstance().Unregister("special");
    qe::ObjectTypeRegistry::GetInstance().Unregister("wrongkind");
}

TEST_F(SceneTest, TypedLookupsShowTheBoxAndHandOutTheLevelsDefault) {
    SceneTestFixture f({Area("a"), GroupDesc("g", {})}, /*flags*/ 0);
    qe::CScene& s = f.scene();
    ClearBoxes();
    EXPECT_EQ(s.GetArea(Id("a")), s.GetLiveObjects()[0]);
    EXPECT_EQ(s.GetGroup(Id("g")), s.GetLiveObjects()[1]);
    EXPECT_TRUE(Boxes().empty());
    // "a" exists but is an area. A wrong kind is treated like a missing object: a box, and the
    // level's default instead of null, so the caller still gets an object to work with.
    qe::CImageObject* image = s.GetImage(Id("a"));
    ASSERT_NE(image, nullptr) << "no flag-1 scene: the first scene's defaults stand in";
    EXPECT_EQ(image, f.level.GetDefaultObjects().GetImage());
    EXPECT_EQ(s.GetVideo(Id("missing")), f.level.GetDefaultObjects().GetVideo());
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[0].caption, "Error");
    EXPECT_EQ(Boxes()[0].text, "Can't find object or object has different type.\nId: 'a'  Type: 'Image'  Scene: 's'.");
    EXPECT_EQ(Boxes()[1].text,
              "Can't find object or object has different type.\nId: 'missing'  Type: 'Video'  Scene: 's'.");
    ClearBoxes();
    qe::CGroupObject* g = nullptr;
    // The Try form answers false and still fills `g` with the default, but shows no box.
    // FindObject below gives null instead.
    EXPECT_FALSE(s.TryGetGroup(Id("a"), g));
    EXPECT_EQ(g, f.level.GetDefaultObjects().GetGroup());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(s.FindObject(Id("zz")), nullptr);
}

TEST_F(SceneTest, TapsGoToTheObjectUnlessItTakesNoneAndThenToTheScript) {
    int deaths = 0;  // outlives the scene, which deletes the objects
    SceneTestFixture f({});
    qe::CScene& s = f.scene();
    bool topTapped = false, lowTapped = false;
    auto* low = new Counted(&deaths, &lowTapped, true);
    s.AddObject(low);
    auto* top = new Counted(&deaths, &topTapped, true);
    top->SetFlags(CSceneObject::FlagNoTap);
    s.AddObject(top);
    s.Update();
    ASSERT_EQ(s.GetLiveObjects()[0], top);
    EXPECT_FALSE(s.OnTap({1, 1}, "t")) << "no script";
    EXPECT_FALSE(topTapped);

    RecordingSceneScript script;
    s.SetScript(&script);
    // The front object takes no taps itself, so the script is offered it and declines. The tap
    // moves on to `low`, whose own OnTap takes it before the script is asked again, and so `taps`
    // has one entry. It reads "/t" because the id before the slash is empty.
    EXPECT_TRUE(s.OnTap({1, 1}, "t"));
    EXPECT_FALSE(topTapped) << "flag 1: the object's own OnTap is skipped";
    EXPECT_TRUE(lowTapped);
    EXPECT_EQ(script.taps, (std::vector<std::string>{"/t"})) << "the script was offered the flag-1 object";

    script.taps.clear();
    // Matches the empty id of objects made in code, so the script takes the tap already on the
    // front one.
    script.takes = {""};
    lowTapped = false;
    EXPECT_TRUE(s.OnTap({1, 1}, "t"));
    EXPECT_FALSE(lowTapped) << "the script took the tap on the first object";
    EXPECT_FALSE(s.HitTestCheats({1, 1}));
    script.cheatsHit = true;
    EXPECT_TRUE(s.HitTestCheats({1, 1}));
}

TEST_F(SceneTest, OpenLoadsOnceAndStartsVideosThatCloseStops) {
    qe::SetVideoSource(&TestVideos);
    Pictures pictures;
    pictures.AddHalf();
    // Flags of 1 start a video at opening, 3 also make it loop, and 0 leaves it stopped.
    qe::CObjectDesc once = VideoDesc("once", "movie", 1), loop = VideoDesc("loop", "movie", 3),
                    idle = VideoDesc("idle", "movie", 0);
    SceneTestFixture f({ImageDesc("i", "half", 0, 0, 8, 8), GroupDesc("g", {once, idle}), loop});
    qe::CScene& s = f.scene();
    RecordingSceneScript script;
    s.SetScript(&script);
    s.Close(true);
    EXPECT_TRUE(script.events.empty()) << "closing a closed scene does nothing";
    auto* g = static_cast<qe::CGroupObject*>(s.GetLiveObjects()[1]);
    auto* vOnce = static_cast<qe::CVideoObject*>(g->GetChildren()[0]);
    auto* vIdle = static_cast<qe::CVideoObject*>(g->GetChildren()[1]);
    auto* vLoop = static_cast<qe::CVideoObject*>(s.GetLiveObjects()[2]);

    s.Open();
    const int lookups = pictures.lookups;
    EXPECT_EQ(lookups, 2) << "the live image and its prototype";
    s.Open();
    EXPECT_EQ(pictures.lookups, lookups) << "opening twice loads once";
    EXPECT_EQ(script.events, (std::vector<bool>{true}));
    EXPECT_TRUE(vOnce->IsPlaying()) << "a group's video child starts too";
    EXPECT_TRUE(vLoop->IsPlaying());
    EXPECT_TRUE(g_Video.looping);
    EXPECT_FALSE(vIdle->IsPlaying());

    // The shared video now stands at its duration of 1000. Both playing objects see that, but only
    // the one that does not loop stops.
    g_Video.position = 1000;
    s.Update();
    EXPECT_FALSE(vOnce->IsPlaying()) << "a video that does not loop disappears at its end";
    EXPECT_TRUE(vLoop->IsPlaying());

    s.Close(true);
    EXPECT_FALSE(s.IsOpen());
    EXPECT_FALSE(vLoop->IsPlaying());
    EXPECT_EQ(static_cast<qe::CImageObject*>(s.GetLiveObjects()[0])->GetImage(), nullptr) << "unloaded";
    EXPECT_EQ(script.events, (std::vector<bool>{true, false}));
    // Reaching the end has cleared the play flag of `vOnce`, so rewinding does not bring it back.
    // Closing left the flag of `vLoop` set.
    g_Video.position = 0;
    s.Open();
    EXPECT_TRUE(vLoop->IsPlaying()) << "a looping video starts again at the next opening";
    EXPECT_FALSE(vOnce->IsPlaying());
    vLoop->Stop();
    s.Close(true);
    s.Open();
    EXPECT_FALSE(vLoop->IsPlaying()) << "Stop clears the play flag";
    s.Close(false);
    // The source is set for the whole process, so it is taken back here for later tests.
    qe::SetVideoSource(nullptr);
}

TEST_F(SceneTest, VideosSaveTheirPlayFlagAndDrawMirroredAboutTheirCentre) {
    qe::SetVideoSource(&TestVideos);
    qe::CObjectDesc d = VideoDesc("v", "movie", 1);
    d.guid = 4;
    SceneTestFixture f({d});
    auto* v = static_cast<qe::CVideoObject*>(f.scene().GetLiveObjects()[0]);
    qe::CSceneObjectState state;
    state.SetGuid(4);
    // The video has not been played yet; the saved flag comes from its record. Stop then clears
    // it, so the check after LoadState shows that the state brought it back.
    v->SaveState(state);
    EXPECT_EQ(static_cast<std::uint32_t>(state.GetFlags()), qe::CVideoObject::kStatePlaying);
    v->Stop();
    EXPECT_TRUE(v->LoadState(state));
    EXPECT_TRUE(v->GetVideoFlags() & qe::CVideoObject::VideoPlay);
    // The scene is not opened in this test, so the video is started by hand before it is drawn.
    v->Play();
    // The picture is 16 x 8 at (20, 20): pixel size equals the drawn size.
    EXPECT_TRUE(v->HitTest({13, 17}));
    // Half the size is taken off and added to the centre: x runs from 20 - 8 = 12 to 28 and y from
    // 20 - 4 = 16 to 24. So x = 29 is just past the right edge.
    EXPECT_FALSE(v->HitTest({29, 20}));
    RenderProbe probe;
    ASSERT_TRUE(probe.started());
    ASSERT_TRUE(probe.renderer().BeginFrame());
    v->Render(probe.renderer());
    EXPECT_EQ(g_Video.drawnLeft, mwk::misc::CPoint2f(12, 16));
    EXPECT_EQ(g_Video.drawnRight, mwk::misc::CPoint2f(28, 24));
    qe::CObjectDesc mirrored = VideoDesc("m", "movie", 1);
    mirrored.flipH = true;
    SceneTestFixture m({mirrored});
    auto* mv = static_cast<qe::CVideoObject*>(m.scene().GetLiveObjects()[0]);
    mv->Play();
    mv->Render(probe.renderer());
    // Mirroring about x = 20 turns 12 into 28 and 28 into 12; y is unchanged.
    EXPECT_EQ(g_Video.drawnLeft, mwk::misc::CPoint2f(28, 16)) << "the left edge is drawn on the right";
    EXPECT_EQ(g_Video.drawnRight, mwk::misc::CPoint2f(12, 24));
    probe.Frame();
    v->SetSize(0, 8);
    EXPECT_FALSE(v->HitTest({20, 20})) << "a zero size is never hit";
    qe::SetVideoSource(nullptr);
}

TEST_F(SceneTest, MasksBracketTheObjectsBetweenTheirBeginAndEnd) {
    RenderProbe probe;
    ASSERT_TRUE(probe.started());
    std::vector<std::string> log;
    struct Mask : mwk::graphics::CRenderPipelineControl {
        explicit Mask(std::vector<std::string>* l) : log(l) {}
        void OnBeginRender(mwk::graphics::CRenderer&) override { log->push_back("begin"); }
        void OnEndRender(mwk::graphics::CRenderer&) override { log->push_back("end"); }
        std::vector<std::string>* log;
    } mask(&log);
    // Objects that push, pop or only log, like the mask objects do.
    struct Step : qe::CAreaObject {
        Step(qe::CScene* s, std::vector<std::string>* l, std::string n, Mask* m, int pops)
            : qe::CAreaObject(s), log(l), name(std::move(n)), mask(m), pops(pops) {}
        void Render(mwk::graphics::CRenderer&) override {
            log->push_back(name);
            // Pushing calls OnBeginRender at once, so the log has "begin" twice in a row: the
            // object's name, then the mask's own entry. Popping does the same with "end".
            if (mask) GetScene()->PushMask(mask);
            for (int i = 0; i < pops; ++i) GetScene()->PopMask();
        }
        std::vector<std::string>* log;
        std::string name;
        Mask* mask;
        int pops;
    };
    SceneTestFixture f({});
    qe::CScene& s = f.scene();
    // Drawn from the last to the first: under, begin, inside, end (popping three times), over.
    s.AddObject(new Step(&s, &log, "over", nullptr, 0));
    // An anchor must be live to be found, so an Update follows each insert before the next one
    // uses the new object. The first object was live at once, since the scene was empty. The list
    // ends as over, end, inside, begin, under, which is why index 1 is "end" in the second half.
    s.InsertObjectAfter(new Step(&s, &log, "end", nullptr, 3), s.GetLiveObjects()[0]);
    s.Update();
    s.InsertObjectAfter(new Step(&s, &log, "inside", nullptr, 0), s.GetLiveObjects()[1]);
    s.Update();
    s.InsertObjectAfter(new Step(&s, &log, "begin", &mask, 0), s.GetLiveObjects()[2]);
    s.Update();
    s.InsertObjectAfter(new Step(&s, &log, "under", nullptr, 0), s.GetLiveObjects()[3]);
    s.Update();
    ASSERT_TRUE(probe.renderer().BeginFrame());
    s.Render(probe.renderer());
    // The end object pops three times with one mask on the stack; the two extra pops do nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"under", "begin", "begin", "inside", "end", "end", "over"}));
    log.clear();
    s.GetLiveObjects()[1]->SetFlags(CSceneObject::FlagHidden);  // no end object drawn
    s.Render(probe.renderer());
    EXPECT_EQ(log, (std::vector<std::string>{"under", "begin", "begin", "inside", "over", "end"}))
        << "a mask left open ends with the frame";
    probe.Frame();
}

TEST_F(SceneTest, AssetDependenciesLoadCollectAndEndUnloaded) {
    Pictures pictures;
    pictures.AddHalf();
    pictures.AddHalf("b");
    SceneTestFixture f({ImageDesc("i", "half", 0, 0, 8, 8), ImageDesc("j", "b", 0, 0, 8, 8)});
    qe::CScene& s = f.scene();
    std::list<Id> ids;
    // An empty id means every object. The images are loaded to collect their assets and are
    // unloaded again afterwards. A name found twice stays in the list twice.
    EXPECT_EQ(s.GetAssetDependencies(ids, Id()), 0u);
    std::vector<std::string> names;
    for (const Id& i : ids) names.push_back(i.Str());
    EXPECT_EQ(names, (std::vector<std::string>{"half", "b", "half", "b"})) << "live objects, then prototypes";
    EXPECT_FALSE(s.AreResourcesLoaded());
    ids.clear();
    // The id limits the search to one object, counted once as live and once as prototype.
    EXPECT_EQ(s.GetAssetDependencies(ids, Id("j")), 0u);
    EXPECT_EQ(ids.size(), 2u);
    qe::CLevel::DependencyMap map;
    EXPECT_EQ(f.level.GetAssetDependencies(map, Id()), 0u);
    EXPECT_EQ(map[Id("s")].size(), 4u);
    EXPECT_EQ(f.level.GetAssetDependencies(map, Id("nope")), 0x80000000u);
}
