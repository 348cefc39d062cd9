// The application object on recording stand-ins of the subsystems above the engine core
// and of the system integration, headless.
#include "engine/core/application.h"
#include "engine/core/filemanager.h"
#include "engine/core/framelimiter.h"
#include "engine/core/inputreplay.h"
#include "engine/core/gamedescription.h"
#include "engine/core/shellservices.h"
#include "engine/core/systemintegration.h"
#include "engine/core/threadpool.h"
#include "engine/core/timesystem.h"

#include "core_test_env.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace mwk::core;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using Calls = std::vector<std::string>;

std::string utf8(const std::wstring& w) { return compat::WideToUtf8(w); }

// The game description every application test runs with, read from a "game.xml" in a folder
// of the test process. Read afresh for each test: the description is one for the process, and
// another test may have made it first elsewhere (from no game.xml at all).
void useTestDescription() {
    // The static initialiser writes game.xml once per process, on the first call. Its product
    // "Farmtest" and version 150 come back later as the title "Farmtest 1.50" and as the log
    // folder's name.
    static const std::filesystem::path folder = [] {
        const auto program = mwk_test::ProcessFolder() / "program";
        std::filesystem::create_directories(program);
        std::FILE* f = std::fopen((program / "game.xml").c_str(), "wb");
        std::fputs(
            "<?xml version=\"1.0\"?>\n<settings product=\"Farmtest\" version=\"150\" all_on_demand=\"true\"/>\n", f);
        std::fclose(f);
        return program;
    }();
    // The folder has to be current before GetInstance, which makes the description again after the
    // reset; in the other order it would be made from whatever folder an earlier test left.
    std::filesystem::current_path(folder);
    CGameDescription::ResetForTests();
    CGameDescription::GetInstance();
}

// Commands append a line to the shared call list, while the const getters answer from the public
// fields without recording. Tests can therefore script the renderer's state and still compare the
// list exactly, without entries for mere queries.
class RecRenderer : public IAppRenderer {
public:
    explicit RecRenderer(Calls& calls) : m_Calls(calls) {}
    void RefreshDisplayModes() override { m_Calls.push_back("renderer.RefreshDisplayModes"); }
    std::vector<CDisplayMode> GetDisplayModes() const override { return modes; }
    bool IsFullscreen() const override { return fullscreen; }
    std::int32_t GetWidth() const override { return width; }
    std::int32_t GetHeight() const override { return height; }
    bool IsTrueColor() const override { return trueColor; }
    void ReapplyWindowedMode() override { m_Calls.push_back("renderer.ReapplyWindowedMode"); }
    void RequestWindowedReapply(bool) override {}
    bool BeginFrame() override {
        m_Calls.push_back("renderer.BeginFrame");
        return beginOk;
    }
    void Present() override { m_Calls.push_back("renderer.Present"); }
    void ReleaseDeviceResources(bool keep) override {
        m_Calls.push_back(keep ? "renderer.ReleaseDeviceResources(keep)" : "renderer.ReleaseDeviceResources");
    }
    bool CreateOrResetWindowed(std::int32_t w, std::int32_t h) override {
        m_Calls.push_back("renderer.CreateOrResetWindowed " + std::to_string(w) + "x" + std::to_string(h));
        return true;
    }
    bool SetScreenMode(bool fs, bool tc, std::int32_t w, std::int32_t h) override {
        m_Calls.push_back("renderer.SetScreenMode " + std::string(fs ? "full " : "window ") + (tc ? "32 " : "16 ") +
                          std::to_string(w) + "x" + std::to_string(h));
        // A refused mode is still recorded, but the fields keep their old values, so later getters
        // go on describing the mode that was in force.
        if (!setModeOk) return false;
        fullscreen = fs;
        trueColor = tc;
        width = w;
        height = h;
        return true;
    }
    mwk::misc::CPoint2f GetAspectOffset() const override { return aspectOffset; }
    mwk::misc::CPoint2f GetAspectK() const override { return aspectK; }
    float GetSourceWidth() const override { return 1024.0f; }
    float GetSourceHeight() const override { return 768.0f; }
    void FillRect(float x, float y, float w, float h, const mwk::misc::CColor& c) override {
        char buf[160];
        // %g drops trailing zeros, so the expected strings hold plain numbers: -200.0f is printed
        // as "-200" and 0.0f as "0".
        std::snprintf(buf, sizeof buf, "renderer.FillRect %g %g %g %g (%d %d %d %d)", x, y, w, h, c.r, c.g, c.b, c.a);
        m_Calls.push_back(buf);
    }

    void FillQuad(const mwk::misc::CPoint2f& a, const mwk::misc::CPoint2f& b, const mwk::misc::CPoint2f& c,
                  const mwk::misc::CPoint2f& d, const mwk::misc::CColor& color) override {
        char buf[160];
        std::snprintf(buf, sizeof buf, "renderer.FillQuad %g %g %g %g %g %g %g %g (%d %d %d %d)", a.X, a.Y, b.X, b.Y,
                      c.X, c.Y, d.X, d.Y, color.r, color.g, color.b, color.a);
        m_Calls.push_back(buf);
    }

    // Knobs for the tests. CreateRenderer fills modes from Services while the application is being
    // constructed; the others can be changed through Services::renderer afterwards.
    std::vector<CDisplayMode> modes;
    bool fullscreen = false;
    bool trueColor = true;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool beginOk = true;
    bool setModeOk = true;
    mwk::misc::CPoint2f aspectOffset;
    mwk::misc::CPoint2f aspectK{1.0f, 1.0f};

private:
    Calls& m_Calls;
};

// Update and Clear record and then forward to CNullGuiRoot. The forwarding matters: a root window
// set on the application is pending until the GUI root's update, so an Update that only recorded
// would leave it pending.
class RecGuiRoot : public CNullGuiRoot {
public:
    explicit RecGuiRoot(Calls& calls) : m_Calls(calls) {}
    void Update() override {
        m_Calls.push_back("gui.Update");
        CNullGuiRoot::Update();
    }
    void Render(IAppRenderer&) override { m_Calls.push_back("gui.Render"); }
    void OnWindowMessage(HWND, UINT message, WPARAM, LPARAM) override {
        m_Calls.push_back("gui.OnWindowMessage " + std::to_string(message));
    }
    void Clear() override {
        m_Calls.push_back("gui.Clear");
        CNullGuiRoot::Clear();
    }
    void ResetCapture() override { m_Calls.push_back("gui.ResetCapture"); }
    void OnMouseMove(const mwk::misc::CPoint2f& p, std::uint32_t modifiers) override {
        char buf[80];
        std::snprintf(buf, sizeof buf, "gui.OnMouseMove %g %g %u", p.X, p.Y, modifiers);
        m_Calls.push_back(buf);
    }

private:
    Calls& m_Calls;
};

// A package that records its Update under its own name, so the list shows which package was
// updated and at what point among the other calls.
class RecPackage : public IAppPackage {
public:
    RecPackage(Calls& calls, std::string name) : m_Calls(calls), m_Name(std::move(name)) {}
    void Update() override { m_Calls.push_back("package.Update " + m_Name); }

private:
    Calls& m_Calls;
    std::string m_Name;
};

class RecAudio : public IAudioManager {
public:
    explicit RecAudio(Calls& calls) : m_Calls(calls) {}
    // Recording the destruction lets the shutdown test see when the application lets go of the
    // audio manager, between destroying the window and releasing the cursor images.
    ~RecAudio() override { m_Calls.push_back("audio.destroy"); }
    void Update() override {
        // The time is read at the moment of the call, so the recorded line tells whether the time
        // system had already moved in this tick.
        m_Calls.push_back("audio.Update time " + std::to_string(CTimeSystem::Instance()->GetApplicationTime()));
    }
    void PauseAll(bool pause) override { m_Calls.push_back(pause ? "audio.pause" : "audio.resume"); }

private:
    Calls& m_Calls;
};

// Every subsystem records what the application asks of it.
class Services : public IEngineServices, public IFlashMovies, public IGamePackManager {
public:
    std::unique_ptr<IAppRenderer> CreateRenderer() override {
        // The suffix tells whether the current application was set at this point. The constructor
        // test expects the plain "renderer", so the renderer is asked for before that, while audio
        // is asked for after it.
        calls.push_back(CApplication::GetCurrent() ? "renderer (current set)" : "renderer");
        auto r = std::make_unique<RecRenderer>(calls);
        // The application owns the renderer through the returned unique_ptr. This raw pointer is
        // for the tests to script it and is valid only as long as the application keeps the
        // object.
        renderer = r.get();
        r->modes = modes;
        return r;
    }
    std::unique_ptr<IGuiRoot> CreateGuiRoot() override {
        calls.push_back("gui root");
        auto g = std::make_unique<RecGuiRoot>(calls);
        // Borrowed in the same way as the renderer: the application owns the GUI root and decides
        // its lifetime.
        gui = g.get();
        return g;
    }
    void RegisterWidgetTypes() override { calls.push_back("RegisterWidgetTypes"); }
    ICursorManager& CursorManager() override { return m_Cursor; }
    IInputReplay& InputReplay() override {
        // The switch is read at each call, so a test that wants the engine's recorder sets
        // realReplay before the application first asks for the replay.
        if (realReplay) return *mwk::gui::CInputRecorder::Instance();
        return m_Replay;
    }
    std::unique_ptr<IAudioManager> CreateAudioManager() override {
        // The current application is in place before the thread pool and audio; the log
        // moves only in Init. (It moves once a process: an earlier test's application may
        // have moved it already, so a move is a change since this test began.)
        calls.push_back(std::string("audio") + (CApplication::GetCurrent() ? " (current set)" : "") +
                        (mwk::mt::CThreadPool::Instance() ? " (pool)" : "") +
                        (CLog::Instance()->GetPath() != logAtStart ? " (log moved)" : ""));
        // A null manager is how the services report that audio could not start. The attempt is
        // recorded before this line, so it shows up in the list either way.
        if (!audioStarts) return nullptr;
        return std::make_unique<RecAudio>(calls);
    }
    IFlashMovies& FlashMovies() override { return *this; }
    IResourceSystem& Resources() override { return m_Resources; }
    IGamePackManager& GamePacks() override { return *this; }
    void MakeProcessDpiAware() override { calls.push_back("dpi"); }
    // Records the wait without waiting, so the tests of an idle application take no real time and
    // can check the length asked for.
    void Sleep(std::uint32_t ms) override { calls.push_back("sleep " + std::to_string(ms)); }

    // Flash
    void SetAllPaused(bool pause) override { calls.push_back(pause ? "flash.pause" : "flash.resume"); }
    // game packs
    void Init() override { calls.push_back("packs.Init"); }
    // A query, so it is not recorded. It answers yes for the id "game.pack" alone, and only while
    // hasGamePack is set.
    bool HasPack(const std::wstring& id) const override { return hasGamePack && id == L"game.pack"; }
    bool MountPack(const std::wstring& id) override {
        calls.push_back("packs.MountPack " + utf8(id));
        return true;
    }
    bool UnmountPack(const std::wstring& id) override {
        calls.push_back("packs.UnmountPack " + utf8(id));
        return true;
    }

    // The one list that the recorders append to. They hold a reference to it, so this object has
    // to outlive the application and the subsystems made for it.
    Calls calls;
    // Taken when the fixture is constructed, before a test makes its application, so
    // CreateAudioManager can compare against the path from before any move.
    std::wstring logAtStart = CLog::Instance()->GetPath();
    RecRenderer* renderer = nullptr;
    RecGuiRoot* gui = nullptr;
    bool replayPlaying = false;
    bool realReplay = false;  // the engine's own replay instead of the recording stand-in
    bool audioStarts = true;
    bool hasGamePack = true;
    bool deadPackage = false;
    std::vector<CDisplayMode> modes;
    std::vector<std::shared_ptr<IAppPackage>> packages;
    std::map<std::uint32_t, std::wstring> strings;

private:
    // The nested recorders live as long as Services and keep a reference back to it, so that they
    // share its call list and its switches.
    class Cursor : public ICursorManager {
    public:
        explicit Cursor(Services& s) : m_S(s) {}
        void Draw(IAppRenderer&) override { m_S.calls.push_back("cursor.Draw"); }
        void Apply() override { m_S.calls.push_back("cursor.Apply"); }
        void ReleaseImages() override { m_S.calls.push_back("cursor.ReleaseImages"); }

    private:
        Services& m_S;
    };
    class Replay : public IInputReplay {
    public:
        explicit Replay(Services& s) : m_S(s) {}
        void Update() override { m_S.calls.push_back("replay.Update"); }
        void DrawIndicator(IAppRenderer&) override { m_S.calls.push_back("replay.DrawIndicator"); }
        // LoadAndPlay sets the flag and Stop clears it, so the application's toggle sees the
        // effect of its own previous call: the first press loads, the second stops.
        bool IsPlaying() const override { return m_S.replayPlaying; }
        void Stop() override {
            m_S.calls.push_back("replay.Stop");
            m_S.replayPlaying = false;
        }
        bool LoadAndPlay(const std::wstring& path) override {
            m_S.calls.push_back("replay.LoadAndPlay " + utf8(path));
            m_S.replayPlaying = true;
            return true;
        }

    private:
        Services& m_S;
    };
    class ResourceRec : public IResourceSystem {
    public:
        explicit ResourceRec(Services& s) : m_S(s) {}
        void CreateManager() override { m_S.calls.push_back("resources.CreateManager"); }
        void InitManager(const CFixedString<char, 88>& profile, bool live) override {
            m_S.calls.push_back(std::string("resources.Init ") + profile.c_str() + (live ? " live" : " not live"));
        }
        void Update() override { m_S.calls.push_back("resources.Update"); }
        void ReleaseAllResources() override { m_S.calls.push_back("resources.ReleaseAllResources"); }
        void DestroyManager() override {
            // The suffix shows that the thread pool still exists while the resource manager is
            // being destroyed; the shutdown test then finds the pool gone.
            m_S.calls.push_back(std::string("resources.DestroyManager") +
                                (mwk::mt::CThreadPool::Instance() ? " (pool)" : ""));
        }
        void CreateFactory(EResourceFactory f) override {
            m_S.calls.push_back(std::string("factory ") + ResourceFactoryName(f));
        }
        void DestroyFactory(EResourceFactory f) override {
            m_S.calls.push_back(std::string("~factory ") + ResourceFactoryName(f));
        }
        void AcquirePackage(const char* name, CPackagePrefetchList& list) override {
            m_S.calls.push_back(std::string("AcquirePackage ") + name);
            // The list takes weak references; the strong ones stay in Services::packages, so these
            // packages remain alive while the application updates them.
            for (auto& p : m_S.packages) list.push_back(p);
            if (m_S.deadPackage) list.push_back(std::weak_ptr<IAppPackage>());  // deleted meanwhile
        }
        bool GetString(std::uint32_t id, std::wstring& out) override {
            auto it = m_S.strings.find(id);
            // An unknown id returns false and leaves out untouched, which is the case that keeps
            // "$99" as written in the title test.
            if (it == m_S.strings.end()) return false;
            out = it->second;
            return true;
        }

    private:
        Services& m_S;
    };
    // The three recorders are given *this while Services is still being constructed. That works
    // because their constructors store the reference and do nothing else with it.
    Cursor m_Cursor{*this};
    Replay m_Replay{*this};
    ResourceRec m_Resources{*this};
};

// A system integration that records its calls and hands out a scripted current message.
class FakeIntegration : public CSystemIntegration {
public:
    explicit FakeIntegration(Calls& calls) : m_Calls(calls) {}
    bool Init() override {
        m_Calls.push_back("si.Init");
        return initOk;
    }
    void Run() override { m_Calls.push_back("si.Run"); }
    void RequestQuit() override { m_Calls.push_back("si.RequestQuit"); }
    void DestroyWindow() override { m_Calls.push_back("si.DestroyWindow"); }
    bool CheckSingleInstance() override {
        m_Calls.push_back("si.CheckSingleInstance");
        return singleOk;
    }
    void RunNested() override {}
    void StopNestedLoop() override {}
    bool SetScreenMode(bool fs, bool tc, std::int32_t w, std::int32_t h) override {
        m_Calls.push_back("si.SetScreenMode " + std::string(fs ? "full " : "window ") + (tc ? "32 " : "16 ") +
                          std::to_string(w) + "x" + std::to_string(h));
        return setModeOk;
    }
    bool GetDesktopSize(std::int32_t& w, std::int32_t& h) override {
        w = 1920;
        h = 1080;
        return true;
    }
    // The application reads the message and writes its result through this pointer, so the record
    // is both the input and the output of a handled message.
    CMessageRecord* CurrentMessage() override { return &record; }
    void DefaultProcessing() override {
        m_Calls.push_back("si.DefaultProcessing " + std::to_string(record.message));
        // 77 marks a result that came from the default processing. A test that gets 77 back knows
        // the message reached this point, whereas 0 or 1 was set elsewhere.
        record.result = 77;
    }
    void GetClientRect(CIntRect& r) override { r = CIntRect{0, 0, 800, 600}; }
    void AdjustRect(CIntRect& r) override {
        // The window frame adds 16 to the width and 39 to the height: a client area of 1024 x 768
        // gives an outer size of 1040 x 807, the figures used in the work area test.
        r.width += 16;
        r.height += 39;
    }
    void GetWorkArea(CIntRect& r) override { r = workArea; }
    void ScreenToClient(CIntPoint& p) override {
        // The client area's origin is at screen (100, 50). ClientToScreen adds what this
        // subtracts, so the two conversions undo each other.
        p.x -= 100;
        p.y -= 50;
    }
    void ClientToScreen(CIntPoint& p) override {
        p.x += 100;
        p.y += 50;
    }
    void SetCursorPos(const CIntPoint& p) override { cursor = p; }
    void GetCursorPos(CIntPoint& p) override { p = cursor; }
    void SetCursorInfo(const CCursorInfo&, bool) override {}
    CCursorInfo GetCursorInfo() override { return {}; }
    void ShowCursor(bool show) override { m_Calls.push_back(show ? "si.ShowCursor(true)" : "si.ShowCursor(false)"); }
    bool IsCursorShown() override { return true; }

    CMessageRecord record;
    // The starting position is (400, 250) in client coordinates, inside the 800 x 600 area, so a
    // plain Tick includes "cursor.Apply" unless a test moves the cursor.
    CIntPoint cursor{500, 300};
    CIntRect workArea{0, 0, 1920, 1040};
    bool initOk = true;
    bool singleOk = true;
    bool setModeOk = true;

private:
    Calls& m_Calls;
};

class TestApp : public CApplication {
public:
    TestApp(Services& services, const char* profile = "hd", bool live = true)
        : CApplication(ProfileName(profile), live, &services), m_Calls(services.calls), m_Integration(services.calls) {
        // The integration is a member and is constructed after the base class, so it can be hooked
        // up only here. The base constructor's own calls are therefore recorded without any "si."
        // entry from it.
        m_SystemIntegration = &m_Integration;
    }
    // The integration is ours: shut down while it still exists.
    ~TestApp() override { Shutdown(); }
    // The hooks record under their own names, which places them among the subsystem calls in the
    // one list. While the base constructor or destructor runs, C++ does not dispatch to these
    // overrides.
    void OnClose() override { m_Calls.push_back("OnClose"); }
    void OnActivate(bool active) override { m_Calls.push_back(active ? "OnActivate(true)" : "OnActivate(false)"); }
    void Update() override { m_Calls.push_back("Update hook"); }
    void OnScreenModeChanged(bool, bool, std::int32_t w, std::int32_t h) override {
        m_Calls.push_back("OnScreenModeChanged " + std::to_string(w) + "x" + std::to_string(h));
    }
    void OnBeforeScreenModeChange(bool, bool, std::int32_t, std::int32_t) override {
        m_Calls.push_back("OnBeforeScreenModeChange");
    }

    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        // Each message starts with a result of 0, so a returned 0 means that neither the
        // application nor the default processing put another value there.
        m_Integration.record = CMessageRecord{nullptr, message, wParam, lParam, 0};
        OnWindowMessage();
        return m_Integration.record.result;
    }
    // Sets the state directly, so a test can put the application in a run state without going
    // through the events that normally lead to it.
    void SetRunState(std::int32_t s) { m_RunState = s; }
    FakeIntegration& Integration() { return m_Integration; }
    const std::wstring& Title() const { return m_Title; }

private:
    Calls& m_Calls;
    FakeIntegration m_Integration;
};

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        useTestDescription();
        // The simulated key state outlives a test. Ctrl and Alt left down would turn a later key
        // press into the replay shortcut.
        compat::ReleaseAllKeys();
        // An application of an earlier test may have left the process-wide clock paused.
        while (CTimeSystem::Instance()->GetRootGroup()->IsPaused()) CTimeSystem::Instance()->PauseApplication(false);
        // The fixture holds the strong reference to package "a". The acquired list has weak ones,
        // so without this the package would have expired before its Update.
        services.packages = {std::make_shared<RecPackage>(services.calls, "a")};
    }
    // The calls recorded since the last Take.
    Calls Take() {
        Calls c;
        // Swapping empties the list in place. The recorders refer to that very vector, so they go
        // on writing to the one the test will look at next.
        c.swap(services.calls);
        return c;
    }

    Services services;
};

// What the log received since `log` was made, also when the log moved meanwhile (the first
// application of the process moves it into the user data folder).
std::string logSince(const mwk_test::LogCapture& log, const std::wstring& pathBefore) {
    // Written lines may still be buffered; without the flush the file read below could lack the
    // newest ones.
    CLog::Instance()->Flush();
    const std::wstring now = CLog::Instance()->GetPath();
    // If the log moved, the new file is read whole, so the result can hold more than the lines
    // since the capture. The callers therefore look for substrings and do not compare the full
    // text.
    return now == pathBefore ? log.text() : mwk_test::readFile(utf8(now));
}

TEST_F(ApplicationTest, ConstructorCreatesTheServicesInOrder) {
    const std::wstring pathBefore = CLog::Instance()->GetPath();
    mwk_test::LogCapture log;
    // Adds an empty weak reference after package "a". The constructor has to skip it with a log
    // line, so the expected calls contain one package update and not two.
    services.deadPackage = true;
    TestApp app(services, "hd", false);
    const std::string text = logSince(log, pathBefore);
    // ElementsAre demands exactly these calls in this order. The manager and the factories have to
    // exist before the pack is mounted, and main_package is acquired last.
    EXPECT_THAT(services.calls,
                ElementsAre("renderer", "gui root", "dpi", "audio (current set) (pool)",
                            "resources.CreateManager", "packs.Init", "resources.Init hd not live", "factory strings",
                            "factory graphics", "factory alpha masks", "factory sounds", "factory videos",
                            "factory fonts", "factory particles", "factory clips", "factory GUI templates",
                            "factory files", "factory shaders", "packs.MountPack game.pack",
                            "AcquirePackage main_package", "package.Update a"));
    EXPECT_EQ(CApplication::GetCurrent(), &app);
    // Composed from the test's game.xml: the product "Farmtest" and the version 150, split into
    // 150 / 100 = 1 and the remainder 50.
    EXPECT_EQ(app.Title(), L"Farmtest 1.50");
    EXPECT_THAT(text, HasSubstr("[res][3]: Abnormal usage of resources subsystem. One of your objects has link "
                                "to the package which had been deleted\n"));
    EXPECT_THAT(text, HasSubstr("[app][1]: app created"));
}

TEST_F(ApplicationTest, NoGamePackMeansNoMount) {
    services.hasGamePack = false;
    TestApp app(services);
    EXPECT_EQ(std::count(services.calls.begin(), services.calls.end(), "packs.MountPack game.pack"), 0);
    Take();
    app.Shutdown();
    // With no pack mounted at the start, the shutdown must not unmount one either. The destructor
    // calls Shutdown again afterwards, which has no effect.
    EXPECT_EQ(std::count(services.calls.begin(), services.calls.end(), "packs.UnmountPack game.pack"), 0);
}

TEST_F(ApplicationTest, AudioThatCannotStartShowsTheWarningBox) {
    compat::ClearShownMessageBoxes();
    // Sends message boxes to stderr for this scope, so the test does not wait for someone to close
    // one. The box can still be read back from GetShownMessageBoxes.
    mwk_test::ScopedEnv quiet("MWK_MESSAGE_BOX", "stderr");
    const std::wstring pathBefore = CLog::Instance()->GetPath();
    mwk_test::LogCapture log;
    services.audioStarts = false;
    TestApp app(services);
    const std::string text = logSince(log, pathBefore);
    EXPECT_EQ(app.GetAudioManager(), nullptr);
    const auto boxes = compat::GetShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Warning");
    EXPECT_EQ(boxes[0].text, L"Cannot initialize audio subsystem.");
    EXPECT_TRUE(IsMessageBoxSilent());  // restored after the box
    EXPECT_THAT(text, HasSubstr("caption: Warning\nmessage: Cannot initialize audio subsystem."));
    // Without audio the loop still runs.
    Take();
    // The audio manager is null here, so both the tick and the deactivation that follows have to
    // cope without one.
    app.Tick();
    app.Send(WM_ACTIVATEAPP, 0);
    EXPECT_THAT(services.calls, Not(::testing::Contains("audio.pause")));
}

// A title of its own wins over the product and version. Otherwise the product is followed by the
// full version text or, if that is empty, by the number split at 100: 150 gives 1.50, 105 gives
// 1.5 because the remainder 5 is not padded, and -1 read as 4294967295 gives 42949672.95.
TEST_F(ApplicationTest, TitleComposition) {
    struct Case {
        const wchar_t* title;
        const wchar_t* full;
        std::int32_t version;
        const wchar_t* expected;
    } cases[] = {
        {L"", L"", 150, L"P 1.50"},          {L"", L"", 105, L"P 1.5"},      {L"", L"", 0, L"P 0.0"},
        {L"", L"2.0 beta", 150, L"P 2.0 beta"}, {L"My Farm", L"2.0", 150, L"My Farm"},
        {L"", L"", -1, L"P 42949672.95"},  // the version is taken as unsigned
    };
    for (const Case& c : cases)
        EXPECT_EQ(CApplication::ComposeTitle(c.title, L"P", c.full, c.version), c.expected) << c.version;

    services.strings = {{12, L"Green"}, {3, L"Acres"}};
    TestApp app(services);
    // The digits after "$" form the string id and the first other character ends it: "$12" becomes
    // "Green", and "$3!" becomes "Acres" with the "!" kept.
    EXPECT_EQ(app.ExpandStringReferences(L"$12 $3!"), L"Green Acres!");
    // A "$" without digits and an id with no string, here 99, stay in the text as written.
    EXPECT_EQ(app.ExpandStringReferences(L"$ and $x and $99 and $"), L"$ and $x and $99 and $");
    // The number has 21 digits, more than 64 bits can hold. It has to stay as written and not wrap
    // round to the id of some other string.
    EXPECT_EQ(app.ExpandStringReferences(L"$123456789012345678901"), L"$123456789012345678901");
}

// Each block destroys its application before the next one is made, so the three runs of Init do
// not share state in the application or its integration.
TEST_F(ApplicationTest, InitOrderAndFailures) {
    {
        TestApp app(services);
        Take();
        mwk_test::LogCapture log;
        EXPECT_TRUE(app.Init());
        EXPECT_THAT(services.calls, ElementsAre("renderer.RefreshDisplayModes", "RegisterWidgetTypes",
                                                "si.CheckSingleInstance", "si.Init"));
        EXPECT_THAT(log.text(), HasSubstr("[app][1]: app init...\n"));
        EXPECT_THAT(log.text(), HasSubstr("[app][1]: app init complete...\n"));
    }
    {
        TestApp app(services);
        // A second instance is a normal refusal: Init returns false before the window is
        // initialised and writes no error line. A failing integration, in the next block, is
        // logged as an error.
        app.Integration().singleOk = false;
        Take();
        mwk_test::LogCapture log;
        EXPECT_FALSE(app.Init());
        EXPECT_THAT(services.calls, Not(::testing::Contains("si.Init")));
        EXPECT_THAT(log.text(), Not(HasSubstr("error in m_SystemIntegration->Init")));
        EXPECT_THAT(log.text(), Not(HasSubstr("app init complete")));
    }
    {
        TestApp app(services);
        app.Integration().initOk = false;
        mwk_test::LogCapture log;
        EXPECT_FALSE(app.Init());
        EXPECT_THAT(log.text(), HasSubstr("[app][3]: error in m_SystemIntegration->Init\n"));
    }
}

TEST_F(ApplicationTest, OnlyAnInstanceThatRunsMovesTheLog) {
    const std::wstring before = CLog::Instance()->GetPath();
    {
        TestApp app(services);
        app.Integration().singleOk = false;
        EXPECT_FALSE(app.Init());
        // An instance that is refused must leave the log where it was, because the path is changed
        // only for one that goes on to run.
        EXPECT_EQ(utf8(CLog::Instance()->GetPath()), utf8(before));
    }
    {
        TestApp app(services);
        mwk_test::LogCapture log;
        EXPECT_TRUE(app.Init());
        // The last folder is named after the product in the test's game.xml.
        EXPECT_THAT(utf8(CLog::Instance()->GetPath()), ::testing::EndsWith("Farmtest/log.mwklog"));
        EXPECT_THAT(log.text(), HasSubstr("[app][1]: app init complete...\n"));
    }
}

TEST_F(ApplicationTest, TickUpdatesInOrder) {
    // The manual clock stands still unless advanced, so the time that passes between the two ticks
    // is the 100 ms set below and not the speed of the machine.
    compat::ManualClock clock;
    TestApp app(services);
    app.Tick();  // settles the time system on the manual clock
    const std::int32_t before = CTimeSystem::Instance()->GetApplicationTime();
    clock.advanceMs(100);
    Take();
    app.Tick();
    const std::int32_t after = CTimeSystem::Instance()->GetApplicationTime();
    EXPECT_GE(after, before + 100);
    // The GUI sees the time before the time system's update, the audio manager after it.
    EXPECT_THAT(services.calls, ElementsAre("replay.Update", "gui.Update", "audio.Update time " + std::to_string(after),
                                            "resources.Update", "Update hook", "cursor.Apply"));
}

TEST_F(ApplicationTest, TickWhileMinimisedOrInactiveSleeps) {
    TestApp app(services);
    // Variant 0 is minimised. Variant 1 first restores the window and then deactivates the
    // application, so inactivity is the only reason left for sleeping.
    for (int variant = 0; variant < 2; ++variant) {
        if (variant == 0)
            app.Send(WM_SIZE, SIZE_MINIMIZED);
        else {
            app.Send(WM_SIZE, 0);
            app.Send(WM_ACTIVATEAPP, 0);
        }
        // In run states 0 and 4 an idle tick is nothing but the sleep. States 1 and 2, below,
        // sleep as well but still run the whole update.
        for (std::int32_t state : {0, 4}) {
            app.SetRunState(state);
            Take();
            app.Tick();
            EXPECT_THAT(services.calls, ElementsAre("sleep 50")) << variant << " state " << state;
        }
        for (std::int32_t state : {1, 2}) {
            app.SetRunState(state);
            Take();
            app.Tick();
            // The underscore matches the audio update, whose text carries the current time and so
            // cannot be written down in advance.
            EXPECT_THAT(services.calls, ElementsAre("sleep 50", "replay.Update", "gui.Update", ::testing::_,
                                                    "resources.Update", "Update hook", "cursor.Apply"))
                << variant << " state " << state;
        }
        // The loop above ends with state 2. Without the reset the second variant would send its
        // messages in that state, and the deactivation depends on the run state.
        app.SetRunState(0);
    }
}

TEST_F(ApplicationTest, CursorUpdatesOnlyInsideTheClientArea) {
    TestApp app(services);
    // The fake integration's client area is 800 x 600 at screen (100, 50).
    const struct {
        CIntPoint screen;
        bool inside;
    } cases[] = {{{100, 50}, true},  {{899, 649}, true},  {{900, 300}, false},
                 {{99, 300}, false}, {{500, 650}, false}, {{500, 49}, false}};
    // The left and top edges belong to the area, the right and bottom ones do not. Screen (899,
    // 649) is client (799, 599) and inside; x = 900 gives 800 and y = 650 gives 600, both just
    // outside.
    for (const auto& c : cases) {
        app.Integration().cursor = c.screen;
        Take();
        app.Tick();
        const bool updated = std::count(services.calls.begin(), services.calls.end(), "cursor.Apply") == 1;
        EXPECT_EQ(updated, c.inside) << c.screen.x << "," << c.screen.y;
    }
}

// The bars are drawn in source coordinates, so the offset is divided by the scale: 100 / 0.5 = 200
// wide, at x = -200 and x = 1024. They come after the GUI and the cursor and so cover what those
// draw beyond the 1024 x 768 picture.
TEST_F(ApplicationTest, FrameOrderAndLetterbox) {
    TestApp app(services);
    services.renderer->aspectOffset = mwk::misc::CPoint2f(100.0f, 0.0f);
    services.renderer->aspectK = mwk::misc::CPoint2f(0.5f, 0.5f);
    Take();
    app.RenderFrame();
    EXPECT_THAT(services.calls,
                ElementsAre("renderer.ReapplyWindowedMode", "renderer.BeginFrame", "gui.Render",
                            "replay.DrawIndicator", "cursor.Draw", "renderer.FillRect -200 0 200 768 (0 0 0 255)",
                            "renderer.FillRect 1024 0 200 768 (0 0 0 255)", "renderer.Present"));

    // With a vertical offset the bars lie above and below and use the Y scale: 30 / 1.5 = 20 high,
    // at y = -20 and y = 768. The X scale of 2 has no part in it.
    services.renderer->aspectOffset = mwk::misc::CPoint2f(0.0f, 30.0f);
    services.renderer->aspectK = mwk::misc::CPoint2f(2.0f, 1.5f);
    Take();
    app.RenderFrame();
    EXPECT_THAT(services.calls, ::testing::IsSupersetOf({"renderer.FillRect 0 -20 1024 20 (0 0 0 255)",
                                                         "renderer.FillRect 0 768 1024 20 (0 0 0 255)"}));

    // Without an offset the picture fills the target and no bar is drawn, whatever the scale.
    services.renderer->aspectOffset = mwk::misc::CPoint2f(0.0f, 0.0f);
    Take();
    app.RenderFrame();
    EXPECT_THAT(services.calls, Not(::testing::Contains(HasSubstr("FillRect"))));

    // When the renderer cannot begin a frame, nothing is drawn and Present is not called.
    services.renderer->beginOk = false;
    Take();
    app.RenderFrame();
    EXPECT_THAT(services.calls, ElementsAre("renderer.ReapplyWindowedMode", "renderer.BeginFrame"));
}

TEST_F(ApplicationTest, FrameSkippedWhileMinimisedUnlessRedrawRequested) {
    TestApp app(services);
    app.Send(WM_SIZE, SIZE_MINIMIZED);
    Take();
    app.RenderFrame();
    EXPECT_TRUE(services.calls.empty());  // minimised: not even the windowed-mode check

    // Restoring asks for one frame, drawn even while the application is inactive.
    app.Send(WM_ACTIVATEAPP, 0);
    app.Send(WM_SIZE, 0);
    EXPECT_TRUE(app.IsRedrawRequested());
    Take();
    app.RenderFrame();
    // "cursor.Draw" is absent because the application is inactive; the rest of the frame is drawn
    // as usual.
    EXPECT_THAT(services.calls, ElementsAre("renderer.ReapplyWindowedMode", "renderer.BeginFrame", "gui.Render",
                                            "replay.DrawIndicator", "renderer.Present"));
    // The request is used up by one drawn frame. The next call therefore stops after the
    // windowed-mode check, as the application is still inactive.
    EXPECT_FALSE(app.IsRedrawRequested());
    Take();
    app.RenderFrame();
    EXPECT_THAT(services.calls, ElementsAre("renderer.ReapplyWindowedMode"));
}

// Inactive and minimised are separate reasons to pause, and they overlap here. The test checks
// that the sound is paused once however many reasons arise, and that OnActivate reports changes of
// the combined state.
TEST_F(ApplicationTest, ActivationPausesAndResumesOnce) {
    TestApp app(services);
    auto* root = CTimeSystem::Instance()->GetRootGroup();
    ASSERT_FALSE(root->IsPaused());
    Take();
    // The result 0 and the absence of "si.DefaultProcessing" show that the application handles
    // this message by itself.
    EXPECT_EQ(app.Send(WM_ACTIVATEAPP, 0), 0);
    EXPECT_TRUE(root->IsPaused());
    EXPECT_THAT(services.calls, ElementsAre("gui.ResetCapture", "si.ShowCursor(true)", "audio.pause",
                                            "flash.pause", "OnActivate(false)"));
    // A minimise while inactive pauses nothing more.
    Take();
    app.Send(WM_SIZE, SIZE_MINIMIZED);
    EXPECT_THAT(services.calls, Not(::testing::Contains("audio.pause")));
    EXPECT_THAT(services.calls, Not(::testing::Contains(HasSubstr("OnActivate"))));
    // Restoring resumes the sound even while the application is still inactive.
    Take();
    app.Send(WM_SIZE, 0);
    // The number 5 is WM_SIZE. The message gets its default processing but is not passed to the
    // GUI while the application is inactive; MinimiseAndRestore shows the active case, where the
    // GUI gets it too.
    EXPECT_THAT(services.calls, ElementsAre("audio.resume", "flash.resume", "si.DefaultProcessing 5"));
    Take();
    app.Send(WM_ACTIVATEAPP, 1);
    EXPECT_FALSE(root->IsPaused());
    // The sound already came back with the restore, so activation adds no second resume; what
    // remains is the clock and the hook.
    EXPECT_THAT(services.calls, ElementsAre("OnActivate(true)"));
    // Deactivation and activation alone: paused and resumed once each.
    app.Send(WM_ACTIVATEAPP, 0);
    Take();
    app.Send(WM_ACTIVATEAPP, 1);
    EXPECT_FALSE(root->IsPaused());
    EXPECT_THAT(services.calls, ElementsAre("audio.resume", "flash.resume", "OnActivate(true)"));
    Take();
    app.Send(WM_ACTIVATEAPP, 1);
    // Activating an application that is already active does nothing, so a repeated message cannot
    // undo a pause twice.
    EXPECT_TRUE(services.calls.empty());
}

TEST_F(ApplicationTest, MinimiseAndRestore) {
    TestApp app(services);
    Take();
    app.Send(WM_SIZE, SIZE_MINIMIZED);
    // Minimising pauses the sound before the capture and the cursor are reset, the reverse of the
    // order on deactivation.
    EXPECT_THAT(services.calls, ElementsAre("audio.pause", "flash.pause", "gui.ResetCapture", "si.ShowCursor(true)",
                                            "OnActivate(false)", "si.DefaultProcessing 5"));
    Take();
    app.Send(WM_SIZE, 0);
    EXPECT_THAT(services.calls, ElementsAre("audio.resume", "flash.resume", "OnActivate(true)",
                                            "gui.OnWindowMessage 5", "si.DefaultProcessing 5"));
    EXPECT_TRUE(app.IsRedrawRequested());
}

TEST_F(ApplicationTest, RunStateOneKeepsTheClockWhenDeactivated) {
    TestApp app(services);
    app.SetRunState(1);
    services.renderer->fullscreen = true;
    app.Send(WM_ACTIVATEAPP, 0);
    EXPECT_FALSE(CTimeSystem::Instance()->GetRootGroup()->IsPaused());
    // Deactivation turns state 1 into 2 and leaves the clock running; activation turns 2 back into
    // 1. State 2 thus remembers that the application was in state 1 when it lost the focus.
    EXPECT_EQ(app.GetRunState(), 2);
    app.Send(WM_ACTIVATEAPP, 1);
    EXPECT_EQ(app.GetRunState(), 1);
}

TEST_F(ApplicationTest, MessagesThatEndTheLoop) {
    // A new application for each message, since the earlier one has already been asked to quit.
    for (UINT m : {WM_CLOSE, WM_QUIT, WM_ENDSESSION}) {
        TestApp app(services);
        Take();
        // 77 shows that the message goes on to the GUI and the default processing after the quit
        // request. Quit, below, performs the first two steps alone.
        EXPECT_EQ(app.Send(m), 77);
        EXPECT_THAT(services.calls, ElementsAre("OnClose", "si.RequestQuit", "gui.OnWindowMessage " + std::to_string(m),
                                                "si.DefaultProcessing " + std::to_string(m)));
    }
    TestApp app(services);
    Take();
    app.Quit();
    EXPECT_THAT(services.calls, ElementsAre("OnClose", "si.RequestQuit"));
}

TEST_F(ApplicationTest, SpecialMessages) {
    TestApp app(services);
    // A maximise restores instead, with no default processing.
    while (PeekMessageW(nullptr, nullptr, 0, 0, PM_REMOVE)) {
    }
    Take();
    // The restore is posted to the queue and not carried out at once. The queue was emptied above,
    // so the first message found there must be the one from this call.
    app.Send(WM_SIZE, SIZE_MAXIMIZED);
    EXPECT_TRUE(services.calls.empty());
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_SYSCOMMAND);
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(SC_RESTORE));

    Take();
    // The menu key command is swallowed: the result is 0 and no subsystem sees it. SC_RESTORE, by
    // contrast, reaches the default processing.
    EXPECT_EQ(app.Send(WM_SYSCOMMAND, SC_KEYMENU), 0);
    EXPECT_TRUE(services.calls.empty());
    EXPECT_EQ(app.Send(WM_SYSCOMMAND, SC_RESTORE), 77);

    Take();
    EXPECT_EQ(app.Send(WM_SETCURSOR), 77);
    EXPECT_THAT(services.calls, ElementsAre("cursor.Apply", "gui.OnWindowMessage 32", "si.DefaultProcessing 32"));

    Take();
    // For WM_WTSSESSION_CHANGE, 7 means that the session was locked and 8 that it was unlocked.
    EXPECT_EQ(app.Send(WM_WTSSESSION_CHANGE, 7), 0);
    EXPECT_TRUE(app.IsSessionLocked());
    EXPECT_TRUE(app.IsActive());  // the lock does not count for IsActive
    EXPECT_THAT(services.calls, ::testing::Contains("OnActivate(false)"));
    Take();
    app.Send(WM_WTSSESSION_CHANGE, 8);
    EXPECT_FALSE(app.IsSessionLocked());
    EXPECT_THAT(services.calls, ::testing::Contains("OnActivate(true)"));
}

TEST_F(ApplicationTest, CtrlAltPTogglesTheReplay) {
    TestApp app(services);
    Take();
    app.Send(WM_KEYDOWN, 'P');  // no modifiers: the common path
    EXPECT_THAT(services.calls, ElementsAre("gui.OnWindowMessage 256", "si.DefaultProcessing 256"));
    compat::SetKeyDown(VK_CONTROL, true);
    compat::SetKeyDown(VK_MENU, true);
    Take();
    // The result 1 marks the shortcut as handled. The list checked below has neither a GUI call
    // nor default processing for it.
    EXPECT_EQ(app.Send(WM_KEYDOWN, 'P'), 1);
    // With Ctrl and Alt down, F1 works as the same toggle as P. The replay is playing by now, so
    // this press stops it.
    EXPECT_EQ(app.Send(WM_KEYDOWN, VK_F1), 1);
    EXPECT_THAT(services.calls, ElementsAre("replay.LoadAndPlay replay", "replay.Stop"));
    compat::ReleaseAllKeys();
}

TEST_F(ApplicationTest, CtrlAltPPlaysTheReplayFileOfTheCurrentFolder) {
    compat::ManualClock clock;
    mwk_test::TempDir dir;
    // Version 16, one mouse move to (10, 20) with Shift at 0 ms.
    const char event[] = "\x10\0\0\0\x01\0\0\0"
                         "\0\0\0\0\x12\0\0\0\x0A\0\x14\0\0\0\0\0";
    // The length is passed because the data holds zero bytes, at which a plain C string would end.
    // Subtracting 1 leaves out the literal's own terminator, so the file ends with its one event.
    dir.write("replay", std::string(event, sizeof event - 1));
    // The current folder belongs to the whole process, so it is saved here and put back at the
    // end, after the application is gone.
    const std::wstring folderBefore = CFileManager::GetInstance()->GetCurrentDirectory();
    ASSERT_TRUE(CFileManager::GetInstance()->SetCurrentDirectory(dir.path().wstring()));
    services.realReplay = true;
    {
        TestApp app(services);
        // The half pixel in the offset must not reach the cursor: 8.5 + 10 x 2 = 28.5 becomes 28,
        // and the window's 100 on top gives the 128 expected below.
        services.renderer->aspectOffset = {8.5f, 4.0f};
        services.renderer->aspectK = {2.0f, 2.0f};
        app.Tick();
        compat::SetKeyDown(VK_CONTROL, true);
        compat::SetKeyDown(VK_MENU, true);
        EXPECT_EQ(app.Send(WM_KEYDOWN, 'P'), 1);
        compat::ReleaseAllKeys();
        ASSERT_TRUE(mwk::gui::CInputRecorder::Instance()->IsPlaying());
        Take();
        app.RenderFrame();
        // The indicator is drawn while the replay plays. The second and third corners are the same
        // point, (40, 25), which makes the quad a triangle pointing right.
        EXPECT_THAT(services.calls, ::testing::Contains("renderer.FillQuad 0 0 40 25 40 25 0 50 (0 255 0 255)"));
        Take();
        clock.advanceMs(10);
        app.Tick();  // the time system moves after the replay's turn in this tick
        app.Tick();
        // The 1 at the end is the Shift modifier taken from the file; the keys pressed for the
        // shortcut were released before the replay ran.
        EXPECT_THAT(services.calls, ::testing::Contains("gui.OnMouseMove 10 20 1"));
        // 8 + 10 x 2 and 4 + 20 x 2 in the client area; the window is at (100, 50).
        EXPECT_EQ(app.Integration().cursor.x, 128);
        EXPECT_EQ(app.Integration().cursor.y, 94);
        // The file holds one event, so playback ends by itself once that has been replayed.
        EXPECT_FALSE(mwk::gui::CInputRecorder::Instance()->IsPlaying());
    }
    CFileManager::GetInstance()->SetCurrentDirectory(folderBefore);
}

TEST_F(ApplicationTest, ShutdownRunsOnceInOrder) {
    // Held by pointer so that the test can destroy the application midway and look at the log and
    // the current application afterwards.
    auto app = std::make_unique<TestApp>(services);
    Take();
    mwk_test::LogCapture log;
    app->Shutdown();
    // The factories go in the reverse of the order in which the constructor made them, and the
    // manager goes last. The window is destroyed after the device resources that were made for it
    // have been released.
    EXPECT_THAT(services.calls,
                ElementsAre("gui.Clear", "renderer.ReleaseDeviceResources", "si.DestroyWindow",
                            "audio.destroy", "cursor.ReleaseImages", "resources.ReleaseAllResources",
                            "packs.UnmountPack game.pack",
                            "~factory shaders", "~factory files", "~factory GUI templates", "~factory clips",
                            "~factory particles", "~factory fonts", "~factory videos", "~factory sounds",
                            "~factory alpha masks", "~factory graphics", "~factory strings",
                            "resources.DestroyManager (pool)"));
    // The pool was still there when the manager was destroyed, as the suffix above shows, so it is
    // removed after that.
    EXPECT_EQ(mwk::mt::CThreadPool::Instance(), nullptr);
    EXPECT_EQ(app->GetRunState(), 4);
    EXPECT_THAT(log.text(), HasSubstr("[app][0]: shutdown...\n"));
    EXPECT_THAT(log.text(), HasSubstr("[app][1]: shutdown complete...\n"));
    Take();
    // A second shutdown must do nothing, because the destructor of TestApp calls it again after an
    // explicit one.
    app->Shutdown();
    EXPECT_TRUE(services.calls.empty());
    // After the shutdown only the default processing.
    app->Send(WM_CLOSE);
    EXPECT_THAT(services.calls, ElementsAre("si.DefaultProcessing 16"));
    app.reset();
    EXPECT_THAT(log.text(), HasSubstr("[app][1]: app destroyed\n"));
    EXPECT_EQ(CApplication::GetCurrent(), nullptr);
}

class ScreenModeTest : public ApplicationTest {
protected:
    void SetUp() override {
        ApplicationTest::SetUp();
        // The list has to be set before an application is made, since CreateRenderer copies it
        // into the renderer. Its order counts too: the last entry, 2560 x 1440, is the one chosen
        // when no size matches.
        services.modes = {{800, 600, true}, {1024, 768, false}, {1024, 768, true}, {1280, 720, false},
                          {1920, 1080, true}, {2560, 1440, true}};
    }
    // The mode the system integration was asked for.
    std::string AskedMode() const {
        // Finds the first such call. The text "si.SetScreenMode " is 17 characters long, so what
        // remains is, for example, "full 32 1920x1080"; without such a call the result is empty.
        for (const std::string& c : services.calls)
            if (c.rfind("si.SetScreenMode", 0) == 0) return c.substr(17);
        return "";
    }
};

TEST_F(ScreenModeTest, FullscreenMatching) {
    struct Case {
        bool full, trueColor;
        std::int32_t w, h;
        const char* asked;
    } cases[] = {
        {false, false, 0, 0, "full 32 1920x1080"},     // the desktop size in true colour
        {true, true, 1024, 768, "full 32 1024x768"},   // exact
        {true, true, 768, 1024, "full 32 768x1024"},   // rotated
        {true, true, 1280, 720, "full 16 1280x720"},   // only the other depth: flipped
        {true, false, 1280, 720, "full 16 1280x720"},  // exact in 16 bits
        {true, true, 1000, 700, "full 32 2560x1440"},  // no size match: the last mode
    };
    // Each case gets a new application, as the result of a change depends on the mode that was set
    // before it.
    for (const Case& c : cases) {
        TestApp app(services);
        Take();
        app.ChangeScreenMode(c.full, c.trueColor, c.w, c.h);
        EXPECT_EQ(AskedMode(), c.asked) << c.w << "x" << c.h;
        std::int32_t w = 0, h = 0;
        // The substitute size goes to the integration alone. For 1000 x 700 the mode asked for is
        // 2560 x 1440, yet GetSize still reports 1000 x 700.
        app.GetSize(w, h);
        EXPECT_EQ(w, c.w);  // the size asked for is kept as asked
        EXPECT_EQ(h, c.h);
    }
    // An empty list keeps the requested size.
    services.modes.clear();
    // This application is made after the list was cleared, so its renderer has no modes and there
    // is no last mode to fall back on.
    TestApp app(services);
    Take();
    app.ChangeScreenMode(true, true, 1000, 700);
    EXPECT_EQ(AskedMode(), "full 32 1000x700");
}

TEST_F(ScreenModeTest, ChangeReportsOnlyRealChanges) {
    TestApp app(services);
    Take();
    mwk_test::LogCapture log;
    EXPECT_TRUE(app.ChangeScreenMode(false, true, 800, 600));
    // The hook comes before every other call of the change, so a subclass can prepare while the
    // old mode is still in force.
    EXPECT_EQ(services.calls.front(), "OnBeforeScreenModeChange");
    EXPECT_THAT(services.calls, ::testing::Contains("OnScreenModeChanged 800x600"));
    EXPECT_FALSE(CTimeSystem::Instance()->GetRootGroup()->IsPaused());
    const std::string text = log.text();
    const auto a = text.find("[app][1]: change screen mode...");
    const auto b = text.find("[app][1]: screen mode changed");
    const auto c = text.find("[app][1]: change screen mode complete");
    // npos is the largest value of its type. Once c is known to be found, a < b < c proves that
    // the other two lines were found as well and that they stand in this order.
    ASSERT_NE(c, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);

    Take();
    // False here means that nothing changed, not that something failed, so a caller cannot take
    // the result alone as a sign of an error.
    EXPECT_FALSE(app.ChangeScreenMode(false, true, 800, 600));  // the same mode again
    EXPECT_THAT(services.calls, Not(::testing::Contains(HasSubstr("OnScreenModeChanged"))));

    app.Integration().setModeOk = false;
    EXPECT_FALSE(app.ChangeScreenMode(false, true, 1024, 768));
    // The clock has to run again after a failed change too; otherwise the application would stand
    // still in its old mode.
    EXPECT_FALSE(CTimeSystem::Instance()->GetRootGroup()->IsPaused());
    std::int32_t w = 0, h = 0;
    app.GetSize(w, h);
    // The requested size is stored even though the integration refused the mode.
    EXPECT_EQ(w, 1024);
}

TEST_F(ScreenModeTest, LeavingFullscreenResetsTheDeviceForTheWindow) {
    TestApp app(services);
    app.ChangeScreenMode(true, true, 1920, 1080);
    Take();
    app.ChangeScreenMode(false, true, 1024, 768);
    // The "(keep)" form differs from the plain release at shutdown: here the device is created or
    // reset for the window straight away. IsSupersetOf checks that both calls were made, not their
    // order.
    EXPECT_THAT(services.calls, ::testing::IsSupersetOf({"renderer.ReleaseDeviceResources(keep)",
                                                         "renderer.CreateOrResetWindowed 1024x768"}));
    EXPECT_EQ(AskedMode(), "window 32 1024x768");
}

TEST_F(ScreenModeTest, WindowedSizeFollowsDpiAndWorkArea) {
    compat::VirtualDisplay display;
    // The virtual display supplies the DPI of each case; the work area that varies from case to
    // case is set on the fake integration further down.
    display.desktop = compat::DisplayMode{1920, 1080};
    display.workArea = RECT{0, 0, 1920, 1040};
    display.modes = {compat::DisplayMode{1920, 1080}};
    struct Case {
        int dpi;
        CIntRect work;
        const char* asked;
    } cases[] = {
        {96, {0, 0, 1920, 1040}, "window 32 1024x768"},
        {144, {0, 0, 2560, 1400}, "window 32 1536x1152"},
        // 144 DPI: outer (1040 x 807) x 1.5 = 1560 x 1210 does not fit 1920 x 1040; client
        // 1536 x 1152 -> 1536 + 1920 - 1560 - 22.5 = 1873, 1152 + 1040 - 1210 - 22.5 = 959,
        // then the width follows the 4:3 source: 959 x 4 / 3 = 1278.
        {144, {0, 0, 1920, 1040}, "window 32 1278x959"},
        {144, {0, 0, 1366, 768}, "window 32 916x687"},
    };
    // At 144 DPI the scale is 144 / 96 = 1.5, so 1024 x 768 grows to 1536 x 1152 if its outer size
    // fits. For the last case the height is 1152 + 768 - 1210 - 22.5 = 687 with the fraction
    // dropped, and the width follows from it as 687 x 4 / 3 = 916.
    for (const Case& c : cases) {
        display.dpi = c.dpi;
        compat::SetVirtualDisplay(display);
        TestApp app(services);
        app.Integration().workArea = c.work;
        Take();
        app.ChangeScreenMode(false, true, 1024, 768);
        EXPECT_EQ(AskedMode(), c.asked) << c.dpi;
    }
    // The virtual display applies to the whole process and would otherwise change the screen that
    // later tests see.
    compat::ResetVirtualDisplay();
}

TEST_F(ApplicationTest, RootAndTopWindows) {
    struct Window : IAppWindow {
        CAppWindowRef child;
        CAppWindowRef GetChildWindow() const override { return child; }
    };
    TestApp app(services);
    EXPECT_FALSE(app.GetTopWindow());
    CAppWindowRef root(new Window), modal(new Window);
    // GetTopWindow follows the child links down from the root window, so with this link it has to
    // return the modal window and not the root.
    static_cast<Window*>(root.Get())->child = modal;
    app.SetRootWindow(root);
    EXPECT_FALSE(app.GetRootWindow());  // pending until the GUI root's update
    app.GetGuiRoot()->Update();
    EXPECT_EQ(app.GetRootWindow(), root);
    EXPECT_EQ(app.GetTopWindow(), modal);
    static_cast<Window*>(root.Get())->child = nullptr;
}

// The real system integration over the headless window stand-in: the loop runs passes
// until an injected WM_CLOSE ends it.
TEST(ApplicationLoop, RunsUntilClosed) {
    useTestDescription();
    mwk_test::ScopedEnv headless("MWK_HEADLESS", "1");
    class LoopApp : public CApplication {
    public:
        // The base constructor gets no services here and so depends on the ones set by
        // SetEngineServices. The window object is a member, made after the base class, so it is
        // hooked up in the constructor's body.
        LoopApp() : CApplication(ProfileName(""), true), m_Window(false) { m_SystemIntegration = &m_Window; }
        void Tick() override {
            CApplication::Tick();
            // The comparison holds for one pass alone, so WM_CLOSE is injected once. The loop has
            // to end before a sixth pass, which the count after Run confirms.
            if (++passes == 5) compat::InjectMessage(m_Window.GetWindowHandle(), WM_CLOSE, 0, 0);
        }
        void OnClose() override { ++closes; }
        int passes = 0;
        int closes = 0;
        CStandaloneApplicationWindows m_Window;
    };
    // Declared before the application and so destroyed after it, which keeps the services valid
    // for as long as the application may use them.
    CNullEngineServices nulls;
    SetEngineServices(&nulls);
    LoopApp app;
    // The process-wide services are needed only while the application is constructed; clearing
    // them here keeps them from reaching later tests as a pointer to a dead local.
    SetEngineServices(nullptr);
    ASSERT_TRUE(app.Init());
    EXPECT_TRUE(app.ChangeScreenMode(false, true, 640, 480));
    ASSERT_NE(app.m_Window.GetWindowHandle(), nullptr);
    app.Run();
    EXPECT_EQ(app.passes, 5);
    EXPECT_EQ(app.closes, 1);
    // The window object is a member of LoopApp and is destroyed before the base class, so the
    // shutdown has to happen while it still exists.
    app.Shutdown();
}

}  // namespace
