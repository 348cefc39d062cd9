#include "src/game/map/mapmissionobject.h"

#include "src/game/map/mapview.h"
#include "src/game/map/mapwindow.h"

#include "engine/core/fixedstring.h"
#include "engine/gui/guienvironment.h"
#include "qe/clipobject.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace game {

namespace {

constexpr std::uint16_t kHideBits = qe::CSceneObject::FlagNoTap | qe::CSceneObject::FlagHidden;

void Show(qe::CSceneObject* o, bool shown) {
    if (!o) return;
    o->SetFlags(shown ? o->GetFlags() & ~kHideBits : o->GetFlags() | kHideBits);
}

bool IsShown(const qe::CSceneObject* o) { return o && !o->HasAnyFlag(qe::CSceneObject::FlagHidden); }

qe::CClipObject* AsClip(qe::CSceneObject* o) {
    return o && o->GetType() == qe::CSceneObject::TypeClip ? static_cast<qe::CClipObject*>(o) : nullptr;
}

qe::CSceneObject::Id StarId(int k, int m, const char* end) {
    char text[32];
    std::snprintf(text, sizeof text, "star_%d_%d_%s", k, m, end);
    return qe::CSceneObject::Id(text);
}

// The clips placed against the close image once loaded.
constexpr const char* kPlacedClips[] = {"star_1_1_on", "star_1_2_on", "star_2_2_on", "star_1_3_on",
                                        "star_2_3_on", "star_3_3_on", "new", "current"};
// Past the last key point of a marker's clips: a stopped clip set there holds its last pose.
constexpr std::int32_t kClipEndMs = 60000;

}  // namespace

CMapMissionObject::CMapMissionObject(qe::CScene* scene) : CMapObject(scene) {}

CMapMissionObject::CMapMissionObject(const CMapMissionObject& other)
    : CMapObject(other), m_Callback(other.m_Callback), m_User(other.m_User), m_Mission(other.m_Mission),
      m_FirstRefresh(true), m_NumberLabel(other.m_NumberLabel) {
    m_Close = Child("close");
    m_KeyCallback.SetCallback(Id("callback"), [this] { ShowCurrent(); });
}

CMapMissionObject::~CMapMissionObject() { m_Pulse = qe::actions::ActionHandle(); }

void CMapMissionObject::SetPosition(float x, float y) {
    const mwk::misc::CPoint2f at = GetPosition();
    for (qe::CSceneObject* child : GetChildren()) {
        const mwk::misc::CPoint2f p = child->GetPosition();
        child->SetPosition(p.X + x - at.X, p.Y + y - at.Y);
    }
}

mwk::misc::CPoint2f CMapMissionObject::GetPosition() const {
    const qe::CSceneObject* close = CloseImage();
    return close ? close->GetPosition() : mwk::misc::CPoint2f();
}

mwk::misc::CPoint2f CMapMissionObject::GetSize() const {
    const qe::CSceneObject* close = CloseImage();
    return close ? close->GetSize() : mwk::misc::CPoint2f();
}

bool CMapMissionObject::LoadResources() {
    if (!CMapObject::LoadResources()) return false;
    qe::CSceneObject* current = Child("current");
    qe::CSceneObject* closeImage = CloseImage();
    if (!closeImage || !current) return true;
    // A clip is placed by its record when it loads: put each back in its place on the marker.
    const mwk::misc::CPoint2f origin = current->GetPosition();
    const mwk::misc::CPoint2f close = closeImage->GetPosition();
    for (const char* id : kPlacedClips) {
        if (qe::CSceneObject* child = Child(id)) {
            const mwk::misc::CPoint2f p = child->GetPosition();
            child->SetPosition(close.X + p.X - origin.X, close.Y + p.Y - origin.Y);
        }
    }
    // The map's scene opened again after a level loads its clips afresh: each stands stopped on
    // its first pose, its key points unbound. What the marker showed is taken up again: an
    // opening still to finish plays anew, a star already revealed stands on its last pose.
    if (m_State == StateCurrent && IsShown(Child("new"))) {
        HoldOpening();
        StartOpeningLater();
    }
    for (const char* id : kPlacedClips) {
        qe::CClipObject* star = std::string_view(id).rfind("star_", 0) == 0 ? AsClip(Child(id)) : nullptr;
        if (star && IsShown(star)) {
            star->Stop();
            star->GetClip().SetTime(kClipEndMs);
        }
    }
    return true;
}

void CMapMissionObject::SetMission(int mission) {
    m_Mission = mission;
    m_NumberLabel = qe::CSceneObjectHandle();
    qe::CGroupObject* group = nullptr;
    if (!GetScene() || !GetScene()->TryGetGroup(Id("midle_burb"), group)) return;
    char id[32];
    std::snprintf(id, sizeof id, "mid_burd_%d", mission);
    qe::CImageObject* label = nullptr;
    if (group->FindChildImage(Id(id), label)) m_NumberLabel = qe::CSceneObjectHandle(label);
}

void CMapMissionObject::SetState(int state, int stars, int levelCount) {
    int s = stars >= 0 ? std::min(levelCount, stars) : 0;
    if (state == StateOpen && s <= 0) {
        state = StateCurrent;
        s = 0;
    } else if (state != StateOpen) {
        s = 0;
    }
    if (state == m_State && s == m_Stars && levelCount == m_LevelCount) return;
    m_State = state;
    m_Stars = s;
    m_LevelCount = levelCount;
    Refresh();
}

bool CMapMissionObject::RunWhenMapIsRoot(int ms, std::function<void()> what) {
    CMapView* view = CMapView::GetCurrent();
    CMapWindow* window = view ? view->GetWindow() : nullptr;
    // The root, not the top: a change made under the end-level dialog or a window over the
    // map waits on the map's timer group, which runs again once the map is uncovered. The root
    // is the outermost owner of the window on top.
    const mwk::core::CAppWindowRef top = mwk::gui::CGuiEnvironment::Get().GetTopWindow();
    const mwk::gui::CBaseWindow* root = dynamic_cast<const mwk::gui::CBaseWindow*>(top.Get());
    while (root && root->GetOwner()) root = root->GetOwner();
    if (!window || root != window) return false;
    window->RunDelayed(ms, std::move(what));
    return true;
}

void CMapMissionObject::Refresh() {
    qe::CSceneObject* open = Child("open");
    qe::CSceneObject* current = Child("current");
    qe::CSceneObject* fresh = Child("new");
    if (m_State == StateCurrent) {
        Show(open, false);
        Show(current, false);
        HoldOpening();
        Show(fresh, true);
        Show(CloseImage(), false);
        if (m_FirstRefresh)
            ShowCurrent();
        else
            StartOpeningLater();
    } else if (m_State == StateOpen) {
        Show(fresh, false);
        Show(CloseImage(), false);
        Show(open, true);
        Show(current, false);
    } else {
        Show(fresh, false);
        Show(CloseImage(), true);
        Show(open, false);
        Show(current, false);
    }
    m_FirstRefresh = false;

    for (int m = 1; m <= 3; ++m) {
        for (int k = 1; k <= m; ++k) {
            qe::CSceneObject* off = FindChild(StarId(k, m, "off"));
            qe::CSceneObject* on = FindChild(StarId(k, m, "on"));
            if (!off || !on) continue;
            if ((m_State == StateCurrent || m_State == StateOpen) && m == m_LevelCount) {
                if (k > m_Stars) {
                    Show(off, true);
                    Show(on, false);
                } else if (!IsShown(on)) {
                    // Shown only if the marker still shows this star when the time comes.
                    qe::CSceneObjectHandle self(this);
                    RunWhenMapIsRoot(500, [self, k, m] {
                        auto* marker = static_cast<CMapMissionObject*>(self.Get());
                        if (marker) marker->RevealStar(k, m);
                    });
                }
            } else {
                Show(off, false);
                Show(on, false);
            }
        }
    }
    // The mission a player plays next carries its number too: only a closed one has none.
    Show(m_NumberLabel.Get(), m_State != StateClosed);
}

void CMapMissionObject::HoldOpening() {
    if (qe::CClipObject* clip = AsClip(Child("new"))) {
        clip->Stop();
        clip->GetClip().Rewind();
        if (auto* point = clip->GetClip().FindObject("callback")) point->SetKeyPointCallback(&m_KeyCallback);
    }
}

void CMapMissionObject::StartOpeningLater() {
    if (!AsClip(Child("new"))) return;
    // The marker may be gone, or no longer current, when the time comes.
    qe::CSceneObjectHandle self(this);
    RunWhenMapIsRoot(500, [self] {
        auto* marker = static_cast<CMapMissionObject*>(self.Get());
        if (!marker || marker->m_State != StateCurrent) return;
        if (qe::CClipObject* clip = AsClip(marker->Child("new"))) clip->Play();
    });
}

void CMapMissionObject::RevealStar(int k, int m) {
    if ((m_State != StateCurrent && m_State != StateOpen) || m != m_LevelCount || k > m_Stars) return;
    qe::CSceneObject* star = FindChild(StarId(k, m, "on"));
    if (!star) return;
    qe::CClipObject* clip = AsClip(star);
    if (clip) {
        clip->Stop();
        clip->GetClip().Rewind();
    }
    Show(star, true);
    if (clip) clip->Play();
}

void CMapMissionObject::ShowCurrent() {
    Show(Child("current"), true);
    Show(Child("new"), false);
}

bool CMapMissionObject::OnTap(const qe::CScenePoint&) {
    if (m_Pulse) return true;
    qe::CSceneObject* target = m_State == StateCurrent ? Child("current") : m_State == StateOpen ? Child("open") : CloseImage();
    if (!target) target = this;
    m_Pulse = PulseChild(target, [](CMapObject* self) { static_cast<CMapMissionObject*>(self)->OnPulseFinished(); });
    if (!CMapView::GetCurrent()) OnPulseFinished();
    return true;
}

bool CMapMissionObject::OnPulseFinished() {
    m_Pulse = qe::actions::ActionHandle();
    return m_Callback ? m_Callback(this, m_User) : false;
}

}  // namespace game
