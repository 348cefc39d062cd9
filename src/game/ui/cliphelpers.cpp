#include "src/game/ui/cliphelpers.h"

#include "engine/misc/anim/clip.h"
#include "engine/misc/anim/clipobject.h"
#include "engine/misc/anim/imageobject.h"

#include <cstring>

namespace game {

using mwk::misc::anim::CClipObject;

std::int32_t GetClipDuration(const mwk::misc::anim::CClip& clip) {
    std::int32_t longest = 0;
    float factor = 1.0f;
    bool any = false;
    for (const auto& object : clip.GetObjects()) {
        if (object->GetLoopMode() != CClipObject::kOnce) continue;
        const std::int32_t duration = object->GetDuration();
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
    const std::int32_t first = count > 0 ? object->GetKeyPoint(0).t : 0;
    const std::int32_t last = count > 0 ? object->GetKeyPoint(count - 1).t : 0;
    object->RemoveKeyPoints();
    object->AppendKeyPoint(first, from);
    object->AppendKeyPoint(last, to);
}

}  // namespace game
