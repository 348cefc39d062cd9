// Shared pieces of the rendering tests: private data folders per test process, a view of
// the engine log, a device on a stand-in window, and recorder helpers.
#pragma once

#include "engine/core/log.h"
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/services.h"

#include <d3d9/testing.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace gfx_test {

// What the engine log received since construction.
class LogCapture {
public:
    LogCapture();
    std::string text() const;
    bool contains(const std::string& piece) const { return text().find(piece) != std::string::npos; }
    std::size_t count(const std::string& piece) const;

private:
    std::uintmax_t m_start;
};

inline HWND FakeWindow() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5151)); }

// Counts texture memory and queued releases, restores like the built-in services.
class RecordingGraphicsServices : public mwk::graphics::CBuiltinGraphicsServices {
public:
    std::int64_t memory = 0;
    std::vector<mwk::graphics::CSurface*> queued;
    int restores = 0;
    void AddTextureMemory(std::uint32_t bytes) override { memory += bytes; }
    void DecreaseTextureMemory(std::uint32_t bytes) override { memory -= bytes; }
    void QueueForRelease(mwk::graphics::CSurface* s) override { queued.push_back(s); }
    std::uint32_t RestoreSurface(mwk::graphics::CSurface* s) override {
        ++restores;
        return CBuiltinGraphicsServices::RestoreSurface(s);
    }
};

// A device of 64 x 48 (full-screen sizes, so the size is the one asked for) that is
// fully released at the end; hooks and caches go back to their defaults.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    IDirect3DDevice9* device() const { return mwk::graphics::CD3D9Device::Instance()->GetDevice(); }
    void record();
    // Recorded calls as texts, e.g. "SetRenderState(19, 5)"; clears the record.
    std::vector<std::string> calls();
    // Only the calls whose name is `name`.
    std::vector<std::string> calls(const std::string& name);
    compat::d3d9::testing::Image backBuffer();

    RecordingGraphicsServices services;
    std::uint32_t width = 64;
    std::uint32_t height = 48;
};

}  // namespace gfx_test
