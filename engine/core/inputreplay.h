// The input replay: plays a recorded sequence of mouse and keyboard events back into the
// GUI root at the times they were recorded, so that a run can be repeated. The program only
// reads replay files; it never writes them.
//
// Replay file (little-endian): u32 version (16), u32 event count, then 16-byte events:
// i32 time in ms since the start of playback; u8 flags (low 4 bits the kind, high 4 bits
// the modifier keys); one unused byte; u16 code (mouse button, wheel lines or key code);
// i16 x and i16 y in game source coordinates; four unused bytes.
#pragma once

#include "engine/core/appservices.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mwk::core {
class CSystemIntegration;
class CTimeSystem;
}  // namespace mwk::core

namespace mwk::gui {

struct CReplayEvent {
    enum Kind : std::uint32_t {
        kMouseDown = 0,
        kMouseUp = 1,
        kMouseMove = 2,
        kDoubleClick = 3,
        kMouseWheel = 4,
        kKeyDown = 5,
        kKeyUp = 6,
        kChar = 7,
        // 8 to 15 are skipped
    };
    static constexpr std::size_t kSize = 16;

    std::int32_t time = 0;
    std::uint8_t flags = 0;
    std::uint16_t code = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;

    std::uint32_t GetKind() const { return flags & 0x0Fu; }
    std::uint32_t GetModifiers() const { return flags >> 4; }
    // What keyboard events pass on: the 32 bits of x and y together.
    std::uint32_t GetDataWord() const {
        return static_cast<std::uint16_t>(x) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16);
    }
};

enum class EReplayRead { kOk, kBadVersion };

// Reads a replay file's bytes. A file that holds fewer events than its count says gives the
// events it holds; a partial last event is dropped.
EReplayRead ReadReplayEvents(const void* data, std::size_t size, std::vector<CReplayEvent>& events);

class CInputRecorder : public core::IInputReplay {
public:
    static constexpr std::uint32_t kVersion = 16;

    // The replay of the process, created on first use.
    static CInputRecorder* Instance();

    // Separate recorders are for tests; `time` is the clock (the process time system when null).
    explicit CInputRecorder(core::CTimeSystem* time = nullptr);
    CInputRecorder(const CInputRecorder&) = delete;
    CInputRecorder& operator=(const CInputRecorder&) = delete;

    bool IsPlaying() const override { return m_Playing; }
    void Stop() override { m_Playing = false; }
    // Reads a replay file. When it cannot be opened the events of the previous load stay; a
    // file of another version shows a message box and leaves no events.
    bool Load(const std::wstring& name);
    void Start();
    // Load, then Start whatever Load answered.
    bool LoadAndPlay(const std::wstring& name) override;

    // Plays the due events into the current application's GUI root.
    void Update() override;
    // The same with the given GUI root, renderer (letterbox offset and scale) and system
    // integration (the system cursor); each may be null.
    void Update(core::IGuiRoot* root, const core::IAppRenderer* renderer, core::CSystemIntegration* integration);
    // While playing: a green triangle at the top left.
    void DrawIndicator(core::IAppRenderer& renderer) override;

    const std::vector<CReplayEvent>& GetEvents() const { return m_Events; }
    std::int32_t GetNextIndex() const { return m_NextIndex; }

private:
    std::int32_t now() const;
    void play(const CReplayEvent& event, core::IGuiRoot* root, const core::IAppRenderer* renderer,
              core::CSystemIntegration* integration);

    bool m_Playing = false;
    std::vector<CReplayEvent> m_Events;
    std::int32_t m_NextIndex = 0;
    std::int32_t m_StartTime = 0;
    core::CTimeSystem* m_Time = nullptr;
};

}  // namespace mwk::gui
