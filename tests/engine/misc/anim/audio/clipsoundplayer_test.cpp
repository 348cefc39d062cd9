// Key sounds of clip objects through the real audio manager on OpenAL Soft's null output,
// with an Ogg Vorbis sound of one second made by the test; object time comes from the
// object's timer and the time system runs on the test clock.
#include "anim_test_kit.h"
#include "oggfixture.h"

#include "engine/misc/anim/audio/clipsoundplayer.h"
#include "sound/openal/audiomanager.h"
#include "sound/openal/soundtype.h"
#include "test_support.h"

#include <win32/time.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace anim_test;
using mwk::core::CFixedString88;
using mwk::core::CTimeSystem;
using mwk::sound::CAudioManager;
using mwk::sound::CSoundType;

namespace {

// Initialising this constant makes the call before main starts, so the private folders are set
// before any test runs. The comma expression supplies the value, which nothing reads.
[[maybe_unused]] const bool g_ready = (mwk_test::UsePrivateDataFolders(), true);

// The map owns the sound types and hands out raw pointers, so an entry must stay while sounds use
// it. An unknown id gives null.
class Types : public mwk::sound::ISoundTypes {
public:
    CSoundType* GetSoundType(const CFixedString88& id) override {
        auto it = types.find(id.Str());
        return it != types.end() ? it->second.get() : nullptr;
    }
    void ForEachSoundType(const std::function<void(const CFixedString88&, CSoundType*)>& visit) override {
        for (auto& [id, type] : types) visit(CFixedString88(std::string_view(id)), type.get());
    }
    std::map<std::string, std::unique_ptr<CSoundType>> types;
};

class ClipSoundPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.advanceMs(100);
        CTimeSystem::Instance()->Update();
        audio = CAudioManager::Create();
        ASSERT_NE(audio, nullptr);
        // A failed assertion here skips the test body but not TearDown, which therefore has to
        // cope with a null manager.
        ASSERT_TRUE(audio->IsAvailable()) << "the null output (ALSOFT_DRIVERS=null) opens";
        audio->SetSoundTypes(&types);
        mwk_test::OggParams oneSecond;
        oneSecond.channels = 1;
        oneSecond.rate = 22050;
        // 22,050 frames at 22,050 per second make one second, the 1,000 ms the test expects.
        oneSecond.frames = 22050;
        ogg = mwk_test::MakeOgg(oneSecond);
        auto bell = std::make_unique<CSoundType>();
        // The sound type is given the address of ogg's buffer, so ogg is a fixture member and must
        // not be resized while the bell is in use.
        bell->m_Data = ogg.data();
        bell->m_DataSize = ogg.size();
        bell->m_Volume = 60.0f;
        types.types["bell"] = std::move(bell);
        mwk::misc::anim::InstallClipSoundPlayer();
    }
    void TearDown() override {
        // The player is unregistered first, so that objects can no longer reach the manager while
        // it is stopped and destroyed.
        SetClipSoundPlayer(nullptr);
        if (audio != nullptr) audio->StopAllAndClear();
        CAudioManager::Destroy();
    }
    // Writes the object's own timer and updates once, so the time reached does not depend on the
    // clock.
    static void At(RecObject& o, std::int32_t t) {
        o.GetTimer()->m_Time = t;
        o.Update(CKeyPointTransform::Identity());
    }

    // OpenAL Soft's null output, whatever the test runner's environment says.
    mwk_test::ScopedEnv nullOutput{"ALSOFT_DRIVERS", "null"};
    compat::ManualClock clock{5'000'000};
    CAudioManager* audio = nullptr;
    Types types;
    std::vector<std::uint8_t> ogg;
};

}  // namespace

TEST_F(ClipSoundPlayerTest, KeySoundsPlaySeekSilencePauseAndStopThroughTheAudioManager) {
    IClipSoundPlayer* player = GetClipSoundPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetDuration("bell"), -1.0f);  // until an instance has played

    Blob blob("<image><kp t=\"0\"/><kp t=\"500\"/><kp t=\"3000\"/>"
              "<sd k=\"0\" id=\"bell\"/><sd k=\"500\" id=\"bell\"/><sd k=\"500\" id=\"nothing\"/></image>");
    RecObject o(CTimeSystem::Instance()->GetRootGroup());
    o.InitFromRecord(blob.Record(0), nullptr);
    o.SetTime(0, false, CKeyPointTransform::Identity());
    o.Play();
    At(o, 0);
    ASSERT_EQ(audio->GetInstanceCount(), 1);
    EXPECT_NEAR(player->GetDuration("bell"), 1000.0f, 1.0f);

    // Reached 400 ms late: the second bell starts 0.4 s in. An unknown sound starts nothing.
    At(o, 900);
    // The two instances are the bell from time 0 and the one from 500, which is 900 - 500 = 400 ms
    // late.
    ASSERT_EQ(audio->GetInstanceCount(), 2);
    ASSERT_EQ(o.RegisteredSoundCount(), 2u);
    std::vector<std::int32_t> handles;
    // Handles are scanned in ascending order, so the second one found is taken as the later bell.
    for (std::int32_t h = 1; h < 10; ++h)
        if (audio->IsPlaying(h)) handles.push_back(h);
    ASSERT_EQ(handles.size(), 2u);
    const std::int32_t late = handles[1];
    EXPECT_NEAR(player->GetDurationOf(late), 1000.0f, 1.0f);
    EXPECT_NEAR(audio->GetPosition(late), 400.0, 30.0);
    EXPECT_EQ(player->GetTypeVolume(late), 60.0f);

    // Silence sets the volume to 0 but keeps the instance, so the type's volume of 60 comes back
    // afterwards.
    o.SetSilent(true);
    audio->Update();
    EXPECT_EQ(audio->GetVolume(late), 0.0f);
    o.SetSilent(false);
    audio->Update();
    EXPECT_EQ(audio->GetVolume(late), 60.0f);

    o.Pause();
    EXPECT_TRUE(audio->IsPaused(late));
    o.StopSounds();
    audio->Update();
    EXPECT_EQ(o.RegisteredSoundCount(), 0u);
    EXPECT_FALSE(player->IsPlaying(late));
}

TEST_F(ClipSoundPlayerTest, WithoutAnAudioManagerNothingStarts) {
    CAudioManager::Destroy();
    // The pointer is cleared because TearDown would otherwise call StopAllAndClear on the
    // destroyed manager.
    audio = nullptr;
    IClipSoundPlayer* player = GetClipSoundPlayer();
    // Handle 0 means that nothing started, and the object below registers no sound for it.
    EXPECT_EQ(player->Play("bell"), 0);
    EXPECT_EQ(player->GetDuration("bell"), -1.0f);
    EXPECT_FALSE(player->IsPlaying(1));
    Blob blob("<image><kp t=\"0\"/><sd k=\"0\" id=\"bell\"/></image>");
    RecObject o(CTimeSystem::Instance()->GetRootGroup());
    o.InitFromRecord(blob.Record(0), nullptr);
    o.SetTime(0, true, CKeyPointTransform::Identity());
    EXPECT_EQ(o.RegisteredSoundCount(), 0u);
}
