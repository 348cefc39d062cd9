// The input replay: reading replay files, playing their events into the GUI root at their
// times, the system cursor on mouse moves, the indicator, and the engine key map.
#include "engine/core/inputreplay.h"
#include "engine/core/keycodes.h"
#include "engine/core/shellservices.h"
#include "engine/core/systemintegration.h"
#include "engine/core/timesystem.h"
#include "win32/dialogs.h"

#include "core_test_env.h"
#include "test_support.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mwk::core;
using mwk::gui::CInputRecorder;
using mwk::gui::CReplayEvent;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// One event in the order of the file. The low four bits of flags are the kind and the bits above
// are the modifiers, so 0x35 is kind 5 with modifiers 3. For keys and characters x and y are no
// position but the two halves of a 32-bit value.
struct Ev {
    std::int32_t time;
    std::uint8_t flags;
    std::uint16_t code;
    std::int16_t x;
    std::int16_t y;
};

// Shifting writes the lowest byte first whatever the byte order of the machine, so the files come
// out the same everywhere.
void put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put16(std::string& s, std::uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}

// A replay file; `count` overrides the event count of the header.
std::string replayFile(const std::vector<Ev>& events, std::uint32_t version = 16, std::int64_t count = -1) {
    // The header is version and count, 8 bytes. Each event then takes 16: time 4, flags 1, one
    // unused, code 2, x 2, y 2 and four unused. The unused bytes are filled with 0xEE so that
    // reading one by mistake changes a result. A negative count means the true number of events.
    std::string s;
    put32(s, version);
    put32(s, count < 0 ? static_cast<std::uint32_t>(events.size()) : static_cast<std::uint32_t>(count));
    for (const Ev& e : events) {
        put32(s, static_cast<std::uint32_t>(e.time));
        s.push_back(static_cast<char>(e.flags));
        s.push_back('\xEE');  // unused bytes are not read
        put16(s, e.code);
        put16(s, static_cast<std::uint16_t>(e.x));
        put16(s, static_cast<std::uint16_t>(e.y));
        s.append("\xEE\xEE\xEE\xEE", 4);
    }
    return s;
}

// The cast cuts toward zero, so a fraction in a recorded coordinate does not show up in the
// expected strings.
std::string pt(const mwk::misc::CPoint2f& p) {
    return std::to_string(static_cast<int>(p.X)) + "," + std::to_string(static_cast<int>(p.Y));
}

// Records the input entries it is given.
class RecRoot : public CNullGuiRoot {
public:
    // Each call becomes one string, so a single comparison covers the order of the calls and all
    // their arguments.
    std::vector<std::string> calls;
    void OnMouseDown(const mwk::misc::CPoint2f& p, std::uint32_t b, std::uint32_t m) override {
        calls.push_back("down " + pt(p) + " b" + std::to_string(b) + " m" + std::to_string(m));
    }
    void OnMouseUp(const mwk::misc::CPoint2f& p, std::uint32_t b, std::uint32_t m) override {
        calls.push_back("up " + pt(p) + " b" + std::to_string(b) + " m" + std::to_string(m));
    }
    void OnMouseMove(const mwk::misc::CPoint2f& p, std::uint32_t m) override {
        calls.push_back("move " + pt(p) + " m" + std::to_string(m));
    }
    void OnDoubleClick(const mwk::misc::CPoint2f& p, std::uint32_t m) override {
        calls.push_back("dbl " + pt(p) + " m" + std::to_string(m));
    }
    void OnMouseWheel(const mwk::misc::CPoint2f& p, std::int32_t lines, std::uint32_t m) override {
        calls.push_back("wheel " + pt(p) + " " + std::to_string(lines) + " m" + std::to_string(m));
    }
    bool OnKeyDown(std::uint32_t k, std::uint32_t m, std::uint32_t d) override {
        calls.push_back("keydown " + std::to_string(k) + " m" + std::to_string(m) + " d" + std::to_string(d));
        return true;
    }
    bool OnKeyUp(std::uint32_t k, std::uint32_t m, std::uint32_t d) override {
        calls.push_back("keyup " + std::to_string(k) + " m" + std::to_string(m) + " d" + std::to_string(d));
        return true;
    }
    bool OnChar(std::uint32_t c, std::uint32_t m, std::uint32_t d) override {
        calls.push_back("char " + std::to_string(c) + " m" + std::to_string(m) + " d" + std::to_string(d));
        return true;
    }
};

// A letterboxed renderer that records the quads it fills.
class RecRenderer : public CNullRenderer {
public:
    // The fractions are there to be cut: an implementation that added 12.7 before truncating could
    // end up one pixel away from one that uses 12.
    mwk::misc::CPoint2f offset{12.7f, 30.2f};
    mwk::misc::CPoint2f k{1.5f, 0.75f};
    std::vector<std::string> quads;
    mwk::misc::CPoint2f GetAspectOffset() const override { return offset; }
    mwk::misc::CPoint2f GetAspectK() const override { return k; }
    void FillQuad(const mwk::misc::CPoint2f& a, const mwk::misc::CPoint2f& b, const mwk::misc::CPoint2f& c,
                  const mwk::misc::CPoint2f& d, const mwk::misc::CColor& color) override {
        quads.push_back(pt(a) + " " + pt(b) + " " + pt(c) + " " + pt(d) + " #" + std::to_string(color.ToArgb()));
    }
};

// A window at (100, 50) on the screen that keeps the cursor position it is given.
class CursorIntegration : public CSystemIntegration {
public:
    // Holds what SetCursorPos was given, that is screen coordinates, already moved by the window's
    // corner.
    std::vector<std::string> cursorMoves;
    bool Init() override { return true; }
    void Run() override {}
    void RequestQuit() override {}
    void DestroyWindow() override {}
    bool CheckSingleInstance() override { return true; }
    void RunNested() override {}
    void StopNestedLoop() override {}
    bool SetScreenMode(bool, bool, std::int32_t, std::int32_t) override { return true; }
    bool GetDesktopSize(std::int32_t& w, std::int32_t& h) override {
        w = 1920;
        h = 1080;
        return true;
    }
    CMessageRecord* CurrentMessage() override { return &m_Record; }
    void DefaultProcessing() override {}
    void GetClientRect(CIntRect& r) override { r = CIntRect{0, 0, 1024, 768}; }
    void AdjustRect(CIntRect&) override {}
    void GetWorkArea(CIntRect& r) override { r = CIntRect{0, 0, 1920, 1080}; }
    // Exact inverse of ClientToScreen below. With the corner at (100, 50) a client point (163, 25)
    // corresponds to (263, 75) on the screen.
    void ScreenToClient(CIntPoint& p) override {
        p.x -= 100;
        p.y -= 50;
    }
    void ClientToScreen(CIntPoint& p) override {
        p.x += 100;
        p.y += 50;
    }
    void SetCursorPos(const CIntPoint& p) override {
        cursorMoves.push_back(std::to_string(p.x) + "," + std::to_string(p.y));
    }
    void GetCursorPos(CIntPoint& p) override { p = CIntPoint{}; }
    void SetCursorInfo(const CCursorInfo&, bool) override {}
    CCursorInfo GetCursorInfo() override { return {}; }
    void ShowCursor(bool) override {}
    bool IsCursorShown() override { return true; }

private:
    CMessageRecord m_Record;
};

class InputReplayTest : public ::testing::Test {
protected:
    InputReplayTest() {
        // The first step of a time system is cut by its paused start; later steps are exact.
        step(100);
    }

    // Moves the clock and lets the time system take over the new time. The recorder sees it at the
    // next update(), so a test can let several events become due before one tick.
    void step(std::uint64_t ms) {
        clock.advanceMs(ms);
        time.Update();
    }
    std::wstring write(const std::string& name, const std::string& bytes) {
        return dir.write(name, bytes).wstring();
    }
    // Passes the recording doubles explicitly; the last test of the recorder calls Update without
    // arguments instead.
    void update() { recorder.Update(&root, &renderer, &integration); }

    mwk_test::TempDir dir;
    compat::ManualClock clock{5'000'000};
    CTimeSystem time;
    // Keeps the address of time, so time has to be declared above it and is destroyed after it.
    CInputRecorder recorder{&time};
    RecRoot root;
    RecRenderer renderer;
    CursorIntegration integration;
};

TEST_F(InputReplayTest, EventsPlayInFileOrderOnceTheirTimeHasPassed) {
    const std::wstring path = write("replay", replayFile({
                                                  {0, 0x10, 0, 10, 20},      // down, Shift
                                                  {5, 0x21, 1, 11, 21},      // up, right button, Ctrl
                                                  {5, 0x43, 0, -3, 700},     // double click, Alt
                                                  {20, 0x04, 0xFFFE, 5, 6},  // wheel two lines back
                                                  {25, 0x09, 0, 0, 0},       // kind 9: skipped
                                                  {25, 0x0F, 0, 0, 0},       // kind 15: skipped
                                                  {30, 0x35, 10027, 0x0001, 0x0002},  // key down
                                                  {30, 0x06, 10027, -1, -1},          // key up
                                                  {30, 0x07, 0x44F, 0x1234, 0},       // character
                                              }));
    ASSERT_TRUE(recorder.Load(path));
    ASSERT_EQ(recorder.GetEvents().size(), 9u);
    recorder.Start();
    EXPECT_TRUE(recorder.IsPlaying());

    update();  // nothing is due at 0 ms: a time must be below the elapsed time
    EXPECT_TRUE(root.calls.empty());
    // 6 ms is past the events at 0, 5 and 5. They arrive in file order within one update, not one
    // per tick.
    step(6);
    update();  // three events are due in one tick
    EXPECT_THAT(root.calls, ElementsAre("down 10,20 b0 m1", "up 11,21 b1 m2", "dbl -3,700 m4"));
    root.calls.clear();
    step(14);
    update();  // at exactly 20 ms the event at 20 still waits
    EXPECT_TRUE(root.calls.empty());
    // The index names the next event to play: three are done, and the wheel event with index 3 is
    // waiting.
    EXPECT_EQ(recorder.GetNextIndex(), 3);
    step(100);
    update();
    // The wheel code 0xFFFE is read as a signed 16-bit number, -2. Key data joins x as the low
    // half and y as the high half: 0x0001 and 0x0002 give 0x00020001 = 131073, and -1 with -1
    // gives 4294967295. The two events of unknown kind leave no call but do not stop the ones
    // after them.
    EXPECT_THAT(root.calls, ElementsAre("wheel 5,6 -2 m0", "keydown 10027 m3 d131073", "keyup 10027 m0 d4294967295",
                                        "char 1103 m0 d4660"));
    EXPECT_FALSE(recorder.IsPlaying());  // the last event ends playback
    // Presses, releases and the wheel carry positions too, yet kind 2, the move, is the one that
    // places the system cursor, and this file has none.
    EXPECT_TRUE(integration.cursorMoves.empty());
}

TEST_F(InputReplayTest, MouseMovePlacesTheSystemCursorOnTheLetterboxedPoint) {
    // Flags 0x12 are a move with Shift. The second event at 1 ms is not yet due after the first
    // step, since its time must be below the elapsed time, so each update below plays one move.
    const std::wstring path = write("replay", replayFile({{0, 0x12, 0, 101, -7}, {1, 0x02, 0, 0, 0}}));
    ASSERT_TRUE(recorder.LoadAndPlay(path));
    renderer.offset = {12.7f, 30.9f};
    renderer.k = {1.5f, 0.75f};
    step(1);
    update();
    // x: trunc(12.7) + trunc(101 * 1.5) = 12 + 151, then + 100 to the screen;
    // y: trunc(30.9) + trunc(-7 * 0.75) = 30 - 5, then + 50.
    EXPECT_THAT(root.calls, ElementsAre("move 101,-7 m1"));
    // The GUI root gets the recorded point unchanged; offset and scale apply to the cursor alone.
    // Each product is cut before the sum: 101 * 1.5 = 151.5 gives 151, and -7 * 0.75 = -5.25 gives
    // -5.
    EXPECT_THAT(integration.cursorMoves, ElementsAre("263,75"));
    step(5);
    update();
    // The point (0, 0) leaves just the cut offset and the window corner: 12 + 100 and 30 + 50.
    EXPECT_THAT(integration.cursorMoves, ElementsAre("263,75", "112,80"));
}

TEST_F(InputReplayTest, WrongVersionShowsTheBoxAndPlaysNothing) {
    mwk_test::ScopedEnv quiet("MWK_MESSAGE_BOX", "stderr");
    const std::wstring good = write("good", replayFile({{0, 0x02, 0, 1, 1}}));
    const std::wstring old = write("old", replayFile({{0, 0x02, 0, 1, 1}}, 15));
    // Loaded first so that there are events to lose: the list found empty further down shows that
    // a wrong version clears it.
    ASSERT_TRUE(recorder.Load(good));

    compat::ClearShownMessageBoxes();
    mwk_test::LogCapture log;
    {
        // Boxes are shown while this object lives, hence the inner scope. The later load of the
        // short file runs outside it and leaves its text in the log alone.
        CVisibleMessageBoxes visible;
        EXPECT_FALSE(recorder.LoadAndPlay(old));
    }
    const auto boxes = compat::GetShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Ошибка");
    EXPECT_EQ(boxes[0].text, L"Невозможно загрузить файл с данными!\n Файл испорчен либо сохранен другой версией движка");
    EXPECT_TRUE(recorder.GetEvents().empty());
    // Started anyway: it stops at the next tick without playing.
    EXPECT_TRUE(recorder.IsPlaying());
    step(10);
    update();
    EXPECT_FALSE(recorder.IsPlaying());
    EXPECT_TRUE(root.calls.empty());

    // Silent boxes only log; a file too short for a version is a wrong version too.
    compat::ClearShownMessageBoxes();
    // The two bytes would match the low half of the right version, 0x10 = 16, but the version
    // field needs four.
    EXPECT_FALSE(recorder.Load(write("short", std::string("\x10\x00", 2))));
    EXPECT_TRUE(compat::GetShownMessageBoxes().empty());
    EXPECT_THAT(log.text(), HasSubstr("caption: Ошибка\nmessage: Невозможно загрузить файл с данными!\n Файл"));
}

TEST_F(InputReplayTest, MissingFileReplaysThePreviousEvents) {
    ASSERT_TRUE(recorder.Load(write("replay", replayFile({{0, 0x05, 65, 0, 0}}))));
    // Unlike a wrong version, a file that cannot be opened leaves the earlier events in place. The
    // call returns false and starts playback all the same, so its result does not tell whether
    // something is playing.
    EXPECT_FALSE(recorder.LoadAndPlay((dir / "absent").wstring()));
    ASSERT_EQ(recorder.GetEvents().size(), 1u);
    EXPECT_TRUE(recorder.IsPlaying());
    step(1);
    update();
    EXPECT_THAT(root.calls, ElementsAre("keydown 65 m0 d0"));

    // Stop ends playback before the events run out.
    ASSERT_TRUE(recorder.LoadAndPlay(write("two", replayFile({{0, 0x05, 65, 0, 0}, {50, 0x05, 66, 0, 0}}))));
    step(1);
    update();
    recorder.Stop();
    step(100);
    update();
    // One call comes from the first replay and one from the second. The event at 50 ms is long due
    // after the step of 100, but Stop came before it.
    EXPECT_EQ(root.calls.size(), 2u);
    EXPECT_FALSE(recorder.IsPlaying());
}

TEST_F(InputReplayTest, CountIsLimitedToTheEventsTheFileHolds) {
    mwk_test::LogCapture log;
    // The header claims 0x7FFFFFFF = 2147483647 events where two follow, so the count must not be
    // used as it stands to size or read anything.
    std::string bytes = replayFile({{0, 0x05, 1, 0, 0}, {1, 0x05, 2, 0, 0}}, 16, 0x7FFFFFFF);
    // Seven bytes are less than one 16-byte event, so they are dropped and not padded into a
    // third.
    bytes.append("\x01\x02\x03\x04\x05\x06\x07", 7);  // half an event
    ASSERT_TRUE(recorder.LoadAndPlay(write("replay", bytes)));
    ASSERT_EQ(recorder.GetEvents().size(), 2u);
    EXPECT_THAT(log.text(), HasSubstr("[replay][2]: replay file holds 2 of its 2147483647 events"));
    step(10);
    update();
    EXPECT_THAT(root.calls, ElementsAre("keydown 1 m0 d0", "keydown 2 m0 d0"));
    EXPECT_FALSE(recorder.IsPlaying());

    // A header alone, or a count larger than the file, gives what is there.
    const struct {
        // The result is the smaller of the header's count and the whole events present: one event
        // with count 0 gives none, and two with count 1 give one. A file that ends right after the
        // version is accepted as empty.
        std::string bytes;
        std::size_t events;
    } cases[] = {
        {std::string("\x10\x00\x00\x00", 4), 0},
        {replayFile({}, 16, 5), 0},
        {replayFile({{0, 0, 0, 0, 0}}, 16, 0), 0},
        {replayFile({{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, 16, 1), 1},
    };
    for (const auto& c : cases) {
        std::vector<CReplayEvent> events;
        // The parser is called directly first and then through a file, so a failure shows whether
        // parsing or loading is at fault.
        EXPECT_EQ(mwk::gui::ReadReplayEvents(c.bytes.data(), c.bytes.size(), events), mwk::gui::EReplayRead::kOk);
        EXPECT_EQ(events.size(), c.events);
        ASSERT_TRUE(recorder.Load(write("case", c.bytes)));
        EXPECT_EQ(recorder.GetEvents().size(), c.events);
    }
}

TEST_F(InputReplayTest, IndicatorIsDrawnOnlyWhilePlaying) {
    recorder.DrawIndicator(renderer);
    EXPECT_TRUE(renderer.quads.empty());
    // The event at 100 ms is not due while the time stands still, so playback is running when the
    // indicator is drawn and no update is needed.
    ASSERT_TRUE(recorder.LoadAndPlay(write("replay", replayFile({{100, 0x02, 0, 0, 0}}))));
    recorder.DrawIndicator(renderer);
    // The second and third corners coincide, which turns the quad into a triangle pointing right.
    // The colour is opaque green, with alpha in the top byte.
    EXPECT_THAT(renderer.quads, ElementsAre("0,0 40,25 40,25 0,50 #" + std::to_string(0xFF00FF00u)));
}

TEST(InputReplay, BuiltInServicesHandOutTheProcessReplay) {
    CNullEngineServices services;
    // Compares addresses: the services must hand out the one process-wide instance, not a replay
    // of their own. No test may leave that instance playing, or the check below fails.
    EXPECT_EQ(&services.InputReplay(), CInputRecorder::Instance());
    EXPECT_FALSE(CInputRecorder::Instance()->IsPlaying());
    // Not playing: nothing to feed and nothing to draw.
    CInputRecorder::Instance()->Update();
}

TEST(KeyCodes, VirtualKeysMapToEngineCodes) {
    // Named keys have codes from 10000 up, while digits and capital letters keep their own value;
    // 0 means no engine code. Lower-case 'a' is 0x61, which as a virtual key is a numpad key, so
    // it must not pass for a letter. In 0x1000041 the low byte equals 'A', which shows that the
    // value is not cut before the lookup.
    const struct {
        std::uint32_t vk;
        std::uint32_t code;
    } cases[] = {
        {VK_LEFT, 10000},   {VK_RIGHT, 10001},  {VK_UP, 10002},       {VK_DOWN, 10003},      {VK_HOME, 10004},
        {VK_END, 10005},    {VK_PRIOR, 10006},  {VK_NEXT, 10007},     {VK_INSERT, 10008},    {VK_DELETE, 10009},
        {VK_SPACE, 10010},  {VK_BACK, 10011},   {VK_RETURN, 10012},   {VK_TAB, 10013},       {VK_ESCAPE, 10014},
        {VK_F1, 10015},     {VK_F2, 10016},     {VK_F11, 10025},      {VK_F12, 10026},       {VK_OEM_2, 10027},
        {VK_OEM_MINUS, 10029}, {VK_OEM_PLUS, 10030}, {'A', 'A'},      {'Z', 'Z'},            {'0', '0'},
        {'9', '9'},         {VK_SHIFT, 0},      {VK_CONTROL, 0},      {'a', 0},              {VK_OEM_1, 0},
        {0x7C, 0},  // F13
        {0x1000041, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(mwk::gui::VirtualKeyToKeyCode(c.vk), c.code) << "virtual key " << c.vk;
    // The code 10028 lies in the gap between VK_OEM_2 at 10027 and VK_OEM_MINUS at 10029. Running
    // through the full byte range makes sure that no virtual key yields it.
    for (std::uint32_t vk = 0; vk < 256; ++vk) EXPECT_NE(mwk::gui::VirtualKeyToKeyCode(vk), 10028u) << vk;
}

}  // namespace
