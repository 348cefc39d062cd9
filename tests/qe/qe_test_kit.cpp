/*
 * Runs the tests on a manual clock, with private data folders and recorded message boxes, and lets
 * the real renderer draw to a recording Direct3D 9 device. The process-wide part is set up once
 * before main; QeTest then gives each test its own current folder and an empty box list, and puts
 * the folder and the silent flag back. RenderProbe starts the renderer and reads back its calls or
 * its picture. Hooks, device and recording are global, so two probes must not live at once.
 */
#include "qe_test_kit.h"

#include "engine/core/shellservices.h"
#include "engine/core/textconv.h"
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/surface.h"

#include <d3d9/hooks.h>

#include <cstdlib>

namespace qe_test {

namespace {

// Returns a value only so that it can initialise a global and thereby run before main.
bool Prepare() {
    mwk_test::UsePrivateDataFolders();
    setenv("MWK_MESSAGE_BOX", "stderr", 1);
    // Called for its side effect: the manual clock has to exist before the time system is created.
    Clock();
    mwk::core::CTimeSystem::Instance();  // created on the manual clock
    return true;
}

// Before main, so that the first log line and the time system's start use the above.
[[maybe_unused]] const bool g_ready = Prepare();

// A made-up handle with no window behind it; sizes come from App and the client size provider.
HWND ProbeWindow() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x7151)); }

}  // namespace

compat::ManualClock& Clock() {
    // Never destroyed: the clock layer's own statics may go first at exit.
    static compat::ManualClock* clock = new compat::ManualClock();
    return *clock;
}

void Tick(std::uint32_t ms) {
    // The clock moves first, since Update is what makes the time system take over the new time.
    Clock().advanceMs(ms);
    mwk::core::CTimeSystem::Instance()->Update();
}

std::vector<Box> Boxes() {
    std::vector<Box> out;
    for (const auto& b : compat::GetShownMessageBoxes())
        out.push_back({mwk::core::WideToUtf8(b.caption), mwk::core::WideToUtf8(b.text)});
    return out;
}

void ClearBoxes() { compat::ClearShownMessageBoxes(); }

std::filesystem::path Fixtures() {
    // Absolute, since the tests change the current folder.
    static const std::filesystem::path path = std::filesystem::absolute(mwk_test::fixture("qe"));
    return path;
}

void QeTest::SetUp() {
    wasSilent = mwk::core::IsMessageBoxSilent();
    mwk::core::SetMessageBoxSilent(false);  // recorded, never a window (see Prepare)
    ClearBoxes();
    // Called to fix its absolute path now. A first call after the folder change below would
    // resolve it against the test's own folder.
    Fixtures();
    oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
}

void QeTest::TearDown() {
    std::filesystem::current_path(oldCwd);
    ClearBoxes();
    mwk::core::SetMessageBoxSilent(wasSilent);
}

// An empty `to` keeps the relative path: "a/b" lands in `dir`/a/b. Folders are copied with their
// contents, and existing files are replaced.
void QeTest::CopyFixture(const std::string& rel, const std::string& to) {
    std::filesystem::path target = dir.path() / (to.empty() ? rel : to);
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy(Fixtures() / rel, target,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

// An application of fixed size that ignores requests to change the screen mode.
class RenderProbe::App : public mwk::graphics::IRendererApplication {
public:
    std::uint32_t width, height;
    App(std::uint32_t w, std::uint32_t h) : width(w), height(h) {}
    HWND GetWindowHandle() override { return ProbeWindow(); }
    bool GetClientSize(std::uint32_t& w, std::uint32_t& h) override {
        w = width;
        h = height;
        return true;
    }
    void ChangeScreenMode(bool, bool, std::uint32_t, std::uint32_t) override {}
    std::uint32_t GetStoredWidth() override { return width; }
    std::uint32_t GetStoredHeight() override { return height; }
};

RenderProbe::RenderProbe(std::uint32_t width, std::uint32_t height) : m_App(std::make_unique<App>(width, height)) {
    compat::d3d9::testing::ResetHooks();
    // Drops a limit remembered from an earlier device.
    mwk::graphics::CSurface::ResetMaxTextureSizeCache();
    // The provider holds a bare pointer to the App, so the destructor has to remove it before
    // m_App goes.
    compat::d3d9::SetClientSizeProvider([app = m_App.get()](HWND, UINT* w, UINT* h) {
        *w = app->width;
        *h = app->height;
        return true;
    });
    m_Renderer = std::make_unique<mwk::graphics::CRenderer>();
    m_Renderer->SetApplication(m_App.get());
    m_Renderer->SetSourceSize(width, height);
    m_Started = m_Renderer->SetScreenMode(true, true, width, height) &&
                mwk::graphics::CD3D9Device::Instance()->GetDevice() != nullptr;
    if (m_Started) {
        IDirect3DDevice9* device = mwk::graphics::CD3D9Device::Instance()->GetDevice();
        // Forgets the calls made during start-up, so a test sees only its own.
        compat::d3d9::testing::ClearRecorded(device);
        compat::d3d9::testing::StartRecording(device);
    }
}

RenderProbe::~RenderProbe() {
    // A test may stop between BeginFrame and Present, so an open frame is ended before the
    // resources are released.
    if (m_Renderer->GetBackend()->IsInFrame()) m_Renderer->GetBackend()->Present();
    m_Renderer->ReleaseDeviceResources(false);
    m_Renderer.reset();
    compat::d3d9::SetClientSizeProvider(nullptr);
    compat::d3d9::testing::ResetHooks();
}

// Empties the recording: a second call returns only what came since the first.
std::vector<std::string> RenderProbe::Calls() {
    std::vector<std::string> out;
    IDirect3DDevice9* device = mwk::graphics::CD3D9Device::Instance()->GetDevice();
    if (!device) return out;
    for (const auto& c : compat::d3d9::testing::Recorded(device)) out.push_back(c.str());
    compat::d3d9::testing::ClearRecorded(device);
    return out;
}

std::vector<std::string> RenderProbe::Draws() {
    std::vector<std::string> out;
    IDirect3DDevice9* device = mwk::graphics::CD3D9Device::Instance()->GetDevice();
    if (!device) return out;
    for (const auto& c : compat::d3d9::testing::Recorded(device)) {
        if (c.name == "DrawPrimitiveUP") out.push_back(c.str());
    }
    // Drops the other calls too, so Calls after Draws no longer finds them.
    compat::d3d9::testing::ClearRecorded(device);
    return out;
}

compat::d3d9::testing::Image RenderProbe::Frame() {
    // Ends the current frame; the image returned is the one just presented.
    m_Renderer->GetBackend()->Present();
    return compat::d3d9::testing::LastPresented(mwk::graphics::CD3D9Device::Instance()->GetDevice());
}

}  // namespace qe_test
