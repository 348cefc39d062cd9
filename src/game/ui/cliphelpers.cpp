/*
 * Adjusts clips after they are loaded: measures their play time, swaps pictures, straightens paths
 * and rescales image objects. The object type is checked by its type name before each downcast, so
 * a clip with another structure leads to null or to no change. ShowClipPicture is the most
 * involved: it compares the picture's size with the size the clip gives the object, then applies
 * that ratio both to the object's own key points and to its current quad.
 */
#include "src/game/ui/cliphelpers.h"

#include "engine/graphics/texture.h"
#include "engine/misc/anim/clip.h"
#include "engine/misc/anim/clipblob.h"
#include "engine/misc/anim/clipobject.h"
#include "engine/misc/anim/clipviewobject.h"
#include "engine/misc/anim/imageobject.h"

#include <algorithm>
#include <cstring>

namespace game {

using mwk::misc::anim::CClipObject;

// Objects in other loop modes do not count. If the longest play-once object lasts 1200 ms with a
// speed factor of 2, the result is 600; a factor of 0.5 leaves it at 1200, since only factors
// above 1 are applied.
std::int32_t GetClipDuration(const mwk::misc::anim::CClip& clip) {
    std::int32_t longest = 0;
    float factor = 1.0f;
    bool any = false;
    for (const auto& object : clip.GetObjects()) {
        if (object->GetLoopMode() != CClipObject::kOnce) continue;
        const std::int32_t duration = object->GetDuration();
        // The flag lets the first play-once object in even when its duration is 0, so that its
        // factor is the one recorded.
        if (!any || duration > longest) {
            any = true;
            longest = duration;
            factor = object->GetSpeedFactor().value_or(1.0f);
        }
    }
    if (factor > 1.0f) return static_cast<std::int32_t>(static_cast<float>(longest) / factor);
    return longest;
}

void SetClipObjectImage(CClipObject* object, const mwk::core::CFixedString88& imageId) {
    if (object == nullptr || std::strcmp(object->GetTypeName(), "image") != 0) return;
    static_cast<mwk::misc::anim::CImageObject*>(object)->SetImage(imageId);
}

void SetClipObjectPath(mwk::misc::anim::CClip& clip, const mwk::misc::CPoint2f& from, const mwk::misc::CPoint2f& to,
                       std::string_view objectName) {
    CClipObject* object = clip.FindObject(objectName);
    if (object == nullptr) return;
    const std::uint32_t count = object->GetKeyPointCount();
    // Both times must be read before RemoveKeyPoints, which discards the points that hold them.
    const std::int32_t first = count > 0 ? object->GetKeyPoint(0).t : 0;
    const std::int32_t last = count > 0 ? object->GetKeyPoint(count - 1).t : 0;
    object->RemoveKeyPoints();
    object->AppendKeyPoint(first, from);
    object->AppendKeyPoint(last, to);
}

mwk::misc::anim::CImageObject* FindNestedClipImage(const mwk::misc::anim::CClip& clip, std::string_view holder,
                                                   std::string_view image) {
    CClipObject* outer = clip.FindObject(holder);
    // Both levels are checked: the holder must be a clip view before its inner clip can be
    // searched, and the object found there must be an image.
    if (outer == nullptr || std::strcmp(outer->GetTypeName(), "clip") != 0) return nullptr;
    CClipObject* inner = static_cast<mwk::misc::anim::CClipViewObject*>(outer)->GetClip().FindObject(image);
    if (inner == nullptr || std::strcmp(inner->GetTypeName(), "image") != 0) return nullptr;
    return static_cast<mwk::misc::anim::CImageObject*>(inner);
}

mwk::misc::CPoint2f ClipPictureSize(const mwk::misc::anim::CImageObject& object) {
    const mwk::graphics::CTexture* texture = object.GetTexture();
    if (texture == nullptr) return {0.0f, 0.0f};
    return {static_cast<float>(texture->GetWidth()), static_cast<float>(texture->GetHeight())};
}

namespace {

// Size of the upright box around the four corners, so a rotated quad measures larger than its own
// sides.
mwk::misc::CPoint2f CornersSize(const mwk::misc::CPoint2f corners[4]) {
    float minX = corners[0].X, maxX = corners[0].X, minY = corners[0].Y, maxY = corners[0].Y;
    for (int i = 1; i < 4; ++i) {
        minX = std::min(minX, corners[i].X);
        maxX = std::max(maxX, corners[i].X);
        minY = std::min(minY, corners[i].Y);
        maxY = std::max(maxY, corners[i].Y);
    }
    return {maxX - minX, maxY - minY};
}

// Scales about the mean of the four corners, which therefore stays in place. With the centre at x
// = 20 and rx = 1.5, a corner at x = 10 moves to x = 5.
void ScaleCorners(mwk::misc::CPoint2f corners[4], float rx, float ry) {
    float cx = 0.0f, cy = 0.0f;
    for (int i = 0; i < 4; ++i) {
        cx += corners[i].X * 0.25f;
        cy += corners[i].Y * 0.25f;
    }
    for (int i = 0; i < 4; ++i) corners[i] = {cx + (corners[i].X - cx) * rx, cy + (corners[i].Y - cy) * ry};
}

}  // namespace

mwk::misc::CPoint2f ClipQuadSize(const CClipObject& object) {
    mwk::misc::CPoint2f corners[4];
    object.GetQuad(corners);
    return CornersSize(corners);
}

// A 200 x 100 picture at scale 0.5 should show as 100 x 50; if the clip gives the object 50 x 50,
// the ratios are rx = 2 and ry = 1, and each quad is scaled by them about its own centre.
void ShowClipPicture(mwk::misc::anim::CImageObject* object, const mwk::core::CFixedString88& imageId, float scale) {
    if (object == nullptr) return;
    // The image is set first because the size read next comes from the object's texture.
    object->SetImage(imageId);
    const mwk::misc::CPoint2f picture = ClipPictureSize(*object);
    // Written as a negated comparison so that a NaN scale is turned away too.
    if (picture.X <= 0.0f || picture.Y <= 0.0f || !(scale > 0.0f)) return;
    // The size the clip gives the object: its first key point's, else its current quad's.
    mwk::misc::CPoint2f base = ClipQuadSize(*object);
    if (object->GetKeyPointCount() > 0) {
        const mwk::misc::anim::CKeyValues first = object->GetKeyPoint(0);
        base = CornersSize(first.py);
    }
    // A base without width or height cannot serve as a divisor, so the quad is reset and the key
    // points stay as they are.
    if (base.X <= 0.0f || base.Y <= 0.0f) {
        object->ResetQuad();
        return;
    }
    const float rx = picture.X * scale / base.X, ry = picture.Y * scale / base.Y;
    // Must come before the writes below; otherwise they would reach the key point data shared with
    // other clips.
    object->DetachKeyPoints();
    using namespace mwk::misc::anim::clipblob;
    for (std::uint32_t i = 0; i < object->GetKeyPointCount(); ++i) {
        unsigned char* key = object->GetOwnKeyPoint(i);
        if (key == nullptr) break;
        mwk::misc::CPoint2f corners[4];
        // Each corner takes 8 bytes in the key point: x as a float, then y 4 bytes further on.
        for (int c = 0; c < 4; ++c)
            corners[c] = {ReadF32(key + kKpQuad + 8 * c), ReadF32(key + kKpQuad + 8 * c + 4)};
        ScaleCorners(corners, rx, ry);
        for (int c = 0; c < 4; ++c) {
            WriteF32(key + kKpQuad + 8 * c, corners[c].X);
            WriteF32(key + kKpQuad + 8 * c + 4, corners[c].Y);
        }
    }
    // The current quad gets the same ratios, so the object already has the new size without
    // waiting for a key point to be applied.
    mwk::misc::CPoint2f corners[4];
    object->GetQuad(corners);
    ScaleCorners(corners, rx, ry);
    object->SetQuad(corners);
}

}  // namespace game
