// One scene of a level: a fixed-size play area built from a scene record of the compiled
// level image. It keeps one prototype object per object record and a live list that is
// drawn, updated, z-sorted and tapped; index 0 of the live list is on top (drawn last, hit
// first). Objects added or removed during a frame are queued and applied at the start of
// the next Update, so lists can change while they are walked. Live objects belong to the
// scene, and so do queued inserts: a scene deleted before its next frame deletes them.
// Open and Close (from the scene view) load and unload the packages and the objects'
// resources and start and stop videos.
// GetAssetDependencies leaves the scene unloaded: do not call it on an open scene.
// Main thread only.
#pragma once

#include "engine/res/packagesholder.h"
#include "engine/res/resourcefactory.h"
#include "qe/sceneobject.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace mwk::graphics {
class CRenderer;
class CRenderPipelineControl;
}  // namespace mwk::graphics

namespace qe {

namespace scripts {
class CSceneScript;
}

class CAreaObject;
class CClipObject;
class CGroupObject;
class CImageObject;
class CLevel;
class CVideoObject;

class CScene : public mwk::res::IAssetDependencies, public mwk::res::CPackagesHolder {
public:
    using Id = mwk::core::CFixedString88;

    // Bits of the scene flags.
    enum Flag : std::uint32_t {
        FlagDefaultObjects = 1,  // its level builds the default objects for it
        FlagKeepVideos = 2       // a view switching to it keeps the videos of the scene it leaves
    };
    // Open calls an object's LoadResources at most this many times, then goes on.
    static constexpr int kMaxLoadSteps = 10000;

    CScene();
    ~CScene() override;
    CScene(const CScene&) = delete;
    CScene& operator=(const CScene&) = delete;

    // Builds the scene from its record (in the level image, which must outlive it); a null
    // level leaves the scene untouched.
    void Init(const unsigned char* record, CLevel* level);
    // Builds the object of the record at `cursor` and moves the cursor past that record.
    // A record that is no object kind makes no object (null).
    CSceneObject* CreateObjectFromRecord(const unsigned char*& cursor);
    // The class registered for `ctype`, or the kind's own class for an empty or unknown
    // ctype (an unknown one is logged).
    CGroupObject* NewGroupObject(const Id& ctype);
    CAreaObject* NewAreaObject(const Id& ctype);
    CImageObject* NewImageObject(const Id& ctype);
    CClipObject* NewClipObject(const Id& ctype);
    CVideoObject* NewVideoObject(const Id& ctype);
    // An object from the registered creator; null when the name is not registered.
    CSceneObject* CreateObjectByType(const char* ctype);
    // A clone of the first prototype with that id; null (logged) when there is none.
    CSceneObject* CreateObject(const Id& name);
    // CreateObject, then AddObject.
    CSceneObject* CreateAndAddObject(const Id& name);

    // On an empty scene the object is live at once; otherwise it goes in front of the
    // current first object at the next Update.
    void AddObject(CSceneObject* object);
    // Queued; an anchor that is not live puts the object at the end (under everything).
    void InsertObjectAfter(CSceneObject* object, CSceneObject* anchor);
    void InsertObjectBefore(CSceneObject* object, CSceneObject* anchor);
    // Queues the object for removal and deletion (once, however often it is asked); an
    // object still waiting to be inserted only has its insert dropped (not deleted).
    void RemoveObject(CSceneObject* object);
    void SetZSortEnabled(bool enabled) { m_ZSort = enabled; }

    // The first live object with that id, or null.
    CSceneObject* FindObject(const Id& id) const;
    // The live object of that id and kind, or the "Error" box and the level's default object.
    CAreaObject* GetArea(const Id& id);
    CGroupObject* GetGroup(const Id& id);
    CImageObject* GetImage(const Id& id);
    CClipObject* GetClip(const Id& id);
    CVideoObject* GetVideo(const Id& id);
    // Silent: true with the group, or false with the level's default group.
    bool TryGetGroup(const Id& id, CGroupObject*& out);

    const Id& GetId() const { return m_Id; }
    std::uint64_t GetGuid() const { return m_Guid; }
    void GetSize(std::int32_t& width, std::int32_t& height) const {
        width = m_Width;
        height = m_Height;
    }
    // {x, y, width, height} of the part a fitted view keeps visible.
    const std::int32_t* GetWorkArea() const { return m_WorkArea; }
    // True when any of the bits is set.
    bool HasFlag(std::uint32_t bits) const { return (m_Flags & bits) != 0; }
    CLevel* GetLevel() const { return m_Level; }
    bool IsOpen() const { return m_Open; }
    bool AreResourcesLoaded() const { return m_ResourcesLoaded; }
    const std::vector<CSceneObject*>& GetLiveObjects() const { return m_Live; }
    const std::vector<CSceneObject*>& GetPrototypes() const { return m_Prototypes; }

    // Applies the queued inserts and removals, updates every live object and, when z sort
    // is on, orders them by z (higher first), then by guid (higher first).
    void Update();
    // Draws the live list from the last to the first, skipping hidden objects.
    void Render(mwk::graphics::CRenderer& renderer);
    // Offers a tap to the hit objects from the top: the object itself (unless it takes no
    // taps), then the script. False without a script.
    bool OnTap(const CScenePoint& point, const char* tag);
    // The hint overlay's hit test; false without a script.
    bool HitTestCheats(const CScenePoint& point);
    // Not owned; null: no script.
    void SetScript(scripts::CSceneScript* script) { m_Script = script; }
    scripts::CSceneScript* GetScript() const { return m_Script; }

    void Open();
    void Close(bool stopVideos);
    // Loads the objects' resources if needed, collects their asset ids (only the object
    // named by `filter` when it is not empty), and ends unloaded. 0 or 0x80000000.
    mwk::res::ResultCode GetAssetDependencies(std::list<Id>& ids, const Id& filter) override;

    // For mask objects while the scene draws: a begin object pushes its mask, an end object
    // pops it (the frame's first entry is never popped).
    void PushMask(mwk::graphics::CRenderPipelineControl* mask) { m_MaskStack.push_back(mask); }
    void PopMask();

private:
    // The queued inserts join the live list, each in its place.
    void TakeInPendingInserts();
    struct PendingInsert {
        CSceneObject* object;
        CSceneObject* anchor;
        bool after;
    };
    template <class T>
    T* TypedLookup(const Id& id, int type, const char* name, T* fallback);
    void ShowLookupError(const Id& id, const char* type) const;
    void LoadAllResources();
    void UnloadAllResources();
    void ForEachVideo(void (CVideoObject::*call)());

    Id m_Id;
    std::uint64_t m_Guid = 0;
    std::int32_t m_Width = 0, m_Height = 0;
    std::int32_t m_WorkArea[4] = {0, 0, 0, 0};
    std::uint32_t m_Flags = 0;
    std::vector<CSceneObject*> m_Live;
    std::vector<CSceneObject*> m_Prototypes;
    scripts::CSceneScript* m_Script = nullptr;
    CLevel* m_Level = nullptr;
    bool m_ZSort = false;
    std::vector<PendingInsert> m_PendingInserts;
    std::vector<CSceneObject*> m_PendingRemovals;
    bool m_Open = false;
    bool m_ResourcesLoaded = false;
    std::deque<mwk::graphics::CRenderPipelineControl*> m_MaskStack;
    mwk::graphics::CRenderPipelineControl* m_ActiveMask = nullptr;
};

}  // namespace qe
