// The base of every visible or tappable thing in a scene: image, group, clip, area and
// video objects and the game's classes derived from them. An object keeps its record in the
// compiled level image (null for an object made in code), which gives it its id, ctype and
// guid; its flags, alpha override, z and an optional render effect (owned) live here.
// Scenes and groups draw objects through Draw, which applies the alpha and the effect
// around the kind's Render. Main thread only.
#pragma once

#include "engine/core/fixedstring.h"
#include "engine/core/math.h"
#include "engine/res/resourcefactory.h"

#include <cstdint>
#include <list>
#include <memory>

namespace mwk::graphics {
class CRenderer;
class CRenderPipelineControl;
}  // namespace mwk::graphics

namespace qe {

class CScene;
class CSceneObjectState;

// A point in scene units.
struct CScenePoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Angles strictly inside (-kAngleEpsilon, kAngleEpsilon) count as no rotation (the float
// 0x3C0EF921, just under half a degree).
constexpr float kAngleEpsilon = 0.008726389f;
inline bool IsTurned(float angle) { return angle != 0.0f && !(angle > -kAngleEpsilon && angle < kAngleEpsilon); }

class CSceneObject : public mwk::res::IAssetDependencies {
public:
    using Id = mwk::core::CFixedString88;

    enum Flag : std::uint16_t {
        FlagNoTap = 1,    // takes no taps
        FlagHidden = 2,   // not drawn, no taps, no texture (the "hide" command)
        FlagExcluded = 4  // as FlagHidden, from the record only
    };
    enum Type : int { TypeArea = 0, TypeGroup = 1, TypeImage = 2, TypeClip = 3, TypeVideo = 4 };

    explicit CSceneObject(CScene* scene);
    // Copies flags, alpha, scene, z and record; the copy gets its own clone of the effect.
    CSceneObject(const CSceneObject& other);
    CSceneObject& operator=(const CSceneObject&) = delete;
    ~CSceneObject() override;

    // Appends the asset ids the object needs; 0 or 0x80000000.
    mwk::res::ResultCode GetAssetDependencies(std::list<Id>& ids, const Id& filter) override = 0;
    // Once per frame, from the scene or the owning group.
    virtual void Update() = 0;
    virtual bool HitTest(const CScenePoint& point) = 0;
    virtual int GetType() const = 0;
    virtual CSceneObject* Clone() const = 0;
    virtual void SetPosition(float x, float y) = 0;
    virtual mwk::misc::CPoint2f GetPosition() const = 0;
    // (width, height)
    virtual mwk::misc::CPoint2f GetSize() const = 0;
    virtual void SetSize(float width, float height) = 0;
    // Radians.
    virtual float GetAngle() const = 0;
    virtual void SetAngle(float angle) = 0;
    // Flags and z; the state's guid is set by whoever made the state.
    virtual void SaveState(CSceneObjectState& state);
    // False, changing nothing, when the state belongs to another guid.
    virtual bool LoadState(const CSceneObjectState& state);
    // True when the object takes the tap; the game's objects override it.
    virtual bool OnTap(const CScenePoint& point);
    // True once the object has finished loading; the scene calls it until then.
    virtual bool LoadResources() = 0;
    virtual void UnloadResources() = 0;
    // Draws the object itself; callers use Draw.
    virtual void Render(mwk::graphics::CRenderer& renderer) = 0;

    // Keeps the record, takes the flags (low 16 bits) and the first "render_effect" property.
    void InitFromRecord(const unsigned char* record);
    // Render with the alpha override and the render effect around it, the colour restored after.
    void Draw(mwk::graphics::CRenderer& renderer);

    std::uint16_t GetFlags() const { return m_Flags; }
    void SetFlags(std::uint16_t flags) { m_Flags = flags; }
    bool HasAnyFlag(std::uint16_t bits) const { return (m_Flags & bits) != 0; }
    // -1: none; 0..1 multiplies the drawing colour's alpha.
    float GetAlpha() const { return m_Alpha; }
    void SetAlpha(float alpha) { m_Alpha = alpha; }
    CScene* GetScene() const { return m_Scene; }
    float GetZ() const { return m_Z; }
    void SetZ(float z) { m_Z = z; }
    // Null for an object made in code.
    const unsigned char* GetRecord() const { return m_Record; }
    // The record's id; empty without a record.
    const Id& GetId() const { return m_Id; }
    // The record's ctype; empty without a record.
    Id GetCtype() const;
    // 0 without a record.
    std::uint64_t GetGuid() const;
    mwk::graphics::CRenderPipelineControl* GetRenderEffect() const { return m_RenderEffect; }
    // Takes ownership; the previous effect is deleted.
    void SetRenderEffect(mwk::graphics::CRenderPipelineControl* effect);

private:
    friend class CSceneObjectHandle;

    std::uint16_t m_Flags = 0;
    float m_Alpha = -1.0f;
    CScene* m_Scene = nullptr;
    float m_Z = 0.0f;
    const unsigned char* m_Record = nullptr;
    Id m_Id;
    mwk::graphics::CRenderPipelineControl* m_RenderEffect = nullptr;
    // Expires with the object; a copy gets its own.
    std::shared_ptr<const bool> m_Life = std::make_shared<const bool>(true);
};

// Names an object without owning it and reads null once the object is deleted (a scene
// deletes removed objects at its next update), so whoever waits on an object across frames
// never touches a deleted one. Main thread only, like the object.
class CSceneObjectHandle {
public:
    CSceneObjectHandle() = default;
    explicit CSceneObjectHandle(CSceneObject* object)
        : m_Object(object), m_Life(object ? object->m_Life : nullptr) {}

    // Null when none was given or the object is gone.
    CSceneObject* Get() const { return m_Life.expired() ? nullptr : m_Object; }

private:
    CSceneObject* m_Object = nullptr;
    std::weak_ptr<const bool> m_Life;
};

}  // namespace qe
