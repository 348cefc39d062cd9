// Shared pieces of the GUI tests: a probe widget that writes what happens to it into a
// shared log (handlers, updates, draws with the renderer's transform and colour at that
// moment), and a fixture with a renderer on the CPU device whose device calls can be
// recorded and whose frames can be read back.
#pragma once

#include "engine/core/settings.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/guienvironment.h"
#include "engine/gui/widget.h"
#include "sound/openal/audiomanager.h"
#include "graphics_test_env.h"

#include <gtest/gtest.h>

#include "engine/graphics/surface.h"
#include "engine/graphics/texture.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mwk::res {
class CGuiFactory;
}

namespace gui_test {

// Hands the GUI factory an asset `id` (profile "hd") made of a layouts text and a templates
// text, as a package would; the factory's answer (kResultOk when taken).
std::uint32_t AddGuiAsset(mwk::res::CGuiFactory& factory, const char* id, const std::string& layouts,
                          const std::string& templates = "<?xml version=\"1.0\"?>\n<GUITemplates/>");

// One Render call of a probe: the translation of the renderer's top transform and its
// top colour while the probe drew.
struct DrawEntry {
    std::string name;
    float x = 0.0f;
    float y = 0.0f;
    mwk::misc::CColor color;
};

// What probes saw, in order. Events read "name:Handler(args)", e.g. "a:MouseDown(3,4,0,0,1)"
// (point, button, modifiers, pass).
struct ProbeLog {
    std::vector<std::string> events;
    std::vector<DrawEntry> draws;
    void clear() {
        events.clear();
        draws.clear();
    }
    // Events that begin with the prefix.
    std::vector<std::string> only(const std::string& prefix) const;
    std::vector<std::string> drawOrder() const;
};

class CProbeWidget : public mwk::gui::CWidget {
public:
    CProbeWidget(std::string_view name, ProbeLog* log, std::int32_t layer = 0, std::uint32_t inputMask = 0);
    CProbeWidget(const CProbeWidget& other) = default;

    // Handlers answer true for the events whose input-mask bit is set here.
    std::uint32_t answers = 0;
    // Also pass every event on to the children (the base handler) after logging it.
    bool passOn = false;
    // Run inside every handler, Update and Render, with the event's log line.
    std::function<void(const std::string&)> action;
    bool throwInRender = false;

    void Update() override;
    void Render(mwk::graphics::CRenderer& renderer) override;
    void OnHiddenChanged(bool hidden) override;
    void OnDisabledChanged(bool disabled) override;
    void OnParentResized(float w, float h) override;
    CBaseWidget* Clone() const override { return new CProbeWidget(*this); }

    bool OnChar(std::uint32_t ch, std::uint32_t mods, std::uint32_t data, int pass) override;
    bool OnKeyDown(std::uint32_t key, std::uint32_t mods, std::uint32_t data, int pass) override;
    bool OnKeyUp(std::uint32_t key, std::uint32_t mods, std::uint32_t data, int pass) override;
    bool OnMouseMove(mwk::gui::CPoint2i p, std::uint32_t mods, int pass) override;
    bool OnMouseDown(mwk::gui::CPoint2i p, int button, std::uint32_t mods, int pass) override;
    bool OnMouseUp(mwk::gui::CPoint2i p, int button, std::uint32_t mods, int pass) override;
    bool OnMouseWheel(mwk::gui::CPoint2i p, int lines, std::uint32_t mods, int pass) override;
    bool OnDoubleClick(mwk::gui::CPoint2i p, std::uint32_t mods, int pass) override;
    bool OnTap(mwk::gui::CPoint2i p, int pass) override;
    bool OnDrag(mwk::gui::CPoint2i p, float speed, int phase, int pass) override;

    ProbeLog* log;

private:
    void note(const std::string& line);
};

using ProbeRef = mwk::misc::CRefHandle<CProbeWidget>;

// A probe held by a handle (count 1).
inline ProbeRef Probe(std::string_view name, ProbeLog* log, std::int32_t layer = 0, std::uint32_t mask = 0) {
    return ProbeRef(new CProbeWidget(name, log, layer, mask));
}

// A picture in memory: width x height pixels of one colour (0xAARRGGBB), or the given
// pixels, as a texture over a surface of its own.
struct TestPicture {
    TestPicture(std::uint32_t width, std::uint32_t height, std::uint32_t argb);
    TestPicture(std::uint32_t width, std::uint32_t height, const std::vector<std::uint32_t>& pixels);
    ~TestPicture();
    std::unique_ptr<mwk::graphics::CSurface> surface;
    std::unique_ptr<mwk::graphics::CTexture> texture;
};

// Graphics services whose images are test pictures by id; installed for its lifetime.
class PictureServices : public gfx_test::RecordingGraphicsServices {
public:
    PictureServices();
    ~PictureServices() override;
    void add(const std::string& id, mwk::graphics::CTexture* texture) { m_Pictures[id] = texture; }
    mwk::graphics::CTexture* GetImage(const mwk::core::CFixedString<char, 88>& id) override;

private:
    std::map<std::string, mwk::graphics::CTexture*> m_Pictures;
};

// A renderer on the CPU device, source and back buffer both width x height.
class GuiRenderTest : public ::testing::Test {
protected:
    GuiRenderTest();
    ~GuiRenderTest() override;
    void SetUp() override;
    void TearDown() override;
    IDirect3DDevice9* device() const;
    // Starts a frame cleared to the colour.
    void beginFrame(const mwk::misc::CColor& clear = mwk::misc::CColor(0, 0, 0, 0));
    // Presents the frame and reads it back.
    compat::d3d9::testing::Image endFrame();
    void record();
    // The recorded DrawPrimitiveUP calls; clears the record.
    std::size_t drawCalls();

    std::uint32_t width = 64;
    std::uint32_t height = 48;
    std::unique_ptr<mwk::graphics::CRenderer> renderer;

private:
    struct App;
    std::unique_ptr<App> m_App;
};

// The application state the toolkit reads, set by the test; installed for its lifetime.
class TestEnvironment : public mwk::gui::CGuiEnvironment {
public:
    TestEnvironment() { Install(this); }
    ~TestEnvironment() override { Install(nullptr); }
    mwk::core::CAppWindowRef GetTopWindow() override { return top; }
    void GetLogicalScreenSize(float& w, float& h) override {
        w = screenWidth;
        h = screenHeight;
    }
    std::uint32_t GetApplicationTime() override { return time; }
    bool IsApplicationActive() override { return active; }
    mwk::core::CSystemIntegration* GetSystemIntegration() override { return system; }
    bool IsFullscreen() override { return fullscreen; }
    bool IsReplayingInput() override { return replaying; }

    mwk::core::CAppWindowRef top;
    mwk::core::CSystemIntegration* system = nullptr;
    bool fullscreen = false;
    bool replaying = false;
    float screenWidth = 1024.0f;
    float screenHeight = 768.0f;
    std::uint32_t time = 1000;
    bool active = true;
};

// An audio manager, installed for its lifetime, whose sources only record and whose
// sound types are the ids given to add(); plays() tells how often an id was started.
class SoundRecorder {
public:
    SoundRecorder();
    ~SoundRecorder();
    void add(const std::string& id);
    int plays(const std::string& id) const;
    int totalPlays() const;

private:
    struct Parts;
    std::unique_ptr<Parts> m_Parts;
};

// The first element of an XML text, as the widget loaders are handed it (a failed parse
// fails the test). Element is the same under the name some tests read better with.
mwk::core::CSettingsGroupPtr Group(const std::string& xml);
inline mwk::core::CSettingsGroupPtr Element(const std::string& xml) { return Group(xml); }

}  // namespace gui_test
