/*
 * Gives the real audio manager a fake sound device whose sources only write down what they are
 * told. One Pool serves the manager both as its list of sound types and as its supplier of
 * sources, and all sources share the pool's log. Add points a type's data at four bytes inside its
 * own entry; when the manager passes that pointer to Acquire, the address leads back to the id
 * used in the log. The manager holds pointers to the pool, so it is uninstalled and destroyed
 * while the pool still exists.
 */
#include "audio_recorder.h"

#include "engine/misc/anim/audio/clipsoundplayer.h"
#include "sound/openal/audiomanager.h"
#include "sound/openal/openalpool.h"
#include "sound/openal/soundtype.h"

#include <cstdio>
#include <functional>
#include <map>

namespace qe_test {

namespace {

// Time does not pass for a source: its position changes only by Seek, and it counts as playing
// past its duration until Stop is called.
class RecordingSource : public mwk::sound::ISoundSource {
public:
    RecordingSource(std::string id, double seconds, std::vector<std::string>* log)
        : m_Id(std::move(id)), m_Seconds(seconds), m_Log(log) {}
    void Play() override {
        m_Started = true;
        m_Stopped = false;
        m_Log->push_back("play " + m_Id);
    }
    void Pause() override { m_Log->push_back("pause " + m_Id); }
    void Resume() override { m_Log->push_back("resume " + m_Id); }
    void Stop() override {
        // Logged once per run, so a Stop followed by the pool's Release, which stops again, leaves
        // a single line.
        if (!m_Stopped) m_Log->push_back("stop " + m_Id);
        m_Stopped = true;
    }
    void Update() override {}
    void SetGain(float) override {}
    bool IsStopped() override { return m_Stopped; }
    void SetLooping(bool) override {}
    double GetPosition() override { return m_Position; }
    void Seek(double seconds) override {
        m_Position = seconds;
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", seconds);
        m_Log->push_back("seek " + m_Id + " " + text);
    }
    double GetDuration() override { return m_Seconds; }
    // A paused source still counts.
    bool Playing() const { return m_Started && !m_Stopped; }

private:
    std::string m_Id;
    double m_Seconds;
    std::vector<std::string>* m_Log;
    bool m_Started = false;
    bool m_Stopped = false;
    double m_Position = 0.0;
};

struct Sound {
    std::unique_ptr<mwk::sound::CSoundType> type;
    std::uint8_t bytes[4] = {1, 2, 3, 4};  // its own address names the type at Acquire
    double seconds = 1.0;
};

class Pool : public mwk::sound::ISourceProvider, public mwk::sound::ISoundTypes {
public:
    // Compares addresses, not contents, as all sounds hold the same four bytes. Each call makes a
    // new source; an unknown address gives null.
    mwk::sound::ISoundSource* Acquire(const std::uint8_t* data, std::size_t) override {
        for (auto& [id, sound] : sounds) {
            if (sound.bytes == data) {
                sources.push_back(std::make_unique<RecordingSource>(id, sound.seconds, &log));
                return sources.back().get();
            }
        }
        return nullptr;
    }
    // The source stays in the list, so pointers to it remain valid until the pool goes.
    void Release(mwk::sound::ISoundSource* source) override { source->Stop(); }
    int CountActive() override {
        int n = 0;
        for (const auto& s : sources) n += s->Playing() ? 1 : 0;
        return n;
    }
    mwk::sound::CSoundType* GetSoundType(const mwk::core::CFixedString<char, 88>& id) override {
        auto it = sounds.find(id.Str());
        return it == sounds.end() ? nullptr : it->second.type.get();
    }
    void ForEachSoundType(
        const std::function<void(const mwk::core::CFixedString<char, 88>&, mwk::sound::CSoundType*)>& visit) override {
        for (auto& [id, sound] : sounds) visit(mwk::core::CFixedString<char, 88>(id.c_str()), sound.type.get());
    }

    // A map keeps its entries in place, so the data pointers stored in the types survive later
    // additions.
    std::map<std::string, Sound> sounds;
    std::vector<std::unique_ptr<RecordingSource>> sources;
    std::vector<std::string> log;
};

}  // namespace

// The pool comes first, so it is destroyed after the manager that points to it.
struct AudioRecorder::Parts {
    Pool pool;
    std::unique_ptr<mwk::sound::CBaseAudioManager> audio;
};

AudioRecorder::AudioRecorder() : m_Parts(std::make_unique<Parts>()) {
    m_Parts->audio = std::make_unique<mwk::sound::CBaseAudioManager>();
    m_Parts->audio->SetSourceProvider(&m_Parts->pool);
    m_Parts->audio->SetSoundTypes(&m_Parts->pool);
    mwk::sound::CAudioManager::Install(m_Parts->audio.get());
    mwk::misc::anim::InstallClipSoundPlayer();
}

AudioRecorder::~AudioRecorder() {
    // Taken out before it is destroyed, so the process-wide pointer never refers to a dead
    // manager.
    mwk::sound::CAudioManager::Install(nullptr);
    m_Parts->audio.reset();
}

void AudioRecorder::Add(const std::string& id, double seconds) {
    // Must be a reference: the data pointer has to lead into the stored entry. Adding an id again
    // destroys its former type.
    Sound& s = m_Parts->pool.sounds[id];
    s.type = std::make_unique<mwk::sound::CSoundType>();
    s.type->m_Data = s.bytes;
    s.type->m_DataSize = sizeof s.bytes;
    s.seconds = seconds;
}

std::vector<std::string> AudioRecorder::Log() const { return m_Parts->pool.log; }
void AudioRecorder::ClearLog() { m_Parts->pool.log.clear(); }
int AudioRecorder::Playing() const { return m_Parts->pool.CountActive(); }
mwk::sound::CBaseAudioManager& AudioRecorder::Manager() { return *m_Parts->audio; }

}  // namespace qe_test
