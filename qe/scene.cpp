/*
 * Builds a level scene from its binary record and runs it frame by frame. Init turns each object
 * record into a prototype and puts a clone of it on the live list; scripts can later clone
 * prototypes again through CreateObject. Adding and removing normally only fill two queues, which
 * Update empties before it updates and sorts the live list that Render, OnTap and the lookups
 * walk. Open loads packages, then resources, then starts videos, and Close undoes this with the
 * packages last.
 */
#include "qe/scene.h"

#include "engine/core/log.h"
#include "engine/core/shellservices.h"
#include "engine/graphics/renderpipeline.h"
#include "qe/areaobject.h"
#include "qe/clipobject.h"
#include "qe/groupobject.h"
#include "qe/imageobject.h"
#include "qe/level.h"
#include "qe/levelrecords.h"
#include "qe/objecttyperegistry.h"
#include "qe/scenescript.h"
#include "qe/videoobject.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace qe {

namespace {

mwk::core::CLog* SceneLog() { return mwk::core::CLog::Instance(); }

// An object of the class registered for `ctype`, or of Base. A registered creator must
// make an object of the record's kind; one that does not is refused (logged) so that
// the record's kind part is never read into the wrong class.
template <class Base>
Base* NewKindObject(CScene* scene, const CScene::Id& ctype, int type) {
    if (!ctype.IsEmpty()) {
        if (const ObjectTypeRegistry::Creator* creator = ObjectTypeRegistry::GetInstance().Find(ctype.Str())) {
            CSceneObject* made = (*creator)(scene);
            // Both tests are needed: the cast proves that the C++ class fits, and the type test
            // refuses a subclass that reports another kind, which type-based lookups would not
            // find. A null from the creator fails the cast and also ends at the base type.
            if (auto* typed = dynamic_cast<Base*>(made); typed && made->GetType() == type) return typed;
            delete made;
            SceneLog()->LogMessage("qe", 3, "object type '%s' does not make an object of its record's kind, using base type",
                              ctype.c_str());
        } else {
            SceneLog()->LogMessage("qe", 3, "object type is not registered: '%s', using base type", ctype.c_str());
        }
    }
    return new Base(scene);
}

}  // namespace

CScene::CScene() = default;

CScene::~CScene() {
    // Queued inserts are ours as much as the live list: a scene that goes before its next
    // frame takes them in first, so that every object's destructor finds the others where
    // it would after a frame, then deletes each object once (one may also be queued for
    // removal, or queued twice). What the destructors queue meanwhile goes the same way.
    TakeInPendingInserts();
    std::unordered_set<CSceneObject*> deleted;
    auto dispose = [&deleted](CSceneObject* o) {
        if (deleted.insert(o).second) delete o;
    };
    // The list is not cleared while it is walked: an AddObject call from a destructor then finds
    // it non-empty and queues its object instead of growing the vector under this loop.
    for (CSceneObject* o : m_Live) dispose(o);
    while (!m_PendingInserts.empty() || !m_PendingRemovals.empty()) {
        CSceneObject* o = nullptr;
        if (!m_PendingInserts.empty()) {
            // The entry is popped before its object is deleted, because that destructor may push
            // to the same queue.
            o = m_PendingInserts.back().object;
            m_PendingInserts.pop_back();
        } else {
            o = m_PendingRemovals.back();
            m_PendingRemovals.pop_back();
        }
        dispose(o);
    }
    // Prototypes are separate objects from their live clones, so the set of deleted pointers is
    // not needed for them.
    for (CSceneObject* o : m_Prototypes) delete o;
    if (GetPackageList()) ReleasePackages();
}

void CScene::Init(const unsigned char* record, CLevel* level) {
    if (!level || !record) return;
    m_Level = level;
    m_Id = records::Str88(record + records::kSceneId);
    m_Guid = records::U64(record + records::kSceneGuid);
    m_Flags = records::U32(record + records::kSceneFlags);
    m_Width = records::I32(record + records::kSceneWidth);
    m_Height = records::I32(record + records::kSceneHeight);
    for (int i = 0; i < 4; ++i) m_WorkArea[i] = records::I32(record + records::kSceneWorkArea + 4 * i);
    SetPackageNames(records::Text(record + records::kScenePackages));

    const std::uint32_t n = records::U32(record + records::kSceneObjectCount);
    // Twice the record count leaves room for objects added later before the list has to be
    // reallocated.
    m_Live.reserve(2 * static_cast<std::size_t>(n));
    m_Prototypes.reserve(n);
    const unsigned char* cursor = record + records::kSceneFixed;
    for (std::uint32_t i = 0; i < n; ++i) {
        CSceneObject* prototype = CreateObjectFromRecord(cursor);
        // The cursor has already moved past a record that makes no object, so the loop can simply
        // go on; such a record takes no place and no z.
        if (!prototype) continue;
        m_Prototypes.push_back(prototype);
        CSceneObject* live = prototype->Clone();
        // Gives z -1 to the first object, -2 to the second and so on. As higher z sorts to the
        // front, turning z sort on keeps the record order until some z changes.
        live->SetZ(-static_cast<float>(m_Live.size() + 1));
        m_Live.push_back(live);
    }
}

// Records vary in length and lie end to end, so each case must leave the cursor exactly at the
// next one; a wrong step would misread every record after it. The new object belongs to the
// caller.
CSceneObject* CScene::CreateObjectFromRecord(const unsigned char*& cursor) {
    const unsigned char* record = cursor;
    const unsigned char* part = records::KindPart(record);
    const Id ctype = records::Str88(record + records::kObjectCtype);
    switch (records::ObjectKind(record)) {
        case records::KindGroup: {
            CGroupObject* o = NewGroupObject(ctype);
            o->InitFromRecord(record);
            // A group part stores its own size, counted from the start of the part, so its
            // contents need not be walked here.
            cursor = part + records::U32(part + records::kGroupPartSize);
            return o;
        }
        case records::KindArea: {
            CAreaObject* o = NewAreaObject(ctype);
            o->InitFromRecord(record);
            // Each point takes 8 bytes, so an area with 3 points ends 24 bytes after the start of
            // its point array.
            cursor = part + records::kAreaPoints + 8 * static_cast<std::size_t>(records::U32(part + records::kAreaPointCount));
            return o;
        }
        case records::KindImage: {
            CImageObject* o = NewImageObject(ctype);
            o->InitFromRecord(record);
            cursor = part + records::kImagePart;
            return o;
        }
        case records::KindVideo: {
            CVideoObject* o = NewVideoObject(ctype);
            o->InitFromRecord(record);
            cursor = part + records::kClipOrVideoPart;
            return o;
        }
        case records::KindClip: {
            CClipObject* o = NewClipObject(ctype);
            o->InitFromRecord(record);
            cursor = part + records::kClipOrVideoPart;
            return o;
        }
        default:
            // Not an object kind: the record ends after its label.
            cursor = part;
            return nullptr;
    }
}

CGroupObject* CScene::NewGroupObject(const Id& ctype) {
    return NewKindObject<CGroupObject>(this, ctype, CSceneObject::TypeGroup);
}
CAreaObject* CScene::NewAreaObject(const Id& ctype) {
    return NewKindObject<CAreaObject>(this, ctype, CSceneObject::TypeArea);
}
CImageObject* CScene::NewImageObject(const Id& ctype) {
    return NewKindObject<CImageObject>(this, ctype, CSceneObject::TypeImage);
}
CClipObject* CScene::NewClipObject(const Id& ctype) {
    return NewKindObject<CClipObject>(this, ctype, CSceneObject::TypeClip);
}
CVideoObject* CScene::NewVideoObject(const Id& ctype) {
    return NewKindObject<CVideoObject>(this, ctype, CSceneObject::TypeVideo);
}

// Unlike the New...Object methods this neither checks the kind nor falls back to a base class. The
// object is not added to the scene; the caller owns it until it is.
CSceneObject* CScene::CreateObjectByType(const char* ctype) {
    const ObjectTypeRegistry::Creator* creator = ObjectTypeRegistry::GetInstance().Find(ctype ? ctype : "");
    return creator ? (*creator)(this) : nullptr;
}

// The clone is not live yet and belongs to the caller until it is added. It carries the
// prototype's z, not the numbered one Init gave the first live copy, which matters when z sort is
// on.
CSceneObject* CScene::CreateObject(const Id& name) {
    for (CSceneObject* p : m_Prototypes) {
        if (p->GetId() == name) return p->Clone();
    }
    SceneLog()->LogMessage("qe", 3, "Scene '%s' has no object '%s' to create", m_Id.c_str(), name.c_str());
    return nullptr;
}

CSceneObject* CScene::CreateAndAddObject(const Id& name) {
    CSceneObject* o = CreateObject(name);
    if (o) AddObject(o);
    return o;
}

void CScene::AddObject(CSceneObject* object) {
    if (!object) return;
    // With no live object there is no anchor to queue against, so the object goes straight in.
    if (m_Live.empty()) {
        m_Live.push_back(object);
        return;
    }
    // The anchor is the front object at the time of the call, so objects added in one frame keep
    // their order: adding A and then B before F gives A, B, F, with A on top.
    m_PendingInserts.push_back({object, m_Live.front(), false});
}

// The anchor is looked up only when the queue is applied, so it may itself be an object queued
// earlier in the same frame.
void CScene::InsertObjectAfter(CSceneObject* object, CSceneObject* anchor) {
    if (object) m_PendingInserts.push_back({object, anchor, true});
}

void CScene::InsertObjectBefore(CSceneObject* object, CSceneObject* anchor) {
    if (object) m_PendingInserts.push_back({object, anchor, false});
}

void CScene::RemoveObject(CSceneObject* object) {
    if (!object) return;
    const bool live = std::find(m_Live.begin(), m_Live.end(), object) != m_Live.end();
    // An object that is only queued for insertion goes back to the caller, who must delete it or
    // add it again. One that is neither live nor queued still falls through to the removal queue
    // and is deleted at the next Update.
    if (!live) {
        auto it = std::find_if(m_PendingInserts.begin(), m_PendingInserts.end(),
                               [&](const PendingInsert& p) { return p.object == object; });
        if (it != m_PendingInserts.end()) {
            m_PendingInserts.erase(it);
            return;
        }
    }
    // Once per object: a second removal in the same frame must not delete it twice.
    if (std::find(m_PendingRemovals.begin(), m_PendingRemovals.end(), object) == m_PendingRemovals.end())
        m_PendingRemovals.push_back(object);
}

void CScene::TakeInPendingInserts() {
    if (m_PendingInserts.empty()) return;
    // Growing by doubling keeps small additions from reallocating every time: capacity 4 with 3
    // live and 6 queued objects goes to 8, then to 16.
    std::size_t capacity = std::max<std::size_t>(m_Live.capacity(), 4);
    while (capacity < m_Live.size() + m_PendingInserts.size()) capacity *= 2;
    m_Live.reserve(capacity);
    // The queue is moved to a local list, and the clear makes the member surely empty, as a
    // moved-from vector is not guaranteed to be.
    const std::vector<PendingInsert> inserts = std::move(m_PendingInserts);
    m_PendingInserts.clear();
    for (const PendingInsert& p : inserts) {
        // Searched anew for each entry because earlier inserts shift positions. A missing anchor
        // gives end(), which is where the object then goes.
        auto at = std::find(m_Live.begin(), m_Live.end(), p.anchor);
        if (at != m_Live.end() && p.after) ++at;
        m_Live.insert(at, p.object);
    }
}

void CScene::Update() {
    // Inserts go before removals so that an anchor removed in the same frame still marks the place
    // for its neighbour.
    TakeInPendingInserts();
    if (!m_PendingRemovals.empty()) {
        // Working on a local copy lets a destructor call RemoveObject: that request waits for the
        // next Update and does not disturb this loop.
        const std::vector<CSceneObject*> removals = std::move(m_PendingRemovals);
        m_PendingRemovals.clear();
        for (CSceneObject* o : removals) {
            auto it = std::find(m_Live.begin(), m_Live.end(), o);
            // Taken off the list before the delete, so a lookup made from the destructor cannot
            // find the dying object.
            if (it != m_Live.end()) m_Live.erase(it);
            delete o;
        }
    }
    // By index: an object's Update may queue inserts and removals, never change the list.
    for (std::size_t i = 0; i < m_Live.size(); ++i) m_Live[i]->Update();
    // Sorting after the updates means that a z changed this frame already counts in the next
    // Render. It also overrides the places that queued inserts asked for.
    if (m_ZSort) {
        // Clones of one prototype share its guid, so at equal z neither comes first and the stable
        // sort keeps their order. Guids compare as signed numbers: one with the top bit set is
        // negative and goes below the others.
        std::stable_sort(m_Live.begin(), m_Live.end(), [](const CSceneObject* a, const CSceneObject* b) {
            if (std::fabs(a->GetZ() - b->GetZ()) < std::numeric_limits<float>::epsilon())
                return static_cast<std::int64_t>(a->GetGuid()) > static_cast<std::int64_t>(b->GetGuid());
            return a->GetZ() > b->GetZ();
        });
    }
}

void CScene::PopMask() {
    // The frame's first entry stays, so the stack never runs empty while drawing.
    if (m_MaskStack.size() > 1) m_MaskStack.pop_back();
}

void CScene::Render(mwk::graphics::CRenderer& renderer) {
    m_MaskStack.clear();
    // The null entry at the bottom means no mask, and drawing returns to it once the last mask is
    // popped.
    m_MaskStack.push_back(nullptr);
    m_ActiveMask = nullptr;
    // Counts down without an unsigned wrap: 3 objects are visited as 2, 1, 0, and an empty list
    // not at all. A live list of end, X, begin is thus drawn as begin, X, end, and X is masked.
    for (std::size_t i = m_Live.size(); i-- > 0;) {
        CSceneObject* o = m_Live[i];
        // A hidden mask object is not drawn either, so it neither pushes nor pops.
        if (!o->HasAnyFlag(CSceneObject::FlagHidden | CSceneObject::FlagExcluded)) o->Draw(renderer);
        // Compared after each draw, so a pushed mask starts with the next object. Only the top
        // entry is active: with masks A and B open, B alone applies, and popping it ends B and
        // begins A again.
        mwk::graphics::CRenderPipelineControl* back = m_MaskStack.empty() ? nullptr : m_MaskStack.back();
        if (back != m_ActiveMask) {
            if (m_ActiveMask) m_ActiveMask->EndRender(renderer);
            m_ActiveMask = back;
            if (m_ActiveMask) m_ActiveMask->BeginRender(renderer);
        }
    }
    if (m_Script) m_Script->RenderCheats(renderer);
    // A mask left open by content without its end object is closed with the frame.
    if (m_ActiveMask) m_ActiveMask->EndRender(renderer);
    // The entries belong to the mask objects, which may delete them before the next frame, so no
    // pointer is kept.
    m_MaskStack.clear();
    m_ActiveMask = nullptr;
}

bool CScene::OnTap(const CScenePoint& point, const char* tag) {
    if (!m_Script) return false;
    for (std::size_t i = 0; i < m_Live.size(); ++i) {
        CSceneObject* o = m_Live[i];
        // A hit object that neither it nor the script claims lets the tap fall through to the
        // objects beneath.
        if (!o->HitTest(point)) continue;
        const bool tappable =
            !o->HasAnyFlag(CSceneObject::FlagNoTap | CSceneObject::FlagHidden | CSceneObject::FlagExcluded);
        if (tappable && o->OnTap(point)) return true;
        // The script is asked about every hit object that did not take the tap itself, including
        // those the flags bar from handling it.
        if (m_Script->OnObjectTap(o, tag)) return true;
    }
    return false;
}

bool CScene::HitTestCheats(const CScenePoint& point) { return m_Script && m_Script->HitTestCheats(point); }

void CScene::LoadAllResources() {
    // Prototypes are loaded along with the live objects, so both they and their clones have
    // resources while the scene is open.
    for (const std::vector<CSceneObject*>* list : {&m_Live, &m_Prototypes}) {
        for (CSceneObject* o : *list) {
            int steps = 0;
            // LoadResources returns false while it has more to do and is called again at once. At
            // the step limit the object is left as it is, and the scene still counts as loaded.
            while (!o->LoadResources()) {
                if (++steps >= kMaxLoadSteps) {
                    SceneLog()->LogMessage("qe", 3, "Object '%s' of scene '%s' did not finish loading in %i steps",
                                      o->GetId().c_str(), m_Id.c_str(), kMaxLoadSteps);
                    break;
                }
            }
        }
    }
    m_ResourcesLoaded = true;
}

void CScene::UnloadAllResources() {
    for (CSceneObject* o : m_Live) o->UnloadResources();
    for (CSceneObject* o : m_Prototypes) o->UnloadResources();
    m_ResourcesLoaded = false;
}

// Calls the given method on each live video and on videos that are direct children of a live
// group; groups inside groups are not entered.
void CScene::ForEachVideo(void (CVideoObject::*call)()) {
    for (CSceneObject* o : m_Live) {
        if (o->GetType() == CSceneObject::TypeVideo) {
            (static_cast<CVideoObject*>(o)->*call)();
        } else if (o->GetType() == CSceneObject::TypeGroup) {
            for (CSceneObject* child : static_cast<CGroupObject*>(o)->GetChildren()) {
                if (child->GetType() == CSceneObject::TypeVideo) (static_cast<CVideoObject*>(child)->*call)();
            }
        }
    }
}

void CScene::Open() {
    if (m_Open) return;
    // The order matters: packages must be complete before objects load from them, and videos need
    // their resources before they play.
    CompleteLoading();
    if (!m_ResourcesLoaded) LoadAllResources();
    ForEachVideo(&CVideoObject::PlayIfFlagged);
    // Set before the script hears of it, so a handler that asks IsOpen gets true and a nested Open
    // returns at once.
    m_Open = true;
    if (m_Script) m_Script->OnSceneEvent(true);
}

void CScene::Close(bool stopVideos) {
    if (!m_Open) return;
    // Cleared first, so a Close call made from one of the steps below returns at once.
    m_Open = false;
    if (stopVideos) ForEachVideo(&CVideoObject::StopKeepingLoop);
    if (m_ResourcesLoaded) UnloadAllResources();
    // Packages go only after the objects have let go of the resources loaded from them.
    if (GetPackageList()) ReleasePackages();
    if (m_Script) m_Script->OnSceneEvent(false);
}

mwk::res::ResultCode CScene::GetAssetDependencies(std::list<Id>& ids, const Id& filter) {
    if (!m_ResourcesLoaded) LoadAllResources();
    mwk::res::ResultCode result = mwk::res::kResultOk;
    for (const std::vector<CSceneObject*>* list : {&m_Live, &m_Prototypes}) {
        for (CSceneObject* o : *list) {
            if (!filter.IsEmpty() && !(o->GetId() == filter)) continue;
            if (o->GetAssetDependencies(ids, Id()) != mwk::res::kResultOk) result = 0x80000000u;
            // With a filter, the first match in each list is asked: normally the live copy and
            // then its prototype. The first failure ends both loops, but ids collected so far stay
            // in the list.
            if (result != mwk::res::kResultOk || !filter.IsEmpty()) break;
        }
        if (result != mwk::res::kResultOk) break;
    }
    UnloadAllResources();
    return result;
}

void CScene::ShowLookupError(const Id& id, const char* type) const {
    mwk::core::ShowMessageBoxF("Error",
                               "Can't find object or object has different type.\nId: '%s'  Type: '%s'  Scene: '%s'.",
                               id.c_str(), type, m_Id.c_str());
}

// An object of the wrong type is treated just like a missing one. The type test is what makes the
// static_cast valid. The fallback is an argument, so callers fetch the default object even when
// the lookup succeeds.
template <class T>
T* CScene::TypedLookup(const Id& id, int type, const char* name, T* fallback) {
    CSceneObject* o = FindObject(id);
    if (o && o->GetType() == type) return static_cast<T*>(o);
    ShowLookupError(id, name);
    return fallback;
}

// Searches from the top, so among clones with the same id the front one is found. Objects still
// waiting in the insert queue are not seen until the next Update.
CSceneObject* CScene::FindObject(const Id& id) const {
    for (CSceneObject* o : m_Live) {
        if (o->GetId() == id) return o;
    }
    return nullptr;
}

CAreaObject* CScene::GetArea(const Id& id) {
    return TypedLookup(id, CSceneObject::TypeArea, "Area", DefaultObjectsOf(this).GetArea());
}
CGroupObject* CScene::GetGroup(const Id& id) {
    return TypedLookup(id, CSceneObject::TypeGroup, "Group", DefaultObjectsOf(this).GetGroup());
}
CImageObject* CScene::GetImage(const Id& id) {
    return TypedLookup(id, CSceneObject::TypeImage, "Image", DefaultObjectsOf(this).GetImage());
}
CClipObject* CScene::GetClip(const Id& id) {
    return TypedLookup(id, CSceneObject::TypeClip, "Clip", DefaultObjectsOf(this).GetClip());
}
CVideoObject* CScene::GetVideo(const Id& id) {
    return TypedLookup(id, CSceneObject::TypeVideo, "Video", DefaultObjectsOf(this).GetVideo());
}

bool CScene::TryGetGroup(const Id& id, CGroupObject*& out) {
    CSceneObject* o = FindObject(id);
    if (o && o->GetType() == CSceneObject::TypeGroup) {
        out = static_cast<CGroupObject*>(o);
        return true;
    }
    // out is set on failure too, so whatever the caller had in it is overwritten either way.
    out = DefaultObjectsOf(this).GetGroup();
    return false;
}

}  // namespace qe
