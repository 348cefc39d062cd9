// Clips over the real clips factory: loading, lookups, copies, time control, absolute
// placement, drawing read back from the CPU device, nested clips and the prefetcher.
#include "render_test_kit.h"

#include "engine/misc/anim/clipprefetcher.h"
#include "engine/misc/anim/clipviewobject.h"
#include "engine/misc/anim/imageobject.h"

#include <win32/time.h>

#include <cmath>
#include <numbers>

using namespace anim_test;
using namespace mwk::misc;
using namespace mwk::misc::anim;
using mwk_test::LogCapture;
using mwk_test::N;

namespace {

// Adds nothing to ClipFixture; the name gives these tests their own suite. They add clip XML to
// the real factory, load it by id and then check either the objects or the pixels of a drawn
// frame.
class ClipTest : public ClipFixture {};

// The tolerance of 0.001 absorbs the float rounding of interpolation and rotation.
void ExpectNear(const CPoint2f& got, const CPoint2f& want) {
    EXPECT_NEAR(got.X, want.X, 1e-3f);
    EXPECT_NEAR(got.Y, want.Y, 1e-3f);
}

}  // namespace

TEST_F(ClipTest, LoadBuildsPathsFirstThenTheVisibleObjectsAndPlays) {
    // The order and flags matter here: the image that names "track" comes before the path, the
    // path is built although it is invisible, and two images share the name "hop". The nested clip
    // names "walk" itself, which does no harm because an invisible clip object is not built.
    AddClip("walk", "w=\"40\" h=\"30\" x=\"2\" y=\"3\"",
            ImageXml("hop", "10 10", "path=\"track\" snap=\"true\"") +
                "<path id=\"track\" vis=\"false\"><p p1=\"0 0\" p2=\"0 0\" a=\"0 0\"/></path>" +
                ImageXml("hop", "20 20") + "<image id=\"hidden\" i_id=\"green\"/>" +
                "<clip id=\"nested\" clip_id=\"walk\"/>" + ImageXml("third", "5 5", "", "blue"));
    CClip clip;
    ASSERT_TRUE(clip.Load(N("walk"), true));
    EXPECT_EQ(clip.GetName().Str(), "walk");
    EXPECT_EQ(clip.GetPathObjectCount(), 1u);
    ASSERT_EQ(clip.GetObjects().size(), 3u);  // the invisible image and nested clip are not built
    // With two objects called "hop", the lookup returns the first one in record order.
    EXPECT_EQ(clip.FindObject("hop"), clip.GetObjects()[0].get());
    EXPECT_EQ(clip.FindObject("hidden"), nullptr);
    EXPECT_EQ(clip.FindObject("third")->GetResourceId().Str(), "blue");
    // The path is found although its record comes after the image that names it.
    ASSERT_NE(clip.FindPathObject("track"), nullptr);
    EXPECT_EQ(clip.GetObjects()[0]->GetParent(), clip.FindPathObject("track"));
    EXPECT_EQ(clip.GetObjects()[1]->GetParent(), nullptr);
    EXPECT_EQ(clip.GetScale(), CPoint2f(40, 30));
    EXPECT_EQ(clip.GetReferenceRect().x, 2.0f);
    for (const auto& object : clip.GetObjects()) EXPECT_EQ(object->GetState(), CClipObject::kPlaying);

    // Dependencies: every object's ids, duplicates kept.
    std::list<mwk::core::CFixedString88> ids;
    EXPECT_EQ(clip.GetAssetDependencies(ids, {}), 0u);
    // The three entries are those of the three visible images; the path, the hidden image and the
    // unbuilt nested clip add nothing.
    EXPECT_EQ(ids, (std::list<mwk::core::CFixedString88>{N("green"), N("green"), N("blue")}));

    // An unknown id leaves the clip empty and unnamed.
    EXPECT_FALSE(clip.Load(N("nothing"), true));
    EXPECT_TRUE(clip.IsEmpty());
    EXPECT_TRUE(clip.GetName().IsEmpty());
    EXPECT_EQ(clip.GetScale(), CPoint2f(0, 0));
}

TEST_F(ClipTest, AnEmptyOrUnloadedClipDrawsAndUpdatesWithoutObjects) {
    AddClip("ghosts", "w=\"0\" h=\"0\"", "<image id=\"a\" i_id=\"green\"/><path id=\"p\"/>");
    for (const char* id : {"", "ghosts"}) {
        CClip clip;
        // The first pass skips Load and so covers a clip that was never loaded; the second covers
        // one that loads but has no visible object.
        if (*id) {
            ASSERT_TRUE(clip.Load(N(id), true));
        }
        ASSERT_TRUE(Begin());
        clip.Update();
        // Both the scale and, for "ghosts", the clip's own size are 0 here, so update and drawing
        // have to cope without a usable ratio.
        clip.SetScale(0, 0);
        clip.Render(*r);
        EXPECT_TRUE(clip.GetObjects().empty()) << id;
        EXPECT_EQ(Rgb(Frame().at(32, 24)), 0u);
    }
}

TEST_F(ClipTest, PackagedBlobsAreCheckedWholeWhenTheFactoryTakesThem) {
    AddClip("good", "w=\"40\" h=\"40\"", ImageXml("a", "20 20"));
    const mwk::core::CFileData* kept = clips->GetKeptBlock(N("good"));
    std::vector<unsigned char> blob(static_cast<const unsigned char*>(kept->data),
                                    static_cast<const unsigned char*>(kept->data) + kept->size);
    // Each case changes a single byte of a valid blob, so a refusal can be traced to that byte.
    struct Case {
        const char* what;
        std::size_t at;
        unsigned char value;
    };
    // The offsets count from the 24-byte header, where the first record starts. Byte 24 is the low
    // byte of its size, byte 25 the next one, so 0x40 there means at least 16,384 bytes. Byte 32
    // is the length of the name, and 90 exceeds its 88-byte field. The last four bytes are the
    // terminator, which a 1 turns into the size of another record.
    for (const Case& c : {Case{"name longer than its field", 24 + 8, 90}, Case{"record size past the blob", 24 + 1, 0x40},
                          Case{"record smaller than its kind", 24, 100}, Case{"terminator missing", blob.size() - 4, 1}}) {
        std::vector<unsigned char> bad = blob;
        bad[c.at] = c.value;
        auto* desc = new mwk::res::CCommonAssetDesc(N("Clip"), N("bad"), N("hd"));
        desc->m_File = N("_b_bad.xml");
        LogCapture log;
        EXPECT_EQ(clips->OnNewResource(desc, Bytes(bad.data(), bad.size())), mwk::res::kResultBadData) << c.what;
        EXPECT_TRUE(log.contains("Compiled clip 'bad' is damaged")) << c.what;
        // The blob is refused when it is handed in, so a clip cannot come to read the damaged
        // records.
        EXPECT_FALSE(clips->HasResource(N("bad")));
        CClip clip;
        EXPECT_FALSE(clip.Load(N("bad"), true));
    }
    // The same bytes without a change are accepted under a packaged name, which shows that the
    // refusals above come from the changed byte alone.
    auto* desc = new mwk::res::CCommonAssetDesc(N("Clip"), N("copy"), N("hd"));
    desc->m_File = N("_b_copy.xml");
    ASSERT_EQ(clips->OnNewResource(desc, Bytes(blob.data(), blob.size())), mwk::res::kResultOk);
    CClip clip;
    EXPECT_TRUE(clip.Load(N("copy"), true));
    EXPECT_EQ(clip.GetObjects().size(), 1u);
}

TEST_F(ClipTest, CopiesCloneObjectsOntoTheirOwnPaths) {
    // The chain is two levels deep: the rider follows path "b", which itself follows path "a". A
    // copy has to relink both levels to its own paths.
    AddClip("rail", "w=\"40\" h=\"40\"",
            "<path id=\"a\" vis=\"true\"><p p1=\"0 0\" p2=\"0 0\" a=\"0 0\"/><p p1=\"0 0\" p2=\"0 0\" a=\"1 0\"/></path>"
            "<path id=\"b\" vis=\"true\" path=\"a\"/>" +
                ImageXml("rider", "5 5", "path=\"b\"") + ImageXml("rider", "9 9"));
    CClip original;
    ASSERT_TRUE(original.Load(N("rail"), true));
    original.SetPosition({3, 4});
    CClip copy(original);
    ASSERT_EQ(copy.GetObjects().size(), 2u);
    EXPECT_NE(copy.GetObjects()[0].get(), original.GetObjects()[0].get());
    EXPECT_EQ(copy.GetObjects()[0]->GetParent(), copy.FindPathObject("b"));
    EXPECT_EQ(copy.FindPathObject("b")->GetParent(), copy.FindPathObject("a"));
    EXPECT_NE(copy.FindPathObject("b"), original.FindPathObject("b"));
    EXPECT_EQ(copy.FindObject("rider"), copy.GetObjects()[0].get());
    EXPECT_EQ(copy.GetPosition(), CPoint2f(3, 4));
    EXPECT_EQ(copy.GetName().Str(), "rail");

    CClip assigned;
    assigned = copy;
    // Both sources are cleared before the check, so a parent link still pointing into one of them
    // would be left dangling.
    original.Clear();
    copy.Clear();
    EXPECT_EQ(assigned.GetObjects()[0]->GetParent(), assigned.FindPathObject("b"));
}

TEST_F(ClipTest, RewindStandsStoppedOnTheFirstPoseAndPlayRunsFromTheStart) {
    compat::ManualClock clock;
    mwk::core::CTimeSystem* time = mwk::core::CTimeSystem::Instance();
    time->Update();
    // Both key points have the same quad and colour, so only x changes: from 10 at time 0 to 30 at
    // 1,000 ms, interpolated in between.
    AddClip("slide", "w=\"40\" h=\"40\"",
            "<image id=\"s\" i_id=\"green\" vis=\"true\" c=\"-1\" py=\"-4 -4 4 -4 4 4 -4 4\">"
            "<kp t=\"0\" p=\"10 10\" itpl=\"true\" c=\"-1\" py=\"-4 -4 4 -4 4 4 -4 4\"/>"
            "<kp t=\"1000\" p=\"30 10\" c=\"-1\" py=\"-4 -4 4 -4 4 4 -4 4\"/></image>");
    CClip clip;
    ASSERT_TRUE(clip.Load(N("slide"), true));
    CClipObject* s = clip.FindObject("s");
    ExpectNear(s->GetPosition(), {10, 10});
    // Half of the 1,000 ms gives x = 10 + 20 * 0.5 = 20.
    clock.advanceMs(500);
    time->Update();
    clip.Update();
    ExpectNear(s->GetPosition(), {20, 10});

    clip.Rewind();
    EXPECT_EQ(s->GetState(), CClipObject::kStopped);
    ExpectNear(s->GetPosition(), {10, 10});
    // The object is stopped, so the 300 ms that pass here must not move it off the first pose.
    clock.advanceMs(300);
    time->Update();
    clip.Update();
    ExpectNear(s->GetPosition(), {10, 10});

    // Play starts from time 0 and does not count the 300 ms spent stopped: after 250 ms x is 10 +
    // 20 * 0.25 = 15. Counting them would give 21.
    clip.Play();
    clock.advanceMs(250);
    time->Update();
    clip.Update();
    ExpectNear(s->GetPosition(), {15, 10});
}

TEST_F(ClipTest, AbsoluteClipsMoveTurnAndStretchTheirObjects) {
    AddClip("abs", "w=\"40\" h=\"40\" absolute_transform=\"true\"",
            "<image id=\"o\" i_id=\"green\" vis=\"true\" c=\"-1\" py=\"-4 -4 4 -4 4 4 -4 4\">"
            "<kp t=\"0\" p=\"30 20\" c=\"-1\" py=\"-4 -4 4 -4 4 4 -4 4\"/></image>");
    CClip clip;
    ASSERT_TRUE(clip.Load(N("abs"), true));
    ASSERT_TRUE(clip.IsAbsolute());
    CClipObject* o = clip.FindObject("o");
    // The rectangle is 40 by 40 with its centre at (20, 20), so the key point (30, 20) becomes the
    // offset (10, 0).
    ExpectNear(o->GetPosition(), {10, 0});  // about the rectangle's centre
    clip.SetPosition({5, 5});
    // The same position is set twice on purpose: the object must move by (5, 5) once, to (15, 5),
    // and not by the sum of both calls.
    clip.SetPosition({5, 5});
    ExpectNear(o->GetPosition(), {15, 5});

    // The objects turn about the clip's position: the offset (10, 0) becomes (0, 10) after a
    // quarter turn, which puts the object at (5, 15). Its own angle turns along.
    clip.SetAngle(std::numbers::pi_v<float> / 2);
    ExpectNear(o->GetPosition(), {5, 15});
    EXPECT_NEAR(o->GetAngle(), std::numbers::pi_v<float> / 2, 1e-5f);
    clip.SetAngle(0);
    ExpectNear(o->GetPosition(), {15, 5});

    // Flip bit 2 pairs with x, bit 1 with y.
    clip.SetFlags(CClip::kFlipVertical);
    // The width doubles from 40 to 80 and x is mirrored, so the offset 10 becomes -20 and x is 5 -
    // 20 = -15. The quad follows: its first corner goes from (-4, -4) to (8, -4).
    clip.SetScale(80, 40);
    ExpectNear(o->GetPosition(), {-15, 5});
    CPoint2f quad[4];
    o->GetQuad(quad);
    ExpectNear(quad[0], {8, -4});
    clip.SetFlags(CClip::kFlipHorizontal);
    // Scaling works on the current pose, by the new size over the old one, so the earlier
    // mirroring of x stays in it. The offset -20 halves to -10, giving x = 5 - 10 = -5. The y
    // offset is 0, so doubling and mirroring leave y at 5.
    clip.SetScale(40, 80);
    ExpectNear(o->GetPosition(), {-5, 5});

    // Down to 0 and back: no division by the old 0.
    clip.SetFlags(0);
    clip.SetScale(0, 0);
    clip.SetScale(40, 40);
    for (const CPoint2f& p : {o->GetPosition()}) EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y));
    o->GetQuad(quad);
    for (const CPoint2f& c : quad) EXPECT_TRUE(std::isfinite(c.X) && std::isfinite(c.Y));
    // Moving to a time computes the pose again from the key point, which removes whatever the
    // scale changes left behind: 30 - 20 + 5 = 15.
    clip.MoveToTime(0);
    ExpectNear(o->GetPosition(), {15, 5});
}

TEST_F(ClipTest, RenderPlacesScalesFlipsClipsAndTints) {
    AddClip("pic", "w=\"40\" h=\"40\"", ImageXml("g", "20 20") + ImageXml("edge", "38 10"));
    CClip clip;
    ASSERT_TRUE(clip.Load(N("pic"), true));
    // The clip's position is where the centre of its rectangle is drawn, so the image at (20, 20)
    // appears around (32, 24).
    clip.SetPosition({32, 24});

    ASSERT_TRUE(Begin());
    clip.Render(*r);
    compat::d3d9::testing::Image img = Frame();
    // The image is 8 pixels wide and covers x from 28 to 36, so 29 is green and 26 is not.
    EXPECT_EQ(Rgb(img.at(29, 24)), 0x00FF00u);
    EXPECT_EQ(Rgb(img.at(26, 24)), 0u);
    // The edge image has its centre at x = 32 + 18 = 50 and would reach 54, but the rectangle ends
    // at 32 + 20 = 52.
    EXPECT_EQ(Rgb(img.at(51, 14)), 0x00FF00u);  // the edge image up to the rectangle
    EXPECT_EQ(Rgb(img.at(53, 14)), 0u);         // and clipped beyond it

    clip.SetScale(80, 40);  // twice as wide
    ASSERT_TRUE(Begin());
    clip.Render(*r);
    img = Frame();
    // At twice the width the image covers x from 24 to 40, so 26 and 38 are inside and 42 is
    // outside.
    EXPECT_EQ(Rgb(img.at(26, 24)), 0x00FF00u);
    EXPECT_EQ(Rgb(img.at(38, 24)), 0x00FF00u);
    EXPECT_EQ(Rgb(img.at(42, 24)), 0u);

    clip.SetScale(40, 40);
    // In drawing, this flag mirrors x, so the offset 18 becomes -18 and the edge image is centred
    // on x = 14.
    clip.SetFlags(CClip::kFlipHorizontal);  // the edge image goes to the left
    ASSERT_TRUE(Begin());
    clip.Render(*r);
    img = Frame();
    EXPECT_EQ(Rgb(img.at(14, 14)), 0x00FF00u);
    EXPECT_EQ(Rgb(img.at(50, 14)), 0u);

    // Half alpha over red, then additive over red.
    clip.SetFlags(0);
    // An alpha of 128 out of 255 keeps about 127 of the red below and adds about 128 of green.
    clip.SetColor(CColor(255, 255, 255, 128));
    ASSERT_TRUE(Begin());
    r->FillQuad({0, 0}, {64, 0}, {64, 48}, {0, 48}, CColor(255, 0, 0, 255));
    clip.Render(*r);
    img = Frame();
    const std::uint32_t half = img.at(32, 24);
    EXPECT_NEAR(static_cast<int>((half >> 16) & 0xFF), 127, 2);
    EXPECT_NEAR(static_cast<int>((half >> 8) & 0xFF), 128, 2);

    clip.SetColor(CColor(255, 255, 255, 255));
    clip.SetAdditive(true);
    ASSERT_TRUE(Begin());
    r->FillQuad({0, 0}, {64, 0}, {64, 48}, {0, 48}, CColor(255, 0, 0, 255));
    // Render switches the blend mode for an additive clip and has to put it back, or whatever is
    // drawn next would be additive as well.
    const std::int32_t before = r->GetStateStack()->GetBlendMode();
    clip.Render(*r);
    EXPECT_EQ(r->GetStateStack()->GetBlendMode(), before);
    // Adding full green to full red gives yellow; normal blending at full alpha would have left
    // pure green.
    EXPECT_EQ(Rgb(Frame().at(32, 24)), 0xFFFF00u);
}

TEST_F(ClipTest, NestedClipsStretchWithTheirQuadAndUnknownOnesStayEmpty) {
    AddClip("inner", "w=\"100\" h=\"100\"", ImageXml("dot", "50 50"));
    AddClip("outer", "w=\"40\" h=\"40\"",
            "<clip id=\"n\" clip_id=\"inner\" vis=\"true\" c=\"-1\" p=\"20 20\" py=\"-100 -50 100 -50 100 50 -100 50\"/>"
            "<clip id=\"lost\" clip_id=\"nowhere\" vis=\"true\" c=\"-1\" p=\"20 20\" py=\"-1 -1 1 -1 1 1 -1 1\"/>");
    CClip clip;
    ASSERT_TRUE(clip.Load(N("outer"), true));
    auto* nested = dynamic_cast<CClipViewObject*>(clip.FindObject("n"));
    ASSERT_NE(nested, nullptr);
    // The quad runs from -100 to 100 and from -50 to 50, so the inner clip of 100 by 100 is scaled
    // to 200 by 100, twice as wide and as high as before.
    EXPECT_EQ(nested->GetClip().GetScale(), CPoint2f(200, 100));
    EXPECT_EQ(nested->GetResourceId().Str(), "inner");
    auto* lost = dynamic_cast<CClipViewObject*>(clip.FindObject("lost"));
    ASSERT_NE(lost, nullptr);
    // An unknown clip id does not fail the outer load: the object is built around an empty clip.
    // The calls below show that stopping it and setting its time still work.
    EXPECT_TRUE(lost->GetClip().IsEmpty());
    lost->Stop();
    lost->SetTime(10, true, CKeyPointTransform::Identity());

    std::list<mwk::core::CFixedString88> ids;
    EXPECT_EQ(clip.GetAssetDependencies(ids, {}), 0u);
    // A nested clip lists its own id first and then the ids of its contents. The id that could not
    // be loaded does not appear.
    EXPECT_EQ(ids, (std::list<mwk::core::CFixedString88>{N("inner"), N("green")}));

    clip.SetPosition({32, 24});
    ASSERT_TRUE(Begin());
    clip.Render(*r);
    const compat::d3d9::testing::Image img = Frame();
    EXPECT_EQ(Rgb(img.at(25, 24)), 0x00FF00u);  // 16 wide: 24 to 40
    EXPECT_EQ(Rgb(img.at(38, 24)), 0x00FF00u);
    EXPECT_EQ(Rgb(img.at(22, 24)), 0u);
    EXPECT_EQ(Rgb(img.at(32, 29)), 0u);  // 8 high: 20 to 28

    // Copies carry their own nested clip.
    CClip copy(clip);
    auto* copied = dynamic_cast<CClipViewObject*>(copy.FindObject("n"));
    ASSERT_NE(copied, nullptr);
    // Sharing one nested clip would let the original and the copy change each other's state, so
    // the addresses must differ.
    EXPECT_NE(&copied->GetClip(), &nested->GetClip());
    EXPECT_EQ(copied->GetClip().GetObjects().size(), 1u);
}

TEST_F(ClipTest, ClipsThatContainThemselvesStayEmptyInsteadOfRecursing) {
    AddClip("selfish", "w=\"10\" h=\"10\"", "<clip id=\"me\" clip_id=\"selfish\" vis=\"true\"/>");
    // These two clips contain each other, so the loop closes only at the third level: ping loads
    // pong, and the ping inside that one is refused and stays empty.
    AddClip("ping", "w=\"10\" h=\"10\"", "<clip id=\"to_pong\" clip_id=\"pong\" vis=\"true\"/>");
    AddClip("pong", "w=\"10\" h=\"10\"", "<clip id=\"to_ping\" clip_id=\"ping\" vis=\"true\"/>");
    LogCapture log;
    CClip self;
    ASSERT_TRUE(self.Load(N("selfish"), true));
    EXPECT_TRUE(dynamic_cast<CClipViewObject&>(*self.GetObjects()[0]).GetClip().IsEmpty());
    CClip ping;
    ASSERT_TRUE(ping.Load(N("ping"), true));
    CClip& pong = dynamic_cast<CClipViewObject&>(*ping.GetObjects()[0]).GetClip();
    EXPECT_EQ(pong.GetName().Str(), "pong");
    EXPECT_TRUE(dynamic_cast<CClipViewObject&>(*pong.GetObjects()[0]).GetClip().IsEmpty());
    // One refusal comes from "selfish" and one from "ping"; each chain is cut at its first repeat.
    EXPECT_EQ(log.count("contains itself"), 2);
    // A later load of the same clip is not refused.
    CClip again;
    // The check covers only the chain being loaded, so "pong" may now be the outermost clip and
    // "ping" loads inside it.
    EXPECT_TRUE(again.Load(N("pong"), true));
    EXPECT_EQ(dynamic_cast<CClipViewObject&>(*again.GetObjects()[0]).GetClip().GetName().Str(), "ping");
}

// Every nested record loads its clip anew, so ten records per clip over five levels would
// be 111110 loads: the outermost clip is refused once its loads pass the bound, quickly,
// while a clip within the bound still loads whole.
TEST_F(ClipTest, NestedLoadsPerClipAreBoundedInAll) {
    // Builds c0 to c4, each with ten visible clip objects that name the next level; c5 below holds
    // the single image that ends the chain.
    for (int level = 0; level < 5; ++level) {
        std::string body;
        for (int i = 0; i < 10; ++i)
            body += "<clip id=\"n" + std::to_string(i) + "\" clip_id=\"c" + std::to_string(level + 1) + "\" vis=\"true\"/>";
        AddClip("c" + std::to_string(level), "w=\"10\" h=\"10\"", body);
    }
    AddClip("c5", "w=\"10\" h=\"10\"", ImageXml("leaf", "1 1"));
    LogCapture log;
    CClip top;
    EXPECT_FALSE(top.Load(N("c0"), true));
    EXPECT_TRUE(top.IsEmpty());
    EXPECT_TRUE(log.contains("[anim][3]: Clip 'c0' nests more than 1000 clips in all; refused")) << log.text();
    // One message for the whole load: the nested clips do not each report the refusal again.
    EXPECT_EQ(log.count("nests more than"), 1);
    // 10 + 100 + 1000 loads is over too; 10 + 100 is not, and every copy is whole.
    EXPECT_FALSE(top.Load(N("c2"), true));
    CClip within;
    ASSERT_TRUE(within.Load(N("c3"), true));
    ASSERT_EQ(within.GetObjects().size(), 10u);
    // The last of the ten objects is followed on both levels down to the leaf image, as a load cut
    // short would be missing its last entries.
    const CClip& middle = dynamic_cast<CClipViewObject&>(*within.GetObjects()[9]).GetClip();
    ASSERT_EQ(middle.GetObjects().size(), 10u);
    EXPECT_EQ(dynamic_cast<CClipViewObject&>(*middle.GetObjects()[9]).GetClip().GetObjects().size(), 1u);
    // A clip reached again on its own chain is still refused after a refused load.
    AddClip("selfish", "w=\"10\" h=\"10\"", "<clip id=\"me\" clip_id=\"selfish\" vis=\"true\"/>");
    CClip self;
    // The outer clip itself loads; only the clip inside it is refused. This shows that the refused
    // loads above left no state behind that would confuse the check.
    ASSERT_TRUE(self.Load(N("selfish"), true));
    EXPECT_TRUE(dynamic_cast<CClipViewObject&>(*self.GetObjects()[0]).GetClip().IsEmpty());
    EXPECT_EQ(log.count("contains itself"), 1);
}

TEST_F(ClipTest, ThePrefetcherVisitsNestedObjectsRightAfterTheirClip) {
    AddClip("inner", "w=\"10\" h=\"10\"", ImageXml("deep", "5 5", "", "blue"));
    AddClip("outer", "w=\"10\" h=\"10\"",
            ImageXml("one", "1 1") + ImageXml("two", "2 2") + "<clip id=\"n\" clip_id=\"inner\" vis=\"true\"/>" +
                ImageXml("last", "3 3"));
    CClip clip;
    ASSERT_TRUE(clip.Load(N("outer"), true));
    CClipPrefetcher prefetcher;
    EXPECT_FALSE(prefetcher.Step());  // nothing started
    // Start gives false while there is work left to do; for the empty clip at the end it gives
    // true at once.
    ASSERT_FALSE(prefetcher.Start(clip));
    std::vector<std::string> order;
    for (CClipObject* object : prefetcher.GetPending()) order.push_back(object->GetName().Str());
    // The nested image "deep" comes right after its clip object "n" and before "last", which
    // follows in the outer clip.
    EXPECT_EQ(order, (std::vector<std::string>{"one", "two", "n", "deep", "last"}));
    // The count starts at 1 because the step that returns true ends the loop without being
    // counted: four unfinished steps and the final one make 5, one for each pending object.
    int steps = 1;
    while (!prefetcher.Step()) ++steps;
    EXPECT_EQ(steps, 5);
    // A further step after the end keeps returning true, whereas a step before the first Start
    // returned false.
    EXPECT_TRUE(prefetcher.Step());
    // "blue" is used only by the nested image, so its texture shows that the nested objects were
    // prepared too, although nothing has been drawn.
    EXPECT_TRUE(pictures.textures["blue"]->GetSurface()->GetTexture() != nullptr);

    CClip empty;
    EXPECT_TRUE(prefetcher.Start(empty));
    EXPECT_TRUE(prefetcher.Step());
}
