/*
 * Reads a recorded list of input events and feeds it back to the GUI as time passes. Load fetches
 * a bounded part of the file and ReadReplayEvents decodes it into m_Events; Start then notes the
 * clock, and each Update plays the events whose time has passed. m_NextIndex marks the first event
 * not yet played, and playback ends by itself when it reaches the end of the list. Mouse moves
 * also drag the system cursor along when a system integration is given.
 */
#include "engine/core/inputreplay.h"

#include "engine/core/application.h"
#include "engine/core/filemanager.h"
#include "engine/core/log.h"
#include "engine/core/shellservices.h"
#include "engine/core/systemintegration.h"
#include "engine/core/timesystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mwk::gui {

namespace {

constexpr std::size_t kHeaderSize = 8;

// Joining single bytes makes the result independent of the machine's byte order and of alignment:
// 10 00 00 00 in the file gives 16. Each byte is widened before its shift so that the top one
// cannot overflow a signed int.
std::uint32_t readU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t readU16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void showBadVersion() {
    core::ShowMessageBox("Ошибка",
                         "Невозможно загрузить файл с данными!\n Файл испорчен либо сохранен другой версией движка");
}

}  // namespace

EReplayRead ReadReplayEvents(const void* data, std::size_t size, std::vector<CReplayEvent>& events) {
    events.clear();
    const auto* bytes = static_cast<const unsigned char*>(data);
    // A file too short to hold a version is answered like one with the wrong version.
    if (!bytes || size < 4 || readU32(bytes) != CInputRecorder::kVersion) return EReplayRead::kBadVersion;
    // A right version without a complete count is an empty replay, not an error.
    if (size < kHeaderSize) return EReplayRead::kOk;
    // The count is only believed as far as the file goes.
    const std::size_t held = (size - kHeaderSize) / CReplayEvent::kSize;
    const std::size_t count = std::min<std::size_t>(readU32(bytes + 4), held);
    // The count is already limited by the data size, so a huge number in the header cannot ask for
    // a huge block here.
    events.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* p = bytes + kHeaderSize + i * CReplayEvent::kSize;
        CReplayEvent e;
        e.time = static_cast<std::int32_t>(readU32(p));
        e.flags = p[4];
        e.code = readU16(p + 6);
        // The cast restores the sign: FF FF in the file is -1.
        e.x = static_cast<std::int16_t>(readU16(p + 8));
        e.y = static_cast<std::int16_t>(readU16(p + 10));
        events.push_back(e);
    }
    return EReplayRead::kOk;
}

CInputRecorder* CInputRecorder::Instance() {
    static CInputRecorder recorder;
    return &recorder;
}

CInputRecorder::CInputRecorder(core::CTimeSystem* time) : m_Time(time) {}

std::int32_t CInputRecorder::now() const {
    // The process clock is looked up on each call rather than stored by the constructor.
    return (m_Time ? m_Time : core::CTimeSystem::Instance())->GetTime();
}

bool CInputRecorder::Load(const std::wstring& name) {
    core::CFileManager* files = core::CFileManager::GetInstance();
    core::FileDescription* file = files->Open(name, core::CFileManager::kRead);
    if (!file) return false;

    // Clearing waits until the file is open, which is what keeps the earlier events after a failed
    // open. m_Playing and m_StartTime are left to Start.
    m_Events.clear();
    m_NextIndex = 0;
    const std::size_t size = files->GetSize(file);
    // Only the header is read at first, so a file of another version costs at most 8 bytes of
    // reading.
    std::vector<unsigned char> bytes(std::min(size, kHeaderSize));
    bytes.resize(files->Read(file, bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    if (bytes.size() >= kHeaderSize && readU32(bytes.data()) == kVersion) {
        // Read no further than the events the header announces and the file holds.
        const std::size_t held = (size - kHeaderSize) / CReplayEvent::kSize;
        const std::size_t declared = readU32(bytes.data() + 4);
        const std::size_t count = std::min(declared, held);
        if (count < declared)
            core::CLog::Instance()->LogMessage("replay", 2, "replay file holds %u of its %u events",
                                               static_cast<std::uint32_t>(count),
                                               static_cast<std::uint32_t>(declared));
        bytes.resize(kHeaderSize + count * CReplayEvent::kSize);
        const std::uint32_t got =
            files->Read(file, bytes.data() + kHeaderSize, static_cast<std::uint32_t>(count * CReplayEvent::kSize));
        // After a short read the buffer shrinks to what arrived, and ReadReplayEvents works out
        // the number of whole events again from that size.
        bytes.resize(kHeaderSize + got);
    }
    files->Close(file);

    if (ReadReplayEvents(bytes.data(), bytes.size(), m_Events) != EReplayRead::kOk) {
        showBadVersion();
        return false;
    }
    return true;
}

void CInputRecorder::Start() {
    m_Playing = true;
    m_NextIndex = 0;
    // Event times count from this moment, so starting again replays the list from its first event.
    m_StartTime = now();
}

bool CInputRecorder::LoadAndPlay(const std::wstring& name) {
    const bool loaded = Load(name);
    // After a failed open this replays the events of the earlier load. After a bad version the
    // list is empty, and the next Update ends playback.
    Start();
    return loaded;
}

void CInputRecorder::Update() {
    if (!m_Playing) return;
    core::CApplication* app = core::CApplication::GetCurrent();
    // Without an application the events still come due and are used up, with nobody to receive
    // them.
    Update(app ? app->GetGuiRoot() : nullptr, app ? app->GetRenderer() : nullptr,
           app ? app->GetSystemIntegration() : nullptr);
}

void CInputRecorder::Update(core::IGuiRoot* root, const core::IAppRenderer* renderer,
                            core::CSystemIntegration* integration) {
    if (!m_Playing) return;
    // Unsigned subtraction gives the right distance even when the clock wraps: from 2147483647 to
    // -2147483648 is 1 ms.
    const std::int32_t elapsed =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(now()) - static_cast<std::uint32_t>(m_StartTime));
    const auto count = static_cast<std::int32_t>(m_Events.size());
    // The test is strict, so an event at 100 ms plays once 101 ms have passed. Events go out in
    // list order, and one with a late time holds back those behind it. After a long frame, several
    // are played in one call.
    while (m_NextIndex < count && m_Events[static_cast<std::size_t>(m_NextIndex)].time < elapsed) {
        play(m_Events[static_cast<std::size_t>(m_NextIndex)], root, renderer, integration);
        ++m_NextIndex;
    }
    if (m_NextIndex >= count) m_Playing = false;
}

void CInputRecorder::play(const CReplayEvent& event, core::IGuiRoot* root, const core::IAppRenderer* renderer,
                          core::CSystemIntegration* integration) {
    const misc::CPoint2f point(event.x, event.y);
    // Flags of 0x25 mean kind 5, a key press, with modifier bits 2.
    const std::uint32_t mods = event.GetModifiers();
    switch (event.GetKind()) {
    case CReplayEvent::kMouseDown:
        if (root) root->OnMouseDown(point, event.code, mods);
        break;
    case CReplayEvent::kMouseUp:
        if (root) root->OnMouseUp(point, event.code, mods);
        break;
    case CReplayEvent::kMouseMove: {
        if (root) root->OnMouseMove(point, mods);
        // The GUI gets the move in source coordinates; the rest only places the system cursor.
        if (!integration) break;
        misc::CPoint2f offset;
        misc::CPoint2f k(1.0f, 1.0f);
        if (renderer) {
            offset = renderer->GetAspectOffset();
            k = renderer->GetAspectK();
        }
        core::CIntPoint screen;
        // Offset and scaled position are truncated separately, then added. With an offset of 10.5,
        // a scale of 1.5 and x = 101 this gives 10 + 151 = 161, where truncating the sum would
        // give 162.
        screen.x = static_cast<std::int32_t>(std::trunc(offset.X)) +
                   static_cast<std::int32_t>(std::trunc(static_cast<float>(event.x) * k.X));
        screen.y = static_cast<std::int32_t>(std::trunc(offset.Y)) +
                   static_cast<std::int32_t>(std::trunc(static_cast<float>(event.y) * k.Y));
        // The sum is a client position and is converted in place, so this must come before the
        // cursor is set.
        integration->ClientToScreen(screen);
        integration->SetCursorPos(screen);
        break;
    }
    case CReplayEvent::kDoubleClick:
        if (root) root->OnDoubleClick(point, mods);
        break;
    case CReplayEvent::kMouseWheel:
        // Lines below zero were stored as their 16-bit two's complement.
        if (root) root->OnMouseWheel(point, static_cast<std::int16_t>(event.code), mods);
        break;
    case CReplayEvent::kKeyDown:
        // For keyboard events x and y are no position but the two halves of one word: x = 1 and y
        // = -1 give 0xFFFF0001.
        if (root) root->OnKeyDown(event.code, mods, event.GetDataWord());
        break;
    case CReplayEvent::kKeyUp:
        if (root) root->OnKeyUp(event.code, mods, event.GetDataWord());
        break;
    case CReplayEvent::kChar:
        if (root) root->OnChar(event.code, mods, event.GetDataWord());
        break;
    default:
        break;  // kinds 8 to 15 are not events
    }
}

void CInputRecorder::DrawIndicator(core::IAppRenderer& renderer) {
    if (!m_Playing) return;
    // The second and third corners coincide, which turns the quad into a triangle with its tip at
    // (40, 25).
    renderer.FillQuad(misc::CPoint2f(0.0f, 0.0f), misc::CPoint2f(40.0f, 25.0f), misc::CPoint2f(40.0f, 25.0f),
                      misc::CPoint2f(0.0f, 50.0f), misc::CColor(0, 255, 0, 255));
}

}  // namespace mwk::gui
