/*
 * Places an animated clip in a scene: loads it as the level record says, advances and draws it,
 * saves its playing state and answers hit tests down to single pixels. InitFromRecord only keeps a
 * pointer into the record, LoadResources fills the clip and is to be called again until it returns
 * true, and Prepare brings the clip to its first shown state. Update, Render, LoadState and the
 * pixel part of HitTest may come in different orders, so each calls Prepare, which acts once per
 * load. The playing, prepared and pixel-hit bits they share live in m_State.
 */
#include "qe/clipobject.h"

#include "engine/graphics/texture.h"
#include "engine/misc/anim/clipprefetcher.h"
#include "engine/misc/anim/clipviewobject.h"
#include "engine/misc/anim/imageobject.h"
#include "engine/res/alphamasks.h"
#include "qe/imageobject.h"
#include "qe/levelrecords.h"
#include "qe/sceneobjectstate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qe {

namespace {

using mwk::misc::CPoint2f;
namespace anim = mwk::misc::anim;

CPoint2f Rotated(CPoint2f d, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {d.X * c - d.Y * s, d.Y * c + d.X * s};
}

// None lets the search go on to the next object; Miss ends it, as Hit does.
enum class PixelAnswer { None, Hit, Miss };

// The pixel test of a point in the clip's reference units, through nested clips; an
// alpha mask's answer decides the whole test at once.
PixelAnswer ClipPixelTest(const anim::CClip& clip, CPoint2f p, int depth) {
    const CPoint2f scale = clip.GetScale();
    // Stops below 64 nested levels and at sizes too small to divide by.
    if (depth > 64 || std::fabs(scale.X) <= 0.1f || std::fabs(scale.Y) <= 0.1f) return PixelAnswer::None;
    for (const auto& object : clip.GetObjects()) {
        if (!object->IsVisible()) continue;
        const char* type = object->GetTypeName();
        if (std::strcmp(type, "clip") == 0) {
            const auto* view = static_cast<const anim::CClipViewObject*>(object.get());
            if (!view->HitTest(p)) continue;
            const anim::CClip& n = view->GetClip();
            const CPoint2f ns = n.GetScale();
            if (std::fabs(ns.X) <= 0.1f || std::fabs(ns.Y) <= 0.1f) continue;
            const anim::CClipReferenceRect& r = n.GetReferenceRect();
            CPoint2f d = Rotated(p - n.GetPosition(), -n.GetAngle());
            // GetScale is the shown size, not a factor, so this maps an offset from the centre to
            // reference units counted from the corner: offset 10, shown width 50, reference width
            // 100 gives 10 * 100 / 50 + 50 = 70.
            d = {d.X * r.w / ns.X + r.w / 2, d.Y * r.h / ns.Y + r.h / 2};
            const PixelAnswer a = ClipPixelTest(n, d, depth + 1);
            if (a != PixelAnswer::None) return a;
        } else if (std::strcmp(type, "image") == 0) {
            const auto* image = static_cast<const anim::CImageObject*>(object.get());
            mwk::graphics::CTexture* texture = image->GetTexture();
            if (!texture || !image->GetOrientedRect().Contains(p)) continue;
            CPoint2f quad[4];
            image->GetQuad(quad);
            const float w = std::fabs(quad[2].X - quad[0].X), h = std::fabs(quad[2].Y - quad[0].Y);
            if (!(w > 0.1f && h > 0.1f)) continue;
            const int W = texture->GetWidth(), H = texture->GetHeight();
            CPoint2f d = Rotated(p - image->GetPosition(), -image->GetAngle());
            d = {d.X * static_cast<float>(W) / w, d.Y * static_cast<float>(H) / h};
            const float fx = d.X + static_cast<float>(W / 2), fy = d.Y + static_cast<float>(H / 2);
            // Written so that NaN and far-off points stay out of the integer casts.
            if (!(fx > -1.0f && fy > -1.0f && fx < static_cast<float>(W) && fy < static_cast<float>(H))) continue;
            // The cast cuts toward zero, so fx between -1 and 0 falls on pixel 0; the test above
            // lets it in.
            const auto X = static_cast<std::int32_t>(fx), Y = static_cast<std::int32_t>(fy);
            if (mwk::res::CAlphamasksFactory* masks = mwk::res::CAlphamasksFactory::GetInstance()) {
                const int answer = masks->HitTest(texture, X, Y);
                if (answer == 2) return PixelAnswer::Hit;
                if (answer == 1) return PixelAnswer::Miss;
            }
            // Reached without a decisive mask answer; a transparent pixel does not end the search,
            // as an object later in the list may still be hit.
            if (IsOpaquePixel(texture, X, Y, image->GetAnimationTime())) return PixelAnswer::Hit;
        }
    }
    return PixelAnswer::None;
}

}  // namespace

CClipObject::CClipObject(CScene* scene) : CSceneObject(scene) {}

// m_Prefetcher is left empty: it works on the objects of the other clip, and a clone gets its own
// when its LoadResources runs.
CClipObject::CClipObject(const CClipObject& other)
    : CSceneObject(other), m_Clip(other.m_Clip), m_State(other.m_State), m_Part(other.m_Part) {}

CClipObject::~CClipObject() = default;

void CClipObject::InitFromRecord(const unsigned char* record) {
    CSceneObject::InitFromRecord(record);
    if (!record) return;
    m_Part = records::KindPart(record);
    m_State = static_cast<std::uint8_t>((records::U32(m_Part + records::kClipUseAlpha) ? StatePixelHits : 0) |
                                        (records::U32(m_Part + records::kClipPlay) ? StatePlaying : 0));
}

mwk::res::ResultCode CClipObject::GetAssetDependencies(std::list<Id>& ids, const Id&) {
    if (!m_Clip.GetName().IsEmpty()) ids.push_back(m_Clip.GetName());
    return m_Clip.GetAssetDependencies(ids, Id());
}

void CClipObject::Prepare() {
    if ((m_State & StatePrepared) || !m_Part) return;
    // Until Load has given the clip the record's id nothing is marked, so a later call tries
    // again.
    if (!(m_Clip.GetName() == records::Str88(m_Part + records::kClipId))) return;
    m_State |= StatePrepared;
    const bool silent = m_Clip.IsSilent();
    // Muted, because moving through the clip's time could set off its sounds; the earlier setting
    // is put back at the end.
    m_Clip.SetSilent(true);
    m_Clip.SetTime(0);
    const std::int32_t length = GetClipLength();
    if ((m_State & StatePlaying) && length > 0) m_Clip.MoveToTime(length);
    m_Clip.StopSounds();
    m_Clip.SetSilent(silent);
}

void CClipObject::Update() {
    Prepare();
    if (m_State & StatePlaying) m_Clip.Update();
}

void CClipObject::Render(mwk::graphics::CRenderer& renderer) {
    Prepare();
    m_Clip.Render(renderer);
}

bool CClipObject::LoadResources() {
    // Later calls land here: one Step each, until nothing is left to fetch.
    if (m_Prefetcher) {
        if (!m_Prefetcher->Step()) return false;
        m_Prefetcher.reset();
        return true;
    }
    if (!m_Part) return true;
    m_Clip.Load(records::Str88(m_Part + records::kClipId), true);
    const unsigned char* c = m_Part + records::kClipColor;
    m_Clip.SetColor(mwk::misc::CColor(records::I16(c), records::I16(c + 2), records::I16(c + 4), records::I16(c + 6)));
    m_Clip.SetPosition({records::F32(m_Part + records::kClipX), records::F32(m_Part + records::kClipY)});
    m_Clip.SetScale(records::F32(m_Part + records::kClipWidth), records::F32(m_Part + records::kClipHeight));
    m_Clip.SetAngle(records::F32(m_Part + records::kClipAngle));
    m_Clip.SetFlags((records::U32(m_Part + records::kClipFlipH) ? anim::CClip::kFlipHorizontal : 0u) |
                    (records::U32(m_Part + records::kClipFlipV) ? anim::CClip::kFlipVertical : 0u));
    Prepare();
    // A hidden or excluded clip is not prefetched and counts as loaded at once.
    if (HasAnyFlag(FlagHidden | FlagExcluded)) return true;
    m_Prefetcher = std::make_unique<anim::CClipPrefetcher>();
    m_Prefetcher->Start(m_Clip);  // with nothing to fetch, its first Step answers true
    return false;
}

void CClipObject::UnloadResources() {
    // The prefetcher points at the clip's objects, which go now.
    m_Prefetcher.reset();
    m_Clip.Clear();
    // The next load must prepare the new objects again.
    m_State &= static_cast<std::uint8_t>(~StatePrepared);
}

void CClipObject::SaveState(CSceneObjectState& state) {
    std::uint32_t flags = GetFlags();
    if (m_State & StatePlaying) flags |= kStatePlaying;
    state.SetFlags(static_cast<int>(flags));
    state.SetZ(GetZ());
}

bool CClipObject::LoadState(const CSceneObjectState& state) {
    if (state.GetGuid() != GetGuid()) return false;
    const auto flags = static_cast<std::uint32_t>(state.GetFlags());
    SetZ(state.GetZ());
    if (flags & kStatePlaying) m_State |= StatePlaying;
    else m_State &= static_cast<std::uint8_t>(~StatePlaying);
    SetFlags(static_cast<std::uint16_t>(flags & 0xFFFF));
    // Comes after the playing bit is set, since Prepare reads it to decide whether to run the clip
    // forward by its length.
    Prepare();
    return true;
}

void CClipObject::Play() {
    m_State |= StatePlaying;
    m_Clip.Stop();
    m_Clip.SetTime(0);
    m_Clip.Play();
}

void CClipObject::Stop() {
    m_State &= static_cast<std::uint8_t>(~StatePlaying);
    m_Clip.Stop();
}

std::int32_t CClipObject::GetClipLength() const {
    std::int32_t longest = -1;
    bool any = false;
    for (const auto& object : m_Clip.GetObjects()) {
        // Children are skipped: top-level objects of 300 and 500 ms with a child of 900 give 500.
        if (object->GetParent()) continue;
        const std::int32_t d = object->GetDuration();
        longest = any ? std::max(longest, d) : d;
        any = true;
    }
    return longest;
}

bool CClipObject::HitTest(const CScenePoint& point) {
    const CPoint2f s = m_Clip.GetScale();
    const anim::CClipReferenceRect& r = m_Clip.GetReferenceRect();
    if (s.X == 0.0f || s.Y == 0.0f || r.w == 0.0f || r.h == 0.0f) return false;
    const CPoint2f c = m_Clip.GetPosition();
    CPoint2f d(static_cast<float>(point.x) - c.X, static_cast<float>(point.y) - c.Y);
    const float a = m_Clip.GetAngle();
    if (IsTurned(a)) d = Rotated(d, -a);
    float u = d.X + s.X / 2, v = d.Y + s.Y / 2;
    // Rescales only when the whole-number sizes differ. Reference width 100 shown 200 wide, a
    // point 60 right of the centre: u = 160, then 100 / 200 * 160 = 80.
    if (std::trunc(r.w) != std::trunc(s.X) || std::trunc(r.h) != std::trunc(s.Y)) {
        u = std::trunc(r.w) / s.X * u;
        v = std::trunc(r.h) / s.Y * v;
    }
    if (!(u >= 0.0f && v >= 0.0f && u < r.w && v < r.h)) return false;
    if (!(m_State & StatePixelHits)) return true;
    // The pixel asked for depends on each image's animation time, so the clip must be at its
    // prepared time first.
    Prepare();
    return ClipPixelTest(m_Clip, {u, v}, 0) == PixelAnswer::Hit;
}

}  // namespace qe
