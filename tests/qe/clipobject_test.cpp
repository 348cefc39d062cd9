// Clip objects of scenes over real clip assets (compiled into a clips factory): standing
// still until Play, the end pose of a clip restored as playing, rectangle and pixel hits
// with alpha masks deciding, zero scales, lengths, and group lookups of clips.
#include "qe/clipobject.h"
#include "qe/groupobject.h"
#include "qe/level.h"
#include "qe/scene.h"
#include "qe/sceneobjectstate.h"
#include "audio_recorder.h"
#include "qe_test_kit.h"
#include "scene_test_kit.h"

#include "engine/misc/anim/clip.h"
#include "engine/res/alphamasks.h"
#include "engine/res/animfactories.h"
#include "engine/res/resourcemanager.h"

#include <cmath>
#include <cstring>

using namespace qe_test;
using Id = mwk::core::CFixedString88;

namespace {

// The offset is the centre, so the clip covers 32 ± 20 by 24 ± 20. The size equals the 40 x 40
// that AddClip writes into the clip, which keeps the scale at 1. Bit 1 of the flags lets the clip
// play without a call to Play.
qe::CObjectDesc Clip(const std::string& id, const std::string& clip, std::uint32_t flags, bool useAlpha = false) {
    qe::CObjectDesc o = ClipDesc(id);
    o.assetId = clip;
    o.animationFlags = flags;
    o.useAlpha = useAlpha;
    o.offset = {32, 24};
    o.size = {40, 40};
    o.color = mwk::misc::CColor(255, 255, 255, 255);
    return o;
}

// One picture without key points, so it never moves. Its corners lie 4 units either side of p,
// which makes it 8 x 8.
std::string Image(const std::string& id, const std::string& picture, const std::string& p) {
    return "<image id=\"" + id + "\" i_id=\"" + picture + "\" vis=\"true\" c=\"-1\" p=\"" + p +
           "\" py=\"-4 -4 4 -4 4 4 -4 4\"/>";
}

class ClipObjectTest : public QeTest {
protected:
    // The resource manager has to exist before the factory, and the animation links before the
    // clips are compiled.
    void SetUp() override {
        QeTest::SetUp();
        mwk::res::CResourceManager::CreateInstance();
        mwk::misc::anim::InstallAnimationLinks();
        clips = std::make_unique<mwk::res::CClipsFactory>();
        pictures.Add("green", [](int, int) { return 0xFF00FF00u; });
        // Both pictures are opaque in every pixel. "masked" becomes transparent only through the
        // mask that the hit test loads.
        pictures.Add("masked", [](int, int) { return 0xFF0000FFu; });
        // The object "s" moves evenly from x = 10 to x = 30 in 1000 ms, so x is 10 + 20 x t /
        // 1000.
        AddClip("slide", "<image id=\"s\" i_id=\"green\" vis=\"true\" c=\"-1\" py=\"-4 -4 4 -4 4 4 -4 4\">"
                         "<kp t=\"0\" p=\"10 10\" itpl=\"true\" c=\"-1\" py=\"-4 -4 4 -4 4 4 -4 4\"/>"
                         "<kp t=\"1000\" p=\"30 10\" c=\"-1\" py=\"-4 -4 4 -4 4 4 -4 4\"/></image>");
        AddClip("pic", Image("g", "green", "20 20"));
        AddClip("layers", Image("top", "masked", "20 20") + Image("under", "green", "20 20"));
        AddClip("empty", "");
        // The sound "ding" hangs on the key at 500 ms, half way through.
        AddClip("bell", "<image id=\"s\" i_id=\"green\" vis=\"true\" c=\"-1\" py=\"-4 -4 4 -4 4 4 -4 4\">"
                        "<kp t=\"0\"/><kp t=\"500\"/><kp t=\"1000\"/><sd k=\"500\" id=\"ding\"/></image>");
        Tick(100);  // the process clock's first step is not a whole frame
    }
    // Undoes SetUp backwards. The test body's level and clip objects are already gone by now, so
    // nothing refers to the clips when the factory is released.
    void TearDown() override {
        clips.reset();
        mwk::res::SetAnimationLinks(mwk::res::AnimationLinks{});
        mwk::res::CResourceManager::DestroyInstance();
        QeTest::TearDown();
    }
    // ASSERT_EQ leaves only this helper, not the test, so a clip that fails to compile is reported
    // here and the test goes on without it.
    void AddClip(const std::string& id, const std::string& body) {
        const std::string xml = "<?xml version=\"1.0\"?>\n<Clip w=\"40\" h=\"40\">" + body + "</Clip>";
        auto* desc = new mwk::res::CCommonAssetDesc(Id("Clip"), Id(id.c_str()), Id("hd"));
        desc->m_File = Id((id + ".xml").c_str());
        // The text is local to this call, so the block gets its own heap array and is marked as
        // one.
        auto* copy = new unsigned char[xml.size()];
        std::memcpy(copy, xml.data(), xml.size());
        auto* data = new mwk::res::CAssetData;
        data->count = 1;
        data->blocks[0] = {copy, static_cast<std::uint32_t>(xml.size()), mwk::core::CFileData::kHeapArray};
        ASSERT_EQ(clips->OnNewResource(desc, data), mwk::res::kResultOk) << xml;
    }
    // The position is in the clip's own coordinates, not the scene's. Only "slide" and "bell" have
    // an object "s"; with other clips this must not be called.
    static mwk::misc::CPoint2f Inner(qe::CClipObject* c) { return c->GetClip().FindObject("s")->GetPosition(); }

    Pictures pictures;
    std::unique_ptr<mwk::res::CClipsFactory> clips;
};

// Live objects keep the order of the descriptions, so clip(0) is the first one passed in.
struct ClipobjectFixture {
    explicit ClipobjectFixture(std::vector<qe::CObjectDesc> objects) : image(OneSceneLevel(std::move(objects))), level(nullptr) {
        level.Init(image.Level(), nullptr, nullptr, nullptr);
    }
    qe::CScene& scene() { return *level.GetScene(0); }
    // An index out of range throws, and an object that is not a clip gives null.
    qe::CClipObject* clip(int i) {
        return dynamic_cast<qe::CClipObject*>(scene().GetLiveObjects().at(static_cast<std::size_t>(i)));
    }
    LevelImage image;
    qe::CLevel level;
};

// Interpolated positions carry rounding errors, so a hundredth of a unit is allowed.
void ExpectNear(mwk::misc::CPoint2f a, mwk::misc::CPoint2f b) {
    EXPECT_NEAR(a.X, b.X, 0.01f);
    EXPECT_NEAR(a.Y, b.Y, 0.01f);
}

}  // namespace

TEST_F(ClipObjectTest, AClipWithoutThePlayBitStandsStillUntilPlay) {
    ClipobjectFixture f({Clip("still", "slide", 0), Clip("runs", "slide", 1)});
    f.scene().Open();
    qe::CClipObject* still = f.clip(0);
    qe::CClipObject* runs = f.clip(1);
    ASSERT_EQ(still->GetClip().GetName().Str(), "slide");
    EXPECT_FALSE(still->IsPlaying());
    Tick(500);
    f.scene().Update();
    ExpectNear(Inner(still), {10, 10});
    EXPECT_TRUE(runs->IsPlaying());
    still->Play();
    // The clip's time counts from Play, not from the opening of the scene: 250 ms give 10 + 20 x
    // 0.25 = 15, where 750 ms would have given 25.
    Tick(250);
    f.scene().Update();
    ExpectNear(Inner(still), {15, 10});
    EXPECT_EQ(still->GetClipLength(), 1000);
    still->Stop();
    EXPECT_FALSE(still->IsPlaying());
}

// The playing bit shares the saved flags with the object's own ones. Loading has to split them,
// and saving has to join them again.
TEST_F(ClipObjectTest, AClipRestoredAsPlayingShowsItsEndAtOnceAndSavesThatBit) {
    qe::CObjectDesc d = Clip("c", "slide", 0);
    d.guid = 12;
    ClipobjectFixture f({d});
    qe::CClipObject* c = f.clip(0);
    qe::CSceneObjectState state;
    state.SetGuid(12);
    c->SaveState(state);
    EXPECT_EQ(state.GetFlags(), 0);
    // The extra 2 must arrive in GetFlags without the playing bit, which shows up in IsPlaying
    // instead.
    state.SetFlags(static_cast<int>(qe::CClipObject::kStatePlaying | 2u));
    EXPECT_TRUE(c->LoadState(state));
    EXPECT_TRUE(c->IsPlaying());
    EXPECT_EQ(c->GetFlags(), 2);
    // Clears the 2, so that the state saved at the end holds the playing bit and nothing else.
    c->SetFlags(0);
    // No time passes between here and the check, so the end position 30 comes from the opening
    // itself and not from playback.
    f.scene().Open();
    ExpectNear(Inner(c), {30, 10});
    EXPECT_FALSE(c->GetClip().IsSilent()) << "silence is lifted again";
    qe::CSceneObjectState saved;
    c->SaveState(saved);
    EXPECT_EQ(static_cast<std::uint32_t>(saved.GetFlags()), qe::CClipObject::kStatePlaying);
}

TEST_F(ClipObjectTest, HitsByRectangleOrByOpaquePixelsWithMasksDeciding) {
    // All four lie in the same place, so the same point gives different answers only because of
    // the clip's content and its useAlpha.
    ClipobjectFixture f({Clip("rect", "pic", 1, false), Clip("pixels", "pic", 1, true), Clip("layers", "layers", 1, true),
               Clip("none", "empty", 1, true)});
    f.scene().Open();
    // The clip covers 12..52 x 4..44; its picture 28..36 x 20..28.
    EXPECT_TRUE(f.clip(0)->HitTest({14, 6}));
    EXPECT_FALSE(f.clip(0)->HitTest({53, 6}));
    EXPECT_FALSE(f.clip(1)->HitTest({14, 6}));
    EXPECT_TRUE(f.clip(1)->HitTest({32, 24}));
    // Without a mask the top picture counts as opaque here. The same point is asked again once the
    // mask is loaded.
    EXPECT_TRUE(f.clip(2)->HitTest({32, 24}));

    mwk::res::CAlphamasksFactory masks;
    // The function answers false for each of the 8 x 8 pixels, so the mask is transparent
    // throughout.
    auto entry = mwk::res::BuildAlphaMask(Id("masked"), 8, 8, [](std::uint32_t, std::uint32_t) { return false; });
    std::vector<unsigned char> bindump = mwk::res::PackAlphaMasks({entry});
    auto* desc = new mwk::res::CCommonAssetDesc(Id("Alphamasks"), Id("masks"), Id("hd"));
    desc->m_File = Id("_b_masks.xml");
    auto* data = new mwk::res::CAssetData();
    auto* copy = new unsigned char[bindump.size()];
    std::memcpy(copy, bindump.data(), bindump.size());
    data->blocks[0] = {copy, static_cast<std::uint32_t>(bindump.size()), mwk::core::CFileData::kHeapArray};
    data->count = 1;
    ASSERT_EQ(masks.OnNewResource(desc, data), 0u);
    EXPECT_FALSE(f.clip(2)->HitTest({32, 24})) << "the first image's mask says transparent: the opaque one under it is not asked";
    masks.ReleaseAll();

    // The point tested is the centre, which lies within the clip at any real width, so only the
    // zero scale can explain the miss.
    f.clip(0)->SetSize(0.0f, 40.0f);
    EXPECT_FALSE(f.clip(0)->HitTest({32, 24})) << "scale 0 is never hit";
    EXPECT_EQ(f.clip(3)->GetClipLength(), -1);
}

// A lookup that fails hands out the level's default clip instead of null, so callers can use the
// result unchecked; the failure is told in a message box.
TEST_F(ClipObjectTest, GroupsHandOutTheirClipChildrenAndTheDefaultClipOtherwise) {
    qe::CObjectDesc group = GroupDesc("g", {Clip("c", "pic", 1), ImageDesc("i", "green", 0, 0, 8, 8)});
    ClipobjectFixture f({group});
    auto* g = dynamic_cast<qe::CGroupObject*>(f.scene().GetLiveObjects()[0]);
    ASSERT_NE(g, nullptr);
    // Drops earlier messages, so that the count of one below belongs to the lookup of "i" alone.
    ClearBoxes();
    EXPECT_EQ(g->GetChildClip(Id("c")), g->GetChildren()[0]);
    // The child "i" exists but is an image, so the type decides and not only the id.
    EXPECT_EQ(g->GetChildClip(Id("i")), f.level.GetDefaultObjects().GetClip());
    ASSERT_NE(f.level.GetDefaultObjects().GetClip(), nullptr);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Can't find object or object has different type.\nId: 'i'  Type: 'Clip'  Scene: 'g'.");
    // The scene's own lookup follows the same rule: "g" is a group, not a clip.
    EXPECT_EQ(f.scene().GetClip(Id("g")), f.level.GetDefaultObjects().GetClip());
    std::list<Id> ids;
    EXPECT_EQ(f.scene().GetAssetDependencies(ids, Id()), 0u);
    // The scene itself holds only the group, so finding "pic" shows that dependencies are
    // collected from a group's children too.
    EXPECT_NE(std::find(ids.begin(), ids.end(), Id("pic")), ids.end());
}

TEST_F(ClipObjectTest, KeySoundsPlayWhileRunningButNotWhenARestoredClipJumpsToItsEnd) {
    // Declared before the fixture, so the audio manager outlives the level and its clips.
    AudioRecorder audio;
    // Five seconds are far more than the 100 ms by which the sound starts late, so the seek lands
    // well inside it.
    audio.Add("ding", 5.0);
    qe::CObjectDesc restored = Clip("restored", "bell", 0);
    restored.guid = 3;
    ClipobjectFixture f({Clip("runs", "bell", 0), restored});
    qe::CSceneObjectState state;
    state.SetGuid(3);
    state.SetFlags(static_cast<int>(qe::CClipObject::kStatePlaying));
    ASSERT_TRUE(f.clip(1)->LoadState(state));
    // The restored clip passes its key at 500 ms on the way to the end pose. The other has no play
    // bit, so it cannot sound yet either.
    f.scene().Open();
    EXPECT_EQ(audio.Playing(), 0) << "the end pose is reached silently";
    audio.ClearLog();

    f.clip(0)->Play();
    // The key at 500 ms is first noticed at 600 ms. The sound is started and then moved on by the
    // difference, 0.10 s, to stay in step with the picture.
    Tick(600);
    f.scene().Update();
    EXPECT_EQ(audio.Log(), (std::vector<std::string>{"play ding", "seek ding 0.10"})) << "100 ms late";
    EXPECT_EQ(audio.Playing(), 1);
}
