/*
 * Plays WebM videos, from one opaque stream or from a colour and an alpha stream, by converting
 * decoded frames into a pixel buffer and uploading it to a texture. Update only moves the play
 * time; Draw and Seek run FrameStep, which compares that time with the current and next frame and
 * keeps the picture, takes the next one or seeks. When the task queue is running, a task decodes
 * and converts ahead on a worker. It shares the streams and the buffer with the main thread, which
 * therefore waits for the task before it decodes, seeks or converts.
 */
#include "engine/graphics/videowebm.h"

#include "engine/core/timesystem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace mwk::graphics {

// ---- base and task queue

bool CVideo::OpenWithAlpha(const void*, std::int64_t, const void*, std::int64_t) {
    return false;
}

bool CVideo::Open(const void*, std::int64_t) {
    return false;
}

namespace {

// Looks the pool up on each call, so it copes with a pool that does not exist: it then reports not
// started, hands out the id -1, and answers false to Cancel and WaitForTask.
class CPoolTaskQueue : public IVideoTaskQueue {
public:
    bool IsStarted() override {
        mt::CThreadPool* pool = mt::CThreadPool::Instance();
        return pool != nullptr && pool->IsStarted();
    }
    std::int32_t Enqueue(mt::CThreadPool::CTask* task) override {
        mt::CThreadPool* pool = mt::CThreadPool::Instance();
        return pool != nullptr ? pool->Enqueue(task) : -1;
    }
    bool Cancel(std::int32_t id) override {
        mt::CThreadPool* pool = mt::CThreadPool::Instance();
        return pool != nullptr && pool->Cancel(id);
    }
    bool WaitForTask(std::int32_t id) override {
        mt::CThreadPool* pool = mt::CThreadPool::Instance();
        return pool != nullptr && pool->WaitForTask(id);
    }
};

CPoolTaskQueue g_PoolQueue;
IVideoTaskQueue* g_TaskQueue = nullptr;

void Print(const char* text) {
    std::fputs(text, stdout);
    // Flushed at once, so the message does not wait in the output buffer.
    std::fflush(stdout);
}

// A BGRA buffer from the C heap filled with opaque white; null when it cannot be had.
std::uint32_t* AllocatePixels(std::int64_t width, std::int64_t height) {
    const auto bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u;
    // Comes from malloc, so the videos have to give it back with std::free and not with delete.
    auto* pixels = static_cast<std::uint32_t*>(std::malloc(bytes));
    if (pixels == nullptr) {
        Print("can't allocate buffer\n");
        return nullptr;
    }
    std::memset(pixels, 0xFF, bytes);
    return pixels;
}

std::int64_t FrameDelta() {
    const std::int32_t delta = core::CTimeSystem::Instance()->GetLastDelta();
    // A negative delta counts as 0. The play time is unsigned, and adding a negative delta would
    // wrap it or move it backwards.
    return delta > 0 ? delta : 0;
}

// The next frame's times; threaded, a frame of no duration is looked past, since the
// decode task decodes up to the first frame that lasts.
void PeekNextTimes(CWebMStream& stream, bool threaded, std::int64_t& time, std::int64_t& duration) {
    CWebMTrackCursor* cursor = stream.GetCursor();
    cursor->PeekNext(time, duration);
    if (threaded && duration == 0) {
        // Push and Pop bracket the look ahead, so the cursor ends where it began. If the next
        // frame is at 40 with duration 0 and the one after it is at 40 with duration 33, the
        // result is 40 and 33. Only one such frame is passed over.
        cursor->Push();
        cursor->NextFrame();
        cursor->PeekNext(time, duration);
        cursor->Pop();
    }
}

}  // namespace

IVideoTaskQueue* VideoTaskQueue() {
    return g_TaskQueue != nullptr ? g_TaskQueue : &g_PoolQueue;
}

void SetVideoTaskQueue(IVideoTaskQueue* queue) {
    // Task ids belong to the queue that issued them, and a video cancels and waits through the
    // queue in force at that moment. The queue should therefore change only while no video has a
    // task pending.
    g_TaskQueue = queue;
}

// ---- decode tasks (on a worker; the main thread keeps off the streams and the buffer
// until it has waited for the task)

bool CDecodeTask::Execute(mt::CThreadPool::CWorkerState& worker) {
    auto abort = [&worker] { return mt::CThreadPool::IsAbortRequested(worker); };
    // The count is stored before the abort check, so the main thread learns of frames decoded by a
    // run that was then aborted and can skip them in the stream.
    m_FramesDecoded = m_State->stream.DecodeAhead(abort);
    if (abort()) return false;
    if (m_FramesDecoded > 0 && m_State->pixels != nullptr) {
        ConvertPicture(m_State->stream.GetPicture(), nullptr, m_State->pixels, m_State->width,
                       m_State->stream.GetHeight());
        // Set only once the whole picture is in the buffer; after an abort it stays false and the
        // main thread does not rely on the buffer.
        m_Converted = true;
    }
    return false;
}

bool CDecodeTaskTranslucent::Execute(mt::CThreadPool::CWorkerState& worker) {
    auto abort = [&worker] { return mt::CThreadPool::IsAbortRequested(worker); };
    // The mode, chosen when the task was queued, limits the work to the stream or streams whose
    // next frame comes first.
    if (m_Mode != kAlphaOnly) {
        m_ColourFramesDecoded = m_State->colour.DecodeAhead(abort);
        if (abort()) return false;
    }
    if (m_Mode != kColourOnly) {
        m_AlphaFramesDecoded = m_State->alpha.DecodeAhead(abort);
        if (abort()) return false;
    }
    // One new frame in either stream is enough for a new picture. The stream that did not move
    // contributes the picture it already has.
    if ((m_ColourFramesDecoded > 0 || m_AlphaFramesDecoded > 0) && m_State->pixels != nullptr) {
        ConvertPicture(m_State->colour.GetPicture(), m_State->alpha.GetPicture(), m_State->pixels, m_State->width,
                       m_State->colour.GetHeight());
        m_Converted = true;
    }
    return false;
}

// ---- opaque video

CWebMOpaqueVideo::CWebMOpaqueVideo() : m_State(std::make_unique<COpaqueVideoState>()) {
    // Decided once, at construction: a video created before the queue starts keeps decoding on the
    // main thread.
    m_State->threaded = VideoTaskQueue()->IsStarted();
    if (m_State->threaded) m_State->task = std::make_unique<CDecodeTask>(m_State.get());
}

CWebMOpaqueVideo::~CWebMOpaqueVideo() {
    Close();
}

// Ends a pending task and brings the stream into step with what the worker decoded. Without a
// pending task it does nothing, so it can be called freely before touching the stream.
void CWebMOpaqueVideo::DropTask() {
    COpaqueVideoState& s = *m_State;
    if (s.taskId == -1) return;
    VideoTaskQueue()->Cancel(s.taskId);
    // Waiting is needed even after Cancel, because the task may already be running and using the
    // stream and the buffer.
    VideoTaskQueue()->WaitForTask(s.taskId);
    s.taskId = -1;
    s.stream.SkipFrames(s.task->m_FramesDecoded);
    // Cleared so that the same frames cannot be skipped a second time.
    s.task->m_FramesDecoded = 0;
}

bool CWebMOpaqueVideo::Open(const void* data, std::int64_t size) {
    COpaqueVideoState& s = *m_State;
    if (s.opened) Close();
    // The worker uses the stream and the pixel buffer, so its task has to end before either is
    // replaced.
    DropTask();
    s.stream.Close();
    if (!s.stream.Open(data, size)) return false;

    std::free(s.pixels);
    s.pixels = AllocatePixels(s.stream.GetWidth(), s.stream.GetHeight());
    if (s.pixels == nullptr) {
        s.stream.Close();
        return false;
    }
    s.width = s.stream.GetWidth();
    s.height = s.stream.GetHeight();
    s.duration = s.stream.GetDuration();
    // Only the pointer is kept, and Wake opens the video from it again, so the caller's data has
    // to stay alive until Close.
    s.data = data;
    s.dataSize = size;
    s.resting = false;
    s.opened = s.stream.IsOpen();
    s.playTime = 0;
    s.finished = false;

    const auto width = static_cast<std::uint32_t>(s.stream.GetWidth());
    const auto height = static_cast<std::uint32_t>(s.stream.GetHeight());
    // A texture of the right size is used again; only a change of size asks the factory for a new
    // one.
    if (!m_Texture || m_Texture->GetWidth() != width || m_Texture->GetHeight() != height)
        m_Texture = VideoTextureFactory()->CreateVideoTexture(width, height, 0x40);

    if (s.opened) {
        // The first picture is decoded and uploaded at once, so there is something to draw before
        // the first frame step.
        s.stream.DecodeNext();
        ConvertPicture(s.stream.GetPicture(), nullptr, s.pixels, s.width, s.stream.GetHeight());
        if (m_Texture) m_Texture->UploadPixels(s.pixels);
    }
    return s.opened;
}

// Frees what decoding needs but leaves the size, duration, data pointer and play time alone. Rest
// relies on that to resume later, while Close clears the rest of the opened state itself.
void CWebMOpaqueVideo::ReleaseDecoding() {
    COpaqueVideoState& s = *m_State;
    DropTask();
    s.stream.Close();
    std::free(s.pixels);
    s.pixels = nullptr;
    m_Texture.reset();
}

void CWebMOpaqueVideo::Close() {
    COpaqueVideoState& s = *m_State;
    ReleaseDecoding();
    s.opened = false;
    s.resting = false;
    s.data = nullptr;
    s.dataSize = 0;
    s.width = s.height = s.duration = 0;
}

void CWebMOpaqueVideo::Rest() {
    COpaqueVideoState& s = *m_State;
    // The video still counts as opened while it rests, so Update keeps moving its play time
    // although nothing is decoded.
    if (!s.opened || s.resting) return;
    ReleaseDecoding();
    s.resting = true;
}

// Opens the stream just long enough to read its size and duration, then closes it again. No pixel
// buffer or texture is made until Wake.
bool CWebMOpaqueVideo::OpenResting(const void* data, std::int64_t size) {
    COpaqueVideoState& s = *m_State;
    if (s.opened) Close();
    DropTask();
    s.stream.Close();
    if (!s.stream.Open(data, size)) return false;
    s.width = s.stream.GetWidth();
    s.height = s.stream.GetHeight();
    s.duration = s.stream.GetDuration();
    s.data = data;
    s.dataSize = size;
    s.playTime = 0;
    s.finished = false;
    s.opened = true;
    s.stream.Close();
    s.resting = true;
    return true;
}

bool CWebMOpaqueVideo::Wake() {
    COpaqueVideoState& s = *m_State;
    if (!s.resting) return s.opened;
    // Saved because Open sets the play time to 0 and clears the finished mark.
    const std::uint32_t playTime = s.playTime;
    const bool finished = s.finished;
    // Open closes the resting video first, which clears s.data and s.dataSize. That does no harm,
    // since both were passed by value.
    if (!Open(s.data, s.dataSize)) {
        Close();
        return false;
    }
    // The stream starts over: the frame step seeks to the play time.
    s.playTime = playTime;
    s.finished = finished;
    s.currentFrameTime = s.nextFrameTime = -1;
    s.currentFrameDuration = s.nextFrameDuration = 0;
    return true;
}

void CWebMOpaqueVideo::Update() {
    if (m_State->pauseCount == 0 && m_State->opened)
        m_State->playTime += static_cast<std::uint32_t>(FrameDelta());
}

void CWebMOpaqueVideo::Seek(std::int64_t milliseconds) {
    COpaqueVideoState& s = *m_State;
    // Wake is tested last, so a seek outside the video does not start decoding again.
    if (!s.opened || milliseconds < 0 || milliseconds >= s.duration || !Wake()) return;
    s.playTime = static_cast<std::uint32_t>(milliseconds);
    s.currentFrameTime = s.nextFrameTime = -1;
    s.currentFrameDuration = s.nextFrameDuration = 0;
    s.finished = false;
    // Runs even while the video is paused, so the picture at the new position is uploaded at once.
    FrameStep();
}

void CWebMOpaqueVideo::Draw(CRenderer* renderer, float x, float y, float width, float height,
                            const misc::CColor& colour) {
    if (!m_State->opened || !Wake()) return;
    // A paused video skips the step and draws the picture uploaded last.
    if (m_State->pauseCount == 0) FrameStep();
    if (width < 0.0f) width = static_cast<float>(GetWidth());
    if (height < 0.0f) height = static_cast<float>(GetHeight());
    if (m_Texture) m_Texture->Draw(renderer, x, y, width, height, colour);
}

// Brings the picture up to the play time. With frames of 40 ms and frame 0 showing, time 30
// changes nothing, time 50 takes the next frame, and time 100 lies beyond it and needs a seek.
void CWebMOpaqueVideo::FrameStep() {
    COpaqueVideoState& s = *m_State;
    if (!s.opened || s.finished || !Wake() || s.pixels == nullptr) return;
    std::int64_t t = s.playTime;
    if (FrameContains(s.currentFrameTime, s.currentFrameDuration, t)) return;

    const std::int64_t duration = s.stream.GetDuration();
    if (t >= duration) {
        if (!s.looping) {
            // The last picture stays in the texture, and later steps return early until Seek
            // clears the mark.
            s.finished = true;
            return;
        }
        // With a duration of 5000, a play time of 5030 becomes 30, so the overshoot carries into
        // the next round.
        t %= duration;
        s.playTime = static_cast<std::uint32_t>(t);
        DropTask();
        s.stream.Seek(t);
    }

    bool fromTask = false;
    if (FrameContains(s.nextFrameTime, s.nextFrameDuration, t)) {
        if (s.threaded && s.taskId != -1) {
            // Waits without cancelling, because this is the frame the task was queued to prepare.
            VideoTaskQueue()->WaitForTask(s.taskId);
            s.taskId = -1;
            s.stream.SkipFrames(s.task->m_FramesDecoded);
            fromTask = s.task->m_Converted && s.task->m_FramesDecoded > 0;
            // The task may have decoded nothing, in which case the frame is decoded here and
            // converted below.
            if (s.task->m_FramesDecoded == 0) s.stream.DecodeNext();
            s.task->m_FramesDecoded = 0;
        } else {
            // Reached without a worker, and also when the queue refused the task and left its id
            // at -1.
            s.stream.DecodeNext();
        }
    } else {
        // The play time has left both known frames, so the work done ahead is of no use. The task
        // has to end before the stream seeks.
        DropTask();
        s.stream.Seek(t);
    }

    if (!fromTask) ConvertPicture(s.stream.GetPicture(), nullptr, s.pixels, s.width, s.stream.GetHeight());
    if (m_Texture) m_Texture->UploadPixels(s.pixels);
    s.stream.GetCursor()->GetCurrentTimes(s.currentFrameTime, s.currentFrameDuration);
    // The times have to be read before the task is queued, because from then on the worker may be
    // moving the stream.
    PeekNextTimes(s.stream, s.threaded, s.nextFrameTime, s.nextFrameDuration);

    if (s.threaded) {
        DropTask();
        // The one task object is used again for each frame, so its results are cleared only when
        // no run of it is pending and before it is queued.
        s.task->m_FramesDecoded = 0;
        s.task->m_Converted = false;
        s.taskId = VideoTaskQueue()->Enqueue(s.task.get());
    }
}

// ---- translucent video

CWebMTranslucentVideo::CWebMTranslucentVideo() : m_State(std::make_unique<CTranslucentVideoState>()) {
    m_State->threaded = VideoTaskQueue()->IsStarted();
    if (m_State->threaded) {
        // Allocated without throwing: if it fails, the video still plays and decodes on the main
        // thread.
        m_State->task.reset(new (std::nothrow) CDecodeTaskTranslucent(m_State.get()));
        if (!m_State->task) {
            Print("Can't create decode task\n");
            m_State->threaded = false;
        }
    }
}

CWebMTranslucentVideo::~CWebMTranslucentVideo() {
    Close();
}

// Waits for the pending task, cancelling it first if asked, and tells whether its converted
// picture is in the buffer. It leaves the frame counts in place, since FrameStep reads them
// afterwards; QueueTask clears them. Without a pending task it answers false and touches nothing.
bool CWebMTranslucentVideo::FinishTask(bool cancel) {
    CTranslucentVideoState& s = *m_State;
    if (s.taskId == -1) return false;
    if (cancel) VideoTaskQueue()->Cancel(s.taskId);
    VideoTaskQueue()->WaitForTask(s.taskId);
    s.taskId = -1;
    s.colour.SkipFrames(s.task->m_ColourFramesDecoded);
    s.alpha.SkipFrames(s.task->m_AlphaFramesDecoded);
    return s.task->m_Converted;
}

void CWebMTranslucentVideo::ReadNextTimes() {
    CTranslucentVideoState& s = *m_State;
    PeekNextTimes(s.colour, s.threaded, s.nextColourTime, s.nextColourDuration);
    PeekNextTimes(s.alpha, s.threaded, s.nextAlphaTime, s.nextAlphaDuration);
}

void CWebMTranslucentVideo::QueueTask() {
    CTranslucentVideoState& s = *m_State;
    // The task object is used again, so an earlier run has to be over before its counts and mode
    // change.
    FinishTask(true);
    s.task->m_ColourFramesDecoded = 0;
    s.task->m_AlphaFramesDecoded = 0;
    s.task->m_Converted = false;
    // The mode follows the earlier next frame. Colour at 40 and alpha at 80 decode colour only;
    // both at 40 decode both. ReadNextTimes therefore has to run before this.
    if (s.nextColourTime == s.nextAlphaTime)
        s.task->m_Mode = CDecodeTaskTranslucent::kBoth;
    else if (s.nextColourTime < s.nextAlphaTime)
        s.task->m_Mode = CDecodeTaskTranslucent::kColourOnly;
    else
        s.task->m_Mode = CDecodeTaskTranslucent::kAlphaOnly;
    s.taskId = VideoTaskQueue()->Enqueue(s.task.get());
}

bool CWebMTranslucentVideo::OpenWithAlpha(const void* data, std::int64_t size, const void* alphaData,
                                          std::int64_t alphaSize) {
    CTranslucentVideoState& s = *m_State;
    if (s.opened) Close();
    FinishTask(true);
    // Both streams are needed, so a failure in either closes both.
    if (!s.colour.Open(data, size) || !s.alpha.Open(alphaData, alphaSize)) {
        s.colour.Close();
        s.alpha.Close();
        return false;
    }
    // The conversion combines the two pictures at one size, so streams of different sizes are
    // refused.
    if (s.colour.GetWidth() != s.alpha.GetWidth() || s.colour.GetHeight() != s.alpha.GetHeight()) {
        Print("Video and alpha video has diffrent width or height\n");
        s.colour.Close();
        s.alpha.Close();
        return false;
    }
    std::free(s.pixels);
    s.pixels = AllocatePixels(s.colour.GetWidth(), s.colour.GetHeight());
    if (s.pixels == nullptr) {
        s.colour.Close();
        s.alpha.Close();
        return false;
    }
    s.width = s.colour.GetWidth();
    s.opened = s.colour.IsOpen() && s.alpha.IsOpen();
    s.playTime = 0;
    s.finished = false;
    s.nextColourTime = s.nextAlphaTime = s.currentColourTime = s.currentAlphaTime = -1;
    s.nextColourDuration = s.nextAlphaDuration = s.currentColourDuration = s.currentAlphaDuration = 0;

    const auto width = static_cast<std::uint32_t>(s.colour.GetWidth());
    const auto height = static_cast<std::uint32_t>(s.colour.GetHeight());
    if (!m_Texture || m_Texture->GetWidth() != width || m_Texture->GetHeight() != height)
        m_Texture = VideoTextureFactory()->CreateVideoTexture(width, height, 0x40);

    if (s.opened) {
        s.colour.DecodeNext();
        s.alpha.DecodeNext();
        ConvertPicture(s.colour.GetPicture(), s.alpha.GetPicture(), s.pixels, s.width, s.colour.GetHeight());
        if (m_Texture) m_Texture->UploadPixels(s.pixels);
        s.colour.GetCursor()->GetCurrentTimes(s.currentColourTime, s.currentColourDuration);
        s.alpha.GetCursor()->GetCurrentTimes(s.currentAlphaTime, s.currentAlphaDuration);
        ReadNextTimes();
        // Unlike the opaque video, this one queues its first decode ahead while opening.
        if (s.threaded) QueueTask();
    }
    return s.opened;
}

void CWebMTranslucentVideo::Close() {
    CTranslucentVideoState& s = *m_State;
    // The worker may still be using both streams and the buffer, so the task ends before they are
    // closed and freed.
    FinishTask(true);
    s.colour.Close();
    s.alpha.Close();
    std::free(s.pixels);
    s.pixels = nullptr;
    m_Texture.reset();
    s.opened = false;
}

void CWebMTranslucentVideo::Update() {
    if (m_State->pauseCount == 0 && m_State->opened)
        m_State->playTime += static_cast<std::uint32_t>(FrameDelta());
}

void CWebMTranslucentVideo::Seek(std::int64_t milliseconds) {
    CTranslucentVideoState& s = *m_State;
    if (!s.opened || milliseconds < 0 || milliseconds >= s.colour.GetDuration()) return;
    s.playTime = static_cast<std::uint32_t>(milliseconds);
    // With the frame times invalid, the frame step keeps neither picture and seeks both streams.
    s.nextColourTime = s.nextAlphaTime = s.currentColourTime = s.currentAlphaTime = -1;
    s.nextColourDuration = s.nextAlphaDuration = s.currentColourDuration = s.currentAlphaDuration = 0;
    s.finished = false;
    FrameStep();
}

void CWebMTranslucentVideo::Draw(CRenderer* renderer, float x, float y, float width, float height,
                                 const misc::CColor& colour) {
    if (!m_State->opened) return;
    if (m_State->pauseCount == 0) FrameStep();
    if (width < 0.0f) width = static_cast<float>(GetWidth());
    if (height < 0.0f) height = static_cast<float>(GetHeight());
    if (m_Texture) m_Texture->Draw(renderer, x, y, width, height, colour);
}

void CWebMTranslucentVideo::FrameStep() {
    CTranslucentVideoState& s = *m_State;
    if (!s.opened || s.pixels == nullptr) return;
    std::int64_t t = s.playTime;
    // Nothing changes only if the play time lies in the current frame of both streams; the two may
    // change frames at different times.
    if (FrameContains(s.currentColourTime, s.currentColourDuration, t) &&
        FrameContains(s.currentAlphaTime, s.currentAlphaDuration, t))
        return;

    // The colour stream's duration decides for both streams when the video ends or loops.
    const std::int64_t duration = s.colour.GetDuration();
    if (t >= duration) {
        if (!s.looping) {
            s.finished = true;
            return;
        }
        t %= duration;
        s.playTime = static_cast<std::uint32_t>(t);
    }

    // What the pending task did, once it was waited for: which streams it moved on and
    // whether the picture in the buffer is its conversion.
    bool taskApplied = false;
    bool colourFromTask = false;
    bool alphaFromTask = false;
    bool pictureFromTask = false;
    // Takes over the task's results at most once per step, since both streams may ask for them.
    // Without a pending task the marks stay false, and the streams are decoded here instead.
    auto applyTask = [&] {
        if (taskApplied) return;
        if (s.taskId == -1) {
            Print("error tp_task = 0\n");
            return;
        }
        taskApplied = true;
        pictureFromTask = FinishTask(false);
        colourFromTask = s.task->m_ColourFramesDecoded > 0;
        alphaFromTask = s.task->m_AlphaFramesDecoded > 0;
    };
    bool decodedHere = false;

    // Colour stream.
    if (FrameContains(s.nextColourTime, s.nextColourDuration, t)) {
        if (s.threaded) applyTask();
        // The task may have worked on alpha only, so having waited for it does not mean that the
        // colour stream has moved.
        if (!colourFromTask) {
            s.colour.DecodeNext();
            decodedHere = true;
        }
    } else if (!FrameContains(s.currentColourTime, s.currentColourDuration, t)) {
        if (FinishTask(true)) pictureFromTask = false;
        s.colour.Seek(t);
        decodedHere = true;
    }

    // Alpha stream.
    if (FrameContains(s.nextAlphaTime, s.nextAlphaDuration, t)) {
        // The id is tested here because the colour part may already have ended the task.
        if (s.threaded && !taskApplied && s.taskId != -1) applyTask();
        if (!alphaFromTask) {
            s.alpha.DecodeNext();
            decodedHere = true;
        }
    } else if (!FrameContains(s.currentAlphaTime, s.currentAlphaDuration, t)) {
        FinishTask(true);
        s.alpha.Seek(t);
        decodedHere = true;
    }

    // The task's picture is good only if no stream moved on here after it was made. If the task
    // decoded alpha and colour was decoded above, the buffer holds the old colour and has to be
    // converted again.
    if (!pictureFromTask || decodedHere)
        ConvertPicture(s.colour.GetPicture(), s.alpha.GetPicture(), s.pixels, s.width, s.colour.GetHeight());
    if (m_Texture) m_Texture->UploadPixels(s.pixels);
    s.colour.GetCursor()->GetCurrentTimes(s.currentColourTime, s.currentColourDuration);
    s.alpha.GetCursor()->GetCurrentTimes(s.currentAlphaTime, s.currentAlphaDuration);
    // Runs before QueueTask, both because the mode depends on these times and because the cursors
    // must not be read once the worker has the streams.
    ReadNextTimes();
    if (s.threaded) QueueTask();
}

}  // namespace mwk::graphics
