/*
 * Simulates and draws particle systems and converts their descriptions between XML, a fixed
 * 384-byte block and CParticleDesc. ParseParticleXml writes such a block; Load reads one back and
 * LoadDescription prepares it for running. Tick and Advance then call UpdateParticles before Emit,
 * step by step, and Render turns the result into triangles. The live particles are the first
 * m_Count entries of m_Particles, in no lasting order. Random choices are made at birth in
 * EmitOne, from one generator shared by all systems, so a particle's later course follows from its
 * stored speeds and the description.
 */
#include "engine/misc/anim/particlesystem.h"

#include "engine/core/gamedescription.h"
#include "engine/core/log.h"
#include "engine/core/xmlselfloaded.h"
#include "engine/graphics/renderer.h"
#include "engine/graphics/services.h"
#include "engine/graphics/texture.h"
#include "engine/misc/anim/clipblob.h"
#include "engine/res/animfactories.h"
#include "engine/res/binlayout.h"
#include "engine/res/resourcemanager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace mwk::graphics {

using misc::anim::clipblob::ReadF32;
using misc::anim::clipblob::ReadU16;
using misc::anim::clipblob::ReadU32;
using misc::anim::clipblob::WriteF32;
using misc::anim::clipblob::WriteU16;
using misc::anim::clipblob::WriteU32;

namespace {

// WriteText copies the string object whole, so its size is part of the stored layout: the id fills
// bytes 0 to 95, and the texture id, starting at 288, ends the block at 384.
static_assert(sizeof(core::CFixedString<char, 88>) == 96, "a fixed-string record of capacity 88");

// Byte offsets of the stored description.
constexpr std::size_t kOffPos = 96, kOffDirection = 104, kOffSpread = 108, kOffSpeed = 112, kOffRadial = 120,
                      kOffTangential = 128, kOffGravity = 136, kOffWind = 144, kOffLife = 152, kOffMax = 160,
                      kOffEmission = 164, kOffSystemLife = 168, kOffFlags = 172, kOffWindDirection = 176,
                      kOffEmitterType = 180, kOffEmitterSize = 184, kOffEmitterAngle = 192, kOffSpin = 196,
                      kOffSize = 216, kOffStart = 236, kOffMid = 244, kOffEnd = 252, kOffVariation = 260,
                      kOffBaseVariation = 268, kOffWindVector = 276, kOffReserved = 284, kOffTexture = 288;
static_assert(kOffTexture == res::kParticleTextureOffset && kParticleDescriptionBytes == res::kParticleDescriptionSize);

// One state serves every system, so the numbers a system gets depend on how many draws others made
// before it. Nothing here locks it.
std::uint32_t g_Random = 7;
constexpr std::int32_t kMaxAdvance = 120000;

void WriteColor(unsigned char* p, const misc::CColor& c) {
    WriteU16(p, static_cast<std::uint16_t>(c.r));
    WriteU16(p + 2, static_cast<std::uint16_t>(c.g));
    WriteU16(p + 4, static_cast<std::uint16_t>(c.b));
    WriteU16(p + 6, static_cast<std::uint16_t>(c.a));
}

// Channels pass through 16 unsigned bits and are cast back to signed, so a negative one survives:
// -5 is stored as 65531 and read as -5.
misc::CColor ReadColor(const unsigned char* p) {
    return {static_cast<std::int16_t>(ReadU16(p)), static_cast<std::int16_t>(ReadU16(p + 2)),
            static_cast<std::int16_t>(ReadU16(p + 4)), static_cast<std::int16_t>(ReadU16(p + 6))};
}

// The text is taken by value, so the clearing works on a copy and the caller's string stays as it
// was.
void WriteText(unsigned char* p, core::CFixedString<char, 88> text) {
    text.ClearTailAndHash();
    std::memcpy(p, &text, sizeof text);
}

// Converting a float outside the target's range is undefined in C++, so the limits come first:
// 40000 gives 32767. The negated tests also catch NaN, which gives -32768.
std::int16_t ToI16(float v) {
    if (!(v > -32768.0f)) return -32768;
    if (!(v < 32767.0f)) return 32767;
    return static_cast<std::int16_t>(v);
}

// v within lo..hi; lo for NaN.
float Bounded(float v, float lo, float hi) {
    return v >= lo ? std::min(v, hi) : lo;
}

// NaN and negative values give 0, and fractions are cut: 254.9 gives 254.
std::uint8_t ToByte(float v) {
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : static_cast<std::uint8_t>(v);
}

// Alpha goes into the top byte: red 255, green 128, blue 0 and alpha 255 give 0xFFFF8000.
std::uint32_t Argb(float r, float g, float b, float a) {
    return static_cast<std::uint32_t>(ToByte(a)) << 24 | static_cast<std::uint32_t>(ToByte(r)) << 16 |
           static_cast<std::uint32_t>(ToByte(g)) << 8 | ToByte(b);
}

// Takes the maximum first. A number is drawn even when both bounds are equal, so the count of
// draws does not depend on the values.
float Between(float max, float min) {
    return ParticleRandom() * (max - min) + min;
}

core::CLog* Log() {
    return core::CLog::Instance();
}

}  // namespace

// Unsigned overflow wraps the state modulo 2^32, and bits 16 to 30 are scaled to 0 to 1, both ends
// included. From the state 7 the next one is 117649, whose upper bits give 1, so about 0.00003 is
// returned.
float ParticleRandom() {
    g_Random *= 16807u;
    return static_cast<float>((g_Random >> 16) & 0x7FFFu) * 3.051851e-05f;
}

// The same state replays the same sequence. A state of 0 stays 0 under multiplication, and every
// draw would then return 0.
void ResetParticleRandom(std::uint32_t state) {
    g_Random = state;
}

void CParticleDesc::Write(unsigned char out[kParticleDescriptionBytes]) const {
    // Clearing first gives the reserved bytes at 284, which no write below touches, a fixed value.
    std::memset(out, 0, kParticleDescriptionBytes);
    WriteText(out, id);
    // The order here is the storage order and must match the list in Read: entry i lies at 96 + 4
    // * i, so speedMax, entry 4, lands at 112, which is kOffSpeed.
    const float floats1[] = {posX, posY, direction, spread, speedMax, speedMin, radialMax, radialMin, tangentialMax,
                             tangentialMin, gravityMax, gravityMin, windMax, windMin, lifeMax, lifeMin};
    for (std::size_t i = 0; i < std::size(floats1); ++i) WriteF32(out + kOffPos + 4 * i, floats1[i]);
    WriteU32(out + kOffMax, static_cast<std::uint32_t>(maxParticles));
    WriteF32(out + kOffEmission, emission);
    WriteF32(out + kOffSystemLife, systemLife);
    WriteU32(out + kOffFlags, static_cast<std::uint32_t>(flags));
    WriteF32(out + kOffWindDirection, windDirection);
    WriteU32(out + kOffEmitterType, static_cast<std::uint32_t>(emitterType));
    WriteF32(out + kOffEmitterSize, emitterW);
    WriteF32(out + kOffEmitterSize + 4, emitterH);
    WriteF32(out + kOffEmitterAngle, emitterAngle);
    for (int i = 0; i < 5; ++i) WriteF32(out + kOffSpin + 4 * i, spin[i]);
    for (int i = 0; i < 5; ++i) WriteF32(out + kOffSize + 4 * i, size[i]);
    WriteColor(out + kOffStart, start);
    WriteColor(out + kOffMid, mid);
    WriteColor(out + kOffEnd, end);
    WriteColor(out + kOffVariation, variation);
    WriteColor(out + kOffBaseVariation, baseVariation);
    WriteF32(out + kOffWindVector, windX);
    WriteF32(out + kOffWindVector + 4, windY);
    WriteText(out + kOffTexture, texture);
}

// Everything is collected in a local description and assigned at the end, so a failed read leaves
// the caller's value untouched. The reason is optional: a null why is skipped.
bool CParticleDesc::Read(const void* data, std::size_t size, CParticleDesc& out, std::string* why) {
    auto fail = [why](const char* reason) {
        if (why != nullptr) *why = reason;
        return false;
    };
    if (data == nullptr || size != kParticleDescriptionBytes) return fail("not 384 bytes");
    const res::bin::CReader reader(data, size);
    std::string idText, textureText;
    if (!reader.FixedString(0, 88, idText)) return fail("damaged id");
    if (!reader.FixedString(kOffTexture, 88, textureText)) return fail("damaged texture id");
    const auto* p = static_cast<const unsigned char*>(data);
    CParticleDesc d;
    d.id = core::CFixedString<char, 88>(std::string_view(idText));
    float* floats1[] = {&d.posX, &d.posY, &d.direction, &d.spread, &d.speedMax, &d.speedMin, &d.radialMax,
                        &d.radialMin, &d.tangentialMax, &d.tangentialMin, &d.gravityMax, &d.gravityMin,
                        &d.windMax, &d.windMin, &d.lifeMax, &d.lifeMin};
    // Floats are taken as stored, NaN and infinity included. That is why later conversions to
    // integers go through Bounded, ToI16 or ToByte.
    for (std::size_t i = 0; i < std::size(floats1); ++i) *floats1[i] = ReadF32(p + kOffPos + 4 * i);
    // Counts from outside are bounded here; nothing further trusts them.
    d.maxParticles = std::clamp(static_cast<std::int32_t>(ReadU32(p + kOffMax)), 0, kMaxParticles);
    d.emission = ReadF32(p + kOffEmission);
    d.systemLife = ReadF32(p + kOffSystemLife);
    d.flags = static_cast<std::int32_t>(ReadU32(p + kOffFlags));
    d.windDirection = ReadF32(p + kOffWindDirection);
    // Any number is accepted. EmitOne knows the shapes 0 and 1, and with another value the
    // particles start at the emitter's centre.
    d.emitterType = static_cast<std::int32_t>(ReadU32(p + kOffEmitterType));
    d.emitterW = ReadF32(p + kOffEmitterSize);
    d.emitterH = ReadF32(p + kOffEmitterSize + 4);
    d.emitterAngle = ReadF32(p + kOffEmitterAngle);
    for (int i = 0; i < 5; ++i) d.spin[i] = ReadF32(p + kOffSpin + 4 * i);
    for (int i = 0; i < 5; ++i) d.size[i] = ReadF32(p + kOffSize + 4 * i);
    d.start = ReadColor(p + kOffStart);
    d.mid = ReadColor(p + kOffMid);
    d.end = ReadColor(p + kOffEnd);
    d.variation = ReadColor(p + kOffVariation);
    d.baseVariation = ReadColor(p + kOffBaseVariation);
    d.windX = ReadF32(p + kOffWindVector);
    d.windY = ReadF32(p + kOffWindVector + 4);
    d.texture = core::CFixedString<char, 88>(std::string_view(textureText));
    out = d;
    return true;
}

// ---- the system

CParticleSystem::CParticleSystem(core::CTimeSystem::CTimer* timer) : m_Timer(timer) {
    m_PreviousX = m_Desc.posX;
    m_PreviousY = m_Desc.posY;
}

CParticleSystem::CParticleSystem(const CParticleSystem& other)
    : res::IAssetDependencies(other),
      m_Particles(other.m_Particles),
      m_Desc(other.m_Desc),
      m_Texture(other.m_Texture),
      m_MovementAngle(other.m_MovementAngle),
      m_SystemAge(other.m_SystemAge),
      m_PreviousX(other.m_PreviousX),
      m_PreviousY(other.m_PreviousY),
      m_CapacityFactor(other.m_CapacityFactor),
      m_Accumulator(other.m_Accumulator),
      m_Angle(other.m_Angle),
      m_RenderScaleX(other.m_RenderScaleX),
      m_RenderScaleY(other.m_RenderScaleY),
      m_BurstPending(other.m_BurstPending),
      m_AutoCapacity(other.m_AutoCapacity),
      m_SpreadAlongMove(other.m_SpreadAlongMove),
      m_HasPrevious(other.m_HasPrevious),
      m_Count(other.m_Count) {
    // The copy gets its own timer in the same group, so pausing or resetting one system leaves the
    // other running. The texture pointer is shared, and m_Vertices is left out because Render
    // refills it each time.
    if (other.m_Timer != nullptr) m_Timer = other.m_Timer->Clone(other.m_Timer->m_Group);
}

CParticleSystem::~CParticleSystem() {
    SetTimer(nullptr);
}

// The system owns its timer: the old one goes back to its time system, unless the same pointer is
// set again, which must not release it. The destructor relies on this by passing null.
void CParticleSystem::SetTimer(core::CTimeSystem::CTimer* timer) {
    if (m_Timer != nullptr && m_Timer != timer) m_Timer->m_Group->GetTimeSystem()->ReleaseTimer(m_Timer);
    m_Timer = timer;
}

res::ResultCode CParticleSystem::GetAssetDependencies(std::list<core::CFixedString<char, 88>>& ids,
                                                      const core::CFixedString<char, 88>&) {
    if (!m_Desc.texture.IsEmpty()) ids.push_back(m_Desc.texture);
    return 0;
}

// On failure the current description stays in force. A missing texture is not a failure:
// LoadDescription logs it and the system runs without drawing.
bool CParticleSystem::Load(const core::CFixedString<char, 88>& id) {
    if (id.IsEmpty()) return false;
    res::CResourceManager* rm = res::CResourceManager::GetInstance();
    auto* factory = rm != nullptr ? dynamic_cast<res::CParticlesFactory*>(
                                        rm->FindFactory(core::CFixedString<char, 88>("ParticlesSystem")))
                                  : nullptr;
    const void* data = factory != nullptr ? factory->GetResource(id) : nullptr;
    // The kept block is needed for its size alone, which Read compares with the expected 384
    // bytes.
    const core::CFileData* block = factory != nullptr ? factory->GetKeptBlock(id) : nullptr;
    CParticleDesc desc;
    if (data == nullptr || block == nullptr || !CParticleDesc::Read(data, block->size, desc)) {
        Log()->LogMessage("particle", 3, "cannot load particle: %s", id.c_str());
        return false;
    }
    LoadDescription(desc);
    return true;
}

void CParticleSystem::LoadDescription(const CParticleDesc& desc) {
    m_Desc = desc;
    m_Desc.maxParticles = std::clamp(m_Desc.maxParticles, 0, kMaxParticles);
    m_HasPrevious = false;
    // The wind vector is worked out from the angle each time, so the one stored in the block has
    // no effect.
    m_Desc.windX = std::cos(m_Desc.windDirection);
    m_Desc.windY = std::sin(m_Desc.windDirection);
    // Dropped before loading, since LoadTexture keeps the old pointer on failure and the new
    // system would be drawn with the previous picture.
    m_Texture = nullptr;
    if (!m_Desc.texture.IsEmpty() && !LoadTexture(m_Desc.texture))
        Log()->LogMessage("particle", 2, "texture not found: %s", m_Desc.texture.c_str());
    // The capacity is fitted to the particles that can be alive together, with half as much again
    // in reserve. An endless system with 40 per second and a life of 2000 ms gets the factor 3 and
    // needs 120 slots: a limit of 500 is cut to 120, while a limit of 100 stays.
    if (m_AutoCapacity) {
        m_CapacityFactor = 1.0f;
        if (!(m_Desc.flags & CParticleDesc::kBurst)) {
            float life = m_Desc.lifeMax;
            if (!(m_Desc.flags & CParticleDesc::kEndless)) life = std::min(life, m_Desc.systemLife);
            m_CapacityFactor = life / 1000.0f * 1.5f;
        }
        const float needed = std::trunc(m_Desc.emission * m_CapacityFactor);
        // A factor of -1 keeps SetEmission from raising the limit later. The negated test sends
        // NaN this way too.
        if (!(needed <= static_cast<float>(m_Desc.maxParticles))) {
            m_CapacityFactor = -1.0f;
        } else {
            m_Desc.maxParticles = static_cast<std::int32_t>(std::max(needed, 0.0f));
        }
    } else {
        m_CapacityFactor = -1.0f;
    }
    m_Desc.maxParticles = std::clamp(m_Desc.maxParticles, 0, kMaxParticles);
}

// The pointer and the id change together and only on success, so a failed call leaves the former
// texture usable.
bool CParticleSystem::LoadTexture(const core::CFixedString<char, 88>& id) {
    CTexture* texture = GraphicsFactoryServices()->GetImage(id);
    if (texture == nullptr) return false;
    m_Texture = texture;
    m_Desc.texture = id;
    return true;
}

// Setting the count to 0 is enough to drop the particles, as entries past it are not read. The
// burst is armed again; description, texture and pause state stay.
void CParticleSystem::Reset() {
    if (m_Timer != nullptr) m_Timer->m_Time = 0;
    m_SystemAge = 0;
    m_BurstPending = true;
    m_Count = 0;
}

void CParticleSystem::Tick() {
    const std::int32_t d = m_Timer != nullptr ? m_Timer->m_Delta : 0;
    // Existing particles move first, so that those born in this step are not moved by time that
    // had passed before their birth. The system age is also brought up to date here, before Emit
    // compares it with the system's life.
    UpdateParticles(d);
    Emit(d);
}

void CParticleSystem::Advance(std::int32_t total, std::int32_t step) {
    if (total <= 0 || step <= 0) return;
    // A pre-run from content is bounded: two minutes outlast every particle life (65.5 s at
    // most), so a longer one would only spin.
    total = std::min(total, kMaxAdvance);
    const std::int32_t t0 = m_Timer != nullptr ? m_Timer->m_Time : 0;
    std::int32_t done = 0;
    // Steps are whole: a total of 50 with a step of 20 runs at 0, 20 and 40, and the timer ends 50
    // after its start.
    for (std::int32_t k = 0; k < total; k += step) {
        if (m_Timer != nullptr) m_Timer->m_Time = t0 + k;
        UpdateParticles(step);
        Emit(step);
        done = k + step;
    }
    // The loop steps while k is below the total; the remainder may be negative when the last
    // step passed it, and then there is nothing left to run.
    const std::int32_t rest = total - done;
    if (m_Timer != nullptr) m_Timer->m_Time = t0 + total;
    if (rest > 0) {
        UpdateParticles(rest);
        Emit(rest);
    }
}

// Raises the particle limit when more emission needs it and does not lower it again: with a factor
// of 3, going from 40 to 60 per second lifts 120 to 180. The array itself grows in Emit. Zero,
// negative and NaN rates all store 0.
void CParticleSystem::SetEmission(float perSecond) {
    if (perSecond > 0.0f) {
        if (m_CapacityFactor > 0.0f) {
            const float needed = std::trunc(m_CapacityFactor * perSecond);
            if (needed > static_cast<float>(m_Desc.maxParticles))
                m_Desc.maxParticles = static_cast<std::int32_t>(std::min(needed, static_cast<float>(kMaxParticles)));
        }
        m_Desc.emission = perSecond;
    } else {
        m_Desc.emission = 0.0f;
    }
}

void CParticleSystem::SetEmitterSize(float w, float h) {
    m_Desc.emitterW = w;
    m_Desc.emitterH = h;
}

void CParticleSystem::SetPaused(bool paused) {
    if (m_Timer != nullptr) m_Timer->SetPaused(paused);
}

bool CParticleSystem::IsPaused() const {
    return m_Timer != nullptr && m_Timer->IsPaused();
}

void CParticleSystem::SetAdditive(bool additive) {
    if (additive) m_Desc.flags |= CParticleDesc::kAdditive;
    else m_Desc.flags &= ~CParticleDesc::kAdditive;
}

void CParticleSystem::SetPosition(float x, float y) {
    const float px = m_Desc.posX, py = m_Desc.posY;
    const float dx = x - px, dy = y - py;
    for (std::int32_t i = 0; i < m_Count; ++i) {
        Particle& p = m_Particles[static_cast<std::size_t>(i)];
        // The start point is the centre for radial and tangential acceleration, so it follows the
        // emitter even when the particle does not. It holds 16-bit whole numbers, so only the
        // whole part of the move is added: 2.7 shifts it by 2.
        p.startX = ToI16(static_cast<float>(p.startX) + std::trunc(dx));
        p.startY = ToI16(static_cast<float>(p.startY) + std::trunc(dy));
        if (m_Desc.flags & CParticleDesc::kDragAlong) {
            p.x += dx;
            p.y += dy;
        }
    }
    m_MovementAngle = 0.0f;
    if ((m_Desc.flags & CParticleDesc::kTurnWithMove) && (std::fabs(dx) > 0.0001f || std::fabs(dy) > 0.0001f)) {
        const float length = std::sqrt(dx * dx + dy * dy);
        const float ux = dx / length, uy = dy / length;
        // The angle is measured so that direction 0 points against the movement: moving towards +y
        // gives 0, and towards +x gives -90 degrees, which EmitOne turns into a velocity towards
        // -x. Rounding can bring uy slightly past 1, where acos would return NaN, hence the clamp.
        m_MovementAngle = std::acos(std::clamp(uy, -1.0f, 1.0f));
        if (ux > 0.0f) m_MovementAngle = -m_MovementAngle;
    }
    // The first position after loading has no past. Using it as the previous one too keeps EmitOne
    // from drawing a streak from the description's position to the new one.
    if (m_HasPrevious) {
        m_PreviousX = px;
        m_PreviousY = py;
    } else {
        m_PreviousX = x;
        m_PreviousY = y;
        m_HasPrevious = true;
    }
    m_Desc.posX = x;
    m_Desc.posY = y;
}

void CParticleSystem::Emit(std::int32_t t) {
    if (!(m_Desc.flags & CParticleDesc::kTurnWithMove)) m_MovementAngle = 0.0f;
    std::int32_t n = 0;
    if (m_Desc.flags & CParticleDesc::kBurst) {
        // A burst comes once after each Reset, and emission is then a count, not a rate.
        if (m_BurstPending) {
            n = static_cast<std::int32_t>(Bounded(m_Desc.emission, 0.0f, static_cast<float>(kMaxParticles)));
            m_BurstPending = false;
        }
    } else if ((m_Desc.flags & CParticleDesc::kEndless) || static_cast<float>(m_SystemAge) < m_Desc.systemLife) {
        m_Accumulator += static_cast<float>(t);
        if (m_Desc.emission <= 0.0f || (m_Desc.flags & CParticleDesc::kNoEmission)) {
            // Time without emission is thrown away; otherwise switching it back on would release
            // all particles of the pause at once.
            m_Accumulator = 0.0f;
        } else {
            // At 50 per second the period is 20 ms: with 50 ms gathered, 2 particles are due and
            // 10 ms stay for the next step, so the rate holds at any frame length.
            const float period = 1000.0f / m_Desc.emission;
            // Never more than a full array in one step: a huge backlog cannot spin here.
            const float due = Bounded(std::trunc(m_Accumulator / period), 0.0f, static_cast<float>(kMaxParticles));
            n = static_cast<std::int32_t>(due);
            m_Accumulator -= due * period;
            // What still exceeds a full array's worth of time is dropped, and so is NaN, which
            // would otherwise stay in the accumulator for good.
            if (!(m_Accumulator <= period * kMaxParticles)) m_Accumulator = 0.0f;
        }
    }
    if (n <= 0) return;
    // UpdateParticles empties the array when the last particle dies, so the room is made again
    // here before anything is written.
    if (m_Particles.size() < static_cast<std::size_t>(m_Desc.maxParticles))
        m_Particles.resize(static_cast<std::size_t>(m_Desc.maxParticles));
    for (std::int32_t i = 0; i < n; ++i) {
        // Births are spread over the step: four particles in 20 ms get f of 0, 0.25, 0.5 and 0.75,
        // and so ages of 0, 5, 10 and 15. One that would already have outlived the longest life is
        // skipped.
        const float f = static_cast<float>(i) / static_cast<float>(n);
        if (f * static_cast<float>(t) > m_Desc.lifeMax) continue;
        // Particles beyond the limit are lost, not postponed, because their time has already been
        // taken from the accumulator.
        if (m_Count >= m_Desc.maxParticles || m_Count >= m_Particles.size()) break;
        EmitOne(f, t);
    }
}

// Appends one particle without checking for room; Emit has done that. Every draw advances the
// shared generator, so adding, removing or reordering one changes all values that follow.
void CParticleSystem::EmitOne(float f, std::int32_t t) {
    Particle& p = m_Particles[m_Count++];
    p = Particle{};
    p.age = static_cast<std::uint16_t>(Bounded(f * static_cast<float>(t), 0.0f, 65535.0f));
    const float w = m_Desc.emitterW, h = m_Desc.emitterH;
    const bool outline = (m_Desc.flags & CParticleDesc::kOnOutline) != 0;
    float ox = 0, oy = 0;
    if (m_Desc.emitterType == 0 && !outline) {
        oy = ParticleRandom() * h - h / 2;
        ox = ParticleRandom() * w - w / 2;
    } else if (m_Desc.emitterType == 0) {
        // A random length is walked along the edge, one side after another, so long sides get more
        // particles. For 100 by 50 the walk is 0 to 300; at 120 it is 20 into the second side,
        // which gives (50, 5).
        const float l = ParticleRandom() * (2 * h + 2 * w);
        if (l < w) ox = w / 2 - l, oy = -h / 2;
        else if (l < w + h) ox = w / 2, oy = h / 2 - (l - w);
        else if (l < 2 * w + h) ox = l - (w + h) - w / 2, oy = h / 2;
        else ox = -w / 2, oy = l - (2 * w + h) - h / 2;
    } else if (m_Desc.emitterType == 1 && outline) {
        // 6.29 is just over a full turn, so the ellipse closes without a gap.
        const float a = ParticleRandom() * 6.29f;
        ox = std::cos(a) * w / 2;
        oy = std::sin(a) * h / 2;
    } else if (m_Desc.emitterType == 1) {
        bool inside = false;
        // Points in the rectangle are tried until one falls inside the ellipse, at most three
        // times to bound the work. About one particle in a hundred misses each time and takes the
        // fallback: a column from the angle, then a random height between the ellipse's edges
        // there.
        for (int tries = 0; tries < 3 && !inside; ++tries) {
            oy = ParticleRandom() * h - h / 2;
            ox = ParticleRandom() * w - w / 2;
            const float ry = h / 2, rx = w / 2;
            inside = (ry != 0 ? oy * oy / (ry * ry) : 0) + (rx != 0 ? ox * ox / (rx * rx) : 0) <= 1.0f;
        }
        if (!inside) {
            const float a = ParticleRandom() * 3.145f;
            ox = std::cos(a) * w / 2;
            const float s = std::fabs(std::sin(a) * h / 2);
            oy = s - ParticleRandom() * 2 * s;
        }
    }
    // The offset is turned by -q, that is by m_Angle plus m_MovementAngle minus emitterAngle, so
    // the emitter's shape follows the object and its movement.
    const float q = m_Desc.emitterAngle - m_MovementAngle - m_Angle;
    const float x = ox * std::cos(q) + oy * std::sin(q), y = oy * std::cos(q) - ox * std::sin(q);
    p.x = m_Desc.posX + x;
    p.y = m_Desc.posY + y;
    if (m_SpreadAlongMove && m_HasPrevious) {
        // Older newborns are set further back towards the previous position, so a fast emitter
        // leaves an even trail instead of clumps: one with f of 0.75 stands three quarters of the
        // way back.
        p.x += f * (m_PreviousX - m_Desc.posX);
        p.y += f * (m_PreviousY - m_Desc.posY);
    }
    // Taken after the shift above, so that the centre of radial acceleration is the true birth
    // point.
    p.startX = ToI16(p.x);
    p.startY = ToI16(p.y);
    p.radial = Between(m_Desc.radialMax, m_Desc.radialMin);
    p.gravity = Between(m_Desc.gravityMax, m_Desc.gravityMin);
    p.wind = (m_Desc.flags & CParticleDesc::kWind) ? Between(m_Desc.windMax, m_Desc.windMin) : 0.0f;
    p.tangential = Between(m_Desc.tangentialMax, m_Desc.tangentialMin);
    // The spread is centred on the direction. An angle of 0 gives a velocity towards -y, and
    // growing angles turn it towards +x.
    const float d = m_Desc.direction + m_MovementAngle + m_Angle - m_Desc.spread / 2 + ParticleRandom() * m_Desc.spread;
    const float v = Between(m_Desc.speedMax, m_Desc.speedMin);
    p.vx = std::sin(d) * v;
    p.vy = -std::cos(d) * v;
    // The upper bound stays below 65535, where the age saturates, so each particle's age can still
    // pass its life and the particle can be removed.
    p.life = static_cast<std::uint16_t>(Bounded(std::trunc(Between(m_Desc.lifeMax, m_Desc.lifeMin)), 0.0f, 65500.0f));
    // A life of 0 (or 1) has no halves to divide by: the speeds are spread over 1 ms.
    const float half = std::max(static_cast<float>(p.life) / 2.0f, 1.0f);

    const misc::CColor& s = m_Desc.start;
    const misc::CColor& m = m_Desc.mid;
    const misc::CColor& e = m_Desc.end;
    const misc::CColor& var = m_Desc.variation;
    const misc::CColor& base = m_Desc.baseVariation;
    // One shift per channel is drawn and added to the start, middle and end colours alike, so a
    // particle keeps its own shade throughout its life.
    const float bA = ParticleRandom() * base.a, bR = ParticleRandom() * base.r, bG = ParticleRandom() * base.g,
                bB = ParticleRandom() * base.b;
    const float vA = ParticleRandom(), vR = ParticleRandom(), vG = ParticleRandom(), vB = ParticleRandom();
    auto startChannel = [](float sc, float mc, float vc, float varc, float bc) {
        // Moves the start colour towards the middle one by a random share: from 200 towards 100,
        // with a variation of 255 and a draw of 0.5, it becomes 150 before the base shift.
        return ToByte(sc + vc * ((mc - sc) * varc / 255.0f) + bc);
    };
    p.start[0] = startChannel(s.r, m.r, vR, var.r, bR);
    p.start[1] = startChannel(s.g, m.g, vG, var.g, bG);
    p.start[2] = startChannel(s.b, m.b, vB, var.b, bB);
    p.start[3] = startChannel(s.a, m.a, vA, var.a, bA);
    p.mid[0] = ToByte(m.r + bR), p.mid[1] = ToByte(m.g + bG), p.mid[2] = ToByte(m.b + bB), p.mid[3] = ToByte(m.a + bA);
    p.end[0] = ToByte(e.r + bR), p.end[1] = ToByte(e.g + bG), p.end[2] = ToByte(e.b + bB), p.end[3] = ToByte(e.a + bA);

    // Entries 0, 1 and 2 are the sizes at birth, mid-life and death, 3 is how far the first may
    // vary towards the second, and 4 is the largest random addition. Sizes 1, 2 and 0.5 without
    // variation over 1000 ms give speeds of 0.002 and -0.003 per ms.
    const float* sz = m_Desc.size;
    const float sa = ParticleRandom() * sz[4];
    const float s0 = sz[0] + ParticleRandom() * (sz[1] - sz[0]) * sz[3] + sa;
    p.size = s0;
    p.sizeSpeed1 = (sz[1] + sa - s0) / half;
    p.sizeSpeed2 = (sz[2] - sz[1]) / half;

    const float* sp = m_Desc.spin;
    const float ra = ParticleRandom() * sp[4];
    const float baseRotation = sp[0] + m_MovementAngle + m_Angle;
    const float r0 = baseRotation + ParticleRandom() * (sp[1] - sp[0]) * sp[3] + ra;
    p.rotation = r0;
    // The object's and movement's angles are in both the target and r0, so they cancel out: they
    // turn the particle at birth but do not change how fast it spins.
    p.rotationSpeed1 = (sp[1] + m_MovementAngle + m_Angle + ra - r0) / half;
    p.rotationSpeed2 = (sp[2] - sp[1]) / half;
    if ((m_Desc.flags & CParticleDesc::kRandomSpinSide) && ParticleRandom() > 0.5f) {
        p.rotationSpeed1 = -p.rotationSpeed1;
        p.rotationSpeed2 = -p.rotationSpeed2;
    }
}

// Advances the particles by t milliseconds. Sizes and rotations have speeds per millisecond and
// use ft, while velocities and accelerations are per second and use s; mixing the two would be
// wrong by a factor of 1000.
void CParticleSystem::UpdateParticles(std::int32_t t) {
    const float s = static_cast<float>(t) / 1000.0f;
    const float ft = static_cast<float>(t);
    const std::int32_t flags = m_Desc.flags;
    for (std::int32_t i = 0; i < m_Count;) {
        Particle& p = m_Particles[static_cast<std::size_t>(i)];
        // The age saturates: a long step never wraps it back below the life.
        p.age = static_cast<std::uint16_t>(std::clamp(static_cast<std::int32_t>(p.age) + t, 0, 65535));
        if (p.age > p.life || p.life == 0) {
            // The last live particle fills the gap, and i stays where it is so that the moved one
            // is also updated in this step. Removal is cheap this way, but the order of particles
            // changes.
            --m_Count;
            if (i != m_Count) p = m_Particles[m_Count];
            continue;
        }
        const bool firstHalf = p.age < p.life / 2;
        p.rotation += ft * (firstHalf ? p.rotationSpeed1 : p.rotationSpeed2);
        p.size += ft * (firstHalf ? p.sizeSpeed1 : p.sizeSpeed2);
        const float cx = (flags & CParticleDesc::kAboutEmitter) ? m_Desc.posX : static_cast<float>(p.startX);
        const float cy = (flags & CParticleDesc::kAboutEmitter) ? m_Desc.posY : static_cast<float>(p.startY);
        float nx = p.x - cx, ny = p.y - cy;
        // Scales the offset to length 1. Right at the centre there is no direction to speak of,
        // and dividing by a length near 0 is avoided.
        if (std::fabs(nx) > 0.0001f || std::fabs(ny) > 0.0001f) {
            const float length = std::sqrt(nx * nx + ny * ny);
            nx /= length;
            ny /= length;
        }
        // The tangential part acts at a right angle to the radial one: for an offset along +x the
        // acceleration is simply (radial, tangential).
        float ax = p.radial * nx - p.tangential * ny;
        float ay = p.tangential * nx + p.radial * ny;
        if (flags & CParticleDesc::kWind) {
            float wind = p.wind;
            bool blow = true;
            if (flags & CParticleDesc::kWindBySize) {
                // Wind may grow or shrink with the particle's size. At a size near 0 it is left
                // out altogether, as the division would blow up.
                if (p.size > 0.00001f) wind = (flags & CParticleDesc::kWindDivided) ? p.wind / p.size : p.wind * p.size;
                else blow = false;
            }
            if (blow) {
                ax += wind * m_Desc.windX;
                ay += wind * m_Desc.windY;
            }
        }
        p.vx += ax * s;
        p.vy += ay * s;
        if (!(flags & CParticleDesc::kGravityBySize)) {
            p.vy += p.gravity * s;
        } else if (p.size > 0.00001f) {
            p.vy += (flags & CParticleDesc::kGravityDivided) ? p.gravity * s / p.size : p.gravity * p.size * s;
        }
        // The position uses the velocity just updated, so a step's acceleration already counts in
        // the same step.
        p.x += p.vx * s;
        p.y += p.vy * s;
        ++i;
    }
    // The sum is made in 64 bits and stops at the 32-bit maximum. If it wrapped to a negative age,
    // a system with a limited life would start emitting again.
    m_SystemAge = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{m_SystemAge} + t, 0, INT32_MAX));
    if (m_Count == 0) m_Particles.clear();
}

void CParticleSystem::Render(CRenderer& renderer) {
    const misc::CColor tint = renderer.GetColor();
    // The renderer's current colour tints every particle, so with its alpha at 0 there is nothing
    // to draw. Returning before PushBlendMode keeps push and pop paired.
    if (m_Texture == nullptr || tint.a <= 0 || m_Count == 0) return;
    renderer.PushBlendMode();
    renderer.SetBlendMode(IsAdditive() ? BlendAdditive : BlendNormal);
    const float w = static_cast<float>(m_Texture->GetWidth()) * m_RenderScaleX;
    const float h = static_cast<float>(m_Texture->GetHeight()) * m_RenderScaleY;
    const CTexRect whole = m_Texture->GetOwnRegion();
    const bool statistics = core::CGameDescription::GetInstance()->m_Debug >= 2;
    // The vector is a member so that its memory is reused from one frame to the next.
    std::vector<CRenderVertex>& vertices = m_Vertices;
    vertices.clear();
    for (std::int32_t i = 0; i < m_Count; ++i) {
        const Particle& p = m_Particles[static_cast<std::size_t>(i)];
        if (p.size < 0.1f) continue;
        // An animated texture is read at the particle's own age, so particles born at different
        // times show different frames.
        const CTexRect tex =
            m_Texture->IsAnimated() ? m_Texture->GetFrameRect(static_cast<std::uint32_t>(m_Texture->GetFrameAt(p.age)))
                                    : whole;
        const float hw = p.size * w / 2, hh = p.size * h / 2;
        // The order is row by row, not around the edge: 0 and 1 share the smaller y, 2 and 3 the
        // larger. The texture coordinates below depend on it.
        misc::CPoint2f corners[4] = {{p.x - hw, p.y - hh}, {p.x + hw, p.y - hh}, {p.x - hw, p.y + hh}, {p.x + hw, p.y + hh}};
        if (std::fabs(p.rotation) > 0.01f) {
            const misc::CMatrix3x3 turn = misc::CMatrix3x3::RotationAround(p.rotation, p.x, p.y);
            for (misc::CPoint2f& c : corners) c = turn.Transform(c);
        }
        // Colours run from start to middle in the first half of life and from middle to end in the
        // second, with the same lower bound of 1 as in EmitOne. For a life of 1000 and an age of
        // 750, k is 0.5, halfway from middle to end.
        const float half = std::max(static_cast<float>(p.life) / 2.0f, 1.0f);
        const float age = static_cast<float>(p.age);
        const std::uint8_t* from = age < half ? p.start : p.mid;
        const std::uint8_t* to = age < half ? p.mid : p.end;
        const float k = std::clamp(age < half ? age / half : (age - half) / half, 0.0f, 1.0f);
        float c[4];
        for (int j = 0; j < 4; ++j) c[j] = static_cast<float>(from[j]) + (static_cast<float>(to[j]) - from[j]) * k;
        const std::uint32_t diffuse =
            Argb(c[0] * tint.r / 255.0f, c[1] * tint.g / 255.0f, c[2] * tint.b / 255.0f, c[3] * tint.a / 255.0f);
        auto vertex = [&](const misc::CPoint2f& at, float u, float v) {
            CRenderVertex out;
            out.x = at.X;
            out.y = at.Y;
            out.diffuse = diffuse;
            out.u = u;
            out.v = v;
            return out;
        };
        // Two triangles, 0-1-2 and 2-1-3, share the diagonal. Collecting six vertices per particle
        // lets the whole system go out in a single draw call.
        for (const CRenderVertex& v :
             {vertex(corners[0], tex.tu0, tex.tv0), vertex(corners[1], tex.tu1, tex.tv0), vertex(corners[2], tex.tu0, tex.tv1),
              vertex(corners[2], tex.tu0, tex.tv1), vertex(corners[1], tex.tu1, tex.tv0), vertex(corners[3], tex.tu1, tex.tv1)})
            vertices.push_back(v);
        // The first figure is the area drawn, with the size counted once for each side; the second
        // is the texture's own area.
        if (statistics)
            renderer.AddFillStatistics(m_Desc.id.Str(), static_cast<double>(p.size) * w * h * p.size,
                                       static_cast<double>(m_Texture->GetWidth()) * m_Texture->GetHeight());
    }
    renderer.DrawTexturedTriangles(m_Texture, vertices.data(), static_cast<int>(vertices.size()));
    renderer.PopBlendMode();
}

}  // namespace mwk::graphics

// ---- particle XML

namespace mwk::res {

namespace {

constexpr std::size_t kMaxValue = 255;

// The "particle" element; each one starts from the defaults, the last one counts.
class CParticleElement : public CXmlSelfLoadedData {
public:
    // Attributes fill current one at a time, so those absent from the element keep their defaults.
    // An overlong value is cut and still applied, with a log entry.
    bool OnAttribute(core::CXmlParseRecord*, int, const core::CStringRef& name, const core::CStringRef& value,
                     bool) override {
        std::string v = value.Str();
        v.resize(std::strlen(v.c_str()));  // values are C strings: a 0 inside ends them
        if (v.size() > kMaxValue) {
            core::CLog::Instance()->LogMessage("particle", 3,
                                               "ParseParticleXml - value of '%s' is 256 characters or longer, cut",
                                               name.Str());
            v.resize(kMaxValue);
        }
        Apply(name.View(), v);
        return true;
    }
    bool OnElementEnd() override {
        result = current;
        current = graphics::CParticleDesc{};
        met = true;
        return true;
    }

    graphics::CParticleDesc current, result;
    bool met = false;

private:
    static float Float(const std::string& v) { return static_cast<float>(std::atof(v.c_str())); }
    // Going through an unsigned type keeps the low 32 bits, so where long has 64 bits a colour
    // written as 4294901760 gives the same value as -65536.
    static std::int32_t Int(const std::string& v) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::strtol(v.c_str(), nullptr, 10)));
    }
    // Numbers that cannot be read leave their targets alone: "10" sets the first and keeps the
    // second at its default. Float, in contrast, returns 0 for text that is no number.
    static void Pair(const std::string& v, float& a, float& b) { std::sscanf(v.c_str(), "%f %f", &a, &b); }
    static void Five(const std::string& v, float (&out)[5]) {
        std::sscanf(v.c_str(), "%f %f %f %f %f", &out[0], &out[1], &out[2], &out[3], &out[4]);
    }
    // The value is a decimal number with alpha in the top byte: -65536 is 0xFFFF0000, an opaque
    // red.
    static misc::CColor Color(const std::string& v) {
        const auto argb = static_cast<std::uint32_t>(Int(v));
        return {static_cast<std::int16_t>((argb >> 16) & 0xFF), static_cast<std::int16_t>((argb >> 8) & 0xFF),
                static_cast<std::int16_t>(argb & 0xFF), static_cast<std::int16_t>(argb >> 24)};
    }
    // Unknown names are ignored. The names are matched letter by letter, so the spelling "emiter"
    // has to stay as it is for existing files to load.
    void Apply(std::string_view n, const std::string& v) {
        graphics::CParticleDesc& d = current;
        if (n == "pos") Pair(v, d.posX, d.posY);
        else if (n == "direction") d.direction = Float(v);
        else if (n == "spread") d.spread = Float(v);
        else if (n == "start_speed_max") d.speedMax = Float(v);
        else if (n == "start_speed_min") d.speedMin = Float(v);
        else if (n == "rad_acc_max") d.radialMax = Float(v);
        else if (n == "rad_acc_min") d.radialMin = Float(v);
        else if (n == "tang_acc_max") d.tangentialMax = Float(v);
        else if (n == "tang_acc_min") d.tangentialMin = Float(v);
        else if (n == "grav_max") d.gravityMax = Float(v);
        else if (n == "grav_min") d.gravityMin = Float(v);
        else if (n == "wind_max") d.windMax = Float(v);
        else if (n == "wind_min") d.windMin = Float(v);
        else if (n == "life_time_max") d.lifeMax = Float(v);
        else if (n == "life_time_min") d.lifeMin = Float(v);
        else if (n == "max_life_particles") d.maxParticles = Int(v);
        else if (n == "emission") d.emission = Float(v);
        else if (n == "system_life_time") d.systemLife = Float(v);
        else if (n == "flags") d.flags = Int(v);
        else if (n == "wind_direction") d.windDirection = Float(v);
        else if (n == "emiter_type") d.emitterType = Int(v);
        else if (n == "emiter_size") Pair(v, d.emitterW, d.emitterH);
        else if (n == "emiter_angle") d.emitterAngle = Float(v);
        else if (n == "spin") Five(v, d.spin);
        else if (n == "size") Five(v, d.size);
        else if (n == "start_color") d.start = Color(v);
        else if (n == "mid_color") d.mid = Color(v);
        else if (n == "end_color") d.end = Color(v);
        else if (n == "var_color") d.variation = Color(v);
        else if (n == "base_var_color") d.baseVariation = Color(v);
        else if (n == "tex_id") d.texture = core::ToFixedString(core::CStringRef(v.data(), static_cast<std::uint32_t>(v.size())));
    }
};

}  // namespace

// Returns true with a new block in description, which the caller then owns and which comes from
// the global operator new. On failure description is not touched. A document in which no element
// was completed counts as a failure.
bool ParseParticleXml(void*& description, const char* text, std::uint32_t size) {
    CParticleElement particle;
    const core::CFileData file{text, size, core::CFileData::kView};
    if (particle.LoadFromXml(core::CFixedString<char, 88>("particle"), &file) != 0 || !particle.met) return false;
    void* block = ::operator new(kParticleDescriptionSize, std::nothrow);
    if (block == nullptr) return false;
    particle.result.Write(static_cast<unsigned char*>(block));
    description = block;
    return true;
}

}  // namespace mwk::res
