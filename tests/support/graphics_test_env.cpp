/*
 * Brings up a Direct3D 9 device through the compat layer for a test and takes it down again, with
 * helpers that read back the recorded calls, the back buffer and the engine log. A test calls
 * record(), runs the drawing code, then asks calls() what reached the device. Log text is whatever
 * lies past the size noted when the capture was made.
 */
#include "graphics_test_env.h"

#include "engine/graphics/surface.h"
#include "test_support.h"
#include "win32/text.h"

#include <cstdlib>

namespace gfx_test {

namespace {


// Set before main, so that the first log line lands in this process's folder.
[[maybe_unused]] const bool g_ready = (mwk_test::UsePrivateDataFolders(), true);

std::string logPath() {
    mwk::core::CLog::Instance()->Flush();
    return compat::WideToUtf8(mwk::core::CLog::Instance()->GetPath());
}

}  // namespace

LogCapture::LogCapture() {
    std::error_code ec;
    m_start = std::filesystem::file_size(logPath(), ec);
    if (ec) m_start = 0;
}

std::string LogCapture::text() const {
    std::string all = mwk_test::readFile(logPath());
    // A log no longer than the noted start gives an empty string; substr would throw on a start
    // past the end.
    return m_start < all.size() ? all.substr(m_start) : std::string();
}

std::size_t LogCapture::count(const std::string& piece) const {
    std::string all = text();
    std::size_t n = 0;
    for (std::size_t at = all.find(piece); at != std::string::npos; at = all.find(piece, at + piece.size())) ++n;
    return n;
}

void DeviceTest::SetUp() {
    compat::d3d9::testing::ResetHooks();
    mwk::graphics::CSurface::ResetMaxTextureSizeCache();
    mwk::graphics::SetGraphicsFactoryServices(&services);
    ASSERT_TRUE(mwk::graphics::CD3D9Device::Instance()->CreateOrReset(FakeWindow(), width, height, true));
}

void DeviceTest::TearDown() {
    // Shaders and textures are let go while the device still exists, and the textures through the
    // factory services, whose pointer is therefore cleared only afterwards.
    mwk::graphics::ShadersFactoryServices()->ReleaseShaders(false);
    mwk::graphics::GraphicsFactoryServices()->ReleaseTextures();
    mwk::graphics::CD3D9Device::Instance()->Release(false);
    mwk::graphics::SetGraphicsFactoryServices(nullptr);
    mwk::graphics::CSurface::ResetMaxTextureSizeCache();
    compat::d3d9::testing::ResetHooks();
}

void DeviceTest::record() {
    // Drops calls left from setup or an earlier recording.
    compat::d3d9::testing::ClearRecorded(device());
    compat::d3d9::testing::StartRecording(device());
}

std::vector<std::string> DeviceTest::calls() {
    std::vector<std::string> out;
    for (const auto& c : compat::d3d9::testing::Recorded(device())) out.push_back(c.str());
    // Reading empties the list, so a second call returns only what was recorded in between.
    compat::d3d9::testing::ClearRecorded(device());
    return out;
}

// Unlike calls(), this keeps the list, so several names can be asked for in turn; calling calls()
// first would leave nothing to filter.
std::vector<std::string> DeviceTest::calls(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& c : compat::d3d9::testing::Recorded(device())) {
        if (c.name == name) out.push_back(c.str());
    }
    return out;
}

compat::d3d9::testing::Image DeviceTest::backBuffer() {
    return compat::d3d9::testing::ReadBack(mwk::graphics::CD3D9Device::Instance()->GetBackBuffer());
}

}  // namespace gfx_test
