// The Flash host: plays a movie through the platform's movie control, windowless and
// transparent, painting each frame into a texture that the caller draws like an image. A
// sound asset can play along through the audio system.
//
// No movie control exists on this platform: the host is then without control, so Load
// fails and every other call does nothing, as on a PC where the control is missing. The
// host reaches a control through IFlashControl, so its own logic runs with any control.
#pragma once

#include "engine/core/appservices.h"
#include "engine/core/fixedstring.h"
#include "engine/graphics/videotexture.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mwk::graphics {

class IFlashControl {
public:
    virtual ~IFlashControl() = default;
    virtual HRESULT PutMovie(const std::wstring& path) = 0;
    virtual void Play() = 0;
    virtual void StopPlay() = 0;
    virtual void GotoFrame(std::int32_t frame) = 0;
    virtual bool IsPlaying() = 0;
    virtual std::wstring GetVariable(const std::wstring& name) = 0;
    virtual void SetVariable(const std::wstring& name, const std::wstring& value) = 0;
    // The object's position and clip rectangle {0, 0, width, height}.
    virtual void SetObjectRects(std::int32_t width, std::int32_t height) = 0;
    // Paints the current frame into width x height BGRA pixels.
    virtual void Draw(std::uint32_t* pixels, std::int32_t width, std::int32_t height) = 0;
};

// Makes a control for a new host; null when there is none.
using FlashControlCreator = std::unique_ptr<IFlashControl> (*)();
// The platform's control: none on this platform.
std::unique_ptr<IFlashControl> CreatePlatformFlashControl();
// Installs a creator (tests); null goes back to the platform's.
void SetFlashControlCreator(FlashControlCreator creator);

// What the host asks of the audio system; the audio system installs it while it runs.
class IFlashSound {
public:
    using Handle = std::intptr_t;  // 0 is none
    virtual ~IFlashSound() = default;
    // Starts the sound asset; every tuning argument at -2 keeps the sound's own setting.
    virtual Handle Play(const core::CFixedString<char, 88>& id, float a, float b, std::int32_t c, std::int32_t d,
                        float e) = 0;
    virtual bool Pause(Handle handle, bool pause) = 0;
    virtual bool Stop(Handle handle, float fadeTime) = 0;
    virtual bool SetVolume(Handle handle, float volume, float a, float b) = 0;
    virtual float GetVolume(Handle handle) = 0;
};

IFlashSound* FlashSound();  // may be null (no audio system)
void SetFlashSound(IFlashSound* sound);

class CFlash {
public:
    enum PlayState : std::int32_t { kPaused = 0, kPlaying = 1, kStopped = 2 };

    CFlash(const std::wstring& moviePath, std::int32_t width, std::int32_t height,
           const core::CFixedString<char, 88>& soundId);
    virtual ~CFlash();
    CFlash(const CFlash&) = delete;
    CFlash& operator=(const CFlash&) = delete;

    bool Load(const std::wstring& moviePath, std::int32_t width, std::int32_t height,
              const core::CFixedString<char, 88>& soundId);
    void Play();
    void Stop();
    // Stops the movie once the control reports that it no longer plays.
    void CheckFinished();
    // With draw set, paints the current frame first. Null before a successful Load.
    IVideoTexture* GetTexture(bool draw);
    std::wstring GetVariable(const std::wstring& name);
    static void PauseAll(bool pause);

    // A relative path joined to `currentDirectory` (its trailing separator dropped), with
    // every "\" turned into "/".
    static std::wstring MakeMoviePath(const std::wstring& currentDirectory, const std::wstring& path);

    bool HasControl() const { return m_Control != nullptr; }
    std::int32_t GetPlayState() const { return m_PlayState; }
    std::int32_t GetPauseCount() const { return m_PauseCount; }
    IFlashSound::Handle GetSoundHandle() const { return m_SoundHandle; }
    float GetVolume() const { return m_Volume; }
    void SetMuted(bool muted) { m_Muted = muted; }

private:
    std::unique_ptr<IFlashControl> m_Control;
    std::int32_t m_PlayState = kStopped;
    std::int32_t m_Width = 0;
    std::int32_t m_Height = 0;
    std::int32_t m_PauseCount = 0;
    std::unique_ptr<IVideoTexture> m_Texture;
    core::CFixedString<char, 88> m_SoundId;
    IFlashSound::Handle m_SoundHandle = -1;
    float m_Volume = 100.0f;
    bool m_Muted = false;
    std::vector<std::uint32_t> m_Paint;
};

// What the application pauses and resumes when it loses and regains the foreground.
class CFlashMovies : public core::IFlashMovies {
public:
    void SetAllPaused(bool pause) override { CFlash::PauseAll(pause); }
};

}  // namespace mwk::graphics
