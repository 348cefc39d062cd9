/*
 * Drives a Flash movie control, copies its frames into a video texture and keeps an optional sound
 * in step with the movie. Load checks its input, stops the previous movie, starts the new one and
 * creates the texture that GetTexture later fills. Play, Stop and PauseAll move a movie between
 * stopped, playing and paused, and the sound follows each change. The list of live movies, the
 * control creator and the sound interface are shared by all movies and have no locking.
 */
#include "engine/graphics/flash.h"

#include "engine/core/filemanager.h"

#include <algorithm>
#include <cwchar>

namespace mwk::graphics {

namespace {

// Holds plain pointers that own nothing: the constructor adds a movie, the destructor removes it
// and PauseAll walks the list. As a local static it is built on first use, so a movie constructed
// during static initialisation finds it ready.
std::vector<CFlash*>& LiveMovies() {
    static std::vector<CFlash*> movies;
    return movies;
}

FlashControlCreator g_Creator = nullptr;
IFlashSound* g_Sound = nullptr;

constexpr std::int32_t kMaxSide = 16384;

}  // namespace

std::unique_ptr<IFlashControl> CreatePlatformFlashControl() {
    // The movie control is a Windows component; no library provides it here.
    return nullptr;
}

void SetFlashControlCreator(FlashControlCreator creator) {
    g_Creator = creator;
}

IFlashSound* FlashSound() {
    return g_Sound;
}

void SetFlashSound(IFlashSound* sound) {
    g_Sound = sound;
}

CFlash::CFlash(const std::wstring& moviePath, std::int32_t width, std::int32_t height,
               const core::CFixedString<char, 88>& soundId) {
    LiveMovies().push_back(this);
    m_Control = g_Creator != nullptr ? g_Creator() : CreatePlatformFlashControl();
    Load(moviePath, width, height, soundId);
}

CFlash::~CFlash() {
    m_Texture.reset();
    m_Control.reset();
    auto& movies = LiveMovies();
    movies.erase(std::remove(movies.begin(), movies.end(), this), movies.end());
}

std::wstring CFlash::MakeMoviePath(const std::wstring& currentDirectory, const std::wstring& path) {
    std::wstring result = path;
    if (PathIsRelativeW(path.c_str())) {
        std::wstring dir = currentDirectory;
        // Only one trailing separator is dropped: "C:\game\" with "a.swf" becomes "C:/game/a.swf"
        // once the slashes are turned.
        if (!dir.empty() && (dir.back() == L'/' || dir.back() == L'\\')) dir.pop_back();
        result = dir + L"/" + path;
    }
    std::replace(result.begin(), result.end(), L'\\', L'/');
    return result;
}

bool CFlash::Load(const std::wstring& moviePath, std::int32_t width, std::int32_t height,
                  const core::CFixedString<char, 88>& soundId) {
    if (!m_Control || moviePath.empty()) return false;
    // A texture of the movie's size must be possible before anything changes.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
    const std::wstring path = MakeMoviePath(core::CFileManager::GetInstance()->GetCurrentDirectory(), moviePath);
    // The current movie is stopped only after the checks, so a call refused above leaves it
    // running. If PutMovie then fails, it stays stopped and keeps its earlier size, sound id and
    // texture.
    Stop();
    if (FAILED(m_Control->PutMovie(path))) return false;
    m_Width = width;
    m_Height = height;
    // Play below starts the sound by this id, so it must be stored first.
    m_SoundId = soundId;
    Play();
    m_Texture = VideoTextureFactory()->CreateVideoTexture(static_cast<std::uint32_t>(width),
                                                          static_cast<std::uint32_t>(height), 0);
    m_Control->SetObjectRects(width, height);
    return true;
}

void CFlash::Play() {
    // A paused movie is not restarted here; PauseAll resumes it. Each start from the stopped state
    // begins with a pause count of zero.
    if (!m_Control || m_PlayState != kStopped) return;
    m_PauseCount = 0;
    m_Control->Play();
    if (IFlashSound* sound = FlashSound()) {
        m_SoundHandle = sound->Play(m_SoundId, -2.0f, -2.0f, -2, -2, -2.0f);
        // The sound's own volume is read before muting sets it to zero, so m_Volume keeps the
        // audible value.
        m_Volume = sound->GetVolume(m_SoundHandle);
        sound->SetVolume(m_SoundHandle, m_Muted ? 0.0f : m_Volume, 0.0f, 0.0f);
    }
    m_PlayState = kPlaying;
}

void CFlash::Stop() {
    if (!m_Control || m_PlayState == kStopped) return;
    m_Control->GotoFrame(0);
    m_Control->StopPlay();
    if (IFlashSound* sound = FlashSound()) sound->Stop(m_SoundHandle, 0.0f);
    m_PlayState = kStopped;
}

void CFlash::CheckFinished() {
    if (m_Control && m_PlayState == kPlaying && !m_Control->IsPlaying()) Stop();
}

IVideoTexture* CFlash::GetTexture(bool draw) {
    if (!m_Texture) return nullptr;
    if (draw && m_Control) {
        // The buffer is zeroed before each paint, so pixels the control leaves alone are fully
        // transparent and nothing remains of the last frame.
        m_Paint.assign(static_cast<std::size_t>(m_Width) * static_cast<std::size_t>(m_Height), 0);
        m_Control->Draw(m_Paint.data(), m_Width, m_Height);
        m_Texture->UploadPixels(m_Paint.data());
    }
    return m_Texture.get();
}

std::wstring CFlash::GetVariable(const std::wstring& name) {
    return m_Control ? m_Control->GetVariable(name) : std::wstring();
}

// Pauses nest: after two pauses the first resume lowers the count from 2 to 1 and the movie stays
// paused, and the second brings it to 0 and plays it. Stopped movies are counted too but do not
// start on resume.
void CFlash::PauseAll(bool pause) {
    // A copy: a movie may go while its sound is paused.
    const std::vector<CFlash*> movies = LiveMovies();
    for (CFlash* movie : movies) {
        if (!movie->m_Control) continue;
        IFlashSound* sound = FlashSound();
        if (pause) {
            ++movie->m_PauseCount;
            if (movie->m_PlayState == kPlaying) {
                movie->m_Control->StopPlay();
                if (sound) sound->Pause(movie->m_SoundHandle, true);
                movie->m_PlayState = kPaused;
            }
        } else if (--movie->m_PauseCount <= 0) {
            // A resume without a matching pause would leave -1 and cancel the next pause, so the
            // count is held at zero.
            movie->m_PauseCount = 0;
            if (movie->m_PlayState == kPaused) {
                movie->m_Control->Play();
                if (sound) sound->Pause(movie->m_SoundHandle, false);
                movie->m_PlayState = kPlaying;
            }
        }
        // The movie's script has its own counter, kept as text: "2" becomes "3" on pause and "1"
        // on resume. An unset variable counts as 0.
        const std::wstring text = movie->m_Control->GetVariable(L"pause_count");
        long count = text.empty() ? 0 : std::wcstol(text.c_str(), nullptr, 10);
        count += pause ? 1 : -1;
        movie->m_Control->SetVariable(L"pause_count", std::to_wstring(count));
    }
}

}  // namespace mwk::graphics
