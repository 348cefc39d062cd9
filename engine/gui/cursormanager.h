// Which mouse cursor the program shows, and showing it. A table of cursors by number
// (100 pointer, 101 hand, 102 text, 103 hourglass), each with a picture and a system
// cursor. Every mouse move resets the request to the pointer (unless the hourglass is up);
// widgets ask for theirs while the pointer is over them; Apply shows the current one. In
// the system mode the system cursor is switched; in the drawn mode it is hidden while the
// application is active and the picture is drawn over each frame at the pointer. One
// process-wide instance, made on first use and never destroyed. Main thread only.
#pragma once

#include "engine/core/appservices.h"
#include "engine/graphics/image.h"
#include "engine/gui/basewidget.h"

#include <array>
#include <memory>

namespace mwk::graphics {
class CRenderer;
class CTexture;
}  // namespace mwk::graphics

namespace mwk::gui {

class CCursorManager : public core::ICursorManager {
public:
    enum : std::int32_t { CURSOR_POINTER = 100, CURSOR_HAND = 101, CURSOR_TEXT = 102, CURSOR_HOURGLASS = 103 };

    struct CCursorEntry {
        std::int32_t Id = -1;  // -1: free
        CFixedString88 ImageId;
        CFixedString88 SystemImageId;
        std::int32_t SystemCursor = 32512;
        core::CFixedString<wchar_t, 28> CursorFile;
        std::uint8_t Loaded = 0;
        std::unique_ptr<graphics::CImage> Image;        // drawn mode, centred on the pointer
        std::unique_ptr<graphics::CImage> SystemImage;  // system mode, beside the cursor
        graphics::CTexture* AccTexture = nullptr;       // looked up, not drawn
    };

    static CCursorManager& Instance();
    // A manager of its own (tests); the process one is Instance().
    CCursorManager();

    // Appends the four default entries.
    void LoadDefaults();
    // Looks the pictures up for the entries not loaded yet (all with reload).
    void LoadImages(bool reload);
    std::int32_t SetCursor(std::int32_t number);
    std::int32_t GetCursor() const { return m_Current; }
    // The pointer in GUI coordinates; back to the pointer cursor unless the hourglass is up.
    void SetMousePos(CPoint2i p);
    void SetDrawnMode(bool drawn);
    bool IsDrawnMode() const { return m_DrawnMode != 0; }
    // Looks the pictures up first when they were released.
    void Apply() override;
    void Draw(core::IAppRenderer& renderer) override;
    // Every entry's pictures go and the shown ones are forgotten (the application's shut-down
    // and a content reload release the textures they point into).
    void ReleaseImages() override;
    // The drawing itself, on the renderer of the frame.
    void DrawOn(graphics::CRenderer& renderer);
    const CCursorEntry* FindEntry(std::int32_t number) const;
    // The entry to change (its pictures are looked up again by LoadImages(true)); null
    // when none has the number.
    CCursorEntry* FindEntry(std::int32_t number) {
        return const_cast<CCursorEntry*>(static_cast<const CCursorManager*>(this)->FindEntry(number));
    }
    std::int32_t GetLastIndex() const { return m_LastIndex; }

private:
    void EnsureLoaded();

    std::uint8_t m_Loaded = 0;
    std::array<CCursorEntry, 32> m_Entries;
    std::int32_t m_LastIndex = -1;
    std::int32_t m_Current = CURSOR_POINTER;
    graphics::CImage* m_DrawnImage = nullptr;
    graphics::CImage* m_SystemImage = nullptr;
    std::uint8_t m_DrawnMode = 0;
    CPoint2i m_MousePos;
    std::int32_t m_Applied = -1;  // entry last applied; -1 after a mode change
};

}  // namespace mwk::gui
