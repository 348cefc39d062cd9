// The clips and particles factories over the animation objects: XML compiled into the
// kept forms, packaged ("_b_") data kept as it is and checked, packaging, and dependency
// walks through temporary clips and particle systems.
#include "res_test_env.h"

#include "engine/misc/anim/clip.h"
#include "engine/res/animfactories.h"
#include "engine/res/binlayout.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mwk::res;
using namespace mwk_test;

namespace {

const char* kClipXml =
    "<?xml version=\"1.0\"?>\n<Clip w=\"100\" h=\"100\">\n <image id=\"hop\" i_id=\"hop_img\" vis=\"true\">\n"
    "  <kp t=\"0\"/>\n  <sd id=\"snd_hop\"/>\n  <sd k=\"0\" id=\"snd_land\"/>\n </image>\n</Clip>\n";
// Header, one image record with one key point and two sound points, terminator.
constexpr std::uint32_t kClipBlobSize = 24 + 372 + 72 + 2 * 100 + 4;
// The id in the XML differs from the asset ids used below, so the tests can tell which of the two
// ends up in the record.
const char* kParticleXml =
    "<?xml version=\"1.0\"?>\n<particles>\n  <particle id=\"whatever\" tex_id=\"smoke_tex\" rate=\"4\"/>\n"
    "</particles>\n";

// Runs the two factories on top of the resource fixture. The static helpers build the descriptor
// and data pairs that the factories take; the "_b_" prefix of the file name, not the content,
// marks data as packaged.
class AnimFactoriesTest : public ResFixture {
protected:
    void SetUp() override {
        ResFixture::SetUp();
        mwk::misc::anim::InstallAnimationLinks();
    }
    void TearDown() override {
        // An empty set of links replaces the installed ones before the base fixture comes down, so
        // they do not stay behind for later tests.
        SetAnimationLinks(AnimationLinks{});
        ResFixture::TearDown();
    }
    // Copies the bytes into an array of its own, so the caller's buffer can be changed and reused
    // afterwards. The tests hand the result to OnNewResource and do not free it themselves,
    // whatever the outcome.
    static CAssetData* Array(const void* bytes, std::uint32_t size) {
        auto* copy = new unsigned char[size];
        std::memcpy(copy, bytes, size);
        auto* data = new CAssetData;
        data->count = 1;
        // The kind has to match the new[] above, since it tells how the block is to be released.
        data->blocks[0] = {copy, size, mwk::core::CFileData::kHeapArray};
        return data;
    }
    // The size comes from strlen, so the terminating zero is not part of the block.
    static CAssetData* Text(const char* text) { return Array(text, static_cast<std::uint32_t>(std::strlen(text))); }
    static CXmlAssetDesc* Desc(const char* type, const char* id, const char* file) {
        auto* desc = new CCommonAssetDesc(N(type), N(id), N("hd"));
        desc->m_File = N(file);
        return desc;
    }
    static std::string StringAt(const void* record, std::size_t offset) {
        std::string text;
        // The reader is bounded to the 384 bytes of a particle record, and the string field is 88
        // bytes wide. The field at 288 thus spans bytes 288 to 375 and still fits.
        EXPECT_TRUE(bin::CReader(record, 384).FixedString(offset, 88, text)) << "record at " << offset;
        return text;
    }
};

}  // namespace

TEST_F(AnimFactoriesTest, ClipsCompileXmlOrKeepPackagedBlobs) {
    CClipsFactory clips;
    ASSERT_EQ(clips.OnNewResource(Desc("Clip", "hop", "hop.xml"), Text(kClipXml)), kResultOk);
    const mwk::core::CFileData* kept = clips.GetKeptBlock(N("hop"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->kind, mwk::core::CFileData::kHeapArray);
    std::uint32_t total = 0;
    // The blob's first four bytes hold its total size, here 24 + 372 + 72 + 200 + 4 = 672, which
    // has to agree with the size of the block.
    std::memcpy(&total, kept->data, 4);
    EXPECT_EQ(kept->size, total);
    EXPECT_EQ(total, kClipBlobSize);
    EXPECT_EQ(clips.GetResource(N("hop")), kept->data);

    // A packaged blob is kept as it is, its kind included.
    std::vector<unsigned char> blob(kept->size);
    // This copy of the good bytes stays unchanged and is the source for the damaged variants
    // below.
    std::memcpy(blob.data(), kept->data, blob.size());
    CAssetData* packaged = Array(blob.data(), static_cast<std::uint32_t>(blob.size()));
    // The address is noted before the data is handed over; finding the same address in the factory
    // later shows that the block was taken without copying.
    const void* where = packaged->blocks[0].data;
    ASSERT_EQ(clips.OnNewResource(Desc("Clip", "hop2", "_b_hop.xml"), packaged), kResultOk);
    EXPECT_EQ(clips.GetResource(N("hop2")), where);
    EXPECT_EQ(clips.GetKeptBlock(N("hop2"))->kind, mwk::core::CFileData::kHeapArray);

    // Blobs that do not fit their block, and XML the reader refuses, are bad data.
    std::vector<unsigned char> longer = blob;
    // This cuts the 672-byte blob down to 300 bytes. The size 672 is stored as A0 02 00 00, so
    // 0x10 in the second byte turns it into 0x10A0, or 4,256, well beyond the 300 bytes handed in.
    longer.resize(300);
    longer[1] = 0x10;  // says 4,296 bytes
    EXPECT_EQ(clips.OnNewResource(Desc("Clip", "bad1", "_b_x"), Array(longer.data(), 300)), kResultBadData);
    // Two bytes cannot even hold the four-byte total size, so the length must be checked before
    // that field is read.
    EXPECT_EQ(clips.OnNewResource(Desc("Clip", "bad2", "_b_x"), Array(blob.data(), 2)), kResultBadData);
    EXPECT_EQ(clips.OnNewResource(Desc("Clip", "bad3", "x.xml"), Text("<clip/>")), kResultBadData);
    EXPECT_FALSE(clips.HasResource(N("bad1")));

    LogCapture log;
    // An asset of another type is answered with "not found" and a log line, not with "bad data",
    // although its XML would compile.
    EXPECT_EQ(clips.OnNewResource(Desc("Sound", "s", "s.xml"), Text(kClipXml)), kResultNotFound);
    EXPECT_TRUE(log.contains("[res][3]: CClipsFactory::OnNewResource called with invalid asset: s"));
    // The second "hop" is refused and the first one stays, which is why exactly one release
    // succeeds afterwards.
    EXPECT_EQ(clips.OnNewResource(Desc("Clip", "hop", "hop.xml"), Text(kClipXml)), kResultDuplicate);
    EXPECT_EQ(clips.ReleaseResource(N("hop")), kResultOk);
    EXPECT_EQ(clips.ReleaseResource(N("hop")), kResultNotFound);
}

TEST_F(AnimFactoriesTest, ParticlesCarryTheirAssetIdAndCheckPackagedRecords) {
    CParticlesFactory particles;
    ASSERT_EQ(particles.OnNewResource(Desc("ParticlesSystem", "smoke", "smoke.xml"), Text(kParticleXml)), kResultOk);
    const mwk::core::CFileData* kept = particles.GetKeptBlock(N("smoke"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->size, 384u);
    // A compiled particle record is kHeap while a compiled clip is kHeapArray; the kind has to
    // travel with the block so that it is released the way it was allocated.
    EXPECT_EQ(kept->kind, mwk::core::CFileData::kHeap);
    EXPECT_EQ(StringAt(kept->data, 0), "smoke");  // the asset id, whatever the XML said
    EXPECT_EQ(StringAt(kept->data, 288), "smoke_tex");

    std::vector<unsigned char> record(384);
    std::memcpy(record.data(), kept->data, 384);
    CAssetData* packaged = Array(record.data(), 384);
    const void* where = packaged->blocks[0].data;
    ASSERT_EQ(particles.OnNewResource(Desc("ParticlesSystem", "smoke2", "_b_smoke.xml"), packaged), kResultOk);
    EXPECT_EQ(particles.GetResource(N("smoke2")), where);

    // The size must be exactly 384: one byte less here and one byte more below are both refused.
    EXPECT_EQ(particles.OnNewResource(Desc("ParticlesSystem", "short", "_b_s"), Array(record.data(), 383)),
              kResultBadData);
    std::vector<unsigned char> longer = record;
    longer.push_back(0);
    EXPECT_EQ(particles.OnNewResource(Desc("ParticlesSystem", "long", "_b_s"), Array(longer.data(), 385)),
              kResultBadData);
    std::vector<unsigned char> broken = record;
    // The byte at 288 is the length of the texture id. A length of 200 exceeds the 88-byte field
    // and would run to byte 488 of a 384-byte record.
    broken[288] = 200;  // a texture id longer than its record
    EXPECT_EQ(particles.OnNewResource(Desc("ParticlesSystem", "broken", "_b_s"), Array(broken.data(), 384)),
              kResultBadData);
    // This XML is well formed but holds no particle, and that counts as bad data too.
    EXPECT_EQ(particles.OnNewResource(Desc("ParticlesSystem", "none", "n.xml"),
                                      Text("<?xml version=\"1.0\"?>\n<nothing/>\n")),
              kResultBadData);
    LogCapture log;
    EXPECT_EQ(particles.OnNewResource(Desc("Clip", "c", "c.xml"), Text(kParticleXml)), kResultNotFound);
    EXPECT_TRUE(log.contains("[res][3]: CCParticlesFactory::OnNewResource called with invalid asset: c"));
}

TEST_F(AnimFactoriesTest, PackagingGivesTheKeptFormsUnderBindumpNames) {
    CClipsFactory clips;
    CParticlesFactory particles;
    struct Case {
        CResourceFactory* factory;
        const char* type;
        const char* xml;
    };
    // Both factories go through the same steps; only the expected size and the id check differ
    // between them.
    for (const Case& c : {Case{&clips, "Clip", kClipXml}, Case{&particles, "ParticlesSystem", kParticleXml}}) {
        CXmlAssetDesc* desc = Desc(c.type, "fx", "fx.xml");
        CAssetData* data = Text(c.xml);
        // Packaging works in place: the descriptor gets the "_b_" file name and the block is
        // replaced by the compiled form. Both can then go straight to OnNewResource.
        ASSERT_EQ(c.factory->PrepareDataForPackaging(desc, data, false), kResultOk) << c.type;
        EXPECT_EQ(desc->m_File, N("_b_fx.xml"));
        std::uint32_t expected = 384;
        // A clip blob states its own size in its first four bytes, while a particle record has the
        // fixed 384.
        if (c.factory == &clips) std::memcpy(&expected, data->blocks[0].data, 4);
        EXPECT_EQ(data->blocks[0].size, expected) << c.type;
        if (c.factory == &particles) {
            EXPECT_EQ(StringAt(data->blocks[0].data, 0), "fx");
        }
        // The packaged form loads without parsing.
        EXPECT_EQ(c.factory->OnNewResource(desc, data), kResultOk) << c.type;

        // A failed call must leave both arguments as they were: the same block address and the
        // same file name. Otherwise the caller could not go on with the original data.
        CXmlAssetDesc* bad = Desc(c.type, "bad", "bad.xml");
        CAssetData* junk = Text("no xml");
        const void* before = junk->blocks[0].data;
        EXPECT_EQ(c.factory->PrepareDataForPackaging(bad, junk, false), kResultBadData);
        EXPECT_EQ(junk->blocks[0].data, before);
        EXPECT_EQ(bad->m_File, N("bad.xml"));
        // Nothing has taken over the refused pair, so the test releases both the data and the
        // descriptor itself.
        rm()->FreeAssetData(junk, true);
        ReleaseAssetDesc(bad);
    }
}

TEST_F(AnimFactoriesTest, DependenciesLoadTheAssetThroughTemporaryObjects) {
    writeCollection("a.col", "anims", {"hop", "smoke"});
    write("assets/a.col/hop_clip.xml", kClipXml);
    write("assets/a.col/smoke_fx.xml", kParticleXml);
    writeDesc("a.col", "hop", "Clip", {"<profile id=\"hd\" file=\"hop_clip.xml\"/>"});
    writeDesc("a.col", "smoke", "ParticlesSystem", {"<profile id=\"hd\" file=\"smoke_fx.xml\"/>"});
    ASSERT_EQ(rm()->Init(N("hd"), true), kResultOk);
    CClipsFactory clips;
    CParticlesFactory particles;
    std::list<CFixedString88> ids;
    // An empty id is answered with "wrong state" by both factories, and nothing is loaded or added
    // to ids.
    EXPECT_EQ(clips.GetAssetDependencies(ids, N("")), kResultWrongState);
    EXPECT_EQ(particles.GetAssetDependencies(ids, N("")), kResultWrongState);
    EXPECT_FALSE(clips.HasResource(N("hop")));
    // The walk loads the asset on demand: the factory does not have "hop" before this call and has
    // it after.
    EXPECT_EQ(clips.GetAssetDependencies(ids, N("hop")), kResultOk);
    EXPECT_TRUE(clips.HasResource(N("hop")));
    EXPECT_EQ(particles.GetAssetDependencies(ids, N("smoke")), kResultOk);
    EXPECT_TRUE(particles.HasResource(N("smoke")));
    // Each call appends to the list it is given, so the clip's two sounds come first and the
    // particle's texture last.
    EXPECT_EQ(ids, (std::list<CFixedString88>{N("snd_hop"), N("snd_land"), N("smoke_tex")}));

    // A packaged blob whose size fits but whose records do not is refused when it is taken.
    std::vector<unsigned char> blob(clips.GetKeptBlock(N("hop"))->size);
    std::memcpy(blob.data(), clips.GetResource(N("hop")), blob.size());
    // Byte 32 is the length of the name in the first record, 8 bytes past the 24-byte header. The
    // total size is untouched, so the size check passes and only the walk through the records can
    // find the damage.
    blob[24 + 8] = 90;  // the image's name longer than its field
    auto* damaged = new CCommonAssetDesc(N("Clip"), N("dmg"), N("hd"));
    damaged->m_File = N("_b_dmg.xml");
    LogCapture damage;
    EXPECT_EQ(clips.OnNewResource(damaged, Array(blob.data(), static_cast<std::uint32_t>(blob.size()))),
              kResultBadData);
    EXPECT_TRUE(damage.contains("[anim][3]: Compiled clip blob refused: damaged fixed string in the record at byte 24"));
    EXPECT_TRUE(damage.contains("[res][3]: Compiled clip 'dmg' is damaged"));

    // Without a graphics factory holding it, the particle texture is reported missing.
    LogCapture texture;
    mwk::core::CTimeSystem* clock = mwk::core::CTimeSystem::Instance();
    mwk::graphics::CParticleSystem smoke(clock->CreateTimer(clock->GetRootGroup()));
    // A missing texture does not fail the load: the system is usable with a null texture and a
    // message of level 2. A missing particle, further down, makes Load return false with level 3.
    EXPECT_TRUE(smoke.Load(N("smoke")));
    EXPECT_EQ(smoke.GetTexture(), nullptr);
    EXPECT_TRUE(texture.contains("[particle][2]: texture not found: smoke_tex"));

    LogCapture log;
    mwk::core::CTimeSystem* time = mwk::core::CTimeSystem::Instance();
    mwk::graphics::CParticleSystem missing(time->CreateTimer(time->GetRootGroup()));
    EXPECT_FALSE(missing.Load(N("nothing")));
    EXPECT_TRUE(log.contains("[particle][3]: cannot load particle: nothing"));
}
