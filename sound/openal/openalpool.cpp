/*
 * Plays Ogg Vorbis streams through OpenAL and keeps them going when the output device is replaced.
 * AcquireSource opens a stream on a free source, Play queues the first buffers, and the streaming
 * thread calls Refill to take back played buffers, decode into them and queue them again. With no
 * g_Context the sources have no AL objects and just remember what to do later.
 * OnAudioDeviceChanged saves the positions, tears the output down, builds a new one and seeks the
 * sounds back. AL objects belong to the context, so they are deleted before ReleaseOutput runs.
 */
#include "sound/openal/openalpool.h"

#include "engine/core/log.h"
#include "engine/core/shellservices.h"
#include "sound/openal/alreport.h"
#include "sound/openal/devicenotifier.h"

#include <AL/alext.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace mwk::sound {

namespace {

// The path that the error texts name.
const char* const kPoolPath = "sound\\openal\\openalpool";

std::atomic<ALCdevice*> g_Device{nullptr};
std::atomic<ALCcontext*> g_Context{nullptr};
std::unique_ptr<CSourcePool> g_Pool;
AudioDeviceOpener g_Opener;
std::atomic<bool> g_StreamingEnabled{true};

std::string FormatAlError(const char* error, int line) {
    char text[512];
    std::snprintf(text, sizeof text, "%s\nFile %s, line %i.", error ? error : "", kPoolPath, line);
    return text;
}

// alGetError also clears the error, so a check covers the calls since the previous one, and `line`
// names the check rather than the call that failed. `source` is -1 when no source is concerned.
bool CheckAl(int line, int source) {
    const ALenum error = alGetError();
    if (error == AL_NO_ERROR) return true;
    ReportAudioError("OpenAL error", FormatAlError(alGetString(error), line), source, error);
    return false;
}

// Closes the context and then its device.
void ReleaseOutput() {
    // The globals become null before anything is destroyed. The context must go before its device,
    // because alcCloseDevice refuses a device that still has contexts.
    ALCcontext* context = g_Context.exchange(nullptr);
    ALCdevice* device = g_Device.exchange(nullptr);
    if (context != nullptr) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
    }
    if (device != nullptr) alcCloseDevice(device);
}

}  // namespace

// ---- source

CAlSource::CAlSource(int index) : m_Index(index), m_Stream(static_cast<std::uint32_t>(kBufferBytes)) {
    if (g_Context.load() != nullptr) CreateAlObjects();
}

CAlSource::~CAlSource() {
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    DeleteAlObjects();
    m_Stream.Close();
}

void CAlSource::Check(int line) { CheckAl(line, m_Index); }

void CAlSource::CreateAlObjects() {
    if (m_HasAl || g_Context.load() == nullptr) return;
    alGetError();
    alGenSources(1, &m_Source);
    Check(__LINE__);
    alGenBuffers(kBufferCount, m_Buffers.data());
    Check(__LINE__);
    alSourcei(m_Source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    Check(__LINE__);
    // A new AL source has gain 1, so the gain set before a device change is applied again.
    alSourcef(m_Source, AL_GAIN, m_Gain);
    Check(__LINE__);
    m_Head = -1;
    m_HasAl = true;
}

// The order matters: a buffer still queued on a source cannot be deleted, so the source is
// stopped, emptied with AL_BUFFER 0 and deleted first.
void CAlSource::DeleteAlObjects() {
    if (!m_HasAl) return;
    alSourceStop(m_Source);
    alSourcei(m_Source, AL_BUFFER, 0);
    alDeleteSources(1, &m_Source);
    alDeleteBuffers(kBufferCount, m_Buffers.data());
    Check(__LINE__);
    m_Source = 0;
    m_Buffers = {};
    m_Head = -1;
    m_HasAl = false;
}

// A looping stream is rewound on the read that gives nothing, so the last buffer before the loop
// point may be short and the next one starts at the first sample. 0 tells the caller that there is
// nothing to queue.
std::size_t CAlSource::ReadData(std::int16_t* out, std::size_t bytes) {
    if (!m_Stream.IsOpen()) return 0;
    const bool looping = m_Looping.load();
    if (!looping && m_Stream.IsEnd()) return 0;
    std::size_t got = m_Stream.Read(out, bytes);
    if (got != 0) return got;
    if (looping && m_Stream.IsEnd()) {
        if (!m_Stream.Rewind()) return 0;
        return m_Stream.Read(out, bytes);
    }
    return 0;
}

// Starts from kStopped only; a paused source goes on through Resume. Up to four buffers are filled
// first: at 44,100 Hz stereo one holds 8192 / 176400 s = 46 ms, so the queue lasts about 186 ms
// against a refill pass every 20 ms.
void CAlSource::Play() {
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    if (m_State.load() != kStopped || !m_HasAl || !m_Stream.IsOpen()) return;
    const ALenum format = m_Stream.IsStereo() ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    std::int16_t staging[kBufferBytes / 2];
    m_Head = 0;
    for (int i = 0; i < kBufferCount; ++i) {
        const std::size_t got = ReadData(staging, kBufferBytes);
        if (got == 0) {
            if (i == 0) {
                m_Head = -1;
                return;  // nothing to play: stays stopped
            }
            break;
        }
        alBufferData(m_Buffers[i], format, staging, static_cast<ALsizei>(got), m_Stream.GetSampleRate());
        Check(__LINE__);
        alSourceQueueBuffers(m_Source, 1, &m_Buffers[i]);
        Check(__LINE__);
    }
    alSourcePlay(m_Source);
    Check(__LINE__);
    m_State.store(kPlaying);
}

void CAlSource::Pause() {
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    if (m_State.load() != kPlaying) return;
    if (m_HasAl) {
        alSourcePause(m_Source);
        Check(__LINE__);
    } else {
        m_WasPaused = true;  // suspended: resumed paused
    }
    m_State.store(kPaused);
}

void CAlSource::Resume() {
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    if (m_State.load() != kPaused) return;
    if (m_HasAl) {
        alSourcePlay(m_Source);
        Check(__LINE__);
    } else {
        m_WasPaused = false;
    }
    m_State.store(kPlaying);
}

// Empties the queue but does not move the decoder: queued samples are dropped, and Seek is what
// changes the place in the stream.
void CAlSource::Stop() {
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    m_State.store(kStopped);
    if (m_HasAl) {
        alSourceStop(m_Source);
        Check(__LINE__);
        ALint processed = 0;
        alGetSourcei(m_Source, AL_BUFFERS_PROCESSED, &processed);
        Check(__LINE__);
        if (processed > 0 && m_Head != -1) {
            // The queued buffers may wrap around the array, while one call needs them side by
            // side. With m_Head 3 and 4 processed, 3 + 4 > 4, so the first call takes buffer 3 and
            // the second takes 3 buffers from index 0.
            if (m_Head + processed > kBufferCount) {
                const int first = kBufferCount - m_Head;
                alSourceUnqueueBuffers(m_Source, first, &m_Buffers[m_Head]);
                alSourceUnqueueBuffers(m_Source, processed - first, &m_Buffers[0]);
            } else {
                alSourceUnqueueBuffers(m_Source, processed, &m_Buffers[m_Head]);
            }
            Check(__LINE__);
        }
    } else {
        m_WasPlaying = false;  // suspended: not resumed
        m_WasPaused = false;
    }
    m_Head = -1;
    m_Consumed = 0.0;
}

// Needs both signs of the end: the AL source also stops when its queue runs dry, which Refill
// repairs, and the decoder finishes while its last buffers are still heard. A suspended source
// keeps its state.
void CAlSource::Update() {
    if (m_Looping.load()) return;
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    if (!m_HasAl) return;
    ALint state = AL_STOPPED;
    alGetSourcei(m_Source, AL_SOURCE_STATE, &state);
    Check(__LINE__);
    if (state == AL_STOPPED && m_Stream.IsEnd()) m_State.store(kStopped);
}

void CAlSource::SetGain(float gain) {
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    m_Gain = gain;
    if (!m_HasAl) return;
    alSourcef(m_Source, AL_GAIN, gain);
    Check(__LINE__);
}

// AL_SEC_OFFSET counts from the start of the current queue, and Refill adds each buffer it takes
// off to m_Consumed, so the sum runs on evenly. After 3 full buffers at 44,100 Hz stereo
// m_Consumed is 24576 / 176400 = 0.139 s; an offset of 0.010 s gives 0.149 s.
double CAlSource::GetPosition() {
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    if (!m_HasAl) return m_WasPlaying ? m_SavedPosition : m_Consumed;
    ALfloat offset = 0.0f;
    alGetSourcef(m_Source, AL_SEC_OFFSET, &offset);
    if (!CheckAl(__LINE__, m_Index)) offset = 0.0f;
    return offset + m_Consumed;
}

// The queue holds samples of the old place, so Stop drops it, the decoder moves and Play fills it
// anew. A stopped sound is started by this too.
void CAlSource::Seek(double seconds) {
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    if (!m_HasAl) {
        // Suspended (no output): the resume starts from here.
        if (m_WasPlaying) {
            m_SavedPosition = seconds;
            // The resume adds the time since m_SuspendTime to the saved position, so the clock
            // restarts along with the new position.
            m_SuspendTime = GetTickCount();
        }
        return;
    }
    const bool paused = m_State.load() == kPaused;
    Stop();
    if (m_Stream.SeekTime(seconds)) {
        m_Consumed = seconds;
    } else {
        // Seek(0) comes this way too, since SeekTime turns down times below 0.001 s.
        m_Consumed = 0.0;
        m_Stream.Rewind();
    }
    Play();
    // A paused sound stays paused (it is heard again only on its resume).
    if (paused) Pause();
}

double CAlSource::GetDuration() {
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    return m_Stream.GetDuration();
}

// ---- pool

CSourcePool::CSourcePool() {
    m_Sources.reserve(kSourceCount);
    for (int i = 0; i < kSourceCount; ++i) m_Sources.push_back(std::make_unique<CAlSource>(i));
    m_StopFlag.store(false);
    StartStreaming();
}

CSourcePool::~CSourcePool() {
    {
        std::lock_guard<std::mutex> hold(m_WakeMutex);
        // Set under the mutex of the wait; otherwise the flag could change between the thread's
        // test and its sleep, and the notification would be missed.
        m_StopFlag.store(true);
    }
    m_Wake.notify_all();
    // The thread uses the sources, so it must end before they are destroyed.
    if (m_Thread.joinable()) m_Thread.join();
    for (auto& source : m_Sources) source->Stop();
    m_Sources.clear();
}

void CSourcePool::StartStreaming() {
    if (m_Thread.joinable() || !g_StreamingEnabled.load() || g_Context.load() == nullptr) return;
    m_Thread = std::thread([this] { StreamingThread(); });
}

// Takes the pool lock before a source lock, in the same order as OnAudioDeviceChanged; the
// opposite order could deadlock with it.
void CSourcePool::RefillAll() {
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    for (auto& source : m_Sources) Refill(*source);
}

void CSourcePool::StreamingThread() {
    MarkAudioWorkerThread();
    while (!m_StopFlag.load()) {
        RefillAll();
        std::unique_lock<std::mutex> wait(m_WakeMutex);
        m_Wake.wait_for(wait, std::chrono::milliseconds(20), [this] { return m_StopFlag.load(); });
    }
}

void Refill(CAlSource& source) {
    std::lock_guard<std::recursive_mutex> hold(source.m_Lock);
    if (!source.m_HasAl || !source.m_Stream.IsOpen()) return;
    ALint processed = 0;
    alGetSourcei(source.m_Source, AL_BUFFERS_PROCESSED, &processed);
    if (!CheckAl(__LINE__, source.m_Index) || processed == 0) return;
    ALint count = 0;
    alGetSourcei(source.m_Source, AL_BUFFERS_PROCESSED, &count);
    if (count <= 0 || source.m_Head == -1) return;
    const COggStream& stream = source.m_Stream;
    const ALenum format = stream.IsStereo() ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    const double bytesPerSecond = static_cast<double>(stream.GetSampleRate()) * (stream.IsStereo() ? 2 : 1) * 2;
    std::int16_t staging[CAlSource::kBufferBytes / 2];
    int refilled = 0;
    for (ALint i = 0; i < count; ++i) {
        // AL gives buffers back oldest first, so m_Head must name that same buffer. With m_Head 2
        // and count 3 the loop handles 2, 3 and 0 and leaves m_Head at 1.
        ALuint& buffer = source.m_Buffers[static_cast<std::size_t>(source.m_Head)];
        ALint size = 0;
        // Asked before the refill overwrites it, and per buffer, because the last one of a stream
        // may hold less than 8,192 bytes.
        alGetBufferi(buffer, AL_SIZE, &size);
        if (bytesPerSecond > 0) source.m_Consumed += size / bytesPerSecond;
        alSourceUnqueueBuffers(source.m_Source, 1, &buffer);
        CheckAl(__LINE__, source.m_Index);
        const std::size_t got = source.ReadData(staging, CAlSource::kBufferBytes);
        // Moves on even when nothing was read, because the buffer has left the queue. At the end
        // of a stream that does not loop, the queue drains this way until Update sees the source
        // stopped.
        source.m_Head = (source.m_Head + 1) % CAlSource::kBufferCount;
        if (got != 0) {
            alBufferData(buffer, format, staging, static_cast<ALsizei>(got), stream.GetSampleRate());
            alSourceQueueBuffers(source.m_Source, 1, &buffer);
            CheckAl(__LINE__, source.m_Index);
            ++refilled;
        } else if (source.m_Looping.load()) {
            source.m_State.store(CAlSource::kStopped);
            break;
        }
    }
    // AL does not restart a source that ran out of buffers when new ones are queued. A paused
    // sound is left alone.
    if (refilled > 0 && source.m_State.load() == CAlSource::kPlaying) {
        ALint state = AL_PLAYING;
        alGetSourcei(source.m_Source, AL_SOURCE_STATE, &state);
        // The queue ran dry before this refill.
        if (state == AL_STOPPED) alSourcePlay(source.m_Source);
        CheckAl(__LINE__, source.m_Index);
    }
}

// ---- output

void SetAudioDeviceOpener(AudioDeviceOpener opener) { g_Opener = std::move(opener); }
void SetAudioStreamingThreadEnabled(bool enabled) { g_StreamingEnabled.store(enabled); }

bool InitOpenAL(bool createPool) {
    AudioDeviceOpening opening;
    if (g_Opener)
        opening = g_Opener();
    else
        opening.device = alcOpenDevice(nullptr);

    bool ok = false;
    if (opening.device != nullptr) {
        std::vector<ALCint> attributes = opening.attributes;
        if (!attributes.empty()) attributes.push_back(0);
        ALCcontext* context = alcCreateContext(opening.device, attributes.empty() ? nullptr : attributes.data());
        const ALCenum error = alcGetError(opening.device);
        if (error != ALC_NO_ERROR || context == nullptr) {
            ReportAudioError("OpenAL ALC error", FormatAlError(alcGetString(opening.device, error), __LINE__), -1,
                             error);
            if (context != nullptr) alcDestroyContext(context);
            alcCloseDevice(opening.device);
        } else {
            // Stored before the pool is made below: the CAlSource constructor looks at g_Context
            // to decide whether to create its AL objects.
            g_Device.store(opening.device);
            g_Context.store(context);
            alcMakeContextCurrent(context);
            const ALfloat orientation[6] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
            alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
            alListener3f(AL_VELOCITY, 0.0f, 0.0f, 0.0f);
            alListenerfv(AL_ORIENTATION, orientation);
            CheckAl(__LINE__, -1);
            ok = true;
        }
    } else if (IsAudioWorkerThread()) {
        // A box would be wrong here: OnAudioDeviceChanged calls in with the pool and source locks
        // held, and they would stay held until it was closed.
        core::CLog::Instance()->LogMessage("sound", 3, "Cannot initialize audio subsystem.");
    } else {
        core::CVisibleMessageBoxes visible;
        core::ShowMessageBox("Warning", "Cannot initialize audio subsystem.");
    }

    // Done without a device too, so that one that appears later finds the pool and the callback in
    // place.
    if (createPool) {
        CreateSourcePool();
        DeviceChangeNotifier::GetInstance()->SetCallback(&OnAudioDeviceChanged);
    }
    return ok;
}

void ShutdownOpenAL(bool destroyPool) {
    if (destroyPool) {
        // A late device change must not meet a pool that is going.
        DeviceChangeNotifier::GetInstance()->SetCallback(nullptr);
        // Goes before ReleaseOutput: the destructors join the streaming thread and delete AL
        // objects, which needs the context.
        g_Pool.reset();
    } else if (g_Pool) {
        std::lock_guard<std::recursive_mutex> hold(g_Pool->Lock());
        for (int i = 0; i < CSourcePool::kSourceCount; ++i) {
            CAlSource& source = g_Pool->Source(i);
            std::lock_guard<std::recursive_mutex> sourceHold(source.m_Lock);
            source.Stop();
            source.DeleteAlObjects();
        }
    }
    ReleaseOutput();
}

void CreateSourcePool() {
    if (!g_Pool) g_Pool = std::make_unique<CSourcePool>();
}

CSourcePool* GetSourcePool() { return g_Pool.get(); }
ALCdevice* GetAudioDevice() { return g_Device.load(); }
ALCcontext* GetAudioContext() { return g_Context.load(); }

// An open stream marks a busy source. The first free one is taken, and a failed Open leaves its
// stream closed, so it remains free.
CAlSource* AcquireSource(const std::uint8_t* data, std::size_t size) {
    if (g_Context.load() == nullptr || !g_Pool) return nullptr;
    for (int i = 0; i < CSourcePool::kSourceCount; ++i) {
        CAlSource& source = g_Pool->Source(i);
        std::lock_guard<std::recursive_mutex> hold(source.m_Lock);
        if (source.m_Stream.IsOpen()) continue;
        source.m_Stream.Close();
        source.m_Consumed = 0.0;
        source.m_Looping.store(false);
        source.m_State.store(CAlSource::kStopped);
        return source.m_Stream.Open(data, size) ? &source : nullptr;
    }
    char text[160];
    std::snprintf(text, sizeof text,
                  "Total number of concurrently playing sounds exceeded allowed maximum (%i).",
                  CSourcePool::kSourceCount);
    ReportAudioError("Error", text);
    return nullptr;
}

// Ignores null and a source whose stream is closed. The pointer must be dropped afterwards, as
// AcquireSource may give the same object to another sound.
void ReleaseSource(ISoundSource* released) {
    auto* source = dynamic_cast<CAlSource*>(released);
    if (source == nullptr) return;
    std::lock_guard<std::recursive_mutex> hold(source->m_Lock);
    if (!source->m_Stream.IsOpen()) return;
    // While suspended this also clears m_WasPlaying, so a returning output does not try to play
    // the closed stream.
    source->Stop();
    source->m_Stream.Close();
    source->m_Consumed = 0.0;
    source->m_Looping.store(false);
}

// Paused sounds count, and so do finished ones that are not yet released.
int CountActiveSources() {
    if (!g_Pool) return 0;
    int active = 0;
    for (int i = 0; i < CSourcePool::kSourceCount; ++i) {
        CAlSource& source = g_Pool->Source(i);
        std::lock_guard<std::recursive_mutex> hold(source.m_Lock);
        if (source.m_Stream.IsOpen()) ++active;
    }
    return active;
}

bool CheckALError(const char* path, int line) {
    const ALenum error = alGetError();
    if (error == AL_NO_ERROR) return true;
    char text[512];
    std::snprintf(text, sizeof text, "%s\nFile %s, line %i.", alGetString(error), path ? path : "", line);
    ReportAudioError("OpenAL error", text, -1, error);
    return false;
}

void OnAudioDeviceChanged(int) {
    CSourcePool* pool = g_Pool.get();
    if (pool == nullptr) return;
    std::lock_guard<std::recursive_mutex> poolHold(pool->Lock());
    std::vector<std::unique_lock<std::recursive_mutex>> holds;
    holds.reserve(CSourcePool::kSourceCount);
    // With these held no other thread can work on a source. The locks are recursive because the
    // source methods called below take them again.
    for (int i = 0; i < CSourcePool::kSourceCount; ++i) holds.emplace_back(pool->Source(i).m_Lock);

    // Suspend. Sources without AL objects were suspended by an earlier change whose new
    // output failed: they keep what they saved then.
    for (int i = 0; i < CSourcePool::kSourceCount; ++i) {
        CAlSource& source = pool->Source(i);
        if (!source.m_HasAl) continue;
        const std::int32_t state = source.m_State.load();
        source.m_WasPlaying = state != CAlSource::kStopped;
        source.m_WasPaused = state == CAlSource::kPaused;
        if (source.m_WasPlaying) {
            // Read before Stop, which sets m_Consumed to 0 and would lose the place.
            source.m_SavedPosition = source.GetPosition();
            source.m_SuspendTime = GetTickCount();
        }
        // m_HasAl is still true, so Stop leaves m_WasPlaying and m_WasPaused as just set.
        source.Stop();
        source.DeleteAlObjects();
        // Until the output is back the sound counts as going on.
        if (source.m_WasPlaying) source.m_State.store(state);
    }
    ReleaseOutput();

    if (!InitOpenAL(false)) return;  // no AL calls until the next change

    for (int i = 0; i < CSourcePool::kSourceCount; ++i) {
        CAlSource& source = pool->Source(i);
        source.CreateAlObjects();
        if (!source.m_WasPlaying) continue;
        source.m_WasPlaying = false;
        // A sound saved at 3.0 s whose output was away for 500 ms comes back at 3.5 s. The
        // unsigned 32-bit difference stays right when GetTickCount wraps: from 0xFFFFFF00 to
        // 0x00000100 is 512 ms.
        const double elapsed = static_cast<std::uint32_t>(GetTickCount() - source.m_SuspendTime) / 1000.0;
        // Keeps Seek from pausing by itself; m_WasPaused decides below, because Pause and Resume
        // keep it current during the suspension.
        source.m_State.store(CAlSource::kStopped);
        source.Seek(source.m_SavedPosition + elapsed);
        if (source.m_WasPaused) source.Pause();
        source.m_WasPaused = false;
    }
    // A device that appeared after a start without one: the pool starts streaming now.
    pool->StartStreaming();
}

}  // namespace mwk::sound
