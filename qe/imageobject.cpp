/*
 * Shows an image asset in a scene, runs its frame animation and answers whether a point touches a
 * visible pixel. InitFromRecord only stores the id and placement; LoadResources, or SetImageId and
 * SetImage in an open scene, binds the texture that the other methods work on. Update advances the
 * animation time, and Render and HitTest both derive the frame from it, so a hit is judged against
 * the picture being drawn. While no image is bound, these methods do nothing or answer false.
 */
#include "qe/imageobject.h"

#include "engine/core/timesystem.h"
#include "engine/graphics/renderer.h"
#include "engine/graphics/services.h"
#include "engine/graphics/surface.h"
#include "engine/graphics/texture.h"
#include "engine/res/alphamasks.h"
#include "qe/level.h"
#include "qe/levelrecords.h"
#include "qe/scene.h"

#include <algorithm>
#include <cmath>

namespace qe {

using mwk::graphics::CTexture;

std::int32_t LevelFrameDelta(const CScene* scene) {
    const CLevel* level = scene ? scene->GetLevel() : nullptr;
    if (level && level->GetTimerGroup()) return level->GetTimerGroup()->m_Delta;
    return mwk::core::CTimeSystem::Instance()->GetRootGroup()->m_Delta;
}

bool IsOpaquePixel(CTexture* image, std::int32_t x, std::int32_t y, std::int32_t time) {
    if (!image || x < 0 || y < 0) return false;
    const std::int32_t frame = image->IsAnimated() ? image->GetFrameAt(time) : -1;
    const auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
    std::uint32_t* pixel = image->GetPixel(ux, uy, frame);
    mwk::graphics::CSurface* surface = image->GetSurface();
    if (!pixel && surface && !surface->GetPixels()) {
        // No memory copy yet: make the device texture and read it back once.
        surface->GetTexture();
        image->AllocatePixels();
        image->FetchPixels();
        pixel = image->GetPixel(ux, uy, frame);
    }
    // Alpha is the top byte of the pixel, so 0x01000000 counts as opaque and 0x00FFFFFF does not.
    // A pixel still null after the fetch answers false.
    return pixel && *pixel > 0xFFFFFFu;
}

CImageObject::CImageObject(CScene* scene) : CSceneObject(scene) {}

void CImageObject::InitFromRecord(const unsigned char* record) {
    CSceneObject::InitFromRecord(record);
    // The base class has already been called with the null record; the image fields keep their
    // values.
    if (!record) return;
    const unsigned char* part = records::KindPart(record);
    m_ImageId = records::Str88(part + records::kImageId);
    const unsigned char* c = part + records::kImageColor;
    m_Color = mwk::misc::CColor(records::I16(c), records::I16(c + 2), records::I16(c + 4), records::I16(c + 6));
    m_X = records::F32(part + records::kImageX);
    m_Y = records::F32(part + records::kImageY);
    m_Width = records::F32(part + records::kImageWidth);
    m_Height = records::F32(part + records::kImageHeight);
    m_Angle = records::F32(part + records::kImageAngle);
    m_Flip = static_cast<std::uint8_t>((records::U32(part + records::kImageFlipH) != 0 ? FlipHorizontal : 0) |
                                       (records::U32(part + records::kImageFlipV) != 0 ? FlipVertical : 0));
}

mwk::res::ResultCode CImageObject::GetAssetDependencies(std::list<Id>& ids, const Id&) {
    // Reports the id of the bound image, not m_ImageId, so nothing is added before the image is
    // bound.
    if (m_Image && m_Image->GetDesc() && !m_Image->GetDesc()->m_Id.IsEmpty()) ids.push_back(m_Image->GetDesc()->m_Id);
    return mwk::res::kResultOk;
}

void CImageObject::Update() {
    if (!m_Image || !m_Image->IsAnimated() || m_AnimationPaused) return;
    // Whole milliseconds only: a delta of 15 at speed 0.5 gives 7.5 and advances by 7. A negative
    // speed runs the time backwards.
    const double step = std::trunc(static_cast<double>(LevelFrameDelta(GetScene())) * m_AnimationSpeed);
    if (std::isfinite(step)) {
        // Wraps like the 32-bit clock it follows, never overflowing.
        const auto next = static_cast<std::int64_t>(m_AnimationTime) + static_cast<std::int64_t>(std::clamp(step, -2e9, 2e9));
        m_AnimationTime = static_cast<std::int32_t>(static_cast<std::uint32_t>(next));
    }
}

void CImageObject::SetPosition(float x, float y) {
    m_X = x;
    m_Y = y;
}

void CImageObject::SetSize(float width, float height) {
    m_Width = width;
    m_Height = height;
}

bool CImageObject::LoadResources() {
    m_Image = m_ImageId.IsEmpty() ? nullptr : mwk::graphics::GraphicsFactoryServices()->GetImage(m_ImageId);
    // Fetching the device texture here spares a visible object from doing it at its first drawing.
    // An image that could not be found is not reported, since the answer is true either way.
    if (m_Image && !HasAnyFlag(FlagHidden | FlagExcluded) && m_Image->GetSurface()) m_Image->GetSurface()->GetTexture();
    return true;
}

bool CImageObject::SetImageId(const Id& id) {
    m_ImageId = id;
    if (GetScene() && GetScene()->IsOpen()) LoadResources();
    return true;
}

bool CImageObject::SetImage(CTexture* image) {
    if (!GetScene() || !GetScene()->IsOpen()) return false;
    m_Image = image;
    // A null image, or one without a description, leaves the old id in place, and a later
    // LoadResources binds by that id again.
    if (image && image->GetDesc()) m_ImageId = image->GetDesc()->m_Id;
    return true;
}

std::int32_t CImageObject::SetFrame(std::uint32_t index) {
    // A refused index leaves the animation time unchanged.
    if (!m_Image || !m_Image->GetAnimDesc() || index >= m_Image->GetAnimDesc()->sequence.count) return 0;
    m_AnimationTime = m_Image->GetFrameStartTime(index);
    return m_AnimationTime;
}

std::int32_t CImageObject::GetAnimationLength() const {
    if (!m_Image || !m_Image->GetAnimDesc()) return 0;
    // A total of 1000 at speed 2 gives 500; a negative speed gives a negative length.
    const double length = std::trunc(m_Image->GetAnimDesc()->sequence.total / static_cast<double>(m_AnimationSpeed));
    // A speed of 0 (or a wild one) gives no length rather than an overflowing cast.
    if (!std::isfinite(length) || std::fabs(length) > 2147483647.0) return 0;
    return static_cast<std::int32_t>(length);
}

void CImageObject::Render(mwk::graphics::CRenderer& renderer) {
    if (!m_Image) return;
    const std::int32_t frame = m_Image->IsAnimated() ? m_Image->GetFrameAt(m_AnimationTime) : -1;
    const auto f = static_cast<std::uint32_t>(frame);
    // The plain case needs no transform: an image of 100 x 50 centred on (200, 100) is drawn from
    // (150, 75).
    if (m_Flip == 0 && !IsTurned(m_Angle)) {
        renderer.DrawTextureFrame(m_Image, {m_X - m_Width / 2, m_Y - m_Height / 2, m_Width, m_Height}, f, m_Color);
        return;
    }
    using mwk::misc::CMatrix3x3;
    const float sx = (m_Flip & FlipHorizontal) ? -1.0f : 1.0f;
    const float sy = (m_Flip & FlipVertical) ? -1.0f : 1.0f;
    // The rectangle below is centred on the origin, so mirroring and turning pivot on the object's
    // centre; the translation to its place is multiplied in last. Push and pop must stay paired,
    // or the transform would leak into later drawing.
    CMatrix3x3 m = CMatrix3x3::MakeScale(sx, sy);
    m.MultiplyBy(CMatrix3x3::Rotation(m_Angle));
    m.MultiplyBy(CMatrix3x3::Translation(m_X, m_Y));
    renderer.PushTransform();
    renderer.MultiplyTransform(m);
    renderer.DrawTextureFrame(m_Image, {-m_Width / 2, -m_Height / 2, m_Width, m_Height}, f, m_Color);
    renderer.PopTransform();
}

bool CImageObject::HitTest(const CScenePoint& point) {
    if (!m_Image) return false;
    float dx = static_cast<float>(point.x) - m_X;
    float dy = static_cast<float>(point.y) - m_Y;
    if (IsTurned(m_Angle)) {
        // Turns the point back by the object's angle. `rx` is kept aside because the new dy still
        // needs the old dx.
        const float c = std::cos(-m_Angle), s = std::sin(-m_Angle);
        const float rx = dx * c - dy * s;
        dy = dy * c + dx * s;
        dx = rx;
    }
    const float W = m_Image->GetWidth(), H = m_Image->GetHeight();
    // A zero size in the scene or in pixels is never hit (no division by zero).
    if (m_Width == 0.0f || m_Height == 0.0f || W == 0.0f || H == 0.0f) return false;
    float u = dx + m_Width / 2, v = dy + m_Height / 2;
    // Converts scene units to image pixels. With an image 200 wide shown 100 wide, a point 10
    // right of the centre gives u = 60, then 60 * 200 / 100 = 120. Sizes that differ only by a
    // fraction are taken as 1:1.
    if (W != std::trunc(m_Width) || H != std::trunc(m_Height)) {
        u = u * W / m_Width;
        v = v * H / m_Height;
    }
    // Written so that NaN is outside too.
    if (!(u >= 0.0f && v >= 0.0f && u < W && v < H)) return false;
    // Mirroring is undone last: at W 200, u = 120 becomes column 79. For u = 199.5 the result is
    // -0.5, which the cast turns into column 0.
    const auto X = static_cast<std::int32_t>((m_Flip & FlipHorizontal) ? W - u - 1 : u);
    const auto Y = static_cast<std::int32_t>((m_Flip & FlipVertical) ? H - v - 1 : v);
    if (mwk::res::CAlphamasksFactory* masks = mwk::res::CAlphamasksFactory::GetInstance()) {
        // 2 is a hit and 1 a miss; any other answer leaves the decision to the pixel itself.
        const int answer = masks->HitTest(m_Image, X, Y);
        if (answer == 2) return true;
        if (answer == 1) return false;
    }
    return IsOpaquePixel(m_Image, X, Y, m_AnimationTime);
}

}  // namespace qe
