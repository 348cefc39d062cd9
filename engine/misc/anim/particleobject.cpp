/*
 * Puts one particle system into a clip by turning the object's position, angle and quad either
 * into emitter settings or into a matrix applied while drawing; m_FixedEmission chooses which.
 * Init records the loaded emission and emitter size, and SetQuad scales from those records, so
 * repeated calls do not compound. Play and SetFlags2 hold the emission back or let it go by
 * pausing the system's timer.
 */
#include "engine/misc/anim/particleobject.h"

#include "engine/graphics/renderer.h"
#include "engine/graphics/surface.h"
#include "engine/graphics/texture.h"
#include "engine/misc/anim/clipblob.h"

#include <algorithm>
#include <cmath>

namespace mwk::misc::anim {

using namespace clipblob;

namespace {

core::CTimeSystem::CTimer* RootTimer() {
    core::CTimeSystem* time = core::CTimeSystem::Instance();
    return time->CreateTimer(time->GetRootGroup());
}

// Multiplies two channels on a 0 to 255 scale: 128 with 128 gives 16384 / 255, cut to 64.
std::int16_t ParticleTint(std::int32_t a, std::int32_t b) {
    return static_cast<std::int16_t>(std::clamp(a * b / 255, 0, 255));
}

}  // namespace

CParticleObject::CParticleObject(const core::CFixedString88& id) : CClipObject(nullptr), m_System(RootTimer()) {
    SetPosition(GetPosition());
    m_System.ForgetPreviousPosition();
    SetAngle(GetAngle());
    CPoint2f quad[4];
    GetQuad(quad);
    SetQuad(quad);
    Init(id);
}

// The base values are read after Load, because loading replaces the whole description and with it
// any emission or emitter size SetQuad had set.
void CParticleObject::Init(const core::CFixedString88& id) {
    m_System.Reset();
    if (!id.IsEmpty()) m_System.Load(id);
    m_System.Advance(m_PreRun, 20);
    m_BaseEmission = m_System.GetEmission();
    m_BaseW = m_System.GetDescription().emitterW;
    m_BaseH = m_System.GetDescription().emitterH;
}

res::ResultCode CParticleObject::GetAssetDependencies(std::list<core::CFixedString88>& ids,
                                                      const core::CFixedString88& filter) {
    if (!m_System.GetDescription().id.IsEmpty()) ids.push_back(m_System.GetDescription().id);
    if (m_System.GetAssetDependencies(ids, core::CFixedString88()) != 0) return static_cast<res::ResultCode>(0x80000000u);
    return CClipObject::GetAssetDependencies(ids, filter);
}

void CParticleObject::SetPosition(const CPoint2f& p) {
    m_X = p.X;
    m_Y = p.Y;
    if (m_FixedEmission) m_System.SetPosition(p.X, p.Y);
}

void CParticleObject::GetQuad(CPoint2f corners[4]) const {
    const float w = m_ScaleX * BaseW() / 2, h = m_ScaleY * BaseH() / 2;
    corners[0] = {-w, -h};
    corners[1] = {w, -h};
    corners[2] = {w, h};
    corners[3] = {-w, h};
}

void CParticleObject::SetQuad(const CPoint2f c[4]) {
    // fabs drops mirroring, so flips travel only through m_Flip. BaseW and BaseH are at least 50,
    // which keeps a point emitter from dividing by zero.
    m_ScaleX = std::fabs(c[2].X - c[0].X) / BaseW();
    m_ScaleY = std::fabs(c[2].Y - c[0].Y) / BaseH();
    if (!m_Scale) {
        // Emission follows the area: 10 per second at scales 2 and 3 becomes 60, so the larger
        // emitter keeps its density.
        m_System.SetEmission(m_BaseEmission * m_ScaleX * m_ScaleY);
        m_System.SetRenderScale(1, 1);
    }
    if (m_Scale && m_FixedEmission) m_System.SetRenderScale(m_ScaleX, m_ScaleY);
    if (m_Scale && !m_FixedEmission) {
        // Here the system stays at its base size, since Render puts both scales into the matrix;
        // setting them here too would apply them twice.
        m_System.SetEmission(m_BaseEmission);
        m_System.SetRenderScale(1, 1);
        m_System.SetEmitterSize(m_BaseW, m_BaseH);
    }
    if (m_FixedEmission || !m_Scale) m_System.SetEmitterSize(m_ScaleX * m_BaseW, m_BaseH * m_ScaleY);
}

void CParticleObject::ResetQuad() {
    m_ScaleX = m_ScaleY = 1;
    CPoint2f quad[4];
    GetQuad(quad);
    SetQuad(quad);
}

void CParticleObject::SetAngle(float radians) {
    m_Angle = radians;
    // Without fixed emission the matrix in Render does the turning, so the system itself is given
    // 0.
    m_System.SetAngle(m_FixedEmission ? radians : 0.0f);
}

void CParticleObject::SetFlags2(std::int32_t flags) {
    core::CTimeSystem::CTimer* timer = m_System.GetTimer();
    if (GetState() != kPlaying) {
        if (timer != nullptr) timer->SetPaused(false);
    } else if (timer != nullptr) {
        // The three bits are tested in turn, each against the pause state the one before has left.
        // Flags 5 on a paused timer therefore start the system, then empty and pause it again.
        if (timer->IsPaused() && (flags & 1)) {
            timer->SetPaused(false);
            m_System.Advance(m_PreRun, 20);
        }
        if (!timer->IsPaused() && (flags & 2)) {
            m_System.Reset();
            m_System.Advance(m_PreRun, 20);
        }
        if (!timer->IsPaused() && (flags & 4)) {
            m_System.Reset();
            timer->SetPaused(true);
        }
    }
    m_Flags2 = flags;
}

void CParticleObject::RefreshResources() {
    // If the texture is not found, LoadTexture leaves the current one in place.
    if (!m_System.GetDescription().texture.IsEmpty()) m_System.LoadTexture(m_System.GetDescription().texture);
}

void CParticleObject::InitFromRecord(const unsigned char* record, LoadPathHelper* resolver) {
    if (record != nullptr) {
        Init(core::CFixedString88(FixedText(record + kParticleId)));
        m_PreRun = static_cast<std::int32_t>(ReadU32(record + kParticleAdvTime));
        m_FixedEmission = record[kParticleFixEmit] != 0;
        // Init has just replaced the description, position included, so the object's own position,
        // angle and quad are pushed into the system again.
        SetPosition(GetPosition());
        m_System.ForgetPreviousPosition();
        SetAngle(GetAngle());
        CPoint2f quad[4];
        GetQuad(quad);
        SetQuad(quad);
        m_Scale = record[kParticleScale] != 0;
        // SetQuad runs a second time because m_Scale picks its branch and has only now been read.
        GetQuad(quad);
        SetQuad(quad);
    }
    CClipObject::InitFromRecord(record, resolver);
}

void CParticleObject::Play() {
    if (GetState() == kStopped) {
        bool waits = false;
        // A single key point with the start bit is enough to make the system wait, empty and
        // paused, until SetFlags2 meets that bit. Otherwise it starts now, with its pre-run.
        for (std::uint32_t i = 0; i < GetKeyPointCount() && !waits; ++i) waits = (GetKeyPoint(i).cf & 1) != 0;
        m_System.Reset();
        core::CTimeSystem::CTimer* timer = m_System.GetTimer();
        if (waits) {
            if (timer != nullptr && !timer->IsPaused()) timer->SetPaused(true);
        } else {
            if (timer != nullptr) timer->SetPaused(false);
            m_System.Advance(m_PreRun, 20);
        }
    }
    CClipObject::Play();
}

bool CParticleObject::PrefetchResources() {
    graphics::CTexture* texture = m_System.GetTexture();
    if (texture != nullptr && texture->GetSurface() != nullptr) texture->GetSurface()->GetTexture();
    return true;
}

void CParticleObject::Render(graphics::CRenderer& renderer) {
    if (!IsVisible() || m_Color.a <= 0) return;
    const bool tint = m_Color.r < 255 || m_Color.g < 255 || m_Color.b < 255 || m_Color.a < 255;
    if (tint) {
        renderer.PushColor();
        const CColor c = renderer.GetColor();
        renderer.SetColor(CColor(ParticleTint(c.r, m_Color.r), ParticleTint(c.g, m_Color.g),
                                 ParticleTint(c.b, m_Color.b), ParticleTint(c.a, m_Color.a)));
    }
    // With fixed emission the particles already have their final coordinates, so a matrix is
    // needed only for a flip.
    const bool transform = !m_FixedEmission || m_Flip != 0;
    if (transform) {
        renderer.PushTransform();
        const float px = m_System.GetDescription().posX, py = m_System.GetDescription().posY;
        const float fx = (m_Flip & 1) ? -1.0f : 1.0f, fy = (m_Flip & 2) ? -1.0f : 1.0f;
        // The emitter is moved to the origin first, so that turning, scaling and mirroring happen
        // about it, and only then to the object's position.
        CMatrix3x3 m = CMatrix3x3::Translation(-px, -py);
        if (m_FixedEmission) {
            m.MultiplyBy(CMatrix3x3::MakeScale(fx, fy));
        } else {
            m.MultiplyBy(CMatrix3x3::Rotation(m_Angle));
            if (m_Scale) m.MultiplyBy(CMatrix3x3::MakeScale(m_ScaleX * fx, m_ScaleY * fy));
        }
        m.MultiplyBy(CMatrix3x3::Translation(m_X, m_Y));
        renderer.MultiplyTransform(m);
    }
    m_System.Render(renderer);
    if (transform) renderer.PopTransform();
    if (tint) renderer.PopColor();
}

}  // namespace mwk::misc::anim
