// The scene engine tests' audio: the real audio manager, installed as the process-wide one
// for the recorder's lifetime, over sources that only record what is done to them, with
// sound types made by Add. Clip key sounds reach it through the clip sound player.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace mwk::sound {
class CBaseAudioManager;
}

namespace qe_test {

class AudioRecorder {
public:
    AudioRecorder();
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // A sound type of that id whose instances last `seconds`.
    void Add(const std::string& id, double seconds = 1.0);
    // What the sources were told, in order: "play <id>", "pause <id>", "resume <id>",
    // "stop <id>", "seek <id> <seconds>".
    std::vector<std::string> Log() const;
    void ClearLog();
    // Sources started and not stopped.
    int Playing() const;
    mwk::sound::CBaseAudioManager& Manager();

private:
    struct Parts;
    std::unique_ptr<Parts> m_Parts;
};

}  // namespace qe_test
