/*
 * Places a factory video in the scene, draws it and hit-tests it. Settings come from the record's
 * video part, which is kept by pointer and read again later for the id and the loop setting, so
 * the record must outlive the object. Two states are kept apart: m_Video is the video showing now,
 * and the VideoPlay flag says that PlayIfFlagged should start one. Saving and loading carry the
 * flag, not the running video.
 */
#include "qe/videoobject.h"

#include "engine/graphics/renderer.h"
#include "engine/graphics/video.h"
#include "engine/res/resourcemanager.h"
#include "engine/res/videosfactory.h"
#include "qe/levelrecords.h"
#include "qe/sceneobjectstate.h"

#include <cmath>

namespace qe {

namespace {

VideoSource g_VideoSource = nullptr;

// Null when there is no resource manager, no factory named "Video" or one of another type; Play
// then leaves the object without a video.
mwk::graphics::CVideo* FactoryVideo(const mwk::core::CFixedString88& id) {
    if (g_VideoSource) return g_VideoSource(id);
    mwk::res::CResourceManager* rm = mwk::res::CResourceManager::GetInstance();
    auto* videos = rm ? dynamic_cast<mwk::res::CVideosFactory*>(rm->FindFactory(mwk::core::CFixedString88("Video")))
                      : nullptr;
    return videos ? videos->GetVideo(id) : nullptr;
}

}  // namespace

void SetVideoSource(VideoSource source) { g_VideoSource = source; }

CVideoObject::CVideoObject(CScene* scene) : CSceneObject(scene) {}

void CVideoObject::InitFromRecord(const unsigned char* record) {
    CSceneObject::InitFromRecord(record);
    // Without a record m_Part stays null: the object doesn't loop, names no asset and Play finds
    // nothing.
    if (!record) return;
    m_Part = records::KindPart(record);
    const unsigned char* c = m_Part + records::kVideoColor;
    m_Color = mwk::misc::CColor(records::I16(c), records::I16(c + 2), records::I16(c + 4), records::I16(c + 6));
    m_X = records::F32(m_Part + records::kVideoX);
    m_Y = records::F32(m_Part + records::kVideoY);
    m_Width = records::F32(m_Part + records::kVideoWidth);
    m_Height = records::F32(m_Part + records::kVideoHeight);
    m_Angle = records::F32(m_Part + records::kVideoAngle);
    m_VideoFlags = static_cast<std::uint16_t>((records::U32(m_Part + records::kVideoAutoplay) ? VideoPlay : 0) |
                                              (records::U32(m_Part + records::kVideoFlipH) ? VideoFlipH : 0) |
                                              (records::U32(m_Part + records::kVideoFlipV) ? VideoFlipV : 0));
}

bool CVideoObject::IsLooping() const { return m_Part && records::U32(m_Part + records::kVideoLoop) != 0; }

mwk::res::ResultCode CVideoObject::GetAssetDependencies(std::list<Id>& ids, const Id&) {
    if (m_Part && *records::Text(m_Part + records::kVideoId)) ids.push_back(records::Str88(m_Part + records::kVideoId));
    return mwk::res::kResultOk;
}

void CVideoObject::Play() {
    // A looping video sets its own play flag, so it counts as playing in a saved state. One that
    // doesn't loop leaves the flag as it was.
    if (IsLooping()) m_VideoFlags |= VideoPlay;
    m_Video = nullptr;
    if (!m_Part) return;
    m_Video = FactoryVideo(records::Str88(m_Part + records::kVideoId));
    if (m_Video) m_Video->SetLooping(IsLooping());
}

void CVideoObject::PlayIfFlagged() {
    if (m_VideoFlags & VideoPlay) Play();
}

void CVideoObject::StopKeepingLoop() {
    m_Video = nullptr;
    if (!IsLooping()) m_VideoFlags &= static_cast<std::uint16_t>(~VideoPlay);
}

void CVideoObject::Stop() {
    m_VideoFlags &= static_cast<std::uint16_t>(~VideoPlay);
    m_Video = nullptr;
}

std::int64_t CVideoObject::GetLength() const { return m_Video ? m_Video->GetDuration() : 0; }

void CVideoObject::SetPosition(float x, float y) {
    m_X = x;
    m_Y = y;
}

void CVideoObject::SetSize(float width, float height) {
    m_Width = width;
    m_Height = height;
}

void CVideoObject::SaveState(CSceneObjectState& state) {
    std::uint32_t flags = GetFlags();
    // The playing bit lies above the 16 bits that LoadState hands back to SetFlags: object flags
    // 0x0003 are saved as 0x40000003 while the play flag is set.
    if (m_VideoFlags & VideoPlay) flags |= kStatePlaying;
    state.SetFlags(static_cast<int>(flags));
    state.SetZ(GetZ());
}

// A state of another object changes nothing. A matching one restores only the flag; the video
// starts when PlayIfFlagged is called.
bool CVideoObject::LoadState(const CSceneObjectState& state) {
    if (state.GetGuid() != GetGuid()) return false;
    const auto flags = static_cast<std::uint32_t>(state.GetFlags());
    SetZ(state.GetZ());
    if (flags & kStatePlaying) m_VideoFlags |= VideoPlay;
    else m_VideoFlags &= static_cast<std::uint16_t>(~VideoPlay);
    SetFlags(static_cast<std::uint16_t>(flags & 0xFFFF));
    return true;
}

void CVideoObject::Update() {
    if (!m_Video) return;
    // The end is checked before advancing, so a video that reaches its end in this call is dropped
    // at the next one.
    if (!IsLooping() && m_Video->GetPosition() >= m_Video->GetDuration()) {
        m_Video = nullptr;
        return;
    }
    m_Video->Update();
}

void CVideoObject::Render(mwk::graphics::CRenderer& renderer) {
    if (!m_Video) return;
    // m_X and m_Y are the centre: x 400 and width 200 put the left edge at 300. Without a flip or
    // turn no matrix is needed.
    if (!(m_VideoFlags & (VideoFlipH | VideoFlipV)) && !IsTurned(m_Angle)) {
        m_Video->Draw(&renderer, m_X - m_Width / 2, m_Y - m_Height / 2, m_Width, m_Height, m_Color);
        return;
    }
    using mwk::misc::CMatrix3x3;
    const float sx = (m_VideoFlags & VideoFlipH) ? -1.0f : 1.0f;
    const float sy = (m_VideoFlags & VideoFlipV) ? -1.0f : 1.0f;
    // The centre is moved to the origin first, so flip and turn happen about it, and only then to
    // its place. At x 400 and width 200, a horizontal flip takes the left edge from 0 through -100
    // and 100 to 500.
    CMatrix3x3 m = CMatrix3x3::Translation(-m_Width / 2, -m_Height / 2);
    m.MultiplyBy(CMatrix3x3::MakeScale(sx, sy));
    m.MultiplyBy(CMatrix3x3::Rotation(m_Angle));
    m.MultiplyBy(CMatrix3x3::Translation(m_X, m_Y));
    renderer.PushTransform();
    renderer.MultiplyTransform(m);
    m_Video->Draw(&renderer, 0.0f, 0.0f, m_Width, m_Height, m_Color);
    renderer.PopTransform();
}

bool CVideoObject::HitTest(const CScenePoint& point) {
    if (!m_Video) return false;
    float dx = static_cast<float>(point.x) - m_X;
    float dy = static_cast<float>(point.y) - m_Y;
    if (IsTurned(m_Angle)) {
        // Turns the point back by the angle instead of turning the rectangle. For a quarter turn,
        // the offset (0, 80) becomes (80, 0), which is inside a 200 by 100 video. dx is replaced
        // last because dy still needs the old value. Flips need no undoing, as they map the
        // rectangle onto itself.
        const float c = std::cos(-m_Angle), s = std::sin(-m_Angle);
        const float rx = dx * c - dy * s;
        dy = dy * c + dx * s;
        dx = rx;
    }
    const auto W = static_cast<float>(m_Video->GetWidth()), H = static_cast<float>(m_Video->GetHeight());
    if (m_Width == 0.0f || m_Height == 0.0f || W == 0.0f || H == 0.0f) return false;
    float u = dx + m_Width / 2, v = dy + m_Height / 2;
    // Scales to video pixels: a 640 wide video shown 320 wide turns u 160 into 320. A fraction in
    // the placed size is ignored here, so 200.5 against 200 pixels is not scaled.
    if (W != std::trunc(m_Width) || H != std::trunc(m_Height)) {
        u = u * W / m_Width;
        v = v * H / m_Height;
    }
    return u >= 0.0f && v >= 0.0f && u < W && v < H;
}

}  // namespace qe
