/*
 * Drives the OpenAL source pool through its public functions and compares what the sources report
 * with what the AL objects hold. The fixture's tests render through a loopback device with the
 * streaming thread switched off, so the mixer advances when a test renders samples and buffers are
 * refilled when it calls RefillAll. The later pool tests let the real streaming thread run, on
 * loopback or on the null output. The device opener, the notifier's last device and the pool are
 * shared by the whole process, so a test sets the opener before InitOpenAL and puts the default
 * back after ShutdownOpenAL.
 */
#include "loopback.h"
#include "oggfixture.h"
#include "sound/openal/devicenotifier.h"
#include "sound/openal/openalpool.h"
#include "test_support.h"

#include "engine/core/shellservices.h"

#include <AL/alext.h>
#include <gtest/gtest.h>
#include <win32/dialogs.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace mwk::sound;

namespace {

// Run by hand, the program gets the null output as under CTest (the wave-file child run
// chooses its own).
bool Ready() {
    mwk_test::UsePrivateDataFolders();
    // The final 1 overwrites a value from the caller's environment; the 0 two calls further on
    // keeps one, so a driver chosen outside still wins.
    setenv("MWK_MESSAGE_BOX", "stderr", 1);
    if (std::getenv("MWK_WAVE_CHILD") == nullptr) setenv("ALSOFT_DRIVERS", "null", 0);
    return true;
}
// The initialiser runs before main, so the environment is settled before a test can open a device.
// The value itself is never read.
[[maybe_unused]] const bool g_openalpool_ready = Ready();

// Counts the recorded boxes with this caption. An empty text matches whatever the box says, which
// lets a test assert that no box of a kind was shown.
int Boxes(const std::wstring& caption, const std::wstring& text) {
    int n = 0;
    for (const auto& box : compat::GetShownMessageBoxes())
        if (box.caption == caption && (text.empty() || box.text == text)) ++n;
    return n;
}

// Asks AL itself instead of the source object, because the two may differ: a source that ran out
// of buffers is AL_STOPPED while its IsStopped is still false.
ALint AlState(CAlSource* source) {
    ALint state = 0;
    alGetSourcei(source->GetAlSource(), AL_SOURCE_STATE, &state);
    return state;
}

// Encoded on first use and kept until the program ends, so pointers into it stay valid for every
// source. The channels carry different sines (0.017 and 0.031 radians a frame), so swapped
// channels or a shifted start show up when samples are compared.
const std::vector<std::uint8_t>& ShortStereo() {  // 0.1 s
    static const std::vector<std::uint8_t> file = [] {
        mwk_test::OggParams params;
        params.frames = 4410;
        params.signal = [](long frame, int channel) {
            return static_cast<float>(0.4 * std::sin(frame * (channel ? 0.031 : 0.017)));
        };
        return mwk_test::MakeOgg(params);
    }();
    return file;
}

// Gives each test a fresh pool on a loopback device and leaves the shared settings at their
// defaults afterwards.
class LoopbackPool : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before InitOpenAL: with a streaming thread running, the refills would no
        // longer happen at the points the tests choose.
        SetAudioStreamingThreadEnabled(false);
        SetAudioDeviceOpener(&mwk_test::OpenLoopbackDevice);
        // The notifier ignores a device id it has already seen, so an id left by an earlier test
        // could swallow a change this one delivers.
        DeviceChangeNotifier::GetInstance()->ResetLastDevice();
        ASSERT_TRUE(InitOpenAL(true));
        compat::ClearShownMessageBoxes();
    }
    // The pool is shut down before the opener is replaced. An empty opener selects the default
    // device again, and the thread is enabled for tests outside this fixture.
    void TearDown() override {
        ShutdownOpenAL(true);
        SetAudioDeviceOpener({});
        SetAudioStreamingThreadEnabled(true);
    }
    // Renders in blocks and refills after each, as the streaming thread would. Pump(4096) makes
    // four blocks of 1024 frames; the last block is cut to what is left. A step longer than the
    // queued audio would starve the sources before the refill.
    void Pump(int frames, int step = 1024) {
        for (int done = 0; done < frames; done += step) {
            mwk_test::RenderLoopback(std::min(step, frames - done));
            GetSourcePool()->RefillAll();
        }
    }
    // Returns null, without playing, when the pool refuses the data; callers assert on the result.
    CAlSource* Start(const std::vector<std::uint8_t>& file) {
        CAlSource* source = AcquireSource(file.data(), file.size());
        if (source != nullptr) source->Play();
        return source;
    }
};

}  // namespace

TEST_F(LoopbackPool, SetsTheListenerAndGivesEverySourceDirectChannels) {
    ALfloat orientation[6] = {};
    alGetListenerfv(AL_ORIENTATION, orientation);
    // The first three numbers are the direction the listener faces (into the screen), the last
    // three the up direction.
    const ALfloat expected[6] = {0, 0, -1, 0, 1, 0};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(orientation[i], expected[i]) << i;
    // Starts away from zero, so a query that writes nothing fails the check.
    ALfloat position[3] = {1, 1, 1};
    alGetListenerfv(AL_POSITION, position);
    EXPECT_EQ(position[0] + position[1] + position[2], 0.0f);
    // Direct channels send left and right straight to the outputs. The looping test compares
    // output with decoded samples and would fail if the mixer placed the channels in space.
    for (int i = 0; i < CSourcePool::kSourceCount; ++i) {
        ALint direct = 0;
        alGetSourcei(GetSourcePool()->Source(i).GetAlSource(), AL_DIRECT_CHANNELS_SOFT, &direct);
        ASSERT_EQ(direct, 1) << i;
    }
    EXPECT_FALSE(GetSourcePool()->IsStreaming());
    EXPECT_EQ(CountActiveSources(), 0);
}

TEST_F(LoopbackPool, DataDecodingToNothingStaysStopped) {
    // The headers are valid, so a source is handed out, but Play finds no samples to queue. The
    // source still occupies its slot until it is released.
    const std::vector<std::uint8_t> empty = mwk_test::MakeHeadersOnlyOgg(2, 44100);
    CAlSource* source = Start(empty);
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->IsStopped());
    EXPECT_EQ(CountActiveSources(), 1);
    ReleaseSource(source);
    EXPECT_EQ(CountActiveSources(), 0);
    const std::string junk = "not a sound";
    // Here opening the data fails, and the slot tried for it must be free again afterwards.
    EXPECT_EQ(AcquireSource(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()), nullptr);
    EXPECT_EQ(CountActiveSources(), 0);
}

TEST_F(LoopbackPool, PositionCountsTheRefilledBuffersAndTheQueueOffset) {
    CAlSource* source = Start(mwk_test::TenSecondStereo());
    ASSERT_NE(source, nullptr);
    // Each block of 2048 frames uses up one buffer, which the refill takes off the queue. The
    // position of 6144 / 44100 = 0.139 s therefore has to come from the count of finished buffers.
    Pump(3 * 2048, 2048);
    EXPECT_NEAR(source->GetPosition(), 3 * 2048 / 44100.0, 0.003);
    // 441 frames end inside a buffer, so nothing leaves the queue and the extra 10 ms must come
    // from the offset within it.
    Pump(441, 441);
    EXPECT_NEAR(source->GetPosition(), (3 * 2048 + 441) / 44100.0, 0.003);
    EXPECT_DOUBLE_EQ(source->GetDuration(), 10.0);

    source->Seek(5.0);
    EXPECT_NEAR(source->GetPosition(), 5.0, 0.001);
    source->Seek(1e9);  // past the end: from the start again
    EXPECT_FALSE(source->IsStopped());
    EXPECT_NEAR(source->GetPosition(), 0.0, 0.001);
    // The result of 0.046 s shows that the wrapped seek also cleared the count of buffers played
    // before it.
    Pump(2048, 2048);
    EXPECT_NEAR(source->GetPosition(), 2048 / 44100.0, 0.003);
    EXPECT_EQ(AlState(source), AL_PLAYING);

    source->Pause();
    source->Seek(3.0);  // a paused sound stays paused
    EXPECT_EQ(source->GetState(), CAlSource::kPaused);
    EXPECT_EQ(AlState(source), AL_PAUSED);
}

TEST_F(LoopbackPool, LoopingRewindsWithoutAGap) {
    const std::vector<std::uint8_t>& file = ShortStereo();
    // The reference is decoded by the engine's own stream class, so the comparison concerns
    // queueing and rewinding and not decoder differences.
    COggStream reference(8192);
    ASSERT_TRUE(reference.Open(file.data(), file.size()));
    // Room for 64 samples more than the expected 8820, so a decode that gives too many is noticed.
    // Read returns bytes, hence the division by two.
    std::vector<std::int16_t> pcm(4410 * 2 + 64);
    pcm.resize(reference.Read(pcm.data(), pcm.size() * 2) / 2);
    ASSERT_EQ(pcm.size(), 8820u);

    CAlSource* source = AcquireSource(file.data(), file.size());
    ASSERT_NE(source, nullptr);
    source->SetLooping(true);
    source->Play();
    std::vector<std::int16_t> out;
    // 14 blocks of 1024 frames are 28,672 samples, a little more than three loops of 8820.
    for (int i = 0; i < 14; ++i) {
        const std::vector<std::int16_t> part = mwk_test::RenderLoopback(1024);
        out.insert(out.end(), part.begin(), part.end());
        GetSourcePool()->RefillAll();
    }
    // The mixer starts a little late and ramps its gain in: find where the loop starts,
    // then every later output sample must be the loop's sample at that place (three loops).
    auto mismatch = [&](std::size_t lag, std::size_t from, std::size_t to) {
        // Returns the largest difference from the endlessly repeated reference. The caller must
        // keep `from` at or above `lag`, because the subtraction is unsigned.
        int worst = 0;
        for (std::size_t i = from; i < to && i < out.size(); ++i)
            worst = std::max(worst, std::abs(out[i] - pcm[(i - lag) % pcm.size()]));
        return worst;
    };
    // The lag counts interleaved samples and grows by two, so left is compared with left. The
    // first 1024 samples after it are skipped for the gain ramp, and a difference of 2 is allowed
    // for rounding.
    std::size_t lag = 0;
    while (lag < 2048 && mismatch(lag, lag + 1024, lag + 3072) > 2) lag += 2;
    ASSERT_LT(lag, 2048u) << "the loop's start is not found in the output";
    EXPECT_LE(mismatch(lag, lag + 1024, out.size()), 2);
    EXPECT_GT(out.size() - lag, 3 * pcm.size());
    source->Update();
    EXPECT_FALSE(source->IsStopped());
}

TEST_F(LoopbackPool, EndsWhenTheQueueRunsDryAtTheEndOfTheStreamOnly) {
    CAlSource* shortOne = Start(ShortStereo());
    CAlSource* longOne = Start(mwk_test::TenSecondStereo());
    ASSERT_NE(shortOne, nullptr);
    ASSERT_NE(longOne, nullptr);
    // The short sound fits in the queue whole, yet nothing has played, so reaching the end of the
    // data alone must not end it.
    shortOne->Update();
    EXPECT_FALSE(shortOne->IsStopped());
    // No refill while 5 buffers' worth of frames play: the long one underruns.
    mwk_test::RenderLoopback(5 * 2048);
    // 10,240 frames exceed both the short sound's 4410 and the long one's queue, so AL has stopped
    // both. The short stream has no more data and ends; the long one is merely starved.
    shortOne->Update();
    longOne->Update();
    EXPECT_TRUE(shortOne->IsStopped());
    EXPECT_FALSE(longOne->IsStopped());
    EXPECT_EQ(AlState(longOne), AL_STOPPED);
    // The refill queues new buffers and must also restart the source, since AL does not resume a
    // stopped source by itself.
    GetSourcePool()->RefillAll();
    EXPECT_EQ(AlState(longOne), AL_PLAYING);
}

TEST_F(LoopbackPool, TheSixtyFifthSourceIsRefusedWithABox) {
    const std::vector<std::uint8_t>& file = ShortStereo();
    for (int i = 0; i < CSourcePool::kSourceCount; ++i) ASSERT_NE(AcquireSource(file.data(), file.size()), nullptr);
    // Held until the test ends, so that the refusal's box is shown and can be counted.
    mwk::core::CVisibleMessageBoxes visible;
    EXPECT_EQ(AcquireSource(file.data(), file.size()), nullptr);
    EXPECT_EQ(Boxes(L"Error", L"Total number of concurrently playing sounds exceeded allowed maximum (64)."), 1);
    // Slot 7 is now the one free place among 64, so the next request must find it in the middle of
    // the pool.
    ReleaseSource(&GetSourcePool()->Source(7));
    EXPECT_EQ(AcquireSource(file.data(), file.size()), &GetSourcePool()->Source(7));
}

TEST_F(LoopbackPool, ADeviceChangeKeepsGainDirectChannelsAndPause) {
    CAlSource* loud = Start(mwk_test::TenSecondStereo());
    CAlSource* paused = Start(mwk_test::TenSecondStereo());
    ASSERT_NE(paused, nullptr);
    loud->SetGain(0.4f);
    Pump(4096);
    paused->Pause();
    const double before = loud->GetPosition();
    // Kept for comparing addresses; the device behind it is gone after the change.
    ALCdevice* oldDevice = GetAudioDevice();

    // The checks follow without a wait, so the new device and context must be in place when this
    // call returns.
    DeviceChangeNotifier::GetInstance()->DeliverFromSystemThread(eRender, eConsole, L"{new-device}");

    EXPECT_NE(GetAudioDevice(), oldDevice);
    ASSERT_NE(GetAudioContext(), nullptr);
    // AL sources belong to their context, so gain, direct channels and pause state have to be
    // applied again to the sources of the new one.
    ALfloat gain = 0;
    alGetSourcef(loud->GetAlSource(), AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.4f);
    ALint direct = 0;
    alGetSourcei(loud->GetAlSource(), AL_DIRECT_CHANNELS_SOFT, &direct);
    EXPECT_EQ(direct, 1);
    EXPECT_EQ(AlState(loud), AL_PLAYING);
    // The sound goes on from where it was, plus the time the change took.
    EXPECT_GE(loud->GetPosition(), before - 0.001);
    EXPECT_LT(loud->GetPosition(), before + 1.0);
    EXPECT_EQ(paused->GetState(), CAlSource::kPaused);
    EXPECT_EQ(AlState(paused), AL_PAUSED);
}

TEST_F(LoopbackPool, AFailedReinitialisationMakesNoAlCallsUntilTheNextChange) {
    CAlSource* source = Start(mwk_test::TenSecondStereo());
    ASSERT_NE(source, nullptr);
    Pump(2048);
    // An opening without a device makes the next reinitialisation fail and leaves no current
    // context.
    SetAudioDeviceOpener([] { return AudioDeviceOpening{}; });
    DeviceChangeNotifier::GetInstance()->DeliverFromSystemThread(eRender, eConsole, L"{gone}");
    EXPECT_EQ(GetAudioContext(), nullptr);
    EXPECT_EQ(Boxes(L"Warning", L""), 0);  // the change thread only logs

    {
        // Any AL call now fails and would show its box.
        mwk::core::CVisibleMessageBoxes visible;
        for (int i = 0; i < 5; ++i) GetSourcePool()->RefillAll();
        source->Update();
        source->SetGain(0.3f);
        source->Seek(4.0);  // where the resume will start
        EXPECT_DOUBLE_EQ(source->GetPosition(), 4.0);
        EXPECT_FALSE(source->IsStopped());  // suspended, not ended
        EXPECT_EQ(AcquireSource(ShortStereo().data(), ShortStereo().size()), nullptr);
        EXPECT_EQ(Boxes(L"OpenAL error", L""), 0);
    }

    SetAudioDeviceOpener(&mwk_test::OpenLoopbackDevice);
    DeviceChangeNotifier::GetInstance()->DeliverFromSystemThread(eRender, eConsole, L"{back}");
    ASSERT_NE(GetAudioContext(), nullptr);
    EXPECT_EQ(AlState(source), AL_PLAYING);
    EXPECT_GE(source->GetPosition(), 4.0 - 0.001);
    EXPECT_LT(source->GetPosition(), 5.0);
    // The gain was set while no context existed, so it must have been remembered by the source and
    // applied on the resume.
    ALfloat gain = 0;
    alGetSourcef(source->GetAlSource(), AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.3f);
}

TEST(DeviceChangeNotifier, CallsOnceForANewRenderDeviceOnly) {
    // Static, so the callback can count without capturing anything. It is reset because a static
    // keeps its value when the test is repeated.
    static std::atomic<int> calls{0};
    calls = 0;
    DeviceChangeNotifier* notifier = DeviceChangeNotifier::GetInstance();
    notifier->ResetLastDevice();
    notifier->SetCallback([](int) { ++calls; });
    notifier->DeliverFromSystemThread(eCapture, eConsole, L"mic");
    EXPECT_EQ(calls, 0);
    // The system announces a new default device once for each role. Three notices with the same id
    // must lead to one call.
    for (ERole role : {eConsole, eMultimedia, eCommunications}) notifier->DeliverFromSystemThread(eRender, role, L"a");
    EXPECT_EQ(calls, 1);
    notifier->DeliverFromSystemThread(eRender, eConsole, L"a");
    EXPECT_EQ(calls, 1);
    notifier->DeliverFromSystemThread(eRender, eConsole, L"b");
    EXPECT_EQ(calls, 2);
    // With no callback set, a delivery must pass quietly; the count stays at 2.
    notifier->SetCallback(nullptr);
    notifier->DeliverFromSystemThread(eRender, eConsole, L"c");
    EXPECT_EQ(calls, 2);
}

TEST(SourcePool, WithoutADeviceWarnsEvenWhileSilencedAndComesUpWithTheDevice) {
    SetAudioDeviceOpener([] { return AudioDeviceOpening{}; });
    DeviceChangeNotifier::GetInstance()->ResetLastDevice();
    compat::ClearShownMessageBoxes();
    mwk::core::SetMessageBoxSilent(true);
    EXPECT_FALSE(InitOpenAL(true));
    // The warning has to get through the silent mode, and that mode must be back in force
    // afterwards.
    EXPECT_TRUE(mwk::core::IsMessageBoxSilent());
    EXPECT_EQ(Boxes(L"Warning", L"Cannot initialize audio subsystem."), 1);
    // The pool exists even without a device, which is what lets a device plugged in later bring it
    // up.
    ASSERT_NE(GetSourcePool(), nullptr);
    EXPECT_FALSE(GetSourcePool()->IsStreaming());
    const std::vector<std::uint8_t>& file = ShortStereo();
    EXPECT_EQ(AcquireSource(file.data(), file.size()), nullptr);

    SetAudioDeviceOpener(&mwk_test::OpenLoopbackDevice);
    DeviceChangeNotifier::GetInstance()->DeliverFromSystemThread(eRender, eConsole, L"{plugged-in}");
    ASSERT_NE(GetAudioContext(), nullptr);
    EXPECT_TRUE(GetSourcePool()->IsStreaming());
    CAlSource* source = AcquireSource(file.data(), file.size());
    ASSERT_NE(source, nullptr);
    source->Play();
    EXPECT_FALSE(source->IsStopped());
    ShutdownOpenAL(true);
    EXPECT_EQ(GetSourcePool(), nullptr);
    SetAudioDeviceOpener({});
}

TEST(SourcePool, DestructionWaitsForTheStreamingThread) {
    SetAudioDeviceOpener(&mwk_test::OpenLoopbackDevice);
    const std::vector<std::uint8_t>& file = mwk_test::TenSecondStereo();
    // Shutdown is repeated with eight playing sources, and the rendered 4096 frames give the
    // streaming thread buffers to refill just then. Several cycles vary the moment at which the
    // two meet.
    for (int cycle = 0; cycle < 6; ++cycle) {
        ASSERT_TRUE(InitOpenAL(true));
        ASSERT_TRUE(GetSourcePool()->IsStreaming());
        for (int i = 0; i < 8; ++i) {
            CAlSource* source = AcquireSource(file.data(), file.size());
            ASSERT_NE(source, nullptr);
            source->Play();
        }
        mwk_test::RenderLoopback(4096);
        ShutdownOpenAL(true);
        ASSERT_EQ(GetSourcePool(), nullptr);
        ASSERT_EQ(GetAudioDevice(), nullptr);
    }
    SetAudioDeviceOpener({});
}

TEST(SourcePool, ResumesAfterADeviceChangeWhereTheSoundWouldBeOnTheNullOutput) {
    SetAudioDeviceOpener({});
    SetAudioStreamingThreadEnabled(true);
    DeviceChangeNotifier::GetInstance()->ResetLastDevice();
    ASSERT_TRUE(InitOpenAL(true)) << "the null output (ALSOFT_DRIVERS=null) opens";
    CAlSource* source = AcquireSource(mwk_test::TenSecondStereo().data(), mwk_test::TenSecondStereo().size());
    ASSERT_NE(source, nullptr);
    source->Play();
    source->Seek(2.0);
    // Taken after the seek, so the sound's expected position is 2.0 plus the time since this
    // point.
    const auto start = std::chrono::steady_clock::now();
    // The new device takes half a second to come.
    SetAudioDeviceOpener([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        AudioDeviceOpening opening;
        // A null name opens the default device, which is the null output under the environment set
        // at start-up.
        opening.device = alcOpenDevice(nullptr);
        return opening;
    });
    DeviceChangeNotifier::GetInstance()->DeliverFromSystemThread(eRender, eConsole, L"{slow-device}");
    // Read before the wall clock, so the measured time is at least what the position can include.
    // The 0.2 s on either side allows for buffering and the output's own pace.
    const double position = source->GetPosition();
    // The wall time since the seek: the suspension and whatever a loaded machine adds.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(wall, 0.5);
    EXPECT_GE(position, 2.5 - 0.2);
    EXPECT_LE(position, 2.0 + wall + 0.2);
    EXPECT_FALSE(source->IsStopped());
    ShutdownOpenAL(true);
    SetAudioDeviceOpener({});
}
