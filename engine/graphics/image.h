// The light handle that widgets and scene objects keep to show an image: the texture, its
// own draw rectangle, transform, scale, colour and flags, an optional source rectangle,
// and for an animated texture its own animation clock.
#pragma once

#include "engine/core/math.h"
#include "engine/core/timesystem.h"
#include "engine/graphics/texture.h"
#include "engine/res/resourcefactory.h"

#include <cstdint>

namespace mwk::graphics {

class CRenderer;

struct CSourceRect {
    std::int16_t x = 0, y = 0, width = 0, height = 0;
};

class CImage : public res::IAssetDependencies {
public:
    enum : std::uint32_t { FlagNineSlice = 1, FlagSnap = 2 };

    explicit CImage(const res::CFixedString88& id);
    explicit CImage(CTexture* texture = nullptr);
    CImage(const CImage& other);
    CImage& operator=(const CImage& other);
    ~CImage() override;

    void Reset();
    void SetTexture(const res::CFixedString88& id, bool reset);
    void SetTextureObject(CTexture* texture, bool reset);
    CTexture* GetTexture() const { return m_Texture; }

    void SetRect(const misc::CRectF& rect);
    const misc::CRectF& GetRect() const { return m_Rect; }
    // Ignored for an animated texture; a width or height of -1 removes the source rectangle.
    void SetSourceRect(std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height);
    // The source rectangle, or the image's place inside its surface.
    CSourceRect GetSourceRect() const;
    bool HasSourceRect() const { return m_SourceRect != nullptr; }
    void GetImageSize(std::int32_t& width, std::int32_t& height) const;

    void SetFrame(std::uint32_t position);
    void SetPaused(bool paused);
    core::CTimeSystem::CTimer* GetTimer() const { return m_Timer; }

    void SetTransform(const misc::CMatrix3x3& m) { m_Transform = m; }
    const misc::CMatrix3x3& GetTransform() const { return m_Transform; }
    void SetScale(float scale) { m_Scale = scale; }
    float GetScale() const { return m_Scale; }
    void SetColor(const misc::CColor& color) { m_Color = color; }
    const misc::CColor& GetColor() const { return m_Color; }
    void SetFlags(std::uint32_t flags) { m_Flags = flags; }
    std::uint32_t GetFlags() const { return m_Flags; }

    void Draw(CRenderer* renderer);
    void DrawInRect(CRenderer* renderer, const misc::CRectF& rect);

    res::ResultCode GetAssetDependencies(std::list<res::CFixedString88>& ids, const res::CFixedString88& filter) override;

private:
    void releaseTimer();
    void ensureTimer();

    core::CTimeSystem::CTimer* m_Timer = nullptr;
    CTexture* m_Texture = nullptr;
    misc::CRectF m_Rect;
    CSourceRect* m_SourceRect = nullptr;
    misc::CMatrix3x3 m_Transform;
    float m_Scale = 1.0f;
    misc::CColor m_Color{255, 255, 255, 255};
    std::uint32_t m_Flags = 0;
};

}  // namespace mwk::graphics
