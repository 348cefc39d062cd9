// The clip object of a "particle" record: one particle system put into a clip. Key points
// move, turn, scale and tint it; with "fix_emit" the emitter itself moves (particles stay
// where they were emitted, a trail), without it the whole cloud is carried, turned and scaled
// as one picture. Without "scale" a stretched quad gives a larger emitter and proportionally
// more particles; key points' second flags ("cf") start (bit 0), restart (bit 1) and stop
// (bit 2) the emission. The system's timer runs in the root timer group. Main thread only.
#pragma once

#include "engine/misc/anim/clipobject.h"
#include "engine/misc/anim/particlesystem.h"

namespace mwk::misc::anim {

class CParticleObject : public CClipObject {
public:
    // A system of the description id (none for an empty id).
    explicit CParticleObject(const core::CFixedString88& id = {});
    CParticleObject(const CParticleObject& other) = default;

    // The description id, the texture id, then the sound ids.
    res::ResultCode GetAssetDependencies(std::list<core::CFixedString88>& ids,
                                         const core::CFixedString88& filter) override;
    void Render(graphics::CRenderer& renderer) override;
    void Tick() override { m_System.Tick(); }
    core::CFixedString88 GetResourceId() const override { return m_System.GetDescription().id; }
    CPoint2f GetPosition() const override { return {m_X, m_Y}; }
    void SetPosition(const CPoint2f& p) override;
    // Scale = the quad's size over the base extent (the emitter size, at least 50 each way).
    void SetQuad(const CPoint2f corners[4]) override;
    void GetQuad(CPoint2f corners[4]) const override;
    void ResetQuad() override;
    void SetAngle(float radians) override;
    float GetAngle() const override { return m_Angle; }
    void SetColor(const CColor& color) override { m_Color = color; }
    CColor GetColor() const override { return m_Color; }
    void SetBlend(bool additive) override { m_System.SetAdditive(additive); }
    bool GetBlend() const override { return m_System.IsAdditive(); }
    std::int32_t GetFlags() const override { return m_Flip; }
    void SetFlags(std::int32_t flags) override { m_Flip = flags; }
    std::int32_t GetFlags2() const override { return m_Flags2; }
    void SetFlags2(std::int32_t flags) override;
    void RefreshResources() override;
    void InitFromRecord(const unsigned char* record, LoadPathHelper* resolver) override;
    const char* GetTypeName() const override { return "particle"; }
    CClipObject* Clone() const override { return new CParticleObject(*this); }
    void Play() override;
    bool PrefetchResources() override;

    // Reset, load the description, pre-run; the base emission and emitter size are taken.
    void Init(const core::CFixedString88& id);
    graphics::CParticleSystem& GetSystem() { return m_System; }
    const graphics::CParticleSystem& GetSystem() const { return m_System; }
    CPoint2f GetScale() const { return {m_ScaleX, m_ScaleY}; }

private:
    static constexpr float kMinBaseExtent = 50.0f;
    float BaseW() const { return std::max(m_BaseW, kMinBaseExtent); }
    float BaseH() const { return std::max(m_BaseH, kMinBaseExtent); }

    graphics::CParticleSystem m_System;
    float m_Angle = 0;
    CColor m_Color{255, 255, 255, 255};
    std::int32_t m_PreRun = 0;  // ms
    float m_ScaleX = 1, m_ScaleY = 1;
    float m_BaseW = 0, m_BaseH = 0;
    float m_BaseEmission = 0;
    std::int32_t m_Flip = 0;  // bit 1 horizontal, bit 2 vertical
    std::int32_t m_Flags2 = 0;
    float m_X = 0, m_Y = 0;
    bool m_Scale = false;
    bool m_FixedEmission = true;
};

}  // namespace mwk::misc::anim
