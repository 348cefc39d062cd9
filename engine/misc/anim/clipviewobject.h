// The clip object of a "clip" record: a whole clip played inside another clip. It owns its
// nested CClip, loaded by the record's "clip_id", and maps every clip-object operation onto
// it, so that the outer clip's key points move, turn, stretch, tint and time the inner one.
// The nested clip starts at natural size at the origin; the record's values then place it.
// Main thread only.
#pragma once

#include "engine/misc/anim/clip.h"
#include "engine/misc/anim/clipobject.h"

namespace mwk::misc::anim {

class CClipViewObject : public CClipObject {
public:
    CClipViewObject() : CClipObject(nullptr) {}
    CClipViewObject(const CClipViewObject& other) = default;

    // The nested clip's id, its own dependencies, then the sound ids.
    res::ResultCode GetAssetDependencies(std::list<core::CFixedString88>& ids,
                                         const core::CFixedString88& filter) override;
    void Render(graphics::CRenderer& renderer) override;
    // The nested clip's per-frame step.
    void Tick() override { m_Clip.Update(); }
    core::CFixedString88 GetResourceId() const override { return m_ClipId; }
    CPoint2f GetPosition() const override { return m_Clip.GetPosition(); }
    void SetPosition(const CPoint2f& p) override { m_Clip.SetPosition(p); }
    // The nested clip's scale becomes the quad's width and height.
    void SetQuad(const CPoint2f corners[4]) override;
    // The rectangle of the nested clip's scale, centred on the origin.
    void GetQuad(CPoint2f corners[4]) const override;
    // Natural size: the nested clip's reference width and height.
    void ResetQuad() override;
    void SetAngle(float radians) override { m_Clip.SetAngle(radians); }
    float GetAngle() const override { return m_Clip.GetAngle(); }
    void SetColor(const CColor& color) override { m_Clip.SetColor(color); }
    CColor GetColor() const override { return m_Clip.GetColor(); }
    void SetBlend(bool additive) override { m_Clip.SetAdditive(additive); }
    bool GetBlend() const override { return m_Clip.GetAdditive(); }
    std::int32_t GetFlags() const override { return static_cast<std::int32_t>(m_Clip.GetFlags()); }
    void SetFlags(std::int32_t flags) override { m_Clip.SetFlags(static_cast<std::uint32_t>(flags)); }
    std::int32_t GetFlags2() const override { return 0; }
    void SetFlags2(std::int32_t) override {}
    void RefreshResources() override { m_Clip.RefreshResources(); }
    // Loads the nested clip ("clip_id"), then takes the record's values.
    void InitFromRecord(const unsigned char* record, LoadPathHelper* resolver) override;
    const char* GetTypeName() const override { return "clip"; }
    CClipObject* Clone() const override { return new CClipViewObject(*this); }
    void SetSilent(bool silent) override;
    void StopSounds() override;
    void SetTime(std::int32_t t, bool evaluate, const CKeyPointTransform& transform) override;
    void MoveToTime(std::int32_t t, bool evaluate, const CKeyPointTransform& transform) override;
    void Play() override;
    void Pause() override;
    void Stop() override;
    bool PrefetchResources() override { return true; }

    CClip& GetClip() { return m_Clip; }
    const CClip& GetClip() const { return m_Clip; }

private:
    core::CFixedString88 m_ClipId;
    CClip m_Clip;
};

}  // namespace mwk::misc::anim
