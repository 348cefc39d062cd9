// The clip object of an "image" record: a picture, possibly frame-animated, drawn as a
// free four-corner quad with a position, an angle, a colour, flips and optional additive
// blending. Setters remember what changed; the screen corners are laid out again only
// when drawn after a change. The frame animation runs on the time system's frame delta,
// apart from the key-point clock, and restarts on every Play. Main thread only.
#pragma once

#include "engine/misc/anim/clipobject.h"

namespace mwk::graphics {
class CTexture;
}

namespace mwk::misc::anim {

class CImageObject : public CClipObject {
public:
    // The picture of `imageId` from the graphics factory (none for an empty id).
    explicit CImageObject(const core::CFixedString88& imageId = {});
    CImageObject(const CImageObject& other) = default;

    // The image id (when there is a picture), then the sound ids.
    res::ResultCode GetAssetDependencies(std::list<core::CFixedString88>& ids,
                                         const core::CFixedString88& filter) override;
    void Render(graphics::CRenderer& renderer) override;
    // Advances the frame animation by the last frame delta, whatever the play state.
    void Tick() override;
    core::CFixedString88 GetResourceId() const override;
    CPoint2f GetPosition() const override { return {m_Rect.x, m_Rect.y}; }
    // Moves under 0.1 on both axes are ignored.
    void SetPosition(const CPoint2f& p) override;
    // Ignored when every corner moves less than 0.1 on both axes.
    void SetQuad(const CPoint2f corners[4]) override;
    void GetQuad(CPoint2f corners[4]) const override;
    // The picture's (or frame's) size centred on the position; nothing without a picture.
    void ResetQuad() override;
    // Turns of 0.001 or less are ignored.
    void SetAngle(float radians) override;
    float GetAngle() const override { return m_Rect.angle; }
    void SetColor(const CColor& color) override { m_Color = color; }
    CColor GetColor() const override { return m_Color; }
    void SetBlend(bool additive) override { m_Additive = additive; }
    bool GetBlend() const override { return m_Additive; }
    std::int32_t GetFlags() const override { return m_Flags; }
    void SetFlags(std::int32_t flags) override;
    std::int32_t GetFlags2() const override { return 0; }
    void SetFlags2(std::int32_t) override {}
    COrientedRect GetOrientedRect() const override { return m_Rect; }
    void InitFromRecord(const unsigned char* record, LoadPathHelper* resolver) override;
    const char* GetTypeName() const override { return "image"; }
    CClipObject* Clone() const override { return new CImageObject(*this); }
    void Play() override;
    bool PrefetchResources() override;

    // Takes the picture of the id; the quad and corners stay as they are.
    void SetImage(const core::CFixedString88& imageId);
    graphics::CTexture* GetTexture() const { return m_Texture; }
    std::int32_t GetAnimationTime() const { return m_AnimationTime; }
    // The corners of the last layout (flips applied).
    const CPoint2f* GetCorners() const { return m_Corners; }

private:
    void Layout();

    graphics::CTexture* m_Texture = nullptr;
    core::CFixedString88 m_ImageId;
    COrientedRect m_Rect;
    CColor m_Color{255, 255, 255, 255};
    std::int32_t m_AnimationTime = 0;
    CPoint2f m_Corners[4];
    std::uint8_t m_Flags = 0;
    bool m_Additive = false;
    bool m_Dirty = false;
};

}  // namespace mwk::misc::anim
