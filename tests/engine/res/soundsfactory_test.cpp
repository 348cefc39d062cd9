// The sounds factory: descriptor keys and sound groups, descriptor images, loading on
// demand, the recently-used limit, and stopping instances before data is freed.
#include "res_test_env.h"

#include "sound/openal/soundsfactory.h"
#include "sound/openal/audiomanager.h"
#include "sound/openal/openalpool.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mwk::res;
using namespace mwk_test;

namespace {

// Custom sound groups live outside the factory and the fixture's files, so they are reset on both
// sides of each test. Otherwise a group read by one test would still be known to the next.
class SoundsFactoryTest : public ResFixture {
protected:
    void SetUp() override {
        ResFixture::SetUp();
        mwk::sound::ResetCustomSoundGroups();
    }
    void TearDown() override {
        mwk::sound::ResetCustomSoundGroups();
        ResFixture::TearDown();
    }
    // Feeds one key and its value to the descriptor as text, so the descriptor's own parsing is
    // what gets tested. The lengths leave out the terminating zero.
    static void Key(CSoundAssetDesc& desc, const char* name, const char* value) {
        desc.ReadTypeKeys(nullptr, 0, mwk::core::CStringRef(name, static_cast<std::uint32_t>(std::strlen(name))),
                          mwk::core::CStringRef(value, static_cast<std::uint32_t>(std::strlen(value))), true);
    }
    // Makes asset data of one zero-filled block. A size of 0 still allocates one byte, so the
    // pointer is valid while the recorded size stays 0. The block is marked kHeapArray because it
    // comes from new[] and must be freed to match.
    static CAssetData* Bytes(std::uint32_t size) {
        auto* data = new CAssetData;
        data->count = 1;
        data->blocks[0] = {new unsigned char[size > 0 ? size : 1](), size, mwk::core::CFileData::kHeapArray};
        return data;
    }
    // Makes a descriptor on the heap to be passed to OnNewResource; the tests do not free it after
    // that call. Another `type` gives an asset that the sounds factory has to refuse.
    static CSoundAssetDesc* Desc(const std::string& id, const char* type = "Sound") {
        return new CSoundAssetDesc(N(type), N(id.c_str()), N("hd"));
    }
};

// Records each stop with whether the sound type still had its data.
class RecordingAudio : public mwk::sound::CBaseAudioManager {
public:
    // Noting the data pointer at the moment of the call makes the order visible: true means the
    // type was announced as released while its data was still there.
    void OnTypeReleased(mwk::sound::CSoundType* type) override { stops.push_back(type->m_Data != nullptr); }
    std::vector<bool> stops;
};

}  // namespace

TEST_F(SoundsFactoryTest, DescriptorKeysAndSoundGroups) {
    write("properties/custom_sound_groups.xml",
          "<?xml version=\"1.0\"?>\n<CustomSoundGroups>\n"
          "  <sound_group id=\"ambience\" numeric_id=\"7\"/>\n"
          "  <sound_group id=\"ui\" numeric_id=\"9\"/>\n</CustomSoundGroups>\n");
    struct Case {
        const char* type;
        std::uint8_t group;
        bool logged;
    };
    // Group names match in any letter case, for built-in and custom groups alike: "VOICE" gives 3
    // and "Ambience" finds the custom "ambience". "Other" and the unknown "thunder" both give 0,
    // but only the unknown one is logged.
    const Case cases[] = {{"Music", 2, false}, {"VOICE", 3, false}, {"sound", 1, false}, {"Other", 0, false},
                          {"Ambience", 7, false}, {"ui", 9, false}, {"thunder", 0, true}};
    for (const Case& c : cases) {
        // A fresh capture for each case, so that a line logged for one can't satisfy the check of
        // another.
        LogCapture log;
        CSoundAssetDesc desc(N("Sound"), N("s"), N("hd"));
        Key(desc, "type", c.type);
        EXPECT_EQ(desc.m_SoundGroup, c.group) << c.type;
        EXPECT_EQ(log.contains("[sound][3]: Can not find specified sound group 'thunder'"), c.logged) << c.type;
    }

    CSoundAssetDesc desc(N("Sound"), N("s"), N("hd"));
    EXPECT_EQ(desc.m_Volume, 100.0f);
    EXPECT_EQ(desc.m_RepeatCount, 1);
    Key(desc, "file", "boom.ogg");
    Key(desc, "volume", "55.5");
    // The count is kept in eight bits and wraps instead of stopping at the top: 300 - 256 = 44.
    Key(desc, "repeat_count", "300");
    Key(desc, "concurrent_sound_play_delay", "0.25");
    Key(desc, "Volume", "1");  // keys are compared exactly
    EXPECT_EQ(desc.m_File, N("boom.ogg"));
    EXPECT_EQ(desc.m_Volume, 55.5f);
    EXPECT_EQ(desc.m_RepeatCount, 44);
    EXPECT_EQ(desc.m_MaxConcurrentPlays, 255);  // without the key the sound plays
    EXPECT_EQ(desc.m_ConcurrentPlayDelay, 0.25f);
    Key(desc, "max_concurrent_sound_play", "0");
    EXPECT_EQ(desc.m_MaxConcurrentPlays, 0);
    // This number does not fit in 64 bits. It ends as 255, the same value as when the key is
    // absent, and does not wrap to something small.
    Key(desc, "max_concurrent_sound_play", "99999999999999999999");
    EXPECT_EQ(desc.m_MaxConcurrentPlays, 255);

    CSoundAssetDesc other(desc);
    // The sound settings are assigned one by one, so the comparison below does not depend on what
    // the copy constructor carries over.
    other.m_SoundGroup = desc.m_SoundGroup;
    other.m_Volume = desc.m_Volume;
    other.m_RepeatCount = desc.m_RepeatCount;
    other.m_MaxConcurrentPlays = desc.m_MaxConcurrentPlays;
    other.m_ConcurrentPlayDelay = desc.m_ConcurrentPlayDelay;
    // The file name differs and the descriptors still count as equal: Equals leaves m_File out. A
    // test that cares about the file has to compare it separately.
    other.m_File = N("other.ogg");
    EXPECT_TRUE(desc.Equals(other));
    other.m_Volume = 54.0f;
    EXPECT_FALSE(desc.Equals(other));
    // NaN is not equal to itself, so a descriptor with such a volume does not even equal itself.
    other.m_Volume = std::nanf("");
    EXPECT_FALSE(other.Equals(other));
}

TEST_F(SoundsFactoryTest, DescriptorImagesKeepTheSettings) {
    CSoundAssetDesc desc(N("Sound"), N("boom"), N("hd"));
    desc.m_File = N("boom.ogg");
    // Volume, repeat count and maximum plays are all set away from their defaults of 100, 1 and
    // 255, so a field lost on the way through the image can't pass unnoticed.
    desc.m_SoundGroup = 3;
    desc.m_Volume = 42.5f;
    desc.m_RepeatCount = 2;
    desc.m_MaxConcurrentPlays = 4;
    desc.m_ConcurrentPlayDelay = 0.5f;
    const std::vector<unsigned char> image = WriteDescImage(desc);
    ASSERT_EQ(image.size(), CSoundAssetDesc::kImageSize);
    CSoundAssetDesc read;
    ASSERT_TRUE(read.ReadImage(bin::CReader(image.data(), image.size())));
    EXPECT_TRUE(read.Equals(desc));
    EXPECT_EQ(read.m_File, N("boom.ogg"));
    std::vector<unsigned char> cut(image.begin(), image.end() - 4);
    // The first two bytes hold the image's size, low byte first. They are rewritten to fit the
    // shortened buffer, so the refusal has to come from the missing fields and not from a size
    // that disagrees with the buffer.
    cut[0] = static_cast<unsigned char>(cut.size());
    cut[1] = static_cast<unsigned char>(cut.size() >> 8);
    EXPECT_FALSE(CSoundAssetDesc().ReadImage(bin::CReader(cut.data(), cut.size())));
}

TEST_F(SoundsFactoryTest, LoadsOnDemandAndAnswersForWrongAssets) {
    writeCollection("s.col", "sounds", {"boom"});
    // Ten plain characters are enough, as the factory keeps the file's bytes and does not decode
    // them.
    write("assets/s.col/boom.ogg", "0123456789");
    writeDesc("s.col", "boom", "Sound", {"<profile id=\"hd\" file=\"boom.ogg\" type=\"Music\" volume=\"80\"/>"});
    ASSERT_EQ(rm()->Init(N("hd"), true), kResultOk);
    CSoundsFactory factory;
    EXPECT_EQ(factory.GetSoundType(N("")), nullptr);
    // The first request loads the asset through the resource manager. The repeated request below
    // must return the same pointer, with the bytes counted once.
    mwk::sound::CSoundType* boom = factory.GetSoundType(N("boom"));
    ASSERT_NE(boom, nullptr);
    EXPECT_EQ(boom->m_SoundGroup, 2);
    EXPECT_EQ(boom->m_Volume, 80.0f);
    EXPECT_EQ(boom->m_MaxConcurrentPlays, 255);
    ASSERT_NE(boom->m_Data, nullptr);
    ASSERT_EQ(boom->m_DataSize, 10u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(boom->m_Data), boom->m_DataSize), "0123456789");
    EXPECT_EQ(factory.GetTotalDataSize(), 10u);
    EXPECT_EQ(factory.GetSoundType(N("boom")), boom);
    EXPECT_EQ(factory.GetSoundType(N("nothing")), nullptr);

    LogCapture log;
    EXPECT_EQ(factory.OnNewResource(Desc("x", "Video"), Bytes(4)), kResultNotFound);
    EXPECT_TRUE(log.contains("[res][3]: CCSoundsFactory::OnNewResource called with invalid asset: x"));
    EXPECT_EQ(factory.OnNewResource(Desc("boom"), Bytes(4)), kResultDuplicate);
    // Data without a single block is accepted and adds nothing to the total. The total staying at
    // 10 also shows that the two refused assets of 4 bytes were not counted.
    EXPECT_EQ(factory.OnNewResource(Desc("silent"), new CAssetData), kResultOk);
    EXPECT_EQ(factory.GetTotalDataSize(), 10u);
    EXPECT_EQ(factory.ReleaseResource(N("x")), kResultNotFound);
    // Unlike the shaders factory, this one makes a descriptor for an unknown type and turns it
    // into "Sound". It is never handed to OnNewResource, so the test has to release it.
    CXmlAssetDesc* made = factory.CreateAssetDesc(N("y"), N("hd"), N("Other"));
    EXPECT_EQ(made->m_Type, N("Sound"));
    ReleaseAssetDesc(made);
}

TEST_F(SoundsFactoryTest, VolumesThatCanNotBecomeAGainAreRefusedAtLoad) {
    const char* const bad[] = {"nan", "inf", "-inf", "-1", "-0.5"};
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < std::size(bad); ++i) ids.push_back("v" + std::to_string(i));
    // The lambda runs at once and adds "good" to a copy. `ids` keeps only the refused sounds,
    // which the loops below match with `bad` by index.
    writeCollection("s.col", "sounds", [&] {
        std::vector<std::string> all = ids;
        all.push_back("good");
        return all;
    }());
    // All the sounds share one valid file, so only the volume can be the reason for a refusal.
    write("assets/s.col/a.ogg", "0123456789");
    for (std::size_t i = 0; i < ids.size(); ++i)
        writeDesc("s.col", ids[i], "Sound", {std::string("<profile id=\"hd\" file=\"a.ogg\" volume=\"") + bad[i] + "\"/>"});
    writeDesc("s.col", "good", "Sound", {"<profile id=\"hd\" file=\"a.ogg\" volume=\"0\"/>"});
    ASSERT_EQ(rm()->Init(N("hd"), true), kResultOk);
    CSoundsFactory factory;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(bad[i]);
        LogCapture log;
        EXPECT_EQ(factory.GetSoundType(N(ids[i].c_str())), nullptr);
        // The message is checked in two parts around the printed number, whose exact text the test
        // leaves open.
        EXPECT_TRUE(log.contains("[res][3]: Sound '" + ids[i] + "' has the volume ")) << log.text();
        EXPECT_TRUE(log.contains("which is not a finite number of 0 or more")) << log.text();
    }
    EXPECT_EQ(factory.GetTotalDataSize(), 0u);
    // A silent sound still loads.
    ASSERT_NE(factory.GetSoundType(N("good")), nullptr);
    EXPECT_EQ(factory.GetSoundType(N("good"))->m_Volume, 0.0f);
    // The same through a descriptor made in memory (as an image would give it).
    CSoundAssetDesc* desc = Desc("direct");
    // Setting the field directly goes past the text parsing, so the check must sit in
    // OnNewResource, which every asset passes. The total stays at the 10 bytes of "good".
    desc->m_Volume = std::nanf("");
    EXPECT_EQ(factory.OnNewResource(desc, Bytes(4)), kResultBadData);
    EXPECT_EQ(factory.GetTotalDataSize(), 10u);
}

TEST_F(SoundsFactoryTest, TrimsToAThousandPassingByTheRecentlyAskedAndTheHeld) {
    CSoundsFactory factory;
    // The loop includes 1000, so 1001 types are loaded, one over the limit. That must not push out
    // s0 yet, as the request after the loop could not bring it back.
    for (int i = 0; i <= 1000; ++i) ASSERT_EQ(factory.OnNewResource(Desc("s" + std::to_string(i)), Bytes(8)), kResultOk);
    // s0 was loaded first but is asked for again; s1 is held; s2 and s3 are the oldest free.
    factory.GetSoundType(N("s0"));
    factory.HoldSoundType(factory.GetSoundType(N("s1")));
    ASSERT_EQ(factory.OnNewResource(Desc("s1001"), Bytes(8)), kResultOk);
    // This id was never added, so it can't be found and does not enter the count.
    EXPECT_EQ(factory.GetSoundType(N("s1002")), nullptr);
    // 1002 types were added and 1000 remain, so exactly two went: s2 and s3. The total of 8000
    // bytes is 1000 types of 8 bytes, with the held s1 among them.
    EXPECT_EQ(factory.GetCountedSoundTypes(), 1000u);
    EXPECT_TRUE(factory.HasResource(N("s0")));
    EXPECT_TRUE(factory.HasResource(N("s1")));
    EXPECT_FALSE(factory.HasResource(N("s2")));
    EXPECT_FALSE(factory.HasResource(N("s3")));
    EXPECT_TRUE(factory.HasResource(N("s4")));
    EXPECT_EQ(factory.GetTotalDataSize(), 8000u);
}

TEST_F(SoundsFactoryTest, InstancesStopBeforeTheDataGoes) {
    RecordingAudio audio;
    // The installed manager is a local object, so it has to outlive the factory, which reports to
    // it even while being destroyed. It is taken out again before it goes out of scope.
    mwk::sound::CAudioManager::Install(&audio);
    {
        CSoundsFactory factory;
        ASSERT_EQ(factory.OnNewResource(Desc("a"), Bytes(4)), kResultOk);
        ASSERT_EQ(factory.OnNewResource(Desc("b"), Bytes(4)), kResultOk);
        EXPECT_EQ(factory.ReleaseResource(N("a")), kResultOk);
        EXPECT_EQ(audio.stops, std::vector<bool>{true});
    }
    // Closing the scope destroyed the factory, which released "b" in the same order: the manager
    // was told first and the data went after.
    EXPECT_EQ(audio.stops, (std::vector<bool>{true, true}));
    mwk::sound::CAudioManager::Install(nullptr);
}

namespace {

// A source that plays whatever it is given.
class SilentSource : public mwk::sound::ISoundSource {
public:
    void Play() override {}
    void Pause() override {}
    void Resume() override {}
    void Stop() override {}
    void Update() override {}
    void SetGain(float) override {}
    // Never stopped, so an instance does not end by itself and lasts until something releases it.
    bool IsStopped() override { return false; }
    void SetLooping(bool) override {}
    double GetPosition() override { return 0.0; }
    void Seek(double) override {}
    double GetDuration() override { return 1.0; }
};

// Hands out its one member source for every request and keeps a copy of the bytes last given,
// which shows what reached playback. The source is not allocated, so Release has nothing to free.
class SilentSources : public mwk::sound::ISourceProvider {
public:
    mwk::sound::ISoundSource* Acquire(const std::uint8_t* data, std::size_t size) override {
        given.assign(reinterpret_cast<const char*>(data), size);
        return &source;
    }
    void Release(mwk::sound::ISoundSource*) override {}
    int CountActive() override { return 0; }
    SilentSource source;
    std::string given;
};

}  // namespace

TEST_F(SoundsFactoryTest, TheAudioManagerPlaysAnAssetWithoutTheMaximumKeyButNotAnExplicitZero) {
    writeCollection("s.col", "sounds", {"plain", "muted"});
    write("assets/s.col/plain.ogg", "plain-data");
    write("assets/s.col/muted.ogg", "muted-data");
    writeDesc("s.col", "plain", "Sound", {"<profile id=\"hd\" file=\"plain.ogg\"/>"});
    writeDesc("s.col", "muted", "Sound", {"<profile id=\"hd\" file=\"muted.ogg\" max_concurrent_sound_play=\"0\"/>"});
    ASSERT_EQ(rm()->Init(N("hd"), true), kResultOk);
    SilentSources sources;
    mwk::sound::CBaseAudioManager audio;
    audio.SetSourceProvider(&sources);
    CSoundsFactory factory;
    // Nothing has asked the factory for "plain" yet, so Play has to get it loaded. It returns the
    // number of the new instance, here 1, while 0 means that nothing was started.
    EXPECT_EQ(audio.Play(N("plain")), 1);
    EXPECT_EQ(sources.given, "plain-data");
    // An explicit maximum of 0 allows no instance at all. A missing key gives 255, which is why
    // "plain" played.
    EXPECT_EQ(audio.Play(N("muted")), 0);
    EXPECT_EQ(audio.FindTypeId(factory.GetSoundType(N("plain"))), N("plain"));
    // The factory lets go of a type only after its instances are gone.
    EXPECT_EQ(factory.ReleaseResource(N("plain")), kResultOk);
    EXPECT_FALSE(audio.IsPlaying(1));
}
