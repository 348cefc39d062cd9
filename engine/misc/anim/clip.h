// A clip: the playing instance of a clip asset. It builds one clip object per record of
// the compiled clip blob (clipblob.h) that the clips factory keeps, owns them, and drives
// them as one: per-frame update, drawing under the clip's placement, time control,
// silence, lookups by name. InstallAnimationLinks gives the clips and particles factories
// their compiler, reader, blob check and dependency walks.
//
// A normal clip keeps the blob's coordinates and applies its placement when drawing; an
// absolute clip (header flag bit 0) pushes its placement into every key-point value, so
// its objects hold screen coordinates. The blob belongs to the clips factory and must
// outlive the clip. Main thread only.
#pragma once

#include "engine/core/fixedstring.h"
#include "engine/core/math.h"
#include "engine/core/resultcode.h"
#include "engine/core/timesystem.h"
#include "engine/misc/anim/clipobject.h"
#include "engine/misc/anim/clipsxmlparser.h"
#include "engine/misc/anim/particlesystem.h"
#include "engine/misc/anim/pathobject.h"

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string_view>
#include <vector>

namespace mwk::graphics {
class CRenderer;
}

namespace mwk::misc::anim {

using CFixedString88 = core::CFixedString<char, 88>;

class CClip : public res::IAssetDependencies {
public:
    enum EFlip : std::uint32_t { kFlipHorizontal = 1, kFlipVertical = 2 };

    // Empty: no objects, zero rectangle and placement, opaque white.
    CClip() = default;
    // Clones every object; a clone's parent path becomes the copy's path of the same name.
    CClip(const CClip& other);
    CClip& operator=(const CClip& other);
    ~CClip() override;

    // Builds the clip from the asset's compiled blob (the factory loads it when needed).
    // False, with the clip left empty and unnamed, when there is no such clip, its blob is
    // damaged, it would nest itself, or it nests more than 1000 clips in all, counted over
    // every level (logged). With reset the placement goes back to natural
    // size at the origin. A loaded clip plays from time 0 at once.
    bool Load(const CFixedString88& id, bool reset = true);
    // Deletes every object and path; the clip is empty.
    void Clear();
    // Ids the objects need (sound ids, image ids, nested clips, fonts), duplicates kept;
    // 0x80000000 as soon as one object fails. The filter is not used.
    res::ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& filter) override;

    // The per-frame step: every object's Tick, then its key-point evaluation.
    void Update();
    void Render(graphics::CRenderer& renderer);

    // Time controls reach every object, last to first.
    void SetTime(std::int32_t t);
    void MoveToTime(std::int32_t t);
    void Play();
    void Pause();
    void Stop();
    // Stop, then every object at time 0: the clip stands stopped on its first pose.
    void Rewind();
    void StopSounds();
    void SetSilent(bool silent);
    // The objects', then the path objects' resources.
    void RefreshResources();

    // In absolute mode these move, turn or stretch the objects (not the paths).
    void SetPosition(const CPoint2f& p);
    // In units of the reference rectangle's size: (w, h) is the natural size.
    void SetScale(float x, float y);
    void SetAngle(float radians);
    void SetColor(const CColor& color) { m_Color = color; }
    void SetAdditive(bool additive) { m_Additive = additive; }
    // Flip bits (EFlip); read when drawing and by the key-point transform.
    void SetFlags(std::uint32_t flags) { m_Flags = flags; }

    // The first object (or path object) in record order with this name; null: none.
    CClipObject* FindObject(std::string_view name) const;
    CPathObject* FindPathObject(std::string_view name);

    const CFixedString88& GetName() const { return m_Name; }
    bool IsEmpty() const { return m_Objects.empty() && m_Paths.empty(); }
    CPoint2f GetPosition() const { return m_Position; }
    CPoint2f GetScale() const { return m_Scale; }
    float GetAngle() const { return m_Angle; }
    const CColor& GetColor() const { return m_Color; }
    bool GetAdditive() const { return m_Additive; }
    std::uint32_t GetFlags() const { return m_Flags; }
    bool IsSilent() const { return m_Silent; }
    bool IsAbsolute() const { return m_Absolute; }
    const CClipReferenceRect& GetReferenceRect() const { return m_Rect; }
    // Image, particle, nested-clip and text objects in record order (owned by the clip).
    const std::vector<std::unique_ptr<CClipObject>>& GetObjects() const { return m_Objects; }
    std::size_t GetPathObjectCount() const { return m_Paths.size(); }
    // The key-point transform of the current placement (identity for a normal clip).
    CKeyPointTransform GetTransform() const;

private:
    void CopyFrom(const CClip& other);

    std::vector<std::unique_ptr<CClipObject>> m_Objects;
    std::deque<CPathObject> m_Paths;  // a deque: objects keep pointers to them
    CClipReferenceRect m_Rect;
    CFixedString88 m_Name;
    CPoint2f m_Position;
    CPoint2f m_Scale;
    float m_Angle = 0.0f;
    CColor m_Color{255, 255, 255, 255};
    std::uint32_t m_Flags = 0;
    bool m_Additive = false;
    bool m_Silent = false;
    bool m_Absolute = false;
};

// Installs the clip compiler, the particle reader and their dependency walks into the
// clips and particles factories.
void InstallAnimationLinks();

}  // namespace mwk::misc::anim
