// Videos drawn as textures: the base of every video, and the queue on which videos decode
// their next frames ahead.
#pragma once

#include "engine/core/math.h"
#include "engine/core/threadpool.h"

#include <cstdint>

namespace mwk::graphics {

class CRenderer;

class CVideo {
public:
    virtual bool OpenWithAlpha(const void* data, std::int64_t size, const void* alphaData, std::int64_t alphaSize);
    virtual bool Open(const void* data, std::int64_t size);
    virtual ~CVideo() = default;
    virtual void Close() {}
    // Pauses nest: the video advances only while no pause is left.
    virtual void Pause() {}
    virtual void Resume() {}
    virtual void Seek(std::int64_t milliseconds) { (void)milliseconds; }
    // A negative width or height means the video's own.
    virtual void Draw(CRenderer* renderer, float x, float y, float width, float height, const misc::CColor& colour) {
        (void)renderer, (void)x, (void)y, (void)width, (void)height, (void)colour;
    }
    void Draw(CRenderer* renderer, float x, float y, float width, float height) {
        Draw(renderer, x, y, width, height, misc::CColor(255, 255, 255, 255));
    }
    void Draw(CRenderer* renderer, float x, float y) { Draw(renderer, x, y, -1.0f, -1.0f); }
    // Advances the play time by the time system's frame delta.
    virtual void Update() {}
    virtual std::int64_t GetPosition() const { return 0; }
    virtual std::int64_t GetDuration() const { return 0; }
    virtual std::int64_t GetWidth() const { return 0; }
    virtual std::int64_t GetHeight() const { return 0; }
    virtual void SetLooping(bool looping) { (void)looping; }
};

// Where videos queue their decode tasks: the process-wide thread pool unless a test puts
// another queue in place (for example one that counts what each video queued).
class IVideoTaskQueue {
public:
    virtual ~IVideoTaskQueue() = default;
    virtual bool IsStarted() = 0;
    // The task's id, or -1 when it was not queued.
    virtual std::int32_t Enqueue(mt::CThreadPool::CTask* task) = 0;
    virtual bool Cancel(std::int32_t id) = 0;
    virtual bool WaitForTask(std::int32_t id) = 0;
};

// The queue in force; never null.
IVideoTaskQueue* VideoTaskQueue();
// Installs a queue (not owned); null goes back to the thread pool.
void SetVideoTaskQueue(IVideoTaskQueue* queue);

}  // namespace mwk::graphics
