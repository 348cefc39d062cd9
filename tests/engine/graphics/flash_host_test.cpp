// The Flash host: without a movie control (this platform) every call is harmless; with a
// fake control the host's play, stop, pause counting and path handling are checked.
#include "engine/graphics/flash.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace mwk::graphics;
using Id88 = mwk::core::CFixedString<char, 88>;

namespace {

// State of the fake control, kept outside it because the host creates the control through a
// creator function and the test never holds it. The test reads results here and changes fields to
// steer the control.
struct ControlLog {
    std::vector<std::string> calls;
    std::map<std::wstring, std::wstring> variables;
    std::wstring movie;
    bool playing = false;
    HRESULT putMovieResult = S_OK;
};
ControlLog* g_Log = nullptr;

class FakeControl : public IFlashControl {
public:
    HRESULT PutMovie(const std::wstring& path) override {
        g_Log->calls.push_back("PutMovie");
        // The path is stored only on success, so after a failed load the log still names the movie
        // that loaded before it.
        if (SUCCEEDED(g_Log->putMovieResult)) g_Log->movie = path;
        return g_Log->putMovieResult;
    }
    void Play() override {
        g_Log->calls.push_back("Play");
        g_Log->playing = true;
    }
    void StopPlay() override {
        g_Log->calls.push_back("StopPlay");
        g_Log->playing = false;
    }
    void GotoFrame(std::int32_t frame) override { g_Log->calls.push_back("GotoFrame " + std::to_string(frame)); }
    // Reports a flag that a test can clear itself, which is how a movie reaching its end is
    // imitated.
    bool IsPlaying() override { return g_Log->playing; }
    // operator[] adds an empty string for a name not set before, so reading an unset variable
    // gives L"" and not a failure.
    std::wstring GetVariable(const std::wstring& name) override { return g_Log->variables[name]; }
    void SetVariable(const std::wstring& name, const std::wstring& value) override { g_Log->variables[name] = value; }
    void SetObjectRects(std::int32_t w, std::int32_t h) override {
        g_Log->calls.push_back("Rects " + std::to_string(w) + "x" + std::to_string(h));
    }
    void Draw(std::uint32_t* pixels, std::int32_t w, std::int32_t h) override {
        for (std::int32_t i = 0; i < w * h; ++i) pixels[i] = 0xFF112233u;
    }
};

std::unique_ptr<IFlashControl> MakeFake() {
    return std::make_unique<FakeControl>();
}

class FakeSound : public IFlashSound {
public:
    // The host must pass -2 for every optional argument. An empty id gives handle 0, any other id
    // gives 7, and the methods below succeed only for 7, so a call with a wrong handle shows up in
    // the log and in the result.
    Handle Play(const Id88& id, float a, float b, std::int32_t c, std::int32_t d, float e) override {
        calls.push_back(std::string("Play ") + id.c_str());
        EXPECT_EQ(a, -2.0f);
        EXPECT_EQ(b, -2.0f);
        EXPECT_EQ(c, -2);
        EXPECT_EQ(d, -2);
        EXPECT_EQ(e, -2.0f);
        return id.Length() == 0 ? 0 : 7;
    }
    bool Pause(Handle h, bool pause) override {
        calls.push_back(std::string(pause ? "Pause " : "Resume ") + std::to_string(h));
        return h == 7;
    }
    bool Stop(Handle h, float fade) override {
        calls.push_back("Stop " + std::to_string(h) + " " + std::to_string(static_cast<int>(fade)));
        return h == 7;
    }
    bool SetVolume(Handle h, float volume, float, float) override {
        calls.push_back("Volume " + std::to_string(h) + " " + std::to_string(static_cast<int>(volume)));
        return h == 7;
    }
    // This 60 is what the host is expected to hand back through SetVolume, hence the "Volume 7 60"
    // entries in the tests.
    float GetVolume(Handle h) override { return h == 7 ? 60.0f : 0.0f; }
    std::vector<std::string> calls;
};

class FlashWithFake : public ::testing::Test {
protected:
    // Runs before the test body, so a CFlash built there already finds the fakes. g_Log has to be
    // set before the control gets its first call, because FakeControl uses it without a null
    // check.
    void SetUp() override {
        SetVideoTextureFactory(&textures);
        g_Log = &log;
        SetFlashControlCreator(&MakeFake);
        SetFlashSound(&sound);
    }
    // The movies are locals of the test bodies and are gone by now, so no control can still write
    // through g_Log when it becomes null.
    void TearDown() override {
        SetVideoTextureFactory(nullptr);
        SetFlashControlCreator(nullptr);
        SetFlashSound(nullptr);
        g_Log = nullptr;
    }
    CMemoryVideoTextureFactory textures;
    ControlLog log;
    FakeSound sound;
};

}  // namespace

// Uses plain TEST and not the fixture, so no creator function is installed and the host has no
// control to drive.
TEST(FlashHost, WithoutTheControlLoadFailsAndAllElseIsHarmless) {
    CFlash movie(L"intro.swf", 64, 32, Id88("intro_music"));
    EXPECT_FALSE(movie.HasControl());
    EXPECT_FALSE(movie.Load(L"/abs/movie.swf", 64, 32, Id88()));
    EXPECT_EQ(movie.GetVariable(L"pause_count"), L"");
    EXPECT_EQ(movie.GetTexture(true), nullptr);
    movie.Play();
    movie.Stop();
    movie.CheckFinished();
    CFlash::PauseAll(true);
    CFlash::PauseAll(false);
    EXPECT_EQ(movie.GetPlayState(), CFlash::kStopped);
    EXPECT_EQ(movie.GetPauseCount(), 0);
}

TEST_F(FlashWithFake, LoadPlaysWithItsSoundAndPaintsTheTexture) {
    CFlash movie(L"/data/intro.swf", 8, 4, Id88("intro_music"));
    EXPECT_EQ(log.movie, L"/data/intro.swf");
    EXPECT_EQ(movie.GetPlayState(), CFlash::kPlaying);
    EXPECT_EQ(log.calls.back(), "Rects 8x4");
    // One play, then the volume the sound itself reported (60) set on the returned handle 7.
    EXPECT_EQ(sound.calls, (std::vector<std::string>{"Play intro_music", "Volume 7 60"}));
    EXPECT_EQ(movie.GetVolume(), 60.0f);
    auto* texture = dynamic_cast<CMemoryVideoTexture*>(movie.GetTexture(true));
    ASSERT_NE(texture, nullptr);
    // Index 31 is the last pixel of the 8 x 4 texture (8 * 4 - 1), so the whole picture was
    // painted.
    EXPECT_EQ(texture->GetPixels()[31], 0xFF112233u);

    // A failing movie leaves the old one stopped, its texture kept.
    log.putMovieResult = E_FAIL;
    EXPECT_FALSE(movie.Load(L"/data/other.swf", 8, 4, Id88()));
    EXPECT_EQ(movie.GetPlayState(), CFlash::kStopped);
    EXPECT_EQ(movie.GetTexture(false), texture);
    EXPECT_EQ(log.movie, L"/data/intro.swf");
}

TEST_F(FlashWithFake, PausesCountAndTheMovieVariableFollows) {
    CFlash movie(L"/data/a.swf", 4, 4, Id88("tune"));
    CFlash::PauseAll(true);
    CFlash::PauseAll(true);
    CFlash::PauseAll(false);
    // Two pauses less one resume leave a count of 1, so the movie stays paused.
    EXPECT_EQ(movie.GetPlayState(), CFlash::kPaused);
    EXPECT_EQ(movie.GetPauseCount(), 1);
    EXPECT_EQ(movie.GetVariable(L"pause_count"), L"1");
    EXPECT_FALSE(log.playing);
    CFlash::PauseAll(false);
    EXPECT_EQ(movie.GetPlayState(), CFlash::kPlaying);
    EXPECT_EQ(movie.GetVariable(L"pause_count"), L"0");
    EXPECT_TRUE(log.playing);
    // An extra resume does not count below zero, though the movie's variable does.
    CFlash::PauseAll(false);
    EXPECT_EQ(movie.GetPauseCount(), 0);
    EXPECT_EQ(movie.GetVariable(L"pause_count"), L"-1");
    // Only the change from 0 to 1 and the change back to 0 reach the sound. The second pause, the
    // first resume and the extra resume add no entry.
    EXPECT_EQ(sound.calls, (std::vector<std::string>{"Play tune", "Volume 7 60", "Pause 7", "Resume 7"}));
}

TEST_F(FlashWithFake, AMovieThatEndsIsStoppedRewoundAndSilenced) {
    CFlash movie(L"/data/a.swf", 4, 4, Id88("tune"));
    movie.SetMuted(true);
    // The control still reports playing, so this check must change nothing.
    movie.CheckFinished();
    EXPECT_EQ(movie.GetPlayState(), CFlash::kPlaying);
    log.playing = false;  // the movie reached its end
    // Drops the calls made while loading, so the comparison below sees just what the ending
    // causes.
    log.calls.clear();
    movie.CheckFinished();
    EXPECT_EQ(movie.GetPlayState(), CFlash::kStopped);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"GotoFrame 0", "StopPlay"}));
    // The sound is stopped by its handle with a fade of 0.
    EXPECT_EQ(sound.calls.back(), "Stop 7 0");
    // Played again, a muted movie's sound plays at volume 0.
    movie.Play();
    EXPECT_EQ(sound.calls.back(), "Volume 7 0");
}

TEST(FlashHost, RelativeMoviePathsBecomeAbsoluteWithSlashes) {
    // The folder may end in a separator or not and the result has one slash between the parts.
    // Backslashes become slashes in both parts, and a path that is already absolute ignores the
    // folder, as in the last case.
    EXPECT_EQ(CFlash::MakeMoviePath(L"C:\\games\\farm\\", L"movies\\intro.swf"), L"C:/games/farm/movies/intro.swf");
    EXPECT_EQ(CFlash::MakeMoviePath(L"/opt/game/", L"movies\\intro.swf"), L"/opt/game/movies/intro.swf");
    EXPECT_EQ(CFlash::MakeMoviePath(L"/opt/game", L"intro.swf"), L"/opt/game/intro.swf");
    EXPECT_EQ(CFlash::MakeMoviePath(L"/opt/game", L"/srv/intro.swf"), L"/srv/intro.swf");
}

TEST_F(FlashWithFake, TheApplicationsFlashServicePausesEveryMovie) {
    CFlash first(L"/data/a.swf", 4, 4, Id88());
    CFlash second(L"/data/b.swf", 4, 4, Id88());
    CFlashMovies movies;
    // Called through the core interface to check that pausing reaches both movies without the
    // caller knowing CFlash.
    mwk::core::IFlashMovies& service = movies;
    service.SetAllPaused(true);
    EXPECT_EQ(first.GetPlayState(), CFlash::kPaused);
    EXPECT_EQ(second.GetPlayState(), CFlash::kPaused);
    service.SetAllPaused(false);
    EXPECT_EQ(first.GetPlayState(), CFlash::kPlaying);
    EXPECT_EQ(second.GetPlayState(), CFlash::kPlaying);
}
