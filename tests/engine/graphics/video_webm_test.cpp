// WebM video: the memory reader, the colour conversion, and opaque and translucent videos
// played from small files made by the tests, threaded and not.
#include "engine/core/threadpool.h"
#include "engine/core/timesystem.h"
#include "engine/graphics/surface.h"
#include "engine/graphics/texture.h"
#include "engine/graphics/videowebm.h"
#include "webm_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

using namespace mwk::graphics;
using mwk_test::GreyRamp;
using mwk_test::MakeWebm;
using mwk_test::RampLuma;
using mwk_test::WebmSpec;

namespace {

// Picks one byte out of a packed pixel: shift 0 is blue, 8 green, 16 red and 24 alpha, the order
// the colour test below checks. For 0xFF102030 a shift of 16 gives 0x10.
int Channel(std::uint32_t pixel, int shift) {
    return static_cast<int>((pixel >> shift) & 0xFF);
}

// The frame of a grey ramp that a pixel shows, or -1 when it matches none closely.
int RampFrameOf(std::uint32_t pixel, int count) {
    // The lowest matching frame wins, so the answer is clear only while the greys of the ramp lie
    // further apart than the tolerance.
    for (int i = 0; i < count; ++i) {
        const std::uint32_t expected = YuvToBgra(RampLuma(i), 128, 128, 255);
        bool close = true;
        // The pictures have been through a lossy encoder, so each colour channel may be off by up
        // to 4 levels. Alpha gets no tolerance: anything but 255 makes the pixel match no frame.
        for (int shift : {0, 8, 16}) close = close && std::abs(Channel(pixel, shift) - Channel(expected, shift)) <= 4;
        if (close && Channel(pixel, 24) == 255) return i;
    }
    return -1;
}

// Gives the pixels' owner for either kind of video. The video must be open and must have been
// opened while a MemoryTextures object was alive; otherwise the pointer cast yields null and there
// is nothing to dereference.
const CMemoryVideoTexture& TextureOf(const CVideo& video) {
    if (auto* opaque = dynamic_cast<const CWebMOpaqueVideo*>(&video))
        return *dynamic_cast<const CMemoryVideoTexture*>(opaque->GetTexture());
    // The cast to a reference throws std::bad_cast for a video of neither kind, where a pointer
    // cast would give null.
    return *dynamic_cast<const CMemoryVideoTexture*>(dynamic_cast<const CWebMTranslucentVideo&>(video).GetTexture());
}

// Drives the time system with a manual clock, so Update sees exact frame deltas.
class VideoClock {
public:
    // m_Clock already exists when this body runs, so the closing Update takes its reading as the
    // starting point. Without that Update the first Advance would also measure whatever time had
    // passed before.
    VideoClock() {
        // Other tests of this program may have left the application paused.
        mwk::core::CTimeSystem::CTimerGroup* root = mwk::core::CTimeSystem::Instance()->GetRootGroup();
        while (root->IsPaused()) root->SetPaused(false);
        // A scale left over from another test would stretch or shrink the steps that the tests
        // count in exact milliseconds.
        root->m_Scale = 1.0f;
        mwk::core::CTimeSystem::Instance()->Update();
    }
    // Moves the clock, then lets the time system notice it; a video's own Update must come after
    // this to see the step. The assertion leaves only this function when it fails, so the calling
    // test runs on. The step has to fit in 32 signed bits.
    void Advance(std::uint64_t ms) {
        m_Clock.advanceMs(ms);
        mwk::core::CTimeSystem::Instance()->Update();
        ASSERT_EQ(mwk::core::CTimeSystem::Instance()->GetLastDelta(), static_cast<std::int32_t>(ms));
    }

private:
    compat::ManualClock m_Clock;
};

// Counts what each task is doing: a task queued again before the last run of it was
// waited for is a second task of the same video in the queue.
class CountingQueue : public IVideoTaskQueue {
public:
    explicit CountingQueue(mwk::mt::CThreadPool& pool) : m_Pool(pool) {}
    bool IsStarted() override { return m_Pool.IsStarted(); }
    std::int32_t Enqueue(mwk::mt::CThreadPool::CTask* task) override {
        // The lock is held across the pool's Enqueue, so the id and the task are recorded before a
        // thread that waits for this id can reach its own bookkeeping in WaitForTask.
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Outstanding.count(task) != 0) ++violations;
        const std::int32_t id = m_Pool.Enqueue(task);
        // An id of -1 means the pool did not take the task, so it is neither outstanding nor
        // counted.
        if (id != -1) {
            m_Outstanding.insert(task);
            m_TaskOf[id] = task;
            ++enqueued;
        }
        return id;
    }
    // Cancelling leaves the task marked as outstanding; the mark goes away only through
    // WaitForTask. A video that cancels a task and queues it again without waiting is therefore
    // counted as a violation.
    bool Cancel(std::int32_t id) override { return m_Pool.Cancel(id); }
    bool WaitForTask(std::int32_t id) override {
        // The wait happens before the lock is taken. Waiting with the lock held would block every
        // Enqueue until the task had ended.
        const bool ok = m_Pool.WaitForTask(id);
        std::lock_guard<std::mutex> lock(m_Mutex);
        // An id that was never handed out maps to a null task here, and erasing that from the set
        // changes nothing.
        m_Outstanding.erase(m_TaskOf[id]);
        return ok;
    }
    int violations = 0;
    int enqueued = 0;

private:
    mwk::mt::CThreadPool& m_Pool;
    std::mutex m_Mutex;
    std::set<mwk::mt::CThreadPool::CTask*> m_Outstanding;
    std::map<std::int32_t, mwk::mt::CThreadPool::CTask*> m_TaskOf;
};

// Videos made while it lives paint into memory textures, which the tests read back.
class MemoryTextures {
public:
    // The factory is lent by pointer, so this object has to outlive the opening of the videos that
    // use it. Setting null on destruction brings back the default textures that paint into a
    // surface.
    MemoryTextures() { SetVideoTextureFactory(&m_Factory); }
    ~MemoryTextures() { SetVideoTextureFactory(nullptr); }

private:
    CMemoryVideoTextureFactory m_Factory;
};

// Makes a queue the current one for a scope and leaves none behind. A video settles whether it is
// threaded when it is constructed, so this must be in place before the video is made. Declare it
// after the queue it points to, so that the queue is withdrawn before it is destroyed.
class ScopedQueue {
public:
    explicit ScopedQueue(IVideoTaskQueue* queue) { SetVideoTaskQueue(queue); }
    ~ScopedQueue() { SetVideoTaskQueue(nullptr); }
};

// A queue whose workers never run: videos made under it play unthreaded.
class StoppedQueue : public IVideoTaskQueue {
public:
    bool IsStarted() override { return false; }
    std::int32_t Enqueue(mwk::mt::CThreadPool::CTask*) override { return -1; }
    bool Cancel(std::int32_t) override { return false; }
    bool WaitForTask(std::int32_t) override { return true; }
};

}  // namespace

TEST(MkvReader, ReadAndLengthFollowTheirContract) {
    MWKMkvReader reader;
    std::int64_t total = 0, available = 0;
    EXPECT_EQ(reader.Length(&total, &available), -1);
    // A refused Open leaves the reader closed, which is why the Open with real data just below can
    // still succeed on the same object.
    EXPECT_EQ(reader.Open(nullptr, 4), -1);
    const unsigned char data[4] = {1, 2, 3, 4};
    ASSERT_EQ(reader.Open(data, 4), 0);
    // A reader that is already open refuses a second Open and keeps serving the first data, as the
    // lengths below show.
    EXPECT_EQ(reader.Open(data, 4), -1);
    EXPECT_EQ(reader.Length(&total, &available), 0);
    EXPECT_EQ(total, 4);
    EXPECT_EQ(available, 4);

    // One read of the four bytes 1 2 3 4, with the expected result and the whole expected buffer,
    // so that bytes which must stay untouched are checked too.
    struct Case {
        std::int64_t position, length;
        int result;
        std::vector<unsigned char> bytes;
    };
    // A negative position or length fails, and so does a start at the very end (position 4). A
    // length of zero succeeds and writes nothing. A read that runs over the end succeeds with what
    // is there: 10 bytes from position 2 deliver only 3 and 4.
    const Case cases[] = {
        {-1, 1, -1, {9, 9, 9, 9}}, {0, -1, -1, {9, 9, 9, 9}}, {4, 1, -1, {9, 9, 9, 9}},
        {1, 0, 0, {9, 9, 9, 9}},   {1, 2, 0, {2, 3, 9, 9}},   {2, 10, 0, {3, 4, 9, 9}},
    };
    for (const Case& c : cases) {
        // The filler 9 does not occur in the data, so a byte written by mistake stands out.
        std::vector<unsigned char> buffer(4, 9);
        EXPECT_EQ(reader.Read(c.position, c.length, buffer.data()), c.result) << c.position << "," << c.length;
        EXPECT_EQ(buffer, c.bytes) << c.position << "," << c.length;
    }
}

TEST(VideoColour, StudioRangeYuvAndAlphaLuma) {
    struct Case {
        int y, u, v;
        int b, g, r;
    };
    // Luma runs from 16 for black to 235 for white. Grey 126 lies 110 steps above black, and 110 *
    // 255 / 219 is about 128. The all-zero input would give negative blue and red, which are
    // clamped to 0.
    const Case cases[] = {
        {16, 128, 128, 0, 0, 0},   {235, 128, 128, 255, 255, 255}, {81, 90, 240, 0, 0, 255},
        {145, 54, 34, 1, 255, 0},  {0, 0, 0, 0, 135, 0},           {126, 128, 128, 128, 128, 128},
    };
    for (const Case& c : cases) {
        // 77 is an arbitrary alpha that must come through unchanged, whatever the colour.
        const std::uint32_t p = YuvToBgra(c.y, c.u, c.v, 77);
        EXPECT_EQ(Channel(p, 0), c.b) << c.y << " " << c.u << " " << c.v;
        EXPECT_EQ(Channel(p, 8), c.g) << c.y << " " << c.u << " " << c.v;
        EXPECT_EQ(Channel(p, 16), c.r) << c.y << " " << c.u << " " << c.v;
        EXPECT_EQ(Channel(p, 24), 77);
    }
    // Alpha stretches the same luma range but rounds down: 128 gives 112 * 255 / 219, about 130.4,
    // so 130. Luma 235 yields 254, although the colour conversion turns it into 255; full opacity
    // starts at 236. Values below 16 are clamped to 0.
    const std::pair<int, int> alphas[] = {{0, 0}, {15, 0}, {16, 0}, {17, 1}, {128, 130}, {235, 254}, {236, 255}, {255, 255}};
    for (auto [luma, alpha] : alphas) EXPECT_EQ(AlphaFromLuma(luma), alpha) << luma;
}

// Common ground for the unthreaded opaque tests. The order of the members matters: scoped takes
// the address of stopped, and both the texture factory and the queue must be set before a test
// body constructs its video. Members are destroyed in reverse, after the videos local to the test
// are gone.
class OpaqueVideo : public ::testing::Test {
protected:
    MemoryTextures textures;
    StoppedQueue stopped;
    ScopedQueue scoped{&stopped};
    VideoClock clock;
};

TEST_F(OpaqueVideo, RefusesWhatIsNoVideo) {
    CWebMOpaqueVideo video;
    const std::string garbage = "not a webm file at all";
    // The blocks still carry the encoded pictures; only the track header says audio. The refusal
    // therefore has to come from the track's type and codec and not from missing data.
    WebmSpec audioOnly = GreyRamp(2, 100, 1);
    audioOnly.videoTrack = false;
    const std::string noVideo = MakeWebm(audioOnly);
    // The same object is tried again after each refusal, so a failed Open must leave it closed and
    // reusable.
    EXPECT_FALSE(video.Open(nullptr, 10));
    EXPECT_FALSE(video.Open(garbage.data(), 0));
    EXPECT_FALSE(video.Open(garbage.data(), static_cast<std::int64_t>(garbage.size())));
    EXPECT_FALSE(video.Open(noVideo.data(), static_cast<std::int64_t>(noVideo.size())));
    // An element claiming far more bytes than the file holds (here 2.4 GB for a string of
    // the file's header) is refused before anything is reserved for it.
    WebmSpec small = GreyRamp(6, 40, 3);
    small.width = small.height = 16;
    std::string huge = MakeWebm(small);
    const std::pair<std::size_t, char> patches[] = {{0x8f70, 0x00}, {0x0100, 0x06}, {0xd206, '\x90'}, {0x0006, '\xf9'}};
    // Offsets wrap at the file's length, so which bytes change depends on that length. Altering
    // the frames or the size of small moves the patches to other places.
    for (auto [offset, value] : patches) huge[offset % huge.size()] = value;
    EXPECT_FALSE(video.Open(huge.data(), static_cast<std::int64_t>(huge.size())));
    // A track header asking for a picture over 256 MB is refused before its buffers are made.
    for (const auto& [side, opens] : {std::pair{2048, true}, std::pair{8193, false}, std::pair{16384, false}}) {
        WebmSpec big = small;
        // Only the size claimed in the header grows; the coded pictures stay 16 by 16. At four
        // bytes a pixel, 8192 by 8192 is exactly 256 MB, so 8193 is the first square side over the
        // limit, while 2048 needs 16 MB and opens.
        big.headerWidth = big.headerHeight = side;
        const std::string file = MakeWebm(big);
        CWebMOpaqueVideo sized;
        EXPECT_EQ(sized.Open(file.data(), static_cast<std::int64_t>(file.size())), opens) << side;
    }
    EXPECT_EQ(video.GetTexture(), nullptr);
    video.Draw(nullptr, 0, 0);  // harmless while not open
}

TEST_F(OpaqueVideo, ShowsEachFrameForItsTimeAndColoursByTheFormulas) {
    // Ten frames of 100 ms with a key frame at 0, 4 and 8, so most pictures can only be decoded
    // after the ones before them.
    WebmSpec spec = GreyRamp(10, 100, 4);
    spec.frames[3].y = 81, spec.frames[3].u = 90, spec.frames[3].v = 240;  // red
    const std::string file = MakeWebm(spec);
    CWebMOpaqueVideo video;
    ASSERT_TRUE(video.Open(file.data(), static_cast<std::int64_t>(file.size())));
    EXPECT_EQ(video.GetWidth(), 64);
    EXPECT_EQ(video.GetHeight(), 48);
    EXPECT_EQ(video.GetDuration(), 1000);
    // Open alone already puts the first frame into the texture, before any Update or Draw.
    EXPECT_EQ(RampFrameOf(TextureOf(video).GetPixels()[0], 10), 0);

    // Half-frame steps show each frame at its start and in its middle: step 6 is 300 ms and step 7
    // is 350 ms, and both must show frame 3. The last step reaches 950 ms and so stays short of
    // the end at 1000.
    for (int step = 1; step < 20; ++step) {
        clock.Advance(50);
        video.Update();
        video.Draw(nullptr, 0, 0);
        const int frame = step / 2;
        // Row 20, column 30 of a picture 64 pixels wide, well inside the picture.
        const std::uint32_t pixel = TextureOf(video).GetPixels()[64 * 20 + 30];
        // Red matches no grey of the ramp, so this frame is checked by its channels.
        if (frame == 3) {
            EXPECT_GE(Channel(pixel, 16), 250);
            EXPECT_LE(Channel(pixel, 8), 5);
            EXPECT_LE(Channel(pixel, 0), 5);
        } else {
            EXPECT_EQ(RampFrameOf(pixel, 10), frame) << "at " << step * 50 << " ms";
        }
    }
    EXPECT_EQ(video.GetPosition(), 950);
}

TEST_F(OpaqueVideo, LoopsAtTheEndOrStaysFinishedOnItsLastFrame) {
    const std::string file = MakeWebm(GreyRamp(10, 100, 4));
    for (bool looping : {false, true}) {
        CWebMOpaqueVideo video;
        ASSERT_TRUE(video.Open(file.data(), static_cast<std::int64_t>(file.size())));
        video.SetLooping(looping);
        // One step jumps over nine frames. The picture must still be right, although frame 9 is
        // not a key frame and builds on those before it.
        clock.Advance(950);
        video.Update();
        video.Draw(nullptr, 0, 0);
        ASSERT_EQ(RampFrameOf(TextureOf(video).GetPixels()[0], 10), 9);
        // 950 + 380 is 1330 ms. Looping takes off one duration of 1000 and lands at 330, in frame
        // 3; without looping the video is finished and keeps frame 9.
        clock.Advance(380);
        video.Update();
        video.Draw(nullptr, 0, 0);
        if (looping) {
            EXPECT_EQ(video.GetPosition(), 330);
            EXPECT_FALSE(video.GetState().finished);
            EXPECT_EQ(RampFrameOf(TextureOf(video).GetPixels()[0], 10), 3);
        } else {
            EXPECT_TRUE(video.GetState().finished);
            EXPECT_EQ(RampFrameOf(TextureOf(video).GetPixels()[0], 10), 9);
            // Switching looping on does not bring a finished opaque video back; Seek does.
            video.SetLooping(true);
            video.Draw(nullptr, 0, 0);
            EXPECT_EQ(RampFrameOf(TextureOf(video).GetPixels()[0], 10), 9);
            // Seek clears the finished state and uploads the new picture itself, so no Draw is
            // needed before the pixels are read.
            video.Seek(120);
            EXPECT_FALSE(video.GetState().finished);
            EXPECT_EQ(RampFrameOf(TextureOf(video).GetPixels()[0], 10), 1);
        }
    }
}

TEST_F(OpaqueVideo, SeeksThroughKeyFramesAndIgnoresTimesPastTheEnd) {
    const std::string file = MakeWebm(GreyRamp(10, 100, 4));
    CWebMOpaqueVideo video;
    ASSERT_TRUE(video.Open(file.data(), static_cast<std::int64_t>(file.size())));
    // The list goes forwards, backwards, to the last millisecond, to the start, and twice into the
    // same frame. Key frames are 0, 4 and 8, so 650 needs frames 4 to 6, and going back to 250
    // needs decoding from frame 0 again.
    const std::pair<std::int64_t, int> seeks[] = {{650, 6}, {250, 2}, {999, 9}, {0, 0}, {720, 7}, {730, 7}};
    for (auto [t, frame] : seeks) {
        video.Seek(t);
        // The position is the time asked for and not the start of the frame shown: 650, not 600.
        EXPECT_EQ(video.GetPosition(), t);
        EXPECT_EQ(RampFrameOf(TextureOf(video).GetPixels()[5], 10), frame) << "seek " << t;
    }
    const std::uint32_t uploads = TextureOf(video).GetUploadCount();
    // Valid times end at 999, so the duration itself is already past the end. Such a seek neither
    // moves the position from 730 nor uploads a picture.
    video.Seek(1000);
    video.Seek(5000);
    EXPECT_EQ(video.GetPosition(), 730);
    EXPECT_EQ(TextureOf(video).GetUploadCount(), uploads);
}

TEST_F(OpaqueVideo, PausedVideoKeepsItsPictureAndTime) {
    const std::string file = MakeWebm(GreyRamp(10, 100, 4));
    CWebMOpaqueVideo video;
    ASSERT_TRUE(video.Open(file.data(), static_cast<std::int64_t>(file.size())));
    clock.Advance(250);
    video.Update();
    video.Draw(nullptr, 0, 0);
    video.Pause();
    video.Pause();
    // Pauses are counted: two pauses and one Resume leave the video paused, so the next 300 ms are
    // not added to its time.
    video.Resume();
    clock.Advance(300);
    video.Update();
    video.Draw(nullptr, 0, 0);
    EXPECT_EQ(video.GetPosition(), 250);
    EXPECT_EQ(RampFrameOf(TextureOf(video).GetPixels()[0], 10), 2);
    video.Resume();
    // Only now does time count again: 250 + 300 is 550 ms, which is frame 5. Were the paused step
    // made up for, it would be 850.
    clock.Advance(300);
    video.Update();
    video.Draw(nullptr, 0, 0);
    EXPECT_EQ(video.GetPosition(), 550);
    EXPECT_EQ(RampFrameOf(TextureOf(video).GetPixels()[0], 10), 5);
}

// A video made when its package loads is checked and rests until it plays: no decoder,
// picture or texture meanwhile, its sizes known; stepping, drawing or seeking opens it where
// it was, and it plays as a twin opened in full. A played video can rest again.
TEST_F(OpaqueVideo, ARestingVideoHoldsNoPicturesAndPlaysOnLikeItsTwin) {
    const std::string file = MakeWebm(GreyRamp(10, 100, 4));
    const auto size = static_cast<std::int64_t>(file.size());
    CWebMOpaqueVideo video, twin;
    const std::string garbage = "not a webm file at all";
    // OpenResting checks the data at once, so a bad file is refused here and not at the first
    // Draw.
    EXPECT_FALSE(video.OpenResting(garbage.data(), static_cast<std::int64_t>(garbage.size())));
    EXPECT_FALSE(video.IsResting());
    ASSERT_TRUE(video.OpenResting(file.data(), size));
    ASSERT_TRUE(twin.Open(file.data(), size));
    EXPECT_TRUE(video.IsResting());
    EXPECT_EQ(video.GetTexture(), nullptr);
    EXPECT_EQ(video.GetState().pixels, nullptr);
    EXPECT_FALSE(video.GetState().stream.IsOpen());
    // Sizes and duration are known from the check alone, without a decoder.
    EXPECT_EQ(video.GetWidth(), 64);
    EXPECT_EQ(video.GetHeight(), 48);
    EXPECT_EQ(video.GetDuration(), 1000);

    // The first round wakes the video. Both videos see the same clock, so any time lost or counted
    // twice on waking shows as a difference in position. Six steps of 120 ms end at 720, in frame
    // 7.
    for (int step = 1; step <= 6; ++step) {
        clock.Advance(120);
        video.Update();
        twin.Update();
        video.Draw(nullptr, 0, 0);
        twin.Draw(nullptr, 0, 0);
        ASSERT_FALSE(video.IsResting());
        EXPECT_EQ(video.GetPosition(), twin.GetPosition());
        EXPECT_EQ(RampFrameOf(TextureOf(video).GetPixels()[0], 10), RampFrameOf(TextureOf(twin).GetPixels()[0], 10))
            << "at " << step * 120 << " ms";
    }
    EXPECT_EQ(RampFrameOf(TextureOf(video).GetPixels()[0], 10), 7);

    // Resting again after playing, a seek wakes it on the sought frame.
    video.Rest();
    EXPECT_EQ(video.GetTexture(), nullptr);
    video.Seek(250);
    EXPECT_FALSE(video.IsResting());
    EXPECT_EQ(video.GetPosition(), 250);
    EXPECT_EQ(RampFrameOf(TextureOf(video).GetPixels()[0], 10), 2);

    // Closed while resting, it is simply closed.
    video.Rest();
    video.Close();
    EXPECT_FALSE(video.IsResting());
    EXPECT_EQ(video.GetDuration(), 0);
    // After Close a Draw must not wake the video, since it no longer has a file to open.
    video.Draw(nullptr, 0, 0);
    EXPECT_EQ(video.GetTexture(), nullptr);
}

TEST_F(OpaqueVideo, FileWithoutDurationStillLoops) {
    WebmSpec spec = GreyRamp(4, 100, 2);
    // A negative duration makes MakeWebm leave the duration out of the file.
    spec.durationMs = -1.0;
    const std::string file = MakeWebm(spec);
    CWebMOpaqueVideo video;
    ASSERT_TRUE(video.Open(file.data(), static_cast<std::int64_t>(file.size())));
    // The last frame starts at 300 ms; one frame spacing of 100 on top gives 400.
    EXPECT_EQ(video.GetDuration(), 400);
    video.SetLooping(true);
    // The step spans several rounds: 1250 is three times 400 plus 50. Taking off a single duration
    // would leave 850, still past the end.
    clock.Advance(1250);
    video.Update();
    video.Draw(nullptr, 0, 0);
    EXPECT_EQ(video.GetPosition(), 50);
    EXPECT_EQ(RampFrameOf(TextureOf(video).GetPixels()[0], 4), 0);
}

TEST_F(OpaqueVideo, PicturesLargerThanTheContainerSaysAreCut) {
    WebmSpec spec = GreyRamp(3, 100, 1);
    // The coded pictures stay 64 by 48; only the container says 16 by 8, and the texture follows
    // the container. Copying by the coded size would write past its 128 pixels.
    spec.headerWidth = 16;
    spec.headerHeight = 8;
    const std::string file = MakeWebm(spec);
    CWebMOpaqueVideo video;
    ASSERT_TRUE(video.Open(file.data(), static_cast<std::int64_t>(file.size())));
    EXPECT_EQ(video.GetWidth(), 16);
    EXPECT_EQ(TextureOf(video).GetPixels().size(), 16u * 8u);
    EXPECT_EQ(RampFrameOf(TextureOf(video).GetPixels()[16 * 8 - 1], 3), 0);
    video.Seek(150);
    EXPECT_EQ(RampFrameOf(TextureOf(video).GetPixels()[16 * 8 - 1], 3), 1);
}

TEST_F(OpaqueVideo, BlockGroupsPlayLikeSimpleBlocks) {
    WebmSpec spec = GreyRamp(6, 100, 3);
    // In a block group the key frame is told by a missing reference and not by a flag, so the
    // reader finds key frames in another way here. Seeking to 450 starts from frame 3, and going
    // back to 150 starts from frame 0.
    spec.blockGroups = true;
    const std::string file = MakeWebm(spec);
    CWebMOpaqueVideo video;
    ASSERT_TRUE(video.Open(file.data(), static_cast<std::int64_t>(file.size())));
    video.Seek(450);
    EXPECT_EQ(RampFrameOf(TextureOf(video).GetPixels()[0], 6), 4);
    video.Seek(150);
    EXPECT_EQ(RampFrameOf(TextureOf(video).GetPixels()[0], 6), 1);
}

namespace {

// Makes an alpha video with one frame of 100 ms for each luma. It has the ramp's width and a key
// frame at every second frame; the height can differ from the colour video's to provoke a
// mismatch.
std::string AlphaFile(const std::vector<std::uint8_t>& lumas, int height = 48) {
    WebmSpec spec = GreyRamp(static_cast<int>(lumas.size()), 100, 2);
    spec.height = height;
    for (std::size_t i = 0; i < lumas.size(); ++i) spec.frames[i].y = lumas[i];
    return MakeWebm(spec);
}

// One run of a schedule of play-time steps and seeks; the pictures uploaded at each step.
std::vector<std::vector<std::uint32_t>> Play(CVideo& video) {
    std::vector<std::vector<std::uint32_t>> pictures;
    // With a video of 1000 ms the times run 30, 70, 110, 210, 220, 450, 520, 536 and 552; the seek
    // then sets 620. From there they go to 636 and 936, wrap from 1026 to 26, and end at 758. The
    // schedule thus holds steps within a frame, skipped frames, a seek and a loop.
    const std::int64_t steps[] = {30, 40, 40, 100, 10, 230, 70, 16, 16, 16, 300, 90, 16, 400, 33, 33, 250};
    VideoClock clock;
    video.SetLooping(true);
    int n = 0;
    for (std::int64_t step : steps) {
        clock.Advance(static_cast<std::uint64_t>(step));
        video.Update();
        // The seek falls between Update and Draw, so a picture prepared for the old time must not
        // be shown by this Draw.
        if (++n == 9) video.Seek(620);
        video.Draw(nullptr, 0, 0);
        // Stores a copy of the pixels, because the texture is painted over in later steps.
        pictures.push_back(TextureOf(video).GetPixels());
    }
    return pictures;
}

}  // namespace

TEST(TranslucentVideo, AlphaComesFromTheAlphaFilesLuma) {
    MemoryTextures textures;
    StoppedQueue stopped;
    ScopedQueue scoped(&stopped);
    VideoClock clock;
    const std::string colour = MakeWebm(GreyRamp(4, 100, 2));
    const std::string alpha = AlphaFile({10, 128, 240, 16});
    CWebMTranslucentVideo video;
    // A translucent video cannot be opened from its colour file alone.
    EXPECT_FALSE(video.Open(colour.data(), static_cast<std::int64_t>(colour.size())));
    ASSERT_TRUE(video.OpenWithAlpha(colour.data(), static_cast<std::int64_t>(colour.size()), alpha.data(),
                                    static_cast<std::int64_t>(alpha.size())));
    // The alpha lumas 10, 128, 240 and 16 after AlphaFromLuma; the margin of 2 below allows for
    // coding loss.
    const int expectedAlpha[] = {0, 130, 255, 0};
    for (int frame = 0; frame < 4; ++frame) {
        video.Seek(frame * 100 + 10);
        const std::uint32_t pixel = TextureOf(video).GetPixels()[64 * 24 + 32];
        EXPECT_NEAR(Channel(pixel, 24), expectedAlpha[frame], 2) << frame;
        // Colour is not multiplied by alpha: frame 3 is fully transparent and still keeps its own
        // grey.
        EXPECT_NEAR(Channel(pixel, 16), Channel(YuvToBgra(RampLuma(frame), 128, 128, 0), 16), 4) << frame;
    }
}

TEST(TranslucentVideo, AFinishedVideoGoesOnWhenLoopingIsSwitchedOn) {
    MemoryTextures textures;
    StoppedQueue stopped;
    ScopedQueue scoped(&stopped);
    VideoClock clock;
    const std::string colour = MakeWebm(GreyRamp(4, 100, 2));
    // Luma 240 becomes alpha 255, which RampFrameOf demands before it recognises a frame.
    const std::string alpha = AlphaFile({240, 240, 240, 240});
    CWebMTranslucentVideo video;
    ASSERT_TRUE(video.OpenWithAlpha(colour.data(), static_cast<std::int64_t>(colour.size()), alpha.data(),
                                    static_cast<std::int64_t>(alpha.size())));
    clock.Advance(350);
    video.Update();
    video.Draw(nullptr, 0, 0);
    // 450 ms is past the end at 400. The video finishes on its last frame but keeps the overshoot
    // for later.
    clock.Advance(100);
    video.Update();
    video.Draw(nullptr, 0, 0);
    EXPECT_TRUE(video.GetState().finished);
    EXPECT_EQ(RampFrameOf(TextureOf(video).GetPixels()[0], 4), 3);
    // Unlike the opaque video, this one takes up looping at the next Draw: 450 - 400 puts it at 50
    // ms, in frame 0.
    video.SetLooping(true);
    video.Draw(nullptr, 0, 0);
    EXPECT_EQ(video.GetPosition(), 50);
    EXPECT_EQ(RampFrameOf(TextureOf(video).GetPixels()[0], 4), 0);
    // Seeking at or past the end changes nothing.
    video.Seek(400);
    EXPECT_EQ(video.GetPosition(), 50);
}

TEST(TranslucentVideo, AlphaOfAnotherSizeFailsWithItsMessage) {
    MemoryTextures textures;
    StoppedQueue stopped;
    ScopedQueue scoped(&stopped);
    const std::string colour = MakeWebm(GreyRamp(2, 100, 1));
    // 32 rows against the colour video's 48; the width is the same.
    const std::string alpha = AlphaFile({200, 200}, 32);
    CWebMTranslucentVideo video;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(video.OpenWithAlpha(colour.data(), static_cast<std::int64_t>(colour.size()), alpha.data(),
                                     static_cast<std::int64_t>(alpha.size())));
    // The printed text is compared exactly, spelling and line end included.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Video and alpha video has diffrent width or height\n");
    EXPECT_EQ(video.GetTexture(), nullptr);
}

TEST(ThreadedVideo, DecodingAheadGivesTheSameFramesAtTheSameTimesWithOneTaskPerVideo) {
    MemoryTextures textures;
    const std::string file = MakeWebm(GreyRamp(10, 100, 4));
    // The colour file has key frames at 0, 3, 6 and 9, the alpha file at each even frame, so the
    // two streams cannot rely on shared key frames to stay in step.
    const std::string colour = MakeWebm(GreyRamp(10, 100, 3));
    const std::string alpha = AlphaFile({10, 30, 60, 90, 120, 150, 180, 210, 240, 250});

    // The unthreaded runs are the reference: threaded playing must give identical pixels at each
    // step of the same schedule.
    std::vector<std::vector<std::uint32_t>> plainOpaque, plainTranslucent;
    {
        StoppedQueue stopped;
        ScopedQueue scoped(&stopped);
        CWebMOpaqueVideo opaque;
        ASSERT_FALSE(opaque.GetState().threaded);
        ASSERT_TRUE(opaque.Open(file.data(), static_cast<std::int64_t>(file.size())));
        plainOpaque = Play(opaque);
        CWebMTranslucentVideo translucent;
        ASSERT_TRUE(translucent.OpenWithAlpha(colour.data(), static_cast<std::int64_t>(colour.size()), alpha.data(),
                                              static_cast<std::int64_t>(alpha.size())));
        plainTranslucent = Play(translucent);
    }

    mwk::mt::CThreadPool pool;
    ASSERT_TRUE(pool.Start());
    // The wrapper refers to the pool, so the pool is declared first and outlives it.
    CountingQueue counting(pool);
    ScopedQueue scoped(&counting);
    {
        // The inner scope destroys both videos while the pool still runs, before Stop is called.
        CWebMOpaqueVideo opaque;
        ASSERT_TRUE(opaque.GetState().threaded);
        ASSERT_TRUE(opaque.Open(file.data(), static_cast<std::int64_t>(file.size())));
        EXPECT_EQ(Play(opaque), plainOpaque);
        CWebMTranslucentVideo translucent;
        ASSERT_TRUE(translucent.GetState().threaded);
        ASSERT_TRUE(translucent.OpenWithAlpha(colour.data(), static_cast<std::int64_t>(colour.size()), alpha.data(),
                                              static_cast<std::int64_t>(alpha.size())));
        EXPECT_EQ(Play(translucent), plainTranslucent);
    }
    // Shows that work really went through the queue; without it, zero violations could also mean
    // that nothing was queued.
    EXPECT_GT(counting.enqueued, 10);
    EXPECT_EQ(counting.violations, 0);
    pool.Stop();
}

TEST(VideoTexture, VideosPaintIntoASurfaceByDefault) {
    StoppedQueue stopped;
    ScopedQueue scoped(&stopped);
    const std::string file = MakeWebm(GreyRamp(2, 100, 1));
    CWebMOpaqueVideo video;
    ASSERT_TRUE(video.Open(file.data(), static_cast<std::int64_t>(file.size())));
    // No MemoryTextures object is alive in this test, so the video chooses its default texture.
    auto* texture = dynamic_cast<CSurfaceVideoTexture*>(video.GetTexture());
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(texture->GetSurface(), nullptr);
    EXPECT_EQ(texture->GetSurface()->GetWidth(), 64u);
    EXPECT_EQ(texture->GetSurface()->GetHeight(), 48u);
    EXPECT_EQ(texture->GetTexture()->GetSurface(), texture->GetSurface());
    // Without a device the pixels wait in the surface's memory copy.
    const std::uint32_t* pixels = texture->GetSurface()->GetPixels();
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(RampFrameOf(pixels[64 * 48 - 1], 2), 0);
    video.Seek(150);
    // The pixels are asked for anew after the seek, so the check does not depend on the earlier
    // pointer staying valid.
    EXPECT_EQ(RampFrameOf(texture->GetSurface()->GetPixels()[0], 2), 1);
    video.Draw(nullptr, 0, 0);  // no renderer: nothing drawn
}
