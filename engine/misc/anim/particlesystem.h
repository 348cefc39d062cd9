// The 2D particle emitter: a particle description (read from particle XML, stored as a
// 384-byte little-endian record, docs/formats.md "Particle description") drives emission
// from a rectangular or elliptical emitter, particle motion (speed, gravity, wind, radial
// and tangential acceleration), spin, size and colour over life, and drawing as textured
// quads through the renderer's triangle batch. At most 512 live particles per system;
// the particle array is grown once and reused in place.
//
// One process-wide random generator serves every system. Main thread only.
#pragma once

#include "engine/core/fixedstring.h"
#include "engine/core/math.h"
#include "engine/core/resultcode.h"
#include "engine/core/timesystem.h"
#include "engine/graphics/rendertypes.h"
#include "engine/res/resourcefactory.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace mwk::graphics {

class CRenderer;
class CTexture;

inline constexpr std::size_t kParticleDescriptionBytes = 384;
inline constexpr std::int32_t kMaxParticles = 512;

struct CParticleDesc {
    enum EFlags : std::int32_t {
        kAdditive = 0x200,
        kEndless = 0x800,
        kBurst = 0x1000,
        kTurnWithMove = 0x2000,
        kNoEmission = 0x8000,
        kRandomSpinSide = 0x20000,
        kGravityBySize = 0x40000,
        kGravityDivided = 0x80000,
        kWind = 0x100000,
        kWindBySize = 0x200000,
        kWindDivided = 0x400000,
        kDragAlong = 0x800000,
        kOnOutline = 0x1000000,
        kAboutEmitter = 0x2000000,
    };

    core::CFixedString<char, 88> id;
    float posX = 0, posY = 0;
    float direction = 0, spread = 0;
    float speedMax = 0, speedMin = 0;
    float radialMax = 0, radialMin = 0;
    float tangentialMax = 0, tangentialMin = 0;
    float gravityMax = 0, gravityMin = 0;
    float windMax = 0, windMin = 0;
    float lifeMax = 0, lifeMin = 0;  // ms
    std::int32_t maxParticles = 0;
    float emission = 0;  // per second; for a burst, the burst size
    float systemLife = 0;  // ms
    std::int32_t flags = 0;
    float windDirection = 0;
    std::int32_t emitterType = 0;  // 0 rectangle, 1 ellipse, else a point
    float emitterW = 0, emitterH = 0;
    float emitterAngle = 0;
    float spin[5] = {};  // start, mid, end, variation factor, random addition
    float size[5] = {};
    misc::CColor start{255, 255, 255, 255}, mid{255, 255, 255, 255}, end{255, 255, 255, 255};
    misc::CColor variation{255, 255, 255, 255}, baseVariation{255, 255, 255, 255};
    float windX = 0, windY = 0;  // cos and sin of the wind direction
    core::CFixedString<char, 88> texture;

    // The stored record: fields in order from byte 0, bytes 284..287 zero, texture id at 288.
    void Write(unsigned char out[kParticleDescriptionBytes]) const;
    // False (with the reason) unless `size` is 384 and both fixed strings are whole.
    static bool Read(const void* data, std::size_t size, CParticleDesc& out, std::string* why = nullptr);
};

// Draws of the process-wide generator: state = state * 16807, r = ((state >> 16) & 0x7FFF) * 3.051851e-05.
float ParticleRandom();
// Test hook: the generator's state (7 at start).
void ResetParticleRandom(std::uint32_t state = 7);

class CParticleSystem : public res::IAssetDependencies {
public:
    struct Particle {
        float rotation = 0, rotationSpeed1 = 0, rotationSpeed2 = 0;  // per ms, first and second half of life
        float size = 0, sizeSpeed1 = 0, sizeSpeed2 = 0;
        float gravity = 0, wind = 0, radial = 0, tangential = 0;
        std::uint16_t life = 0, age = 0;  // ms
        std::uint8_t start[4] = {}, mid[4] = {}, end[4] = {};  // r, g, b, a
        float x = 0, y = 0, vx = 0, vy = 0;
        std::int16_t startX = 0, startY = 0;
    };

    // Takes the timer (released with the system; null: none).
    explicit CParticleSystem(core::CTimeSystem::CTimer* timer);
    CParticleSystem(const CParticleSystem& other);
    CParticleSystem& operator=(const CParticleSystem&) = delete;
    ~CParticleSystem() override;

    // The texture id when there is one; 0.
    res::ResultCode GetAssetDependencies(std::list<core::CFixedString<char, 88>>& ids,
                                         const core::CFixedString<char, 88>& filter) override;
    // The particles factory's description of the id; false (logged) when there is none.
    bool Load(const core::CFixedString<char, 88>& id);
    // Takes a description directly (as Load does after finding it).
    void LoadDescription(const CParticleDesc& desc);
    bool LoadTexture(const core::CFixedString<char, 88>& id);
    void Reset();
    // Update and emit with the timer's delta of this frame.
    void Tick();
    // Pre-runs the system for `total` ms in steps of `step` ms.
    void Advance(std::int32_t total, std::int32_t step);
    void UpdateParticles(std::int32_t t);
    void Emit(std::int32_t t);
    void SetPosition(float x, float y);
    void SetEmission(float perSecond);
    void SetEmitterSize(float w, float h);
    void SetTimer(core::CTimeSystem::CTimer* timer);
    void SetPaused(bool paused);
    bool IsPaused() const;
    void Render(CRenderer& renderer);

    void SetAngle(float radians) { m_Angle = radians; }
    void SetRenderScale(float x, float y) { m_RenderScaleX = x, m_RenderScaleY = y; }
    void SetAdditive(bool additive);
    bool IsAdditive() const { return (m_Desc.flags & CParticleDesc::kAdditive) != 0; }
    void ForgetPreviousPosition() { m_HasPrevious = false; }

    const CParticleDesc& GetDescription() const { return m_Desc; }
    CTexture* GetTexture() const { return m_Texture; }
    core::CTimeSystem::CTimer* GetTimer() const { return m_Timer; }
    std::int32_t GetCount() const { return m_Count; }
    const Particle& GetParticle(std::int32_t i) const { return m_Particles[static_cast<std::size_t>(i)]; }
    std::size_t GetCapacity() const { return m_Particles.size(); }
    std::int32_t GetMaxParticles() const { return m_Desc.maxParticles; }
    float GetEmission() const { return m_Desc.emission; }
    float GetMovementAngle() const { return m_MovementAngle; }
    std::int32_t GetSystemAge() const { return m_SystemAge; }

private:
    void EmitOne(float f, std::int32_t t);

    std::vector<Particle> m_Particles;
    std::vector<CRenderVertex> m_Vertices;  // six per drawn particle, sent as one triangle list
    CParticleDesc m_Desc;
    core::CTimeSystem::CTimer* m_Timer = nullptr;
    CTexture* m_Texture = nullptr;
    float m_MovementAngle = 0;
    std::int32_t m_SystemAge = 0;
    float m_PreviousX = -100000.0f, m_PreviousY = -100000.0f;
    float m_CapacityFactor = 1.0f;  // -1: the maximum is fixed
    float m_Accumulator = 0;
    float m_Angle = 0;
    float m_RenderScaleX = 1.0f, m_RenderScaleY = 1.0f;
    bool m_BurstPending = true;
    bool m_AutoCapacity = true;
    bool m_SpreadAlongMove = true;
    bool m_HasPrevious = false;
    std::uint16_t m_Count = 0;
};

}  // namespace mwk::graphics

namespace mwk::res {
// Reads particle XML into a new 384-byte description (plain new); false when the document
// cannot be read or has no "particle" element.
bool ParseParticleXml(void*& description, const char* text, std::uint32_t size);
}  // namespace mwk::res
