#include "gui_test_kit.h"
#include <cstring>

#include "engine/res/guifactory.h"

#include "engine/graphics/d3d9device.h"
#include "engine/graphics/d3d9renderer.h"
#include "engine/graphics/surface.h"

#include "sound/openal/openalpool.h"

#include <d3d9/hooks.h>

#include <stdexcept>

namespace gui_test {

using mwk::gui::CPoint2i;

namespace {

std::string pt(CPoint2i p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

}  // namespace

std::vector<std::string> ProbeLog::only(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : events) {
        // rfind from position 0 can only match at index 0, which makes this a prefix test:
        // "a:Mouse" keeps "a:MouseDown(3,4,0,0,1)" but not "ba:MouseUp(...)". An empty prefix
        // keeps everything.
        if (e.rfind(prefix, 0) == 0) out.push_back(e);
    }
    return out;
}

std::vector<std::string> ProbeLog::drawOrder() const {
    std::vector<std::string> out;
    for (const auto& d : draws) out.push_back(d.name);
    return out;
}

// The log is held as a plain pointer, so it must outlive the widget; null turns logging off.
// Clones copy the pointer and the action, and therefore write to the same log.
CProbeWidget::CProbeWidget(std::string_view name, ProbeLog* l, std::int32_t layer, std::uint32_t inputMask)
    : CWidget(name, layer, inputMask), log(l) {}

// The event is stored before the action runs, so an action finds its own event in the log, and
// events it causes in turn come after it.
void CProbeWidget::note(const std::string& line) {
    const std::string full = GetName().Str() + ":" + line;
    if (log) log->events.push_back(full);
    if (action) action(full);
}

void CProbeWidget::Update() { note("Update"); }

void CProbeWidget::Render(mwk::graphics::CRenderer& renderer) {
    const mwk::misc::CMatrix3x3& t = renderer.GetTransform();
    // The draw is entered before note() and before the throw, so a probe that throws still leaves
    // its draw and its event. Its base Render is then skipped.
    if (log) log->draws.push_back(DrawEntry{GetName().Str(), t.m[6], t.m[7], renderer.GetColor()});
    note("Render");
    if (throwInRender) throw std::runtime_error("probe render");
    CWidget::Render(renderer);
}

// Logs the flags as they stand during the call, which lets a test check whether they had already
// changed when the handler ran.
void CProbeWidget::OnHiddenChanged(bool hidden) {
    note("Hidden(" + std::to_string(hidden) + ",flags=" + std::to_string(GetFlags()) + ")");
}

void CProbeWidget::OnDisabledChanged(bool disabled) {
    note("Disabled(" + std::to_string(disabled) + ",flags=" + std::to_string(GetFlags()) + ")");
}

// Sizes lose their fraction in the log: 64.9 is written as 64. The base handler gets the exact
// values, and gets them whatever passOn says.
void CProbeWidget::OnParentResized(float w, float h) {
    note("ParentResized(" + std::to_string(static_cast<int>(w)) + "," + std::to_string(static_cast<int>(h)) + ")");
    CWidget::OnParentResized(w, h);
}

// substr(2) cuts the "On" from the handler's name, so OnKeyDown with code 65 logs
// "KeyDown(65,0,0,1)". Unlike in the mouse handlers below, the base handler's result is not used:
// the answer comes from the mask alone.
#define MWK_PROBE_KEY(Name, Bit)                                                                      \
    bool CProbeWidget::Name(std::uint32_t code, std::uint32_t mods, std::uint32_t data, int pass) {   \
        note(std::string(#Name).substr(2) + "(" + std::to_string(code) + "," + std::to_string(mods) + \
             "," + std::to_string(data) + "," + std::to_string(pass) + ")");                          \
        if (passOn) CWidget::Name(code, mods, data, pass);                                            \
        return (answers & (Bit)) != 0;                                                                \
    }
MWK_PROBE_KEY(OnChar, mwk::gui::IM_CHAR)
MWK_PROBE_KEY(OnKeyDown, mwk::gui::IM_KEY_DOWN)
MWK_PROBE_KEY(OnKeyUp, mwk::gui::IM_KEY_UP)
#undef MWK_PROBE_KEY

bool CProbeWidget::OnMouseMove(CPoint2i p, std::uint32_t mods, int pass) {
    note("MouseMove(" + pt(p) + "," + std::to_string(mods) + "," + std::to_string(pass) + ")");
    // The base handler runs only with passOn, and after the note, so this probe's event precedes
    // those of its children. Either a true from the base or the bit in answers makes the result
    // true, and the same holds for the handlers below.
    const bool passed = passOn && CWidget::OnMouseMove(p, mods, pass);
    return passed || (answers & mwk::gui::IM_MOUSE_MOVE) != 0;
}

bool CProbeWidget::OnMouseDown(CPoint2i p, int button, std::uint32_t mods, int pass) {
    note("MouseDown(" + pt(p) + "," + std::to_string(button) + "," + std::to_string(mods) + "," +
         std::to_string(pass) + ")");
    const bool passed = passOn && CWidget::OnMouseDown(p, button, mods, pass);
    return passed || (answers & mwk::gui::IM_MOUSE_DOWN) != 0;
}

bool CProbeWidget::OnMouseUp(CPoint2i p, int button, std::uint32_t mods, int pass) {
    note("MouseUp(" + pt(p) + "," + std::to_string(button) + "," + std::to_string(mods) + "," +
         std::to_string(pass) + ")");
    const bool passed = passOn && CWidget::OnMouseUp(p, button, mods, pass);
    return passed || (answers & mwk::gui::IM_MOUSE_UP) != 0;
}

bool CProbeWidget::OnMouseWheel(CPoint2i p, int lines, std::uint32_t mods, int pass) {
    note("Wheel(" + pt(p) + "," + std::to_string(lines) + "," + std::to_string(mods) + "," + std::to_string(pass) +
         ")");
    const bool passed = passOn && CWidget::OnMouseWheel(p, lines, mods, pass);
    return passed || (answers & mwk::gui::IM_WHEEL) != 0;
}

bool CProbeWidget::OnDoubleClick(CPoint2i p, std::uint32_t mods, int pass) {
    note("DoubleClick(" + pt(p) + "," + std::to_string(mods) + "," + std::to_string(pass) + ")");
    const bool passed = passOn && CWidget::OnDoubleClick(p, mods, pass);
    return passed || (answers & mwk::gui::IM_DOUBLE_CLICK) != 0;
}

bool CProbeWidget::OnTap(CPoint2i p, int pass) {
    note("Tap(" + pt(p) + "," + std::to_string(pass) + ")");
    const bool passed = passOn && CWidget::OnTap(p, pass);
    return passed || (answers & mwk::gui::IM_TAP) != 0;
}

bool CProbeWidget::OnDrag(CPoint2i p, float speed, int phase, int pass) {
    // to_string writes the speed with six decimals, so expected texts need "1.500000" for 1.5.
    note("Drag(" + pt(p) + "," + std::to_string(speed) + "," + std::to_string(phase) + "," + std::to_string(pass) +
         ")");
    const bool passed = passOn && CWidget::OnDrag(p, speed, phase, pass);
    return passed || (answers & mwk::gui::IM_DRAG) != 0;
}

// ---- Pictures ----

TestPicture::TestPicture(std::uint32_t width, std::uint32_t height, std::uint32_t argb)
    : TestPicture(width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, argb)) {}

TestPicture::TestPicture(std::uint32_t width, std::uint32_t height, const std::vector<std::uint32_t>& pixels) {
    surface = std::make_unique<mwk::graphics::CSurface>(width, height, 0, 1);
    // SetPixelData takes a size in bytes, at four per pixel: 64 x 48 pixels give 12288. The vector
    // has to hold width x height entries, which is not checked here.
    surface->SetPixelData(true, pixels.data(), pixels.size() * 4);
    texture = std::make_unique<mwk::graphics::CTexture>(surface.get());
}

TestPicture::~TestPicture() {
    // The texture was built on a plain pointer to the surface, so it goes first.
    texture.reset();
    surface.reset();
}

PictureServices::PictureServices() { mwk::graphics::SetGraphicsFactoryServices(this); }

// Services installed before this object are not put back.
PictureServices::~PictureServices() { mwk::graphics::SetGraphicsFactoryServices(nullptr); }

// The map does not own its textures; whoever called add() keeps them alive while they can be
// looked up. An unknown id gives null.
mwk::graphics::CTexture* PictureServices::GetImage(const mwk::core::CFixedString<char, 88>& id) {
    auto it = m_Pictures.find(id.Str());
    return it == m_Pictures.end() ? nullptr : it->second;
}

// ---- Renderer fixture ----

struct GuiRenderTest::App : public mwk::graphics::IRendererApplication {
    std::uint32_t w = 64, h = 48;
    HWND GetWindowHandle() override { return gfx_test::FakeWindow(); }
    bool GetClientSize(std::uint32_t& cw, std::uint32_t& ch) override {
        cw = w;
        ch = h;
        return true;
    }
    // Mode changes leave w and h alone, so the sizes reported stay those that SetUp copied in.
    void ChangeScreenMode(bool, bool, std::uint32_t, std::uint32_t) override {}
    std::uint32_t GetStoredWidth() override { return w; }
    std::uint32_t GetStoredHeight() override { return h; }
};

// Defined here because App is incomplete in the header, and unique_ptr needs the full type to
// destroy it.
GuiRenderTest::GuiRenderTest() = default;
GuiRenderTest::~GuiRenderTest() = default;

void GuiRenderTest::SetUp() {
    // Hooks and the texture size cache outlive a single test, so they are reset before the
    // renderer is made.
    compat::d3d9::testing::ResetHooks();
    mwk::graphics::CSurface::ResetMaxTextureSizeCache();
    m_App = std::make_unique<App>();
    // The size is read once here, so a test that wants another one must set width and height
    // before this SetUp runs.
    m_App->w = width;
    m_App->h = height;
    App* app = m_App.get();
    // The provider keeps a plain pointer to the App, which is why TearDown has to remove it before
    // the fixture's members are destroyed.
    compat::d3d9::SetClientSizeProvider([app](HWND, UINT* w, UINT* h) {
        *w = app->w;
        *h = app->h;
        return true;
    });
    renderer = std::make_unique<mwk::graphics::CRenderer>();
    renderer->SetApplication(m_App.get());
    renderer->SetSourceSize(width, height);
    ASSERT_TRUE(renderer->SetScreenMode(true, true, width, height));
    ASSERT_NE(device(), nullptr);
}

void GuiRenderTest::TearDown() {
    // A test that stopped between beginFrame and endFrame leaves a frame open; it is closed before
    // the device resources are released.
    if (renderer->GetBackend()->IsInFrame()) renderer->GetBackend()->Present();
    renderer->ReleaseDeviceResources(false);
    // The renderer was given a pointer to m_App, so it is destroyed while the App still exists.
    renderer.reset();
    compat::d3d9::SetClientSizeProvider(nullptr);
    compat::d3d9::testing::ResetHooks();
}

IDirect3DDevice9* GuiRenderTest::device() const { return mwk::graphics::CD3D9Device::Instance()->GetDevice(); }

void GuiRenderTest::beginFrame(const mwk::misc::CColor& clear) {
    ASSERT_TRUE(renderer->BeginFrame());
    renderer->Clear(clear);
}

compat::d3d9::testing::Image GuiRenderTest::endFrame() {
    // Draws the renderer still holds must reach the device before Present, or they would be absent
    // from the image read back.
    renderer->Flush();
    renderer->GetBackend()->Present();
    return compat::d3d9::testing::LastPresented(device());
}

void GuiRenderTest::record() {
    // Clearing first keeps calls from earlier recording out of the next count.
    compat::d3d9::testing::ClearRecorded(device());
    compat::d3d9::testing::StartRecording(device());
}

std::size_t GuiRenderTest::drawCalls() {
    std::size_t n = 0;
    // The comparison adds 1 or 0. Other kinds of draw call are not counted, and the clear below
    // makes the next count start from zero.
    for (const auto& c : compat::d3d9::testing::Recorded(device())) n += c.name == "DrawPrimitiveUP";
    compat::d3d9::testing::ClearRecorded(device());
    return n;
}

// ---- Sounds ----

namespace {

class NullSource : public mwk::sound::ISoundSource {
public:
    void Play() override {}
    void Pause() override {}
    void Resume() override {}
    void Stop() override {}
    void Update() override {}
    void SetGain(float) override {}
    // A source never reports that it has ended, so sounds do not finish by themselves during a
    // test.
    bool IsStopped() override { return false; }
    void SetLooping(bool) override {}
    double GetPosition() override { return 0.0; }
    void Seek(double) override {}
    double GetDuration() override { return 1.0; }
};

class NullPool : public mwk::sound::ISourceProvider {
public:
    mwk::sound::ISoundSource* Acquire(const std::uint8_t*, std::size_t) override {
        // Each request makes a new source, and Release keeps it. The list therefore grows by one
        // per Acquire, which totalPlays() relies on, and pointers handed out stay valid as long as
        // the pool.
        sources.push_back(std::make_unique<NullSource>());
        return sources.back().get();
    }
    void Release(mwk::sound::ISoundSource*) override {}
    int CountActive() override { return 0; }
    std::vector<std::unique_ptr<NullSource>> sources;
};

class Types : public mwk::sound::ISoundTypes {
public:
    mwk::sound::CSoundType* GetSoundType(const mwk::core::CFixedString<char, 88>& id) override {
        auto it = types.find(id.Str());
        if (it == types.end()) return nullptr;
        return it->second.get();
    }
    void ForEachSoundType(
        const std::function<void(const mwk::core::CFixedString<char, 88>&, mwk::sound::CSoundType*)>& visit) override {
        for (auto& [id, type] : types) visit(mwk::core::CFixedString<char, 88>(id.c_str()), type.get());
    }
    std::map<std::string, std::unique_ptr<mwk::sound::CSoundType>> types;
    static constexpr std::uint8_t kBytes[4] = {1, 2, 3, 4};
};

}  // namespace

// The manager is declared last and so destroyed first, since it holds pointers to the pool and the
// types.
struct SoundRecorder::Parts {
    NullPool pool;
    Types types;
    std::unique_ptr<mwk::sound::CBaseAudioManager> audio;
};

SoundRecorder::SoundRecorder() : m_Parts(std::make_unique<Parts>()) {
    m_Parts->audio = std::make_unique<mwk::sound::CBaseAudioManager>();
    m_Parts->audio->SetSourceProvider(&m_Parts->pool);
    m_Parts->audio->SetSoundTypes(&m_Parts->types);
    // Installed only once the pool and the types are connected, so code that reaches the global
    // manager finds it ready.
    mwk::sound::CAudioManager::Install(m_Parts->audio.get());
}

SoundRecorder::~SoundRecorder() {
    mwk::sound::CAudioManager::Install(nullptr);
    m_Parts->audio.reset();
}

void SoundRecorder::add(const std::string& id) {
    auto type = std::make_unique<mwk::sound::CSoundType>();
    // The type points at static bytes, so there is no buffer to free. Adding an id again replaces
    // its type and destroys the old one, leaving earlier pointers to it invalid.
    type->m_Data = Types::kBytes;
    type->m_DataSize = sizeof Types::kBytes;
    m_Parts->types.types[id] = std::move(type);
}

int SoundRecorder::plays(const std::string& id) const {
    auto it = m_Parts->types.types.find(id);
    return it == m_Parts->types.types.end() ? 0 : it->second->m_Playing;
}

// Counts sources acquired over all ids, including those released since.
int SoundRecorder::totalPlays() const { return static_cast<int>(m_Parts->pool.sources.size()); }

mwk::core::CSettingsGroupPtr Group(const std::string& xml) {
    mwk::core::CSettingsGroupPtr root = mwk::core::CSettingsGroup::Create();
    // The declaration is added here, so the caller's text must not bring its own: XML allows one
    // only at the very start.
    const std::string doc = "<?xml version=\"1.0\"?>\n" + xml;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // after a failed parse the code still goes on to the return.
    EXPECT_TRUE(root->LoadXmlFromMemory(doc.data(), static_cast<std::uint32_t>(doc.size()))) << xml;
    return root->GetFirstChild();
}

std::uint32_t AddGuiAsset(mwk::res::CGuiFactory& factory, const char* id, const std::string& layouts,
                          const std::string& templates) {
    auto* data = new mwk::res::CAssetData();
    data->count = 2;
    // The order matters: block 0 is the layouts and block 1 the templates.
    const std::string* texts[] = {&layouts, &templates};
    for (int i = 0; i < 2; ++i) {
        // Each block is a separate new[] copy, marked kHeapArray to match, so the caller's strings
        // may go away afterwards. The size is the exact text length, with no terminating zero.
        auto* copy = new unsigned char[texts[i]->size()];
        std::memcpy(copy, texts[i]->data(), texts[i]->size());
        data->blocks[i] = {copy, static_cast<std::uint32_t>(texts[i]->size()), mwk::core::CFileData::kHeapArray};
    }
    return factory.OnNewResource(factory.CreateAssetDesc(mwk::core::CFixedString88(id), mwk::core::CFixedString88("hd"),
                                                         mwk::core::CFixedString88("Gui")),
                                 data);
}

}  // namespace gui_test
