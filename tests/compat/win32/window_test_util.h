// Shared by the window stand-in tests: a recording window procedure and a clean window system.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include "test_support.h"

#include <cstdlib>
#include <functional>
#include <vector>

namespace wintest {

// These tests never open a real window or box, whatever display the machine has.
[[maybe_unused]] inline const bool kHeadless = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("MWK_MESSAGE_BOX", "stderr", 1);
    return true;
}();

struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

inline std::vector<Seen>& Log() {
    static std::vector<Seen> log;
    return log;
}

// Per-message overrides of the recording procedure (return true when handled, result in `out`).
inline std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT&)>& Hook() {
    static std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT&)> hook;
    return hook;
}

inline LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Log().push_back(Seen{hwnd, msg, wParam, lParam});
    LRESULT out = 0;
    if (Hook() && Hook()(hwnd, msg, wParam, lParam, out)) return out;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

inline std::vector<UINT> Messages(HWND hwnd = nullptr) {
    std::vector<UINT> out;
    for (const auto& s : Log())
        if (!hwnd || s.hwnd == hwnd) out.push_back(s.msg);
    return out;
}

inline const Seen* Last(UINT msg) {
    for (auto it = Log().rbegin(); it != Log().rend(); ++it)
        if (it->msg == msg) return &*it;
    return nullptr;
}

// Runs every waiting message through the procedure; returns how many were taken.
inline int Drain(HWND filter = nullptr) {
    int n = 0;
    MSG m{};
    while (PeekMessageW(&m, filter, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) break;
        TranslateMessage(&m);
        DispatchMessageW(&m);
        if (++n > 1000) break;
    }
    return n;
}

class WindowTest : public ::testing::Test {
protected:
    // Lock files and broadcast sockets stay inside the test's own folder.
    mwk_test::TempDir m_runtime;
    mwk_test::ScopedEnv m_runtimeEnv{"MWK_RUNTIME_DIR", m_runtime.str()};

    void SetUp() override {
        compat::ResetWindowSystem();
        Log().clear();
        Hook() = nullptr;
        WNDCLASSW wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = L"TestWindow";
        ASSERT_NE(RegisterClassW(&wc), 0);
    }
    void TearDown() override {
        Hook() = nullptr;
        compat::ResetWindowSystem();
    }
    HWND Create(DWORD style, int x = 100, int y = 50, int w = 640, int h = 480) {
        return CreateWindowExW(0, L"TestWindow", L"title", style, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
    }
};

}  // namespace wintest
