/*
 * Plays a whole clip as one object of an outer clip by passing operations on to the nested m_Clip.
 * Time and playback calls go to the base class first and then to the nested clip, so both stay in
 * step. Size has no field of its own: it lives in the nested clip's scale, which the quad methods
 * convert to and from corners.
 */
#include "engine/misc/anim/clipviewobject.h"

#include "engine/misc/anim/clipblob.h"

#include <cmath>

namespace mwk::misc::anim {

res::ResultCode CClipViewObject::GetAssetDependencies(std::list<core::CFixedString88>& ids,
                                                      const core::CFixedString88& filter) {
    if (!m_Clip.GetName().IsEmpty()) ids.push_back(m_Clip.GetName());
    // Any non-zero result becomes one failure code; ids already added stay in the list.
    if (m_Clip.GetAssetDependencies(ids, core::CFixedString88()) != 0) return static_cast<res::ResultCode>(0x80000000u);
    return CClipObject::GetAssetDependencies(ids, filter);
}

void CClipViewObject::Render(graphics::CRenderer& renderer) {
    if (IsVisible()) m_Clip.Render(renderer);
}

// Only the extent of the diagonal from corner 0 to corner 2 survives. Corners (-50,-20) and
// (50,20) give a scale of 100 by 40, which GetQuad turns back into the same corners; an offset or
// skew is lost.
void CClipViewObject::SetQuad(const CPoint2f corners[4]) {
    m_Clip.SetScale(std::fabs(corners[2].X - corners[0].X), std::fabs(corners[2].Y - corners[0].Y));
}

void CClipViewObject::GetQuad(CPoint2f corners[4]) const {
    const float w = m_Clip.GetScale().X * 0.5f, h = m_Clip.GetScale().Y * 0.5f;
    corners[0] = {-w, -h};
    corners[1] = {w, -h};
    corners[2] = {w, h};
    corners[3] = {-w, h};
}

void CClipViewObject::ResetQuad() {
    const float w = m_Clip.GetReferenceRect().w * 0.5f, h = m_Clip.GetReferenceRect().h * 0.5f;
    const CPoint2f corners[4] = {{-w, -h}, {w, -h}, {w, h}, {-w, h}};
    SetQuad(corners);
}

void CClipViewObject::InitFromRecord(const unsigned char* record, LoadPathHelper* resolver) {
    if (record != nullptr) {
        m_ClipId = core::CFixedString88(clipblob::FixedText(record + clipblob::kNestedClipId));
        m_Clip.Load(m_ClipId, true);
    }
    // Runs after the load so that the record's values apply to the loaded clip, and also runs for
    // a null record.
    CClipObject::InitFromRecord(record, resolver);
}

void CClipViewObject::SetSilent(bool silent) {
    CClipObject::SetSilent(silent);
    m_Clip.SetSilent(silent);
}

void CClipViewObject::StopSounds() {
    CClipObject::StopSounds();
    m_Clip.StopSounds();
}

void CClipViewObject::SetTime(std::int32_t t, bool evaluate, const CKeyPointTransform& transform) {
    CClipObject::SetTime(t, evaluate, transform);
    // The nested clip receives only the time, not the evaluate flag or the transform.
    m_Clip.SetTime(t);
}

void CClipViewObject::MoveToTime(std::int32_t t, bool evaluate, const CKeyPointTransform& transform) {
    CClipObject::MoveToTime(t, evaluate, transform);
    m_Clip.MoveToTime(t);
}

void CClipViewObject::Play() {
    CClipObject::Play();
    m_Clip.Play();
}

void CClipViewObject::Pause() {
    CClipObject::Pause();
    m_Clip.Pause();
}

void CClipViewObject::Stop() {
    CClipObject::Stop();
    m_Clip.Stop();
}

}  // namespace mwk::misc::anim
