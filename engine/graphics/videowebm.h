// WebM videos: an opaque video from one file, and a translucent one whose colour file and
// alpha file (of equal size) play in step and make one picture with transparency. Frames
// are decoded ahead on the thread pool when its workers run, at most one task per video.
#pragma once

#include "engine/graphics/video.h"
#include "engine/graphics/videotexture.h"
#include "engine/graphics/videowebmstream.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace mwk::graphics {

struct COpaqueVideoState;
struct CTranslucentVideoState;

class CDecodeTask : public mt::CThreadPool::CTask {
public:
    explicit CDecodeTask(COpaqueVideoState* state) : m_State(state) {}
    bool Execute(mt::CThreadPool::CWorkerState& worker) override;

    std::int32_t m_FramesDecoded = 0;
    bool m_Converted = false;
    COpaqueVideoState* m_State;
};

class CDecodeTaskTranslucent : public mt::CThreadPool::CTask {
public:
    enum Mode : std::int32_t { kBoth = 0, kColourOnly = 1, kAlphaOnly = 2 };
    explicit CDecodeTaskTranslucent(CTranslucentVideoState* state) : m_State(state) {}
    bool Execute(mt::CThreadPool::CWorkerState& worker) override;

    std::int32_t m_ColourFramesDecoded = 0;
    std::int32_t m_AlphaFramesDecoded = 0;
    bool m_Converted = false;
    std::int32_t m_Mode = kBoth;
    CTranslucentVideoState* m_State;
};

struct COpaqueVideoState {
    bool looping = false;
    bool finished = false;
    std::int32_t pauseCount = 0;
    std::uint32_t playTime = 0;
    std::uint32_t* pixels = nullptr;  // width x height BGRA, C heap
    std::int64_t nextFrameTime = 0;
    std::int64_t nextFrameDuration = 0;
    std::int64_t currentFrameTime = 0;
    std::int64_t currentFrameDuration = 0;
    CWebMStream stream;
    bool opened = false;
    std::int64_t width = 0;
    bool threaded = false;
    std::int32_t taskId = -1;
    std::unique_ptr<CDecodeTask> task;
    // Resting (see CWebMOpaqueVideo::Rest): the stream, the picture and the texture are gone
    // and the data they open again from, and the stream's sizes, are kept here.
    bool resting = false;
    const void* data = nullptr;
    std::int64_t dataSize = 0;
    std::int64_t duration = 0;
    std::int64_t height = 0;
};

struct CTranslucentVideoState {
    bool looping = false;
    bool finished = false;
    std::int32_t pauseCount = 0;
    std::uint32_t playTime = 0;
    std::uint32_t* pixels = nullptr;
    std::int64_t width = 0;
    std::int64_t nextColourTime = -1;
    std::int64_t nextAlphaTime = -1;
    std::int64_t nextColourDuration = 0;
    std::int64_t nextAlphaDuration = 0;
    std::int64_t currentColourTime = -1;
    std::int64_t currentAlphaTime = -1;
    std::int64_t currentColourDuration = 0;
    std::int64_t currentAlphaDuration = 0;
    CWebMStream colour;
    CWebMStream alpha;
    bool opened = false;
    bool threaded = false;
    std::int32_t taskId = -1;
    std::unique_ptr<CDecodeTaskTranslucent> task;
};

class CWebMOpaqueVideo : public CVideo {
public:
    CWebMOpaqueVideo();
    ~CWebMOpaqueVideo() override;

    bool Open(const void* data, std::int64_t size) override;
    void Close() override;
    void Pause() override { ++m_State->pauseCount; }
    void Resume() override { --m_State->pauseCount; }
    void Seek(std::int64_t milliseconds) override;
    using CVideo::Draw;
    void Draw(CRenderer* renderer, float x, float y, float width, float height, const misc::CColor& colour) override;
    void Update() override;
    std::int64_t GetPosition() const override { return m_State->playTime; }
    std::int64_t GetDuration() const override { return m_State->duration; }
    std::int64_t GetWidth() const override { return m_State->width; }
    std::int64_t GetHeight() const override { return m_State->height; }
    void SetLooping(bool looping) override { m_State->looping = looping; }

    // Lets go of the decoder, the picture and the texture of an opened video until it is next
    // sought, stepped or drawn, which opens it again from the same data (kept by the caller
    // meanwhile): videos are opened when their package loads, often long before they play.
    void Rest();
    bool IsResting() const { return m_State->resting; }
    // Checks the data as Open does and leaves the video resting, nothing decoded yet.
    bool OpenResting(const void* data, std::int64_t size);

    const COpaqueVideoState& GetState() const { return *m_State; }
    IVideoTexture* GetTexture() const { return m_Texture.get(); }
    // Runs the frame step without drawing (Draw runs it while the video is not paused).
    void Step() { FrameStep(); }

private:
    void FrameStep();
    // Opens a resting video again where it was; false when it cannot play.
    bool Wake();
    // Cancels the pending task, waits for it and moves the cursor past what it decoded.
    // The decoder, its picture and the texture go; the data stays.
    void ReleaseDecoding();
    void DropTask();

    std::unique_ptr<COpaqueVideoState> m_State;
    std::unique_ptr<IVideoTexture> m_Texture;
};

class CWebMTranslucentVideo : public CVideo {
public:
    CWebMTranslucentVideo();
    ~CWebMTranslucentVideo() override;

    bool OpenWithAlpha(const void* data, std::int64_t size, const void* alphaData, std::int64_t alphaSize) override;
    void Close() override;
    void Pause() override { ++m_State->pauseCount; }
    void Resume() override { --m_State->pauseCount; }
    void Seek(std::int64_t milliseconds) override;
    using CVideo::Draw;
    void Draw(CRenderer* renderer, float x, float y, float width, float height, const misc::CColor& colour) override;
    void Update() override;
    std::int64_t GetPosition() const override { return m_State->playTime; }
    std::int64_t GetDuration() const override { return m_State->colour.GetDuration(); }
    std::int64_t GetWidth() const override { return m_State->colour.GetWidth(); }
    std::int64_t GetHeight() const override { return m_State->colour.GetHeight(); }
    void SetLooping(bool looping) override { m_State->looping = looping; }

    const CTranslucentVideoState& GetState() const { return *m_State; }
    IVideoTexture* GetTexture() const { return m_Texture.get(); }
    void Step() { FrameStep(); }

private:
    void FrameStep();
    // Waits for the pending task (cancelling it first when its work is not wanted) and
    // moves both cursors past what it decoded. True when it had converted a picture.
    bool FinishTask(bool cancel);
    void QueueTask();
    void ReadNextTimes();

    std::unique_ptr<CTranslucentVideoState> m_State;
    std::unique_ptr<IVideoTexture> m_Texture;
};

}  // namespace mwk::graphics
