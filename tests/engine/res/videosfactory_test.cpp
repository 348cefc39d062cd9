// The videos and files factories: descriptors, loading on demand, opaque and translucent
// videos, refused formats, the recently-used limit and the release of file blocks.
#include "res_test_env.h"

#include "engine/graphics/videowebm.h"
#include "engine/res/videosfactory.h"
#include "webm_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mwk::res;
using namespace mwk_test;

namespace {

// Builds records and descriptors by hand, so that a test can feed the factory directly through
// OnNewResource without files on disk.
class VideosFactoryTest : public ResFixture {
protected:
    // An asset data record over bytes that the test keeps (kind 3: nothing to free).
    static CAssetData* View(const std::string& bytes, const std::string& mask = std::string()) {
        // The blocks point into the caller's strings and copy nothing, so the strings must stay
        // alive while a video made from them is in use. Block 0 is the colour video; block 1,
        // present when a mask is given, is its alpha video.
        auto* data = new CAssetData;
        data->count = mask.empty() ? 1 : 2;
        data->blocks[0] = {bytes.data(), static_cast<std::uint32_t>(bytes.size()), mwk::core::CFileData::kView};
        if (!mask.empty())
            data->blocks[1] = {mask.data(), static_cast<std::uint32_t>(mask.size()), mwk::core::CFileData::kView};
        return data;
    }
    static CXmlAssetDesc* Desc(const char* id, const char* type = "Video", const char* file = "v.webm") {
        auto* desc = new CVideoAssetDesc(N(type), N(id), N("hd"));
        desc->m_File = N(file);
        return desc;
    }
};

}  // namespace

TEST_F(VideosFactoryTest, LoadsOnDemandAndHandsOutTheSameVideoRewound) {
    const std::string colour = MakeWebm(GreyRamp(4, 100, 2));
    WebmSpec alphaSpec = GreyRamp(4, 100, 2);
    const std::string alpha = MakeWebm(alphaSpec);
    writeCollection("v.col", "videos", {"intro", "glass", "old"});
    write("assets/v.col/intro.webm", colour);
    write("assets/v.col/glass.webm", colour);
    write("assets/v.col/glass_a.webm", alpha);
    // The bytes are the same valid WebM as for the other assets, and ".ogv" appears only in the
    // directory. The refusal checked below therefore comes from the path, not from the content.
    write("assets/v.col/films.ogv/old.webm", colour);
    writeDesc("v.col", "intro", "Video", {"<profile id=\"hd\" file=\"intro.webm\"/>"});
    writeDesc("v.col", "glass", "Video", {"<profile id=\"hd\" file=\"glass.webm\" mask=\"glass_a.webm\"/>"});
    writeDesc("v.col", "old", "Video", {"<profile id=\"hd\" file=\"films.ogv/old.webm\"/>"});
    ASSERT_EQ(rm()->Init(N("hd"), true), kResultOk);
    CVideosFactory factory;

    // Nothing has loaded the asset yet; asking for it makes the factory fetch it through the
    // resource manager.
    mwk::graphics::CVideo* intro = factory.GetVideo(N("intro"));
    ASSERT_NE(intro, nullptr);
    EXPECT_NE(dynamic_cast<mwk::graphics::CWebMOpaqueVideo*>(intro), nullptr);
    // Four frames of 100 ms each.
    EXPECT_EQ(intro->GetDuration(), 400);
    intro->Seek(250);
    EXPECT_EQ(intro->GetPosition(), 250);
    // Both calls give the same object, and the second one rewinds it from 250 to 0. Two users of
    // one id therefore share a single playing position.
    EXPECT_EQ(factory.GetVideo(N("intro")), intro);
    EXPECT_EQ(intro->GetPosition(), 0);

    mwk::graphics::CVideo* glass = factory.GetVideo(N("glass"));
    ASSERT_NE(glass, nullptr);
    // The mask in the descriptor is what makes this video translucent, since its colour file is
    // the same as the opaque one's.
    EXPECT_NE(dynamic_cast<mwk::graphics::CWebMTranslucentVideo*>(glass), nullptr);

    LogCapture log;
    EXPECT_EQ(factory.GetVideo(N("old")), nullptr);
    EXPECT_TRUE(log.contains("[graphics][3]: Video format is not supported: films.ogv/old.webm"));
    EXPECT_TRUE(factory.HasResource(N("old")));
    // A second capture is needed because the first already holds the message. The refused asset
    // stays registered, so asking again gives null without another report.
    LogCapture again;
    EXPECT_EQ(factory.GetVideo(N("old")), nullptr);
    EXPECT_FALSE(again.contains("Video format is not supported"));
    EXPECT_EQ(factory.GetVideo(N("missing")), nullptr);
    EXPECT_EQ(factory.GetCountedVideos(), 2u);
    // Both playable videos count with their colour data, and "glass" adds its mask. The refused
    // video adds neither to the number nor to the size.
    EXPECT_EQ(factory.GetTotalDataSize(), colour.size() * 2 + alpha.size());
}

TEST_F(VideosFactoryTest, AnswersForWrongTypesDuplicatesAndBadData) {
    const std::string colour = MakeWebm(GreyRamp(2, 100, 1));
    CVideosFactory factory;
    LogCapture log;
    // The descriptor has the class for videos, but its type name is wrong, and that is enough to
    // refuse it.
    EXPECT_EQ(factory.OnNewResource(Desc("a", "Sound"), View(colour)), kResultNotFound);
    EXPECT_TRUE(log.contains("[res][3]: CCVideosFactory::OnNewResource called with invalid asset: a"));
    EXPECT_EQ(factory.OnNewResource(Desc("a"), View(colour)), kResultOk);
    EXPECT_EQ(factory.OnNewResource(Desc("a"), View(colour)), kResultDuplicate);

    // A mask block of size 0 means an opaque video.
    CAssetData* emptyMask = View(colour, "x");
    // The record still has two blocks, so it is the zero size, not the block count, that decides
    // for the opaque kind.
    emptyMask->blocks[1].size = 0;
    EXPECT_EQ(factory.OnNewResource(Desc("b"), emptyMask), kResultOk);
    EXPECT_NE(dynamic_cast<mwk::graphics::CWebMOpaqueVideo*>(factory.GetVideo(N("b"))), nullptr);

    LogCapture boxes;
    const std::string garbage = "no video here";
    // Undecodable data still registers the asset and returns kResultOk. The failure shows in the
    // message and in the null video, so the result code alone does not tell a caller that there is
    // something to play.
    EXPECT_EQ(factory.OnNewResource(Desc("c"), View(garbage)), kResultOk);
    EXPECT_EQ(factory.OnNewResource(Desc("d"), View(garbage, garbage)), kResultOk);
    EXPECT_TRUE(boxes.contains("Can't load opaque video"));
    EXPECT_TRUE(boxes.contains("Can't load translucent video"));
    EXPECT_EQ(factory.GetVideo(N("c")), nullptr);
    EXPECT_EQ(factory.ReleaseResource(N("c")), kResultOk);
    EXPECT_EQ(factory.ReleaseResource(N("c")), kResultNotFound);

    auto* desc = factory.CreateAssetDesc(N("e"), N("hd"), N("Anything"));
    // The requested type name is ignored: this factory makes a "Video" descriptor for whatever it
    // is asked.
    EXPECT_EQ(desc->m_Type, N("Video"));
    CVideoAssetDesc other(N("Video"), N("f"), N("hd"));
    other.m_File = N("x.webm");
    // The two differ in id and file name and are still equal, so Equals cannot be used to tell
    // assets apart.
    EXPECT_TRUE(desc->Equals(other));
    ReleaseAssetDesc(desc);
}

TEST_F(VideosFactoryTest, TrimsTheLeastRecentlyUsedBeyondAThousandVideos) {
    WebmSpec spec = GreyRamp(1, 100, 1);
    // Small frames keep a thousand loaded videos cheap. All of them view the same bytes, so tiny
    // is declared before the factory and outlives it.
    spec.width = spec.height = 16;
    const std::string tiny = MakeWebm(spec);
    CVideosFactory factory;
    // The bound is inclusive: ids 0 to 1000 make 1001 videos, one above the limit.
    for (int i = 0; i <= 1000; ++i) {
        const std::string id = "v" + std::to_string(i);
        ASSERT_EQ(factory.OnNewResource(Desc(id.c_str()), View(tiny)), kResultOk);
    }
    // Adding resources does not trim, so the count may stand above the limit until a later
    // GetVideo.
    ASSERT_EQ(factory.GetCountedVideos(), 1001u);
    mwk::graphics::CVideo* asked = factory.GetVideo(N("v0"));  // moves to the front
    ASSERT_NE(asked, nullptr);
    factory.HoldVideo(factory.GetVideo(N("v1")));
    factory.GetVideo(N("v1"));
    // v1 was asked for last but is held; v0 and v1 stay, the oldest free one (v2) goes.
    factory.GetVideo(N("v1001"));
    // "v1001" was never loaded, and it is this miss that trims. Had the earlier hit on "v0" done
    // so, "v1" would have been the oldest and would have gone. One video leaves, 1001 - 1 = 1000.
    EXPECT_EQ(factory.GetCountedVideos(), 1000u);
    EXPECT_TRUE(factory.HasResource(N("v0")));
    EXPECT_TRUE(factory.HasResource(N("v1")));
    EXPECT_FALSE(factory.HasResource(N("v2")));
    EXPECT_TRUE(factory.HasResource(N("v3")));
    // The bytes of the removed video leave the total along with it.
    EXPECT_EQ(factory.GetTotalDataSize(), tiny.size() * 1000);
}

TEST_F(VideosFactoryTest, TrimmingPassesHeldVideosBy) {
    WebmSpec spec = GreyRamp(1, 100, 1);
    spec.width = spec.height = 16;
    const std::string tiny = MakeWebm(spec);
    CVideosFactory factory;
    // Ids 0 to 1001 make 1002 videos, two above the limit.
    for (int i = 0; i <= 1001; ++i) {
        const std::string id = "v" + std::to_string(i);
        ASSERT_EQ(factory.OnNewResource(Desc(id.c_str()), View(tiny)), kResultOk);
    }
    mwk::graphics::CVideo* oldest = factory.GetVideo(N("v0"));
    factory.HoldVideo(oldest);
    // Asking for the others in order leaves the held "v0" as the least recently used, the first
    // candidate for removal.
    for (int i = 1; i <= 1001; ++i) factory.GetVideo(N(("v" + std::to_string(i)).c_str()));
    // The miss starts the trimming. It steps over "v0" and removes the next two, "v1" and "v2", so
    // 1002 becomes 1000.
    factory.GetVideo(N("unknown"));
    EXPECT_EQ(factory.GetCountedVideos(), 1000u);
    EXPECT_TRUE(factory.HasResource(N("v0")));
    EXPECT_FALSE(factory.HasResource(N("v1")));
    EXPECT_FALSE(factory.HasResource(N("v2")));
    factory.ReleaseVideoHold(oldest);
    factory.GetVideo(N("unknown"));
    // With the hold gone "v0" could be removed, but the count is already at the limit, so trimming
    // takes nothing more.
    EXPECT_EQ(factory.GetCountedVideos(), 1000u);
}

TEST_F(VideosFactoryTest, FilesKeepTheirBlockAndReleaseItByKind) {
    CFilesFactory files;
    // Unlike the videos factory, this one checks the requested type and makes no descriptor for a
    // foreign one.
    EXPECT_EQ(files.CreateAssetDesc(N("x"), N("hd"), N("Video")), nullptr);
    CXmlAssetDesc* desc = files.CreateAssetDesc(N("x"), N("hd"), N("File"));
    ASSERT_NE(desc, nullptr);
    desc->m_File = N("notes.txt");
    auto* bytes = new unsigned char[5]{'h', 'e', 'l', 'l', 'o'};
    auto* data = new CAssetData;
    data->count = 1;
    data->blocks[0] = {bytes, 5, mwk::core::CFileData::kHeapArray};
    EXPECT_EQ(files.OnNewResource(desc, data), kResultOk);
    const CFileRecord* record = files.GetFile(N("x"));
    ASSERT_NE(record, nullptr);
    // The record keeps the very array that was passed in, not a copy, so the pointer becomes
    // invalid once the asset is released.
    EXPECT_EQ(record->resource, bytes);
    EXPECT_EQ(record->block.size, 5u);
    EXPECT_EQ(record->fileName, N("notes.txt"));
    EXPECT_EQ(files.GetResource(N("x")), bytes);

    auto* again = new CCommonAssetDesc(N("File"), N("x"), N("hd"));
    // The descriptor and the record are handed over even when the id is taken, so the test frees
    // neither.
    EXPECT_EQ(files.OnNewResource(again, new CAssetData), kResultDuplicate);
    LogCapture log;
    auto* wrong = new CCommonAssetDesc(N("Clip"), N("y"), N("hd"));
    EXPECT_EQ(files.OnNewResource(wrong, new CAssetData), kResultNotFound);
    EXPECT_TRUE(log.contains("[res][3]: CFilesFactory::OnNewResource called with invalid asset: y"));
    EXPECT_EQ(files.ReleaseResource(N("x")), kResultOk);  // the array goes (the leak checker sees)
    EXPECT_EQ(files.ReleaseResource(N("x")), kResultNotFound);
}
