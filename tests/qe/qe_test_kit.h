// What every scene-engine test program reuses.
//
// Before main the process gets private data folders, message boxes that only record
// (never a window), and a manual clock under the process-wide time system, so nothing
// sleeps: Tick moves the clock and updates the time system. QeTest clears the box record
// for each test. RenderProbe draws through the real renderer over the CPU device and
// records the device calls and the frame, for checks of what the scene engine draws.
// Services that are not built yet get their fakes here when their first user arrives.
#pragma once

#include "engine/core/timesystem.h"
#include "engine/graphics/renderer.h"
#include "engine_log_capture.h"
#include "qe/savablestate.h"
#include "test_support.h"

#include <d3d9/testing.h>
#include <win32/dialogs.h>
#include <win32/time.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qe_test {

using mwk_test::LogCapture;

// The process's manual clock (installed before main).
compat::ManualClock& Clock();
// Moves the clock by `ms` and updates the process-wide time system once.
void Tick(std::uint32_t ms);

// The message boxes shown since the last ClearBoxes (caption and text, UTF-8).
struct Box {
    std::string caption;
    std::string text;
    bool operator==(const Box& o) const { return caption == o.caption && text == o.text; }
};
std::vector<Box> Boxes();
void ClearBoxes();

// A level's owner that counts the save points it is told about.
class CountingSaveOwner : public qe::CSavableState {
public:
    bool SaveState() override {
        ++calls;
        return answer;
    }
    int calls = 0;
    bool answer = true;
};

// The folder of the scene-engine fixtures (tests/fixtures/qe).
std::filesystem::path Fixtures();

// Per test: message boxes not silenced and an empty box record; a scratch folder made the current folder, so that the
// relative "levels/..." paths of the game file loader resolve inside it.
class QeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Copies a fixture folder (below tests/fixtures/qe) into the scratch folder.
    void CopyFixture(const std::string& rel, const std::string& to = "");

    mwk_test::TempDir dir;
    std::filesystem::path oldCwd;
    bool wasSilent = true;
};

// The real renderer on the CPU device at 64 x 48, source size equal to the back buffer.
class RenderProbe {
public:
    RenderProbe(std::uint32_t width = 64, std::uint32_t height = 48);
    ~RenderProbe();
    RenderProbe(const RenderProbe&) = delete;
    RenderProbe& operator=(const RenderProbe&) = delete;

    mwk::graphics::CRenderer& renderer() { return *m_Renderer; }
    bool started() const { return m_Started; }
    // Device calls recorded since the last call, as texts ("DrawPrimitiveUP(...)"); clears them.
    std::vector<std::string> Calls();
    // Only the draw calls, cleared like Calls.
    std::vector<std::string> Draws();
    // Presents and returns the frame.
    compat::d3d9::testing::Image Frame();

private:
    class App;
    std::unique_ptr<App> m_App;
    std::unique_ptr<mwk::graphics::CRenderer> m_Renderer;
    bool m_Started = false;
};

}  // namespace qe_test
