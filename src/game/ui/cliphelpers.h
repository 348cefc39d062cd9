// Small clip adjustments for game windows: a clip's play length, a picture swapped into an
// image object, and an object's path replaced by a straight move. Main thread only.
#pragma once

#include "engine/core/fixedstring.h"
#include "engine/core/math.h"

#include <cstdint>
#include <string_view>

namespace mwk::misc::anim {
class CClip;
class CClipObject;
class CImageObject;
}  // namespace mwk::misc::anim

namespace game {

// The longest play-once object's duration in ms (a later object must be strictly longer),
// divided by that object's speed factor when the factor is above 1; 0 for an empty clip.
std::int32_t GetClipDuration(const mwk::misc::anim::CClip& clip);
// Image objects only (type "image"); null does nothing.
void SetClipObjectImage(mwk::misc::anim::CClipObject* object, const mwk::core::CFixedString88& imageId);
// The named object's key points become two: one at `from`, one at `to`. The first keeps
// the time of the object's first key point and the second that of its last, so the move
// takes the object's own time (0 and 0 when it had none). No such object: nothing.
void SetClipObjectPath(mwk::misc::anim::CClip& clip, const mwk::misc::CPoint2f& from, const mwk::misc::CPoint2f& to,
                       std::string_view objectName);

// Icon clips: the clip view object `holder` of `clip` holds a clip whose image object `image`
// shows the picture. Null when that structure is not there.
mwk::misc::anim::CImageObject* FindNestedClipImage(const mwk::misc::anim::CClip& clip, std::string_view holder,
                                                   std::string_view image);
// The image object shows `imageId` at the picture's own size times `scale`, centred where it
// was. Its key points are first detached from the clip data that every clip of the same id
// shares, then scaled with it, so the animation keeps its shape at the new size and other
// clips keep theirs. A picture that is not loaded changes the id only. Null does nothing.
void ShowClipPicture(mwk::misc::anim::CImageObject* object, const mwk::core::CFixedString88& imageId, float scale = 1.0f);
// The picture's own size (0 x 0 without one).
mwk::misc::CPoint2f ClipPictureSize(const mwk::misc::anim::CImageObject& object);
// Width and height of an object's quad: the largest minus the smallest corner coordinate.
mwk::misc::CPoint2f ClipQuadSize(const mwk::misc::anim::CClipObject& object);

}  // namespace game
