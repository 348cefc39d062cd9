/*
 * Exercises the Win32 calls for cursors, mouse capture, the clipboard and message boxes as the
 * compat layer provides them. The window tests share the WindowTest fixture, where Create makes
 * the windows and Messages lists what one window's procedure has logged. Cursor, clip and capture
 * state is global, so a test reads it back with the matching getter or compat::GetCursorState and
 * steps build on the ones before them. The message box test needs no window and compares the text
 * on standard error with the recorded copy.
 */
#include "window_test_util.h"

#include "test_support.h"

#include <SDL.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace wintest;

namespace {
const DWORD kWindowed = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
}

TEST_F(WindowTest, StandardCursorsAreSharedAndNamedOnesComeFromFiles) {
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(LoadCursorW(nullptr, IDC_ARROW), arrow);
    EXPECT_EQ(compat::GetCursorId(arrow), 32512u);
    EXPECT_EQ(compat::GetCursorState().lastLoadedId, 32512u);
    EXPECT_NE(LoadCursorW(nullptr, IDC_HAND), arrow);
    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(7)), nullptr) << "not a standard cursor";

    // A failed load is still recorded: the name replaces the last one and the id drops to 0.
    EXPECT_EQ(LoadCursorW(nullptr, L"missing.bmp"), nullptr);
    EXPECT_EQ(compat::GetCursorState().lastLoadedName, L"missing.bmp");
    EXPECT_EQ(compat::GetCursorState().lastLoadedId, 0u);

    mwk_test::TempDir dir;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(s, nullptr);
    const std::string path = (dir / "hand.bmp").string();
    ASSERT_EQ(SDL_SaveBMP(s, path.c_str()), 0);
    SDL_FreeSurface(s);
    // Widens byte by byte, which gives the right path only while the temporary folder's name is
    // plain ASCII.
    std::wstring wide(path.begin(), path.end());
    HCURSOR file = LoadCursorW(nullptr, wide.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(compat::GetCursorId(file), 0u);

    // SetCursor hands back the previous cursor, so the first call gives null and the third step
    // gives the file cursor.
    EXPECT_EQ(SetCursor(file), nullptr);
    EXPECT_EQ(GetCursor(), file);
    EXPECT_EQ(SetCursor(nullptr), file);
    // ShowCursor returns a display count: 0 goes to -1 and back to 0, which leaves the count
    // balanced.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
}

TEST_F(WindowTest, CursorPositionFollowsTheClip) {
    ASSERT_TRUE(SetCursorPos(500, 400));
    POINT p{};
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, 500);
    RECT clip{0, 0, 300, 200};
    ASSERT_TRUE(ClipCursor(&clip));
    // Setting a clip moves the cursor at once. The right and bottom edges are exclusive, so (500,
    // 400) lands on (299, 199).
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 299);
    EXPECT_EQ(p.y, 199);
    SetCursorPos(-5, 50);
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 0);
    RECT got{};
    GetClipCursor(&got);
    EXPECT_EQ(got.right, 300);
    ASSERT_TRUE(ClipCursor(nullptr));
    EXPECT_FALSE(compat::GetCursorState().clipped);
    GetClipCursor(&got);
    EXPECT_EQ(got.right, 1920) << "unclipped: the whole screen";
    SetCursorPos(1000, 900);
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 1000);
}

TEST_F(WindowTest, CaptureGoesToOneWindowAndReportsItsLoss) {
    HWND a = Create(kWindowed);
    HWND b = Create(kWindowed);
    EXPECT_EQ(SetCapture(a), nullptr);
    EXPECT_EQ(GetCapture(), a);
    // Drops the creation messages, so that the exact lists below hold nothing but the loss of
    // capture.
    Log().clear();
    EXPECT_EQ(SetCapture(b), a);
    EXPECT_EQ(Messages(a), std::vector<UINT>{WM_CAPTURECHANGED});
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(Messages(b), std::vector<UINT>{WM_CAPTURECHANGED});
}

TEST_F(WindowTest, ClipboardKeepsUnicodeTextWhileOpenRulesHold) {
    HWND w = Create(kWindowed);
    const std::wstring text = L"Farm \u00e9\U0001F404";
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr) << "closed";
    ASSERT_TRUE(OpenClipboard(w));
    EXPECT_FALSE(OpenClipboard(w)) << "already open";
    ASSERT_TRUE(EmptyClipboard());
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    ASSERT_NE(mem, nullptr);
    auto* p = static_cast<wchar_t*>(GlobalLock(mem));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(mem);
    // On success the clipboard owns the block, which is why the test never frees mem.
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, mem), mem);
    ASSERT_TRUE(CloseClipboard());

    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    ASSERT_TRUE(OpenClipboard(w));
    HANDLE got = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(GlobalLock(got))), text);
    GlobalUnlock(got);
    // GlobalFree returns null on success and the handle itself on failure.
    EXPECT_EQ(GlobalFree(got), got) << "the clipboard's block is not freed by a reader";
    EmptyClipboard();
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    CloseClipboard();
    EXPECT_FALSE(CloseClipboard());
    EXPECT_EQ(GlobalLock(reinterpret_cast<HGLOBAL>(0x10)), nullptr);
}

TEST(Win32MessageBox, TextGoesToStandardErrorAndIsRecorded) {
    // The record outlives a single test, so it is emptied before exactly one entry is expected.
    compat::ClearShownMessageBoxes();
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "failed to load image \xC3\xA9", "Error", MB_OK), IDOK);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error: failed to load image \xC3\xA9\n"), std::string::npos);
    auto shown = compat::GetShownMessageBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, L"Error");
    EXPECT_EQ(shown[0].text, L"failed to load image \u00e9");
}
