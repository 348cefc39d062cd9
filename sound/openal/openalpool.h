// The sound output: the default OpenAL device and context, a fixed pool of 64 streaming
// sources (each plays one Ogg Vorbis stream from memory through 4 queued buffers of 8,192
// bytes), the streaming thread that refills them every 20 ms, and the re-creation of the
// whole output when the default playback device changes.
//
// Threads: the main thread calls everything here; the streaming thread takes the pool lock
// for a pass and each active source's lock for its refill; a device change (on a thread of
// its own) takes the pool lock, then every source lock in index order. The main thread
// takes one source lock at a time and never the pool lock. Only the main thread shows
// message boxes; the other two log (rate-limited).
#pragma once

#include "sound/openal/oggstream.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace mwk::sound {

// One playing stream as the sounds see it.
class ISoundSource {
public:
    virtual ~ISoundSource() = default;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void Stop() = 0;
    // Notices the end of a stream that is not looping.
    virtual void Update() = 0;
    virtual void SetGain(float gain) = 0;
    virtual bool IsStopped() = 0;
    virtual void SetLooping(bool looping) = 0;
    // Seconds since the start or the last seek.
    virtual double GetPosition() = 0;
    virtual void Seek(double seconds) = 0;
    virtual double GetDuration() = 0;  // seconds
};

class CAlSource : public ISoundSource {
public:
    static constexpr std::size_t kBufferBytes = 8192;
    static constexpr int kBufferCount = 4;
    enum EState : std::int32_t { kPlaying = 0, kPaused = 1, kStopped = 2 };

    explicit CAlSource(int index);
    ~CAlSource() override;
    CAlSource(const CAlSource&) = delete;
    CAlSource& operator=(const CAlSource&) = delete;

    void Play() override;
    void Pause() override;
    void Resume() override;
    void Stop() override;
    void Update() override;
    void SetGain(float gain) override;
    bool IsStopped() override { return m_State.load() == kStopped; }
    void SetLooping(bool looping) override { m_Looping.store(looping); }
    double GetPosition() override;
    void Seek(double seconds) override;
    double GetDuration() override;

    EState GetState() const { return static_cast<EState>(m_State.load()); }
    ALuint GetAlSource() const { return m_Source; }
    COggStream& Stream() { return m_Stream; }
    int GetIndex() const { return m_Index; }

private:
    friend class CSourcePool;
    friend CAlSource* AcquireSource(const std::uint8_t* data, std::size_t size);
    friend void ReleaseSource(ISoundSource* source);
    friend void Refill(CAlSource& source);
    friend void OnAudioDeviceChanged(int);
    friend void ShutdownOpenAL(bool);
    friend int CountActiveSources();

    // AL objects on the current context; with none every AL call is skipped.
    void CreateAlObjects();
    void DeleteAlObjects();
    // Bytes of the stream for the next buffer; a looping stream rewinds at its end.
    std::size_t ReadData(std::int16_t* out, std::size_t bytes);
    void Check(int line);

    int m_Index;
    COggStream m_Stream;
    std::array<ALuint, kBufferCount> m_Buffers{};
    int m_Head = -1;  // oldest queued buffer, -1 when none
    ALuint m_Source = 0;
    bool m_HasAl = false;
    std::atomic<std::int32_t> m_State{kStopped};
    std::atomic<bool> m_Looping{false};
    double m_Consumed = 0.0;  // seconds in buffers played and unqueued since the start or seek
    float m_Gain = 1.0f;      // given back after a device change
    // Set while the output is suspended for a device change.
    bool m_WasPlaying = false;
    bool m_WasPaused = false;
    double m_SavedPosition = 0.0;
    std::uint32_t m_SuspendTime = 0;
    std::recursive_mutex m_Lock;
};

class CSourcePool {
public:
    static constexpr int kSourceCount = 64;

    CSourcePool();
    // Stops and joins the streaming thread before anything goes.
    ~CSourcePool();
    CSourcePool(const CSourcePool&) = delete;
    CSourcePool& operator=(const CSourcePool&) = delete;

    CAlSource& Source(int index) { return *m_Sources[static_cast<std::size_t>(index)]; }
    std::recursive_mutex& Lock() { return m_Lock; }
    // Starts the streaming thread when it is enabled, a context exists and none runs.
    void StartStreaming();
    bool IsStreaming() const { return m_Thread.joinable(); }
    // One pass of the streaming thread (tests with the thread switched off).
    void RefillAll();

private:
    void StreamingThread();

    std::vector<std::unique_ptr<CAlSource>> m_Sources;
    std::recursive_mutex m_Lock;
    std::atomic<bool> m_StopFlag{false};
    std::mutex m_WakeMutex;
    std::condition_variable m_Wake;
    std::thread m_Thread;
};

// Opens a device for InitOpenAL, with the attributes its context is made with (empty: none).
struct AudioDeviceOpening {
    ALCdevice* device = nullptr;
    std::vector<ALCint> attributes;
};
using AudioDeviceOpener = std::function<AudioDeviceOpening()>;
// Tests: replaces the opener (default alcOpenDevice(NULL)); an empty function restores it.
void SetAudioDeviceOpener(AudioDeviceOpener opener);
// Tests: with false, the pool starts no streaming thread; RefillAll pumps by hand.
void SetAudioStreamingThreadEnabled(bool enabled);

// Opens the default device and its context; with `createPool` also the source pool and the
// device-change callback (whether or not a device opened). False when no output came up.
bool InitOpenAL(bool createPool);
void ShutdownOpenAL(bool destroyPool);
void CreateSourcePool();
CSourcePool* GetSourcePool();
ALCdevice* GetAudioDevice();
ALCcontext* GetAudioContext();

// A free source opened on the data; null with no context, when all 64 are busy (a box),
// or when the data cannot be opened.
CAlSource* AcquireSource(const std::uint8_t* data, std::size_t size);
void ReleaseSource(ISoundSource* source);
int CountActiveSources();
// False after an AL error, which is reported with the file and line of the check.
bool CheckALError(const char* path, int line);
// The streaming step of one source.
void Refill(CAlSource& source);
// The device-change handler: suspends every source, re-creates the output, resumes them.
void OnAudioDeviceChanged(int);

}  // namespace mwk::sound
