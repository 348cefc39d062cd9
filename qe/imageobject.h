// A scene object that shows an image asset (possibly a frame animation) placed by its
// centre, size, angle, mirroring and colour. The image (a texture of the graphics factory,
// not owned) is bound between LoadResources and UnloadResources; the animation time
// advances by the frame delta of the level's timer group, so pausing the level freezes it.
// Main thread only.
#pragma once

#include "qe/sceneobject.h"

namespace mwk::graphics {
class CTexture;
}

namespace qe {

class CImageObject : public CSceneObject {
public:
    enum Flip : std::uint8_t { FlipHorizontal = 1, FlipVertical = 2 };

    explicit CImageObject(CScene* scene);
    CImageObject(const CImageObject& other) = default;

    mwk::res::ResultCode GetAssetDependencies(std::list<Id>& ids, const Id& filter) override;
    void Update() override;
    bool HitTest(const CScenePoint& point) override;
    int GetType() const override { return TypeImage; }
    CSceneObject* Clone() const override { return new CImageObject(*this); }
    void SetPosition(float x, float y) override;
    mwk::misc::CPoint2f GetPosition() const override { return {m_X, m_Y}; }
    mwk::misc::CPoint2f GetSize() const override { return {m_Width, m_Height}; }
    void SetSize(float width, float height) override;
    float GetAngle() const override { return m_Angle; }
    void SetAngle(float angle) override { m_Angle = angle; }
    // Binds the image by its id; makes its device texture unless the object is hidden. Always true.
    bool LoadResources() override;
    // Forgets the image (it is not released here).
    void UnloadResources() override { m_Image = nullptr; }
    void Render(mwk::graphics::CRenderer& renderer) override;

    virtual mwk::graphics::CTexture* GetImage() const { return m_Image; }
    virtual mwk::graphics::CTexture* GetAsset() const { return m_Image; }
    // Stores the id, and binds it at once while the scene is open. True.
    virtual bool SetImageId(const Id& id);
    // False, changing nothing, while the scene is closed; else binds `image` (null allowed).
    virtual bool SetImage(mwk::graphics::CTexture* image);

    // The base part, then image id, colour, placement and flips of the image part.
    void InitFromRecord(const unsigned char* record);

    const mwk::misc::CColor& GetColor() const { return m_Color; }
    void SetColor(const mwk::misc::CColor& color) { m_Color = color; }
    std::uint8_t GetFlip() const { return m_Flip; }
    void SetFlip(std::uint8_t flip) { m_Flip = flip; }
    const Id& GetImageId() const { return m_ImageId; }
    void SetAnimationPaused(std::uint8_t paused) { m_AnimationPaused = paused; }
    void SetAnimationSpeed(float speed) { m_AnimationSpeed = speed; }
    void ResetAnimation() { m_AnimationTime = 0; }
    // In ms.
    std::int32_t GetAnimationTime() const { return m_AnimationTime; }
    // Jumps to the start of a frame of the sequence; returns that time (0 without image or
    // for an index past the sequence).
    std::int32_t SetFrame(std::uint32_t index);
    // The animation's length in ms at the current speed; 0 without image or for a still image.
    std::int32_t GetAnimationLength() const;

private:
    mwk::graphics::CTexture* m_Image = nullptr;
    float m_X = 0.0f, m_Y = 0.0f;
    float m_Width = 0.0f, m_Height = 0.0f;
    float m_Angle = 0.0f;
    mwk::misc::CColor m_Color{255, 255, 255, 255};
    std::uint8_t m_Flip = 0;
    std::int32_t m_AnimationTime = 0;
    float m_AnimationSpeed = 1.0f;
    std::uint8_t m_AnimationPaused = 0;
    Id m_ImageId;
};

// Reads the pixel (x, y) of `image` at animation `time`, fetching the device texture back
// once when there is no memory copy; true when it exists and its alpha is not 0.
bool IsOpaquePixel(mwk::graphics::CTexture* image, std::int32_t x, std::int32_t y, std::int32_t time);
// The frame delta in ms of the level that owns `scene` (the time system's root group
// without a level).
std::int32_t LevelFrameDelta(const CScene* scene);

}  // namespace qe
