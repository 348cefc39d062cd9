// The audio manager over a recording source pool and a table of sound types, on the time
// system's test clock; and the running system's manager on OpenAL's null output.
#include "oggfixture.h"
#include "sound/openal/audiomanager.h"
#include "sound/openal/openalpool.h"
#include "test_support.h"

#include "engine/core/gamedescription.h"
#include "engine/core/log.h"
#include "engine/core/textconv.h"

#include <AL/alext.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace mwk::sound;
using mwk::core::CTimeSystem;

namespace {

// Exercises the audio manager at two depths. AudioManagerTest puts CBaseAudioManager over sources
// that merely note what they were told, so that gains, fades, repeats, limits and pauses can be
// checked against a clock moved by hand. The later tests run CAudioManager on OpenAL itself, first
// on the null output and then on a loopback device whose output the test renders. In both, a play
// returns a handle, Update moves the manager on, and a sound's source returns to its pool when the
// instance is erased.
[[maybe_unused]] const bool g_audiomanager_ready = (mwk_test::UsePrivateDataFolders(), true);

// Makes no sound and has no time of its own: a test plays the part of the device by setting ended
// or position on it.
class RecordingSource : public ISoundSource {
public:
    void Play() override { playing = true, paused = false, ++plays; }
    void Pause() override { paused = true; }
    void Resume() override { paused = false; }
    void Stop() override { playing = false; }
    void Update() override {}
    void SetGain(float g) override { gain = g; }
    // Reports only the flag a test sets. Stop doesn't touch it, so a sound stopped by the manager
    // and one that ran out stay distinguishable.
    bool IsStopped() override { return ended; }
    void SetLooping(bool l) override { looping = l; }
    double GetPosition() override { return position; }
    // Dropping the pause here means the manager must pause the source again after seeking a paused
    // instance.
    void Seek(double seconds) override {
        position = seconds;
        paused = false;  // as a restart would
    }
    double GetDuration() override { return duration; }

    bool playing = false, paused = false, looping = false, ended = false;
    int plays = 0;
    // Outside the valid 0 to 1, so a source whose gain was never set can't pass for a silent one.
    float gain = -1.0f;
    double position = 0.0, duration = 2.5;
};

// Keeps each source it made even after release, so the size of sources tells how many were handed
// out in total, while active holds those still in use.
class RecordingPool : public ISourceProvider {
public:
    ISoundSource* Acquire(const std::uint8_t*, std::size_t) override {
        // Refuses the next failNext requests with null, as a pool that can't supply a source
        // would.
        if (failNext > 0) {
            --failNext;
            return nullptr;
        }
        sources.push_back(std::make_unique<RecordingSource>());
        sources.back()->duration = duration;
        active.push_back(sources.back().get());
        return sources.back().get();
    }
    void Release(ISoundSource* source) override {
        std::erase(active, source);
        ++released;
    }
    int CountActive() override { return static_cast<int>(active.size()); }
    RecordingSource* Last() { return sources.back().get(); }

    // Owns the sources; active only points into it, and Release leaves the object itself alive.
    std::vector<std::unique_ptr<RecordingSource>> sources;
    std::vector<ISoundSource*> active;
    int failNext = 0, released = 0;
    double duration = 2.5;
};

class TypeTable : public ISoundTypes {
public:
    // The returned pointer stays valid until the same id is added again, which destroys the
    // earlier type. The maximum is cut to a byte, so it must lie within 0 to 255.
    CSoundType* Add(const std::string& id, float volume = 100.0f, int max = 255) {
        auto type = std::make_unique<CSoundType>();
        type->m_Volume = volume;
        type->m_MaxConcurrentPlays = static_cast<std::uint8_t>(max);
        type->m_Data = kBytes;
        type->m_DataSize = sizeof kBytes;
        CSoundType* raw = type.get();
        types[id] = std::move(type);
        return raw;
    }
    CSoundType* GetSoundType(const CFixedString88& id) override {
        auto it = types.find(id.Str());
        return it != types.end() ? it->second.get() : nullptr;
    }
    // The map is sorted by id, which gives the visit a fixed order; the statistics test relies on
    // "click" coming before "music_loop".
    void ForEachSoundType(const std::function<void(const CFixedString88&, CSoundType*)>& visit) override {
        for (auto& [id, type] : types) visit(CFixedString88(std::string_view(id)), type.get());
    }
    std::map<std::string, std::unique_ptr<CSoundType>> types;
    static constexpr std::uint8_t kBytes[4] = {1, 2, 3, 4};
};

// Flushes first so that lines still held in memory are in the file when it is read.
std::string LogText() {
    mwk::core::CLog::Instance()->Flush();
    return mwk_test::readFile(mwk::core::WideToUtf8(mwk::core::CLog::Instance()->GetPath()));
}

class AudioManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.advanceMs(100);  // the time system's first step is short
        time.Update();
        audio = std::make_unique<CBaseAudioManager>(&time);
        CAudioManager::Install(audio.get());
        audio->SetSourceProvider(&pool);
        audio->SetSoundTypes(&types);
    }
    // The manager is destroyed here, while the pool and the types it uses still exist.
    void TearDown() override {
        audio.reset();
        CAudioManager::Install(nullptr);
    }
    // The order matters: the time system takes in the new clock value before the manager updates,
    // so fades and ends see the whole step at once.
    void Step(std::uint64_t ms) {
        clock.advanceMs(ms);
        time.Update();
        audio->Update();
    }
    // Looked up anew for each check because a repeat moves the instance to another source. Gives
    // null once the handle is gone. The cast holds because all sources come from RecordingPool.
    RecordingSource* Source(std::int32_t handle) {
        CSoundImpl* instance = audio->FindInstance(handle);
        return instance != nullptr ? static_cast<RecordingSource*>(instance->GetSource()) : nullptr;
    }

    compat::ManualClock clock{5'000'000};
    CTimeSystem time;
    RecordingPool pool;
    TypeTable types;  // outlives the manager: instances point at their types
    std::unique_ptr<CBaseAudioManager> audio;
};

}  // namespace

// A play refused by its maximum or by an unknown or empty id takes no handle. One that fails for
// want of a source does: it returns 0 but uses up 3, so the next play gets 4 and three instances
// remain.
TEST_F(AudioManagerTest, HandlesStartAtOneAndOnlyStartedOrFailedPlaysUseOne) {
    types.Add("a");
    types.Add("never", 100.0f, 0);  // an explicit maximum of 0 never plays
    EXPECT_EQ(audio->Play(CFixedString88("a")), 1);
    EXPECT_EQ(audio->Play(CFixedString88("never")), 0);
    EXPECT_EQ(audio->Play(CFixedString88("unknown")), 0);
    EXPECT_EQ(audio->Play(CFixedString88("")), 0);
    EXPECT_EQ(audio->Play(CFixedString88("a")), 2);
    pool.failNext = 1;
    EXPECT_EQ(audio->Play(CFixedString88("a")), 0);
    EXPECT_EQ(audio->Play(CFixedString88("a")), 4);
    EXPECT_EQ(audio->GetInstanceCount(), 3);
    EXPECT_TRUE(audio->IsPlaying(4));
    EXPECT_FALSE(audio->IsPlaying(3));
}

// Gains come out in whole hundredths, cut and not rounded: 33.3 gives 0.33, and at half master
// volume 16.65 gives 0.16. Volume, group and master multiply, as in 80 at a group volume of 50
// giving 0.40.
TEST_F(AudioManagerTest, EffectiveGainFromVolumeGroupMasterAndDucking) {
    types.Add("eighty", 80.0f);
    types.Add("third", 33.3f);
    types.Add("full");
    audio->SetGroupVolume(CFixedString88("other"), 50.0f);
    const std::int32_t eighty = audio->Play(CFixedString88("eighty"));
    EXPECT_FLOAT_EQ(Source(eighty)->gain, 0.40f);
    audio->SetGroupVolume(CFixedString88("other"), 100.0f);
    const std::int32_t third = audio->Play(CFixedString88("third"));
    EXPECT_FLOAT_EQ(Source(third)->gain, 0.33f);
    audio->SetMasterVolume(50.0f);  // every instance again
    EXPECT_FLOAT_EQ(Source(eighty)->gain, 0.40f);
    EXPECT_FLOAT_EQ(Source(third)->gain, 0.16f);
    audio->SetMasterVolume(100.0f);
    types.types["eighty"]->m_Volume = 10.0f;  // the type's later volume is not the instance's
    audio->ReapplyVolume(eighty, 0);
    EXPECT_FLOAT_EQ(Source(eighty)->gain, 0.80f);

    // While a sound of priority 5 plays, those of lower priority lose 50: the one of priority 2
    // falls from 1.0 to 0.5, while priorities 5 and 7 keep their full gain.
    audio->SetDuckVolume(5, -50.0f);
    const std::int32_t low = audio->Play(CFixedString88("full"), -2.0f, -2.0f, 2);
    EXPECT_FLOAT_EQ(Source(low)->gain, 1.0f);  // nothing of priority 5 plays yet
    const std::int32_t five = audio->Play(CFixedString88("full"), -2.0f, -2.0f, 5);
    const std::int32_t seven = audio->Play(CFixedString88("full"), -2.0f, -2.0f, 7);
    EXPECT_FLOAT_EQ(Source(low)->gain, 0.5f);
    EXPECT_FLOAT_EQ(Source(five)->gain, 1.0f);
    EXPECT_FLOAT_EQ(Source(seven)->gain, 1.0f);
    // The priority-5 instance goes: its duck goes with it.
    EXPECT_TRUE(audio->Stop(five, 0.0f));
    Step(10);
    EXPECT_FALSE(audio->IsPlaying(five));
    EXPECT_FLOAT_EQ(Source(low)->gain, 1.0f);
}

TEST_F(AudioManagerTest, VolumesThatAreNoNumberGiveAGainInRange) {
    // The factory refuses such volumes; a type made otherwise still never yields a gain
    // outside 0..1 (an infinite volume in a muted group is NaN on the way).
    types.Add("nan", std::nanf(""));
    types.Add("inf", std::numeric_limits<float>::infinity());
    // Muting the group makes the infinite volume a product of infinity and 0, which is NaN, so
    // both types reach the same end: a gain of 0.
    audio->SetGroupVolume(CFixedString88("other"), 0.0f);
    for (const char* id : {"nan", "inf"}) {
        SCOPED_TRACE(id);
        const std::int32_t h = audio->Play(CFixedString88(id));
        ASSERT_NE(Source(h), nullptr);
        EXPECT_FLOAT_EQ(Source(h)->gain, 0.0f);
    }
    audio->SetGroupVolume(CFixedString88("other"), 100.0f);
    // With the group at 100 the volume stays infinite, and only the range of the gain is asked
    // for.
    const std::int32_t loud = audio->Play(CFixedString88("inf"));
    EXPECT_GE(Source(loud)->gain, 0.0f);
    EXPECT_LE(Source(loud)->gain, 1.0f);
}

// The last two arguments of a volume change are its length and its delay in milliseconds. A fade
// from 100 to 0 over 1000 stands at 50 after 500, stays there through 300 of pause and needs the
// other 500 to finish.
TEST_F(AudioManagerTest, VolumeFadesFollowTheAudioClockAndHoldWhilePaused) {
    types.Add("a");
    const std::int32_t h = audio->Play(CFixedString88("a"));
    ASSERT_TRUE(audio->SetVolume(h, 0.0f, 1000.0f, 0.0f));
    Step(500);
    EXPECT_FLOAT_EQ(audio->GetVolume(h), 50.0f);
    EXPECT_FLOAT_EQ(Source(h)->gain, 0.5f);
    audio->Pause(h, true);
    Step(300);
    EXPECT_FLOAT_EQ(audio->GetVolume(h), 50.0f);
    audio->Pause(h, false);
    Step(500);
    EXPECT_FLOAT_EQ(audio->GetVolume(h), 0.0f);

    // The fade has reached 25 when the direct change to 30 comes. Had it gone on, the next 500
    // would have moved the volume away from 30.
    audio->SetVolume(h, 100.0f, 1000.0f, 0.0f);
    Step(250);
    audio->SetVolume(h, 30.0f, 0.0f, 0.0f);  // cancels the fade
    Step(500);
    EXPECT_FLOAT_EQ(audio->GetVolume(h), 30.0f);

    // Uneven frames: the shares add up to the whole change.
    audio->ChangeVolumeBy(h, 60.0f, 1000.0f, 100.0f);
    // The frames add up to 1100, the delay of 100 and the length of 1000, so the volume has gained
    // exactly 60 on top of 30.
    for (std::uint64_t frame : {7, 333, 129, 600, 31}) Step(frame);
    EXPECT_FLOAT_EQ(audio->GetVolume(h), 90.0f);

    // The target is clamped before the fade starts: half of 200 gives 0.5 and not 2.5. The second
    // step runs past the end, and the pan holds at 1.
    audio->SetPan(h, 5.0f, 200.0f, 0.0f);  // clamped to 1
    Step(100);
    EXPECT_FLOAT_EQ(audio->GetPan(h), 0.5f);
    Step(150);
    EXPECT_FLOAT_EQ(audio->GetPan(h), 1.0f);
}

// Ending takes two updates. The one in which the fade runs out marks the instance stopped, and the
// following one erases it and releases the source. Between them IsPlaying is still true, but
// another Stop is refused.
TEST_F(AudioManagerTest, AFadedStopEndsAfterItsFadeAndIsErasedAtTheNextUpdate) {
    types.Add("a");
    const std::int32_t h = audio->Play(CFixedString88("a"));
    ASSERT_TRUE(audio->Stop(h, 500.0f));
    Step(250);
    EXPECT_FLOAT_EQ(audio->GetVolume(h), 50.0f);
    EXPECT_TRUE(audio->Stop(h, 500.0f));  // again during the fade: both fades start over
    // The second Stop began at volume 50 with a full 500 to go, so this step is what takes it to
    // 0.
    Step(500);
    EXPECT_TRUE(audio->IsPlaying(h));  // marked stopped, erased by the next update
    EXPECT_FLOAT_EQ(audio->GetVolume(h), 0.0f);
    EXPECT_FALSE(audio->Stop(h, 500.0f));
    const int released = pool.released;
    Step(10);
    EXPECT_FALSE(audio->IsPlaying(h));
    EXPECT_EQ(pool.released, released + 1);

    // A group stop keeps the volume until the end.
    const std::int32_t g = audio->Play(CFixedString88("a"));
    // The type was given no group, and its instance is reached under "other". Unlike Stop, the
    // group stop doesn't fade: the volume is still 100 after 400 of the 500.
    audio->StopGroup(CFixedString88("other"), 500.0f);
    Step(400);
    EXPECT_FLOAT_EQ(audio->GetVolume(g), 100.0f);
    Step(100);
    Step(10);
    EXPECT_FALSE(audio->IsPlaying(g));
    EXPECT_EQ(types.types["a"]->m_Playing, 0);
}

// The last argument of Play is the repeat count: 2 plays twice, 255 loops without end, and 0 plays
// once and then turns into an endless loop.
TEST_F(AudioManagerTest, RepeatCountsPlayTwiceLoopOrOnceThenLoop) {
    types.Add("a");
    const std::int32_t twice = audio->Play(CFixedString88("a"), -2.0f, -2.0f, -2, 2);
    Source(twice)->ended = true;
    Step(10);
    ASSERT_TRUE(audio->IsPlaying(twice));
    EXPECT_EQ(pool.sources.size(), 2u) << "the second play runs on a fresh source";
    EXPECT_FALSE(Source(twice)->ended);
    Source(twice)->ended = true;
    // The first step finds the last play ended, the second erases the instance.
    Step(10);
    Step(10);
    EXPECT_FALSE(audio->IsPlaying(twice));

    const std::int32_t endless = audio->Play(CFixedString88("a"), -2.0f, -2.0f, -2, 255);
    EXPECT_TRUE(Source(endless)->looping);
    // An ended source is no reason to stop an endless sound, even after two updates.
    Source(endless)->ended = true;
    Step(10);
    Step(10);
    EXPECT_TRUE(audio->IsPlaying(endless));

    const std::int32_t onceThenLoop = audio->Play(CFixedString88("a"), -2.0f, -2.0f, -2, 0);
    EXPECT_FALSE(Source(onceThenLoop)->looping);
    Source(onceThenLoop)->ended = true;
    Step(10);
    ASSERT_TRUE(audio->IsPlaying(onceThenLoop));
    EXPECT_TRUE(Source(onceThenLoop)->looping);
    EXPECT_EQ(audio->GetRepeatCount(onceThenLoop), 255);
}

// The source for the repeat is refused, so the instance gives up its place in the count at once
// and is erased an update later. If erasing lowered the count again, it would be 0 with one sound
// still playing, and the last play here would be accepted as a third.
TEST_F(AudioManagerTest, AFailedRepeatLowersThePlayingCountOnce) {
    CSoundType* type = types.Add("a", 100.0f, 2);
    const std::int32_t repeating = audio->Play(CFixedString88("a"), -2.0f, -2.0f, -2, 3);
    audio->Play(CFixedString88("a"));
    EXPECT_EQ(type->m_Playing, 2);
    Source(repeating)->ended = true;
    pool.failNext = 1;
    Step(10);
    EXPECT_EQ(type->m_Playing, 1);
    Step(10);
    EXPECT_FALSE(audio->IsPlaying(repeating));
    EXPECT_EQ(type->m_Playing, 1);
    EXPECT_NE(audio->Play(CFixedString88("a")), 0);
    EXPECT_EQ(audio->Play(CFixedString88("a")), 0) << "the maximum of 2 still holds";
}

TEST_F(AudioManagerTest, MaximumAndDelayRefusePlays) {
    types.Add("two", 100.0f, 2);
    EXPECT_NE(audio->Play(CFixedString88("two")), 0);
    EXPECT_NE(audio->Play(CFixedString88("two")), 0);
    EXPECT_EQ(audio->Play(CFixedString88("two")), 0);

    // The refused play at 100 ms doesn't restart the delay: the next comes at 250 ms, more than
    // 200 after the first play but only 150 after the refused one.
    types.Add("slow");
    ASSERT_TRUE(audio->SetConcurrentPlayDelay(CFixedString88("slow"), 200.0f));
    EXPECT_NE(audio->Play(CFixedString88("slow")), 0);
    Step(100);
    EXPECT_EQ(audio->Play(CFixedString88("slow")), 0);
    Step(150);
    EXPECT_NE(audio->Play(CFixedString88("slow")), 0);

    // A paused instance whose type reached its maximum meanwhile is stopped on resume.
    types.Add("one", 100.0f, 1);
    const std::int32_t first = audio->Play(CFixedString88("one"));
    // A paused instance gives up its place under the maximum, which lets the second play start. On
    // resume the place is taken, so the first is stopped and erased after the updates.
    audio->Pause(first, true);
    EXPECT_NE(audio->Play(CFixedString88("one")), 0);
    audio->Pause(first, false);
    Step(10);
    Step(10);
    EXPECT_FALSE(audio->IsPlaying(first));
}

// Each pause needs a resume of its own, so after two pauses and one resume the sound is still
// paused.
TEST_F(AudioManagerTest, PausesNestAndAPlayWhileTheClockIsPausedStartsPaused) {
    types.Add("a");
    const std::int32_t h = audio->Play(CFixedString88("a"));
    audio->PauseAll(true);
    audio->PauseAll(true);
    audio->PauseAll(false);
    EXPECT_TRUE(audio->IsPaused(h));
    EXPECT_TRUE(Source(h)->paused);
    audio->PauseAll(false);
    EXPECT_FALSE(audio->IsPaused(h));
    EXPECT_FALSE(Source(h)->paused);

    // Pauses the clock itself and not the sounds, so h keeps running while the new play starts
    // paused, and one PauseAll(false) is enough to release it. For h that is a resume without a
    // pause, and it must simply stay unpaused.
    audio->GetTimerGroup()->SetPaused(true);
    const std::int32_t late = audio->Play(CFixedString88("a"));
    EXPECT_TRUE(audio->IsPaused(late));
    EXPECT_TRUE(Source(late)->paused);
    audio->GetTimerGroup()->SetPaused(false);
    audio->PauseAll(false);
    EXPECT_FALSE(audio->IsPaused(late));
    EXPECT_FALSE(Source(late)->paused);
    EXPECT_FALSE(audio->IsPaused(h));

    // Seeking a paused instance keeps it paused.
    audio->Pause(h, true);
    ASSERT_TRUE(audio->Seek(h, 1.5f));
    EXPECT_DOUBLE_EQ(Source(h)->position, 1.5);
    EXPECT_TRUE(Source(h)->paused);
}

// The length is unknown, -1, until a play has opened a source. Sources count in seconds and the
// manager in milliseconds, so 2.5 becomes 2500.
TEST_F(AudioManagerTest, DurationsPositionsAndReleasedTypes) {
    CSoundType* type = types.Add("a");
    types.Add("b");
    EXPECT_EQ(audio->GetDuration(CFixedString88("a")), -1.0);
    const std::int32_t h = audio->Play(CFixedString88("a"));
    EXPECT_DOUBLE_EQ(audio->GetDuration(CFixedString88("a")), 2500.0);
    EXPECT_DOUBLE_EQ(audio->GetDuration(h), 2500.0);
    Source(h)->position = 3.0;  // looped once
    // Position 3.0 s lies past the 2.5 s length, so the position within the sound is 3000 - 2500 =
    // 500. With a length of 0 there is nothing to wrap by and the full 3000 comes back.
    EXPECT_DOUBLE_EQ(audio->GetPosition(h), 500.0);
    type->m_Duration = 0.0;  // a stream without a usable last page
    EXPECT_DOUBLE_EQ(audio->GetPosition(h), 3000.0);

    const std::int32_t other = audio->Play(CFixedString88("b"));
    audio->Play(CFixedString88("a"));
    EXPECT_EQ(audio->FindTypeId(type).Str(), "a");
    // Both instances of the type go at once, without waiting for an update, because they point at
    // a type that is about to disappear. The sound of the other type plays on.
    audio->OnTypeReleased(type);
    EXPECT_FALSE(audio->IsPlaying(h));
    EXPECT_TRUE(audio->IsPlaying(other));
    EXPECT_EQ(pool.CountActive(), 1);
    audio->StopAllAndClear();
    EXPECT_EQ(audio->GetInstanceCount(), 0);
    EXPECT_EQ(pool.CountActive(), 0);
}

TEST_F(AudioManagerTest, GroupVolumesAndGroupNames) {
    mwk_test::TempDir dir;
    // One usable number, one that isn't a number, one too large for a byte and an empty one.
    dir.write("properties/custom_sound_groups.xml",
              "<?xml version=\"1.0\"?>\n<CustomSoundGroups>\n"
              "  <sound_group id=\"ambient\" numeric_id=\"4\"/>\n"
              "  <sound_group id=\"broken\" numeric_id=\"x7\"/>\n"
              "  <sound_group id=\"wrap\" numeric_id=\"300\"/>\n"
              "  <sound_group id=\"empty\" numeric_id=\"\"/>\n</CustomSoundGroups>\n");
    const std::filesystem::path old = std::filesystem::current_path();
    // The group file is found relative to the current folder. The reset makes the groups be read
    // from this one, and the pair of calls at the end undoes both before the temporary folder
    // goes.
    std::filesystem::current_path(dir.path());
    ResetCustomSoundGroups();
    // Remembers where the log ends now, so that the messages searched for below can only come from
    // this test.
    const std::size_t logStart = LogText().size();

    EXPECT_FLOAT_EQ(audio->GetGroupVolume(CFixedString88("never")), 100.0f);
    audio->SetGroupVolume(CFixedString88("loud"), 150.0f);
    audio->SetGroupVolume(CFixedString88("quiet"), -5.0f);
    EXPECT_FLOAT_EQ(audio->GetGroupVolume(CFixedString88("loud")), 100.0f);
    EXPECT_FLOAT_EQ(audio->GetGroupVolume(CFixedString88("quiet")), 0.0f);

    EXPECT_EQ(GetSoundGroupNumber(CFixedString88("music")), 2);
    // Names are case sensitive: "Music" isn't "music" and falls back to 0 with a log message.
    EXPECT_EQ(GetSoundGroupNumber(CFixedString88("Music")), 0);
    EXPECT_EQ(GetSoundGroupNumber(CFixedString88("ambient")), 4);
    EXPECT_EQ(GetSoundGroupName(4).Str(), "ambient");
    // The number is kept in a byte: 300 - 256 = 44.
    EXPECT_EQ(GetSoundGroupNumber(CFixedString88("wrap")), 44);
    EXPECT_EQ(GetSoundGroupNumber(CFixedString88("empty")), 0);
    EXPECT_EQ(GetSoundGroupNumber(CFixedString88("broken")), 0);
    EXPECT_EQ(GetSoundGroupName(99).Str(), "other");
    EXPECT_EQ(GetSoundGroupName(3).Str(), "voice");

    types.Add("a");
    // The group named here takes the place of the type's own for this instance, so the volume and
    // the pause of "ambient" both reach it.
    const std::int32_t h = audio->PlayInGroup(CFixedString88("a"), CFixedString88("ambient"), -2.0f, -2.0f, -2, -2);
    audio->SetGroupVolume(CFixedString88("ambient"), 25.0f);
    EXPECT_FLOAT_EQ(Source(h)->gain, 0.25f);
    audio->PauseGroup(CFixedString88("ambient"), true);
    EXPECT_TRUE(audio->IsPaused(h));

    const std::string log = LogText().substr(logStart);
    EXPECT_NE(log.find("Can not find specified sound group 'Music'"), std::string::npos);
    EXPECT_NE(log.find("Can not find specified sound group 'broken'"), std::string::npos);
    EXPECT_NE(log.find("Can not find specified sound group num '99'"), std::string::npos);
    EXPECT_NE(log.find("invalid numeric_id 'x7' for sound group 'broken'"), std::string::npos);
    std::filesystem::current_path(old);
    ResetCustomSoundGroups();
}

// The letter is shared by the whole program, so its start depends on what ran earlier; at most 26
// calls bring it to Z, and the next must wrap to A.
TEST(AudioManagerStatistics, LettersWrapWithinAToZ) {
    char letter = 0;
    for (int i = 0; i < 26 && letter != 'Z'; ++i) letter = CAudioManager::NextStatisticsLetter();
    ASSERT_EQ(letter, 'Z');
    EXPECT_EQ(CAudioManager::NextStatisticsLetter(), 'A');
}

TEST(AudioManagerOnTheNullOutput, PlaysRealSoundsAndWritesStatisticsWithDebugThree) {
    compat::ManualClock clock{9'000'000};
    mwk::core::CGameDescription* description = mwk::core::CGameDescription::GetInstance();
    const std::int32_t debug = description->m_Debug;
    description->m_Debug = 3;
    std::filesystem::path folder =
        std::filesystem::path(mwk::core::WideToUtf8(mwk::core::CLog::Instance()->GetPath())).parent_path();
    // Files left by an earlier run would spoil the check that none exists before the time is up.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("sound_stat_", 0) == 0) std::filesystem::remove(entry.path());
    // Stops after Z so that the first file written below ends in A and the second in B.
    while (CAudioManager::NextStatisticsLetter() != 'Z') {
    }

    CAudioManager* audio = CAudioManager::Create();
    ASSERT_EQ(CAudioManager::Create(), audio);
    ASSERT_EQ(CAudioManager::GetInstance(), audio);
    EXPECT_TRUE(audio->IsAvailable()) << "the null output (ALSOFT_DRIVERS=null) opens";
    TypeTable types;
    audio->SetSoundTypes(&types);
    const std::vector<std::uint8_t>& file = mwk_test::TenSecondStereo();
    for (const char* id : {"music_loop", "click"}) {
        CSoundType* type = types.Add(id);
        type->m_Data = file.data();
        type->m_DataSize = file.size();
    }
    const std::int32_t a = audio->Play(CFixedString88("music_loop"));
    const std::int32_t b = audio->Play(CFixedString88("music_loop"));
    const std::int32_t c = audio->Play(CFixedString88("click"));
    // Three plays in a row get consecutive handles; a refused one between them would return 0 and
    // use none.
    ASSERT_EQ(c - a, 2);
    EXPECT_NE(b, 0);
    EXPECT_EQ(CountActiveSources(), 3);
    EXPECT_DOUBLE_EQ(audio->GetDuration(CFixedString88("click")), 10000.0);

    audio->Update();  // the statistics clock starts
    // Exactly 5000 ms isn't enough: statistics are written once more than that has passed, which
    // the extra millisecond proves.
    clock.advanceMs(5000);
    audio->Update();
    EXPECT_FALSE(std::filesystem::exists(folder / "sound_stat_A"));
    clock.advanceMs(1);
    audio->Update();
    // One line per type with instances, in the factory's (id) order.
    EXPECT_EQ(mwk_test::readFile(folder / "sound_stat_A"), "               click 1\n          music_loop 2\n");
    audio->Stop(c, 0.0f);
    // Erases the stopped click before the next file is due; a type without instances gets no line.
    audio->Update();
    clock.advanceMs(5001);
    audio->Update();
    EXPECT_EQ(mwk_test::readFile(folder / "sound_stat_B"), "          music_loop 2\n");

    audio->StopAllAndClear();
    EXPECT_EQ(CountActiveSources(), 0);
    CAudioManager::Destroy();
    EXPECT_EQ(CAudioManager::GetInstance(), nullptr);
    EXPECT_EQ(GetSourcePool(), nullptr);
    description->m_Debug = debug;
}

namespace {

// The loopback functions are an extension fetched by name; where it is absent, the device stays
// null and SetUp stops at its IsAvailable check. The attributes ask for 16-bit stereo at 44100,
// which the buffer in PlayFor has to match.
AudioDeviceOpening OpenLoopbackDevice() {
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    AudioDeviceOpening opening;
    opening.device = open != nullptr ? open(nullptr) : nullptr;
    opening.attributes = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                          ALC_FREQUENCY, 44100};
    return opening;
}

// The running system's manager on OpenAL Soft's loopback device, mixed by hand (no streaming
// thread): a sound plays exactly as far as the test renders it.
class AudioManagerOnALoopback : public ::testing::Test {
protected:
    void SetUp() override {
        // The thread and the opener must be set before Create, which opens the device. A streaming
        // thread would refill buffers at times the test doesn't control.
        SetAudioStreamingThreadEnabled(false);
        SetAudioDeviceOpener(&OpenLoopbackDevice);
        audio = CAudioManager::Create();
        ASSERT_TRUE(audio->IsAvailable());
        audio->SetSoundTypes(&types);
        mwk_test::OggParams shortTone;
        shortTone.frames = 4410;  // 0.1 s: three buffers, all queued by the start
        // Kept in a member because the types hold just a pointer to the bytes and the manager
        // reads them while playing.
        shortFile = mwk_test::MakeOgg(shortTone);
        for (const char* id : {"click", "once_at_a_time"}) {
            CSoundType* type = types.Add(id);
            type->m_Data = shortFile.data();
            type->m_DataSize = shortFile.size();
        }
        types.types["once_at_a_time"]->m_MaxConcurrentPlays = 1;
        CSoundType* music = types.Add("music");
        music->m_Data = mwk_test::TenSecondStereo().data();
        music->m_DataSize = mwk_test::TenSecondStereo().size();
    }
    void TearDown() override {
        // The manager goes first, while the types and bytes it points at still exist; then the
        // usual opener and thread are put back.
        CAudioManager::Destroy();
        SetAudioDeviceOpener({});
        SetAudioStreamingThreadEnabled(true);
    }
    // Mixes `frames` of output with the refills between, then one frame of the manager.
    void PlayFor(int frames) {
        auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        std::vector<std::int16_t> out(2048 * 2);
        for (int done = 0; done < frames; done += 2048) {
            render(GetAudioDevice(), out.data(), 2048);
            GetSourcePool()->RefillAll();
        }
        audio->Update();
    }
    // Asks the OpenAL sources and not the manager, so a paused source that was never given back
    // would show.
    static int PausedSources() {
        int paused = 0;
        for (int i = 0; i < CSourcePool::kSourceCount; ++i)
            if (GetSourcePool()->Source(i).GetState() == CAlSource::kPaused) ++paused;
        return paused;
    }

    TypeTable types;  // outlives the manager: instances point at their types
    std::vector<std::uint8_t> shortFile;
    CAudioManager* audio = nullptr;
};

}  // namespace

// A sound played to its end, one stopped and one paused that a screen stopped when it went
// each give their source back; only the music still playing keeps one.
TEST_F(AudioManagerOnALoopback, EverySoundThatEndsGivesItsSourceBack) {
    const std::int32_t music = audio->Play(CFixedString88("music"));
    const std::int32_t played = audio->Play(CFixedString88("click"));
    const std::int32_t stopped = audio->Play(CFixedString88("click"));
    ASSERT_NE(music, 0);
    ASSERT_NE(played, 0);
    ASSERT_NE(stopped, 0);
    ASSERT_EQ(CountActiveSources(), 3);

    audio->Stop(stopped, 0.0f);
    audio->Update();
    EXPECT_FALSE(audio->IsPlaying(stopped));
    EXPECT_EQ(CountActiveSources(), 2) << "a stopped sound gives its source back at the next update";

    PlayFor(8192);  // the click's 4,410 frames have played out
    // PlayFor has already run one update, which noticed the end; this second one erases the
    // instance.
    audio->Update();
    EXPECT_FALSE(audio->IsPlaying(played));
    EXPECT_TRUE(audio->IsPlaying(music));
    EXPECT_EQ(CountActiveSources(), 1) << "a sound played to its end gives its source back";

    // A screen pauses every sound (twice, as a level's end does) and goes without resuming.
    const std::int32_t paused = audio->Play(CFixedString88("click"));
    audio->PauseAll(true);
    audio->PauseAll(true);
    PlayFor(8192);
    ASSERT_TRUE(audio->IsPlaying(paused)) << "a paused sound waits for its resume";
    // The music and the new click, each on a source of its own.
    ASSERT_EQ(PausedSources(), 2);
    // Two pauses are still open on each sound and no resume will come, so without this call both
    // would keep their sources for good.
    audio->StopPaused();
    audio->Update();
    EXPECT_FALSE(audio->IsPlaying(paused));
    EXPECT_FALSE(audio->IsPlaying(music));
    EXPECT_EQ(CountActiveSources(), 0);
    EXPECT_EQ(PausedSources(), 0);
}

// A resume that comes after the stop (a menu's resume as its level goes) leaves the sound
// stopped: the type counts no playing instance, so the next play of a one-at-a-time sound
// starts.
TEST_F(AudioManagerOnALoopback, APausedSoundStoppedStaysStoppedWhenAResumeFollows) {
    const std::int32_t first = audio->Play(CFixedString88("once_at_a_time"));
    ASSERT_NE(first, 0);
    EXPECT_EQ(audio->Play(CFixedString88("once_at_a_time")), 0) << "one at a time";
    audio->PauseAll(true);
    audio->StopPaused();
    // Comes between the stop and the update that erases the instance. If it resumed the sound,
    // m_Playing would rise to 1 again and the single place of this type would look taken.
    audio->PauseAll(false);
    EXPECT_EQ(types.types["once_at_a_time"]->m_Playing, 0);
    EXPECT_TRUE(audio->IsPaused(first)) << "not resumed";
    EXPECT_FALSE(audio->Pause(first, true)) << "nor paused again";
    audio->Update();
    EXPECT_FALSE(audio->IsPlaying(first));
    EXPECT_EQ(CountActiveSources(), 0);
    // The real proof: with a maximum of 1 this play starts only if the stopped instance left
    // nothing in the count.
    const std::int32_t again = audio->Play(CFixedString88("once_at_a_time"));
    EXPECT_NE(again, 0);
    EXPECT_EQ(CountActiveSources(), 1);
}
