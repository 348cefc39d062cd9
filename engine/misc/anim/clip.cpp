/*
 * Turns a checked blob into live path and image, particle, nested-clip or text objects, then
 * forwards time, sound, resource and drawing calls to them. Paths are built or copied before the
 * other objects, because parents are looked up by name among the clip's own paths. Loading can
 * recurse through nested clips, so one list of open clips and one budget are shared by every load
 * in progress. Placement takes one of two routes: a normal clip hands the renderer a matrix, while
 * an absolute clip passes a key-point transform to its objects and also shifts them directly when
 * its position, angle or scale is set.
 */
#include "engine/misc/anim/clip.h"

#include "engine/core/log.h"
#include "engine/core/xmlselfloaded.h"
#include "engine/graphics/services.h"
#include "engine/graphics/renderer.h"
#include "engine/misc/anim/clipblob.h"
#include "engine/misc/anim/clipviewobject.h"
#include "engine/misc/anim/imageobject.h"
#include "engine/misc/anim/particleobject.h"
#include "engine/misc/anim/textobject.h"
#include "engine/res/animfactories.h"
#include "engine/res/resourcemanager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace mwk::misc::anim {

namespace {

// Gives null when there is no resource manager or when the factory found is not a CClipsFactory;
// Load then fails.
res::CClipsFactory* ClipsFactory() {
    res::CResourceManager* rm = res::CResourceManager::GetInstance();
    return rm ? dynamic_cast<res::CClipsFactory*>(rm->FindFactory(CFixedString88("Clip"))) : nullptr;
}

}  // namespace

namespace {

// Objects find their parent path by name among the clip's path objects, as built so far.
class LoadPathHelper : public CClipObject::LoadPathHelper {
public:
    // Holds a reference, not a copy, so a helper made while the deque is still empty sees each
    // path appended later.
    explicit LoadPathHelper(std::deque<CPathObject>& paths) : m_Paths(paths) {}
    CClipObject* FindPath(const core::CFixedString88& name) override {
        // An empty name means no parent. Among paths that share a name the first one wins, both
        // when loading and when a copy looks its parents up again.
        if (name.IsEmpty()) return nullptr;
        for (CPathObject& path : m_Paths)
            if (path.GetName() == name) return &path;
        return nullptr;
    }

private:
    std::deque<CPathObject>& m_Paths;
};

// The clips being loaded, outermost first: a nested clip may not load any of them again.
std::vector<CFixedString88>& LoadingClips() {
    // One list for the whole process, which is how a nested Load knows that it is not the
    // outermost one. Each id pushed must be popped before its Load returns, or the next top-level
    // load would count as nested.
    static std::vector<CFixedString88> ids;
    return ids;
}

// The list is measured before the new id is pushed: 16 clips may be open inside one another, and a
// 17th level is refused.
constexpr std::size_t kMaxNesting = 16;

// Each nested record loads its own copy of its clip, so distinct clips that each nest many
// others multiply with depth: the loads below one outermost clip are counted, and past the
// bound the outermost clip is refused.
constexpr std::size_t kMaxNestedLoads = 1000;
// Counts for one outermost load. Once exceeded is set, the nested loads still to come return at
// once, so the refusal is logged only once.
struct NestedBudget {
    std::size_t loads = 0;
    bool exceeded = false;
};
NestedBudget& Budget() {
    static NestedBudget budget;
    return budget;
}

// v as a row vector times the rotation by a: rows (cos, sin), (-sin, cos); sine and
// cosine as the key-point transform takes them.
CPoint2f Rotate(const CPoint2f& v, float a) {
    const auto c = static_cast<float>(std::cos(static_cast<double>(a)));
    const auto s = static_cast<float>(std::sin(static_cast<double>(a)));
    return {v.X * c - v.Y * s, v.X * s + v.Y * c};
}

// Multiplies two channels where 255 stands for 1: 128 and 128 give 16384 / 255 = 64, and a clip
// channel of 255 leaves the renderer's value as it is. The clamp keeps out-of-range inputs within
// 0 to 255.
std::int16_t Channel(std::int32_t renderer, std::int32_t clip) {
    return static_cast<std::int16_t>(std::clamp(renderer * clip / 255, 0, 255));
}

}  // namespace

CClip::CClip(const CClip& other) : res::IAssetDependencies(other) {
    CopyFrom(other);
}

// Without the self check, Clear would empty the source before it is copied.
CClip& CClip::operator=(const CClip& other) {
    if (this != &other) {
        Clear();
        CopyFrom(other);
    }
    return *this;
}

CClip::~CClip() {
    Clear();
}

// Appends to the containers, so the clip must be empty on entry: the constructor starts that way
// and the assignment clears first. The blob is not read again.
void CClip::CopyFrom(const CClip& other) {
    // All paths must be in place before the first lookup, since objects and paths alike are then
    // matched against this deque.
    for (const CPathObject& path : other.m_Paths) m_Paths.emplace_back(path);
    m_Rect = other.m_Rect;
    m_Name = other.m_Name;
    m_Position = other.m_Position;
    m_Scale = other.m_Scale;
    m_Angle = other.m_Angle;
    m_Color = other.m_Color;
    m_Flags = other.m_Flags;
    m_Additive = other.m_Additive;
    m_Silent = other.m_Silent;
    m_Absolute = other.m_Absolute;
    LoadPathHelper paths(m_Paths);
    // Copied paths (and clones) still point at the other clip's paths: take our own by name.
    auto reparent = [&paths](CClipObject& object) {
        // An object without a parent is left alone. For the others the old parent is used only for
        // its name, so the source clip must still be alive here.
        if (object.GetParent() != nullptr) object.SetParent(paths.FindPath(object.GetParent()->GetName()));
    };
    for (CPathObject& path : m_Paths) reparent(path);
    m_Objects.reserve(other.m_Objects.size());
    for (const std::unique_ptr<CClipObject>& object : other.m_Objects) {
        m_Objects.emplace_back(object->Clone());
        reparent(*m_Objects.back());
    }
}

void CClip::Clear() {
    // Objects go before the paths, because they may hold pointers to them.
    m_Objects.clear();
    m_Paths.clear();
    m_Rect = {};
    m_Name = CFixedString88();
    m_Position = {};
    m_Scale = {};
    m_Angle = 0.0f;
    m_Color = CColor(255, 255, 255, 255);
    m_Flags = 0;
    m_Additive = m_Silent = m_Absolute = false;
}

// Fills the clip in a fixed order: limits, blob check, paths, objects, placement, first pose,
// play. Each return before the id is pushed leaves the shared list untouched, so those exits need
// no cleanup.
bool CClip::Load(const CFixedString88& id, bool reset) {
    Clear();
    std::vector<CFixedString88>& loading = LoadingClips();
    NestedBudget& budget = Budget();
    const bool outermost = loading.empty();
    // An empty list means that no other clip is loading, so a fresh budget starts. A nested load
    // is counted before anything else is checked, so loads that fail later use up budget too; the
    // 1001st is refused.
    if (outermost) {
        budget = NestedBudget();
    } else if (budget.exceeded) {
        return false;
    } else if (++budget.loads > kMaxNestedLoads) {
        core::CLog::Instance()->LogMessage("anim", 3, "Clip '%s' nests more than %u clips in all; refused",
                                           loading.front().c_str(), static_cast<unsigned>(kMaxNestedLoads));
        budget.exceeded = true;
        return false;
    }
    // Only clips still open are compared, so the same clip may appear twice side by side, but not
    // inside itself. A refusal here does not fail the outer clip, which goes on loading.
    if (std::find(loading.begin(), loading.end(), id) != loading.end() || loading.size() >= kMaxNesting) {
        core::CLog::Instance()->LogMessage("anim", 3, "Clip '%s' contains itself; the nested clip stays empty",
                                           id.c_str());
        return false;
    }
    res::CClipsFactory* factory = ClipsFactory();
    if (factory == nullptr) return false;
    const void* blob = factory->GetResource(id);
    // The block supplies the byte count that Check needs as its upper limit; the blob pointer
    // alone does not carry it.
    const core::CFileData* block = factory->GetKeptBlock(id);
    if (blob == nullptr || block == nullptr) return false;
    std::string why;
    if (!CClipBlobView::Check(blob, block->size, &why)) {
        core::CLog::Instance()->LogMessage("anim", 3, "Clip '%s' is damaged: %s", id.c_str(), why);
        return false;
    }
    const CClipBlobView view(blob);
    m_Name = id;
    m_Absolute = (view.Flags() & clipblob::kFlagAbsoluteTransform) != 0;
    m_Rect = {view.RectX(), view.RectY(), view.RectW(), view.RectH()};

    // From here until the pop, nested records that load a clip see this id in the list and cannot
    // open it again.
    loading.push_back(id);
    LoadPathHelper paths(m_Paths);
    // Paths first, visible or not: objects of any record may name them as parents.
    view.ForEachRecord([&](const CClipRecordView& record) {
        if (record.kind != clipblob::kPath) return;
        // The path is added before it is initialised, so it gets its final address first. A path
        // can name an earlier path as its parent; one later in the blob is not found yet.
        m_Paths.emplace_back();
        m_Paths.back().InitFromRecord(record.data, &paths);
    });
    view.ForEachRecord([&](const CClipRecordView& record) {
        // Invisible records get no object at all, so FindObject cannot find them and they add no
        // dependencies. Path records that pass this test end in the default case, as the first
        // walk has built them.
        if (record.data[clipblob::kRecVisible] == 0) return;
        std::unique_ptr<CClipObject> object;
        switch (record.kind) {
        case clipblob::kImage: object = std::make_unique<CImageObject>(); break;
        case clipblob::kParticle: object = std::make_unique<CParticleObject>(); break;
        case clipblob::kNestedClip: object = std::make_unique<CClipViewObject>(); break;
        case clipblob::kText: object = std::make_unique<CTextObject>(); break;
        default: return;
        }
        object->InitFromRecord(record.data, &paths);
        m_Objects.push_back(std::move(object));
    });
    loading.pop_back();
    // Inner levels return normally with whatever they had built; only the outermost clip drops the
    // whole tree, so a partly filled clip is not kept.
    if (outermost && budget.exceeded) {
        budget = NestedBudget();
        Clear();
        return false;
    }

    if (reset) {
        // A scale equal to the rectangle's size gives a factor of 1: for a 200 by 100 rectangle
        // the scale is (200, 100). This must come before MoveToTime, which reads the placement
        // through GetTransform.
        m_Scale = {m_Rect.w, m_Rect.h};
        m_Position = {};
        m_Angle = 0.0f;
        m_Color = CColor(255, 255, 255, 255);
        m_Flags = 0;
        m_Additive = m_Silent = false;
    }
    MoveToTime(0);
    for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it) (*it)->Play();
    return true;
}

// Stops at the first object that fails; the ids gathered up to then stay in the list.
res::ResultCode CClip::GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88&) {
    for (const std::unique_ptr<CClipObject>& object : m_Objects)
        if (object->GetAssetDependencies(ids, CFixedString88()) != 0) return static_cast<res::ResultCode>(0x80000000u);
    return 0;
}

CKeyPointTransform CClip::GetTransform() const {
    if (!m_Absolute) return CKeyPointTransform::Identity();
    return CKeyPointTransform::FromClip(
        CClipPlacement{m_Position, m_Scale, m_Angle, static_cast<std::int32_t>(m_Flags)}, m_Rect);
}

// The transform is taken once, so every object in a frame is evaluated under the same placement.
void CClip::Update() {
    const CKeyPointTransform t = GetTransform();
    for (const std::unique_ptr<CClipObject>& object : m_Objects) {
        object->Tick();
        object->Update(t);
    }
}

// Draws the objects in record order, so later ones land on top of earlier ones where they overlap.
void CClip::Render(graphics::CRenderer& renderer) {
    if (m_Objects.empty()) return;
    // The state is popped at the end only if this push succeeded; an unmatched pop would take away
    // a state that belongs to the caller.
    const bool pushed = renderer.PushState();
    // A zero side would divide by zero: that axis keeps the factor 1 (as the key-point transform).
    float sx = m_Rect.w != 0.0f ? m_Scale.X / m_Rect.w : 1.0f;
    float sy = m_Rect.h != 0.0f ? m_Scale.Y / m_Rect.h : 1.0f;
    if (m_Flags & kFlipHorizontal) sx = -sx;
    if (m_Flags & kFlipVertical) sy = -sy;
    // Steps in the order they act on a point: the rectangle's centre goes to the origin, then
    // scale, turn and move. The clip therefore turns about its centre, and m_Position is where
    // that centre lands. With rectangle (0, 0, 200, 100) and scale (400, 100), corner (0, 0)
    // becomes (-100, -50), then (-200, -50), before the turn and move.
    CMatrix3x3 m = CMatrix3x3::Translation(-(m_Rect.x + m_Rect.w * 0.5f), -(m_Rect.y + m_Rect.h * 0.5f));
    m.MultiplyBy(CMatrix3x3::MakeScale(sx, sy));
    m.MultiplyBy(CMatrix3x3::Rotation(m_Angle));
    m.MultiplyBy(CMatrix3x3::Translation(m_Position.X, m_Position.Y));
    const CPoint2f quad[4] = {{m_Rect.x, m_Rect.y},
                              {m_Rect.x + m_Rect.w, m_Rect.y},
                              {m_Rect.x + m_Rect.w, m_Rect.y + m_Rect.h},
                              {m_Rect.x, m_Rect.y + m_Rect.h}};
    if (m_Absolute) {
        // The objects of an absolute clip already hold screen coordinates, so the matrix serves
        // the clipping quad alone and is popped before they are drawn. Left in place, it would
        // apply the placement twice.
        renderer.PushTransform();
        renderer.MultiplyTransform(m);
        renderer.ClipToQuad(quad);
        renderer.PopTransform();
    } else {
        renderer.MultiplyTransform(m);
        renderer.ClipToQuad(quad);
    }
    // The clip's colour multiplies the current one instead of replacing it, so a tint set by the
    // caller still shows.
    const CColor current = renderer.GetColor();
    renderer.SetColor(CColor(Channel(current.r, m_Color.r), Channel(current.g, m_Color.g), Channel(current.b, m_Color.b),
                             Channel(current.a, m_Color.a)));
    if (m_Additive) renderer.SetBlendMode(graphics::BlendAdditive);
    for (const std::unique_ptr<CClipObject>& object : m_Objects) object->Render(renderer);
    if (pushed) renderer.PopState();
}

// The transform goes along with the time so that an absolute clip's objects land under the current
// placement, not at the blob's coordinates.
void CClip::SetTime(std::int32_t t) {
    const CKeyPointTransform transform = GetTransform();
    for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it) (*it)->SetTime(t, true, transform);
}

void CClip::MoveToTime(std::int32_t t) {
    const CKeyPointTransform transform = GetTransform();
    for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it) (*it)->MoveToTime(t, true, transform);
}

void CClip::Play() {
    for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it) (*it)->Play();
}

void CClip::Pause() {
    for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it) (*it)->Pause();
}

void CClip::Stop() {
    for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it) (*it)->Stop();
}

void CClip::Rewind() {
    Stop();
    SetTime(0);
}

void CClip::StopSounds() {
    for (const std::unique_ptr<CClipObject>& object : m_Objects) object->StopSounds();
}

void CClip::SetSilent(bool silent) {
    m_Silent = silent;
    for (const std::unique_ptr<CClipObject>& object : m_Objects) object->SetSilent(silent);
}

void CClip::RefreshResources() {
    for (const std::unique_ptr<CClipObject>& object : m_Objects) object->RefreshResources();
    for (CPathObject& path : m_Paths) path.RefreshResources();
}

// Objects move by the difference, which keeps their offsets within the clip: going from (10, 10)
// to (15, 10) adds (5, 0) to each. m_Position must still hold the old value while the loop runs.
void CClip::SetPosition(const CPoint2f& p) {
    if (m_Absolute) {
        const CPoint2f d = p - m_Position;
        for (const std::unique_ptr<CClipObject>& object : m_Objects) object->SetPositionSnapped(object->GetPosition() + d);
    }
    m_Position = p;
}

// Each object turns by the difference and also circles the clip's position. With the clip at (100,
// 100), a quarter turn takes an object from (110, 100) to (100, 110).
void CClip::SetAngle(float radians) {
    if (m_Absolute) {
        const float d = radians - m_Angle;
        for (const std::unique_ptr<CClipObject>& object : m_Objects) {
            object->SetAngle(object->GetAngle() + d);
            object->SetPositionSnapped(m_Position + Rotate(object->GetPosition() - m_Position, d));
        }
    }
    m_Angle = radians;
}

// Stretches by the ratio of new to old scale, so m_Scale is stored only after the loop. Without
// flips, going from (200, 100) to (400, 100) gives factors 2 and 1.
void CClip::SetScale(float x, float y) {
    if (m_Absolute) {
        // From a scale of 0 there is nothing to divide by: that axis keeps its values, and
        // the next evaluation places the objects again through the key-point transform.
        float fx = m_Scale.X != 0.0f ? x / m_Scale.X : 1.0f;
        float fy = m_Scale.Y != 0.0f ? y / m_Scale.Y : 1.0f;
        if (m_Flags & kFlipVertical) fx = -fx;
        if (m_Flags & kFlipHorizontal) fy = -fy;
        for (const std::unique_ptr<CClipObject>& object : m_Objects) {
            // The object's turn relative to the clip. Its corners are turned by this into the
            // clip's axes, scaled there and turned back, so the stretch follows the clip's sides
            // even when the object is tilted.
            const float e = object->GetAngle() - m_Angle;
            CPoint2f quad[4];
            object->GetQuad(quad);
            for (CPoint2f& v : quad) {
                const CPoint2f r = Rotate(v, e);
                v = Rotate({r.X * fx, r.Y * fy}, -e);
            }
            object->SetQuad(quad);
            // The offset is likewise taken back to the unturned clip, scaled and turned again. At
            // angle 0 with factors 2 and 1, an offset of (30, 10) becomes (60, 10).
            const CPoint2f d = Rotate(object->GetPosition() - m_Position, -m_Angle);
            object->SetPositionSnapped(m_Position + Rotate({d.X * fx, d.Y * fy}, m_Angle));
        }
    }
    m_Scale = {x, y};
}

// Paths are kept apart and are not searched here. The pointer stays owned by the clip and ends
// with the next Clear, Load or assignment.
CClipObject* CClip::FindObject(std::string_view name) const {
    const CFixedString88 wanted(name);
    for (const std::unique_ptr<CClipObject>& object : m_Objects)
        if (object->GetName() == wanted) return object.get();
    return nullptr;
}

CPathObject* CClip::FindPathObject(std::string_view name) {
    const CFixedString88 wanted(name);
    for (CPathObject& path : m_Paths)
        if (path.GetName() == wanted) return &path;
    return nullptr;
}

void InstallAnimationLinks() {
    res::AnimationLinks links;
    links.compileClip = &ClipsXmlParser::Compile;
    links.parseParticles = &res::ParseParticleXml;
    links.checkClipBlob = [](const void* blob, std::uint32_t size) {
        std::string why;
        if (CClipBlobView::Check(blob, size, &why)) return true;
        core::CLog::Instance()->LogMessage("anim", 3, "Compiled clip blob refused: %s", why);
        return false;
    };
    links.clipDependencies = [](std::list<CFixedString88>& ids, const CFixedString88& id) -> res::ResultCode {
        // A temporary clip is built just to ask its objects for their ids. If the load fails the
        // clip is empty, so no ids are added and the result is 0.
        CClip clip;
        clip.Load(id, true);
        return clip.GetAssetDependencies(ids, CFixedString88());
    };
    links.particleDependencies = [](std::list<CFixedString88>& ids, const CFixedString88& id) -> res::ResultCode {
        core::CTimeSystem* time = core::CTimeSystem::Instance();
        // The particle system is built on a timer of its own from the root group and lives only
        // for this walk.
        graphics::CParticleSystem particles(time->CreateTimer(time->GetRootGroup()));
        particles.Load(id);
        return particles.GetAssetDependencies(ids, CFixedString88());
    };
    res::SetAnimationLinks(links);
}

}  // namespace mwk::misc::anim
