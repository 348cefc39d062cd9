// A scene object that owns an ordered list of children, built from the nested records of its
// group part, and forwards drawing, updates, taps, placement, saving and loading to them;
// the game's composite objects derive from it. Children are drawn from the last to the
// first, so the first child is on top. Main thread only.
#pragma once

#include "qe/sceneobject.h"

#include <vector>

namespace qe {

class CClipObject;
class CImageObject;

class CGroupObject : public CSceneObject {
public:
    explicit CGroupObject(CScene* scene);
    // The copy holds clones of the children; its load cursor starts over.
    CGroupObject(const CGroupObject& other);
    ~CGroupObject() override;

    mwk::res::ResultCode GetAssetDependencies(std::list<Id>& ids, const Id& filter) override;
    void Update() override;
    // A child without the flags 1, 2 and 4 that is hit.
    bool HitTest(const CScenePoint& point) override;
    int GetType() const override { return TypeGroup; }
    CSceneObject* Clone() const override { return new CGroupObject(*this); }
    // Every child gets the same values.
    void SetPosition(float x, float y) override;
    void SetSize(float width, float height) override;
    void SetAngle(float angle) override;
    // The first child's; zeros without children.
    mwk::misc::CPoint2f GetPosition() const override;
    mwk::misc::CPoint2f GetSize() const override;
    float GetAngle() const override;
    // The base part, then each child into the child state of its guid (made when missing).
    void SaveState(CSceneObjectState& state) override;
    // The base part, then each child that has a child state.
    bool LoadResources() override;
    bool LoadState(const CSceneObjectState& state) override;
    void UnloadResources() override;
    void Render(mwk::graphics::CRenderer& renderer) override;

    // The base part, then the children through the scene's record reader.
    void InitFromRecord(const unsigned char* record);

    // The first direct child with that id, or null.
    CSceneObject* FindChild(const Id& id) const;
    // The clip child of that id, or the "Error" box and the level's default clip.
    CClipObject* GetChildClip(const Id& id) const;
    // Silent: true with the child, or false with the level's default clip.
    bool FindChildClip(const Id& id, CClipObject*& out) const;
    // The image child of that id, or the "Error" box and the level's default image.
    CImageObject* GetChildImage(const Id& id) const;
    // Silent: true with the child, or false with the level's default image.
    bool FindChildImage(const Id& id, CImageObject*& out) const;

    const std::vector<CSceneObject*>& GetChildren() const { return m_Children; }
    // Appends a child (owned); for objects assembled in code.
    void AddChild(CSceneObject* child);

protected:
    // The "Error" box for a failed typed lookup of a child.
    void ShowLookupError(const Id& id, const char* type) const;

private:
    std::vector<CSceneObject*> m_Children;
    std::int32_t m_Cursor = -1;  // next child to load; -1 before a round
};

}  // namespace qe
