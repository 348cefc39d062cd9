/*
 * Builds the world map's scene objects in the constructor, then on each Update copies the
 * profile's progress onto them, and turns taps into calls on the map window. Markers, houses and
 * stones are kept in arrays at their number minus 1, null where there is none. Scroll and zoom lie
 * on top of the scene view: SetScroll clamps with the current zoom, so the zoom is set first, and
 * Render, ToScreen and OnTap must keep to one formula. m_SelectedMission is where the avatar
 * should be, m_AvatarMission where it stands or is heading; a difference makes UpdateAvatars start
 * a walk.
 */
#include "src/game/map/mapview.h"

#include "src/game/base/debugtrace.h"
#include "src/game/base/gameconstants.h"
#include "src/game/base/helpers.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/map/mapavatarobject.h"
#include "src/game/map/mapmissionobject.h"
#include "src/game/map/mapobject.h"
#include "src/game/map/mapwindow.h"
#include "src/game/server/networkprofile.h"
#include "src/game/store/socialprofile.h"
#include "src/game/ui/downloaddialog.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/gamewindow.h"

#include "engine/core/log.h"
#include "engine/core/timesystem.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/progressbarwidget.h"
#include "engine/gui/widget.h"
#include "engine/res/resourcemanager.h"
#include "qe/imageobject.h"
#include "qe/level.h"
#include "qe/levelmanager.h"
#include "qe/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace game {

namespace {

using mwk::misc::CPoint2f;
using Id = mwk::core::CFixedString88;

// Set by the constructor and cleared by the destructor; not an owner.
CMapView* g_Current = nullptr;
// Kept outside the view, so a query set once serves each later view too.
CMapView::HouseUpgradeQuery g_HouseUpgrades;

// Both bits go together: an object that is only hidden could still take a tap.
constexpr std::uint16_t kHideBits = qe::CSceneObject::FlagNoTap | qe::CSceneObject::FlagHidden;

// Changes the two hide bits alone and keeps the object's other flags; null is ignored.
void Show(qe::CSceneObject* o, bool shown) {
    if (o) o->SetFlags(shown ? o->GetFlags() & ~kHideBits : o->GetFlags() | kHideBits);
}

// The buffer takes 39 characters and snprintf cuts anything longer. The longest name made here,
// "progressbar_house_11", has 20.
Id Numbered(const char* pattern, int n) {
    char text[40];
    std::snprintf(text, sizeof text, pattern, n);
    return Id(text);
}

// The time of the "app" timer group in ms (the root group's before the application made it).
std::int32_t AppTime() {
    mwk::core::CTimeSystem* time = mwk::core::CTimeSystem::Instance();
    const mwk::core::CTimeSystem::CTimerGroup* app = time->FindGroup("app");
    return app ? app->m_Time : time->GetRootGroup()->m_Time;
}

bool TipShown() {
    const CTutorialManager* tutorial = CTutorialManager::GetExisting();
    return tutorial && tutorial->HasShownTip();
}

// The player's avatar id when the social identity offers one.
std::string PlayerPhotoId() {
    CSocialProfile* social = CSocialProfile::PeekInstance();
    if (!social || !social->IsSocialNetworkAvailable()) return {};
    return social->GetUserInfo().userId;
}

// A map picture is at most this wide and high; larger or non-finite sizes are refused.
constexpr float kMaxMapSize = 65536.0f;

// NaN and infinity fail the first test. Zero passes: a map of size 0 fits any screen, so SetScroll
// keeps its scroll at 0.
bool IsMapSize(float v) { return std::isfinite(v) && v >= 0.0f && v <= kMaxMapSize; }

// Whole pixels of a scaled size, held inside int whatever the zoom made of it.
int PixelsOf(float v) {
    if (!std::isfinite(v)) return 0;
    // Casting a float outside int's range is undefined behaviour, so the value is cut to one
    // billion either way, which a 32-bit int holds.
    return static_cast<int>(std::clamp(v, -1.0e9f, 1.0e9f));
}

}  // namespace

CMapView* CMapView::GetCurrent() { return g_Current; }

void CMapView::SetHouseUpgradeQuery(HouseUpgradeQuery query) { g_HouseUpgrades = std::move(query); }

CMapView::CMapView(CMapWindow* window) : m_Window(window) {
    DebugTrace("CMapView::CMapView()", "building the world map");
    // The level gets pointers to m_View and to this view, so neither may move or go before the
    // level does.
    m_Level.reset(qe::CLevelManager::GetInstance()->LoadLevel("BigMapLevel", &m_View, this));
    // Set before the early return below, so GetCurrent answers this view even when the scene is
    // missing.
    g_Current = this;
    static const struct {
        const char* id;
        std::int32_t min, max;
    } kAmbient[] = {{"water_01", 3000, 5000}, {"water_02", 3000, 5000}, {"water_03", 3000, 5000},
                    {"water_04", 3000, 5000}, {"water_05", 3000, 5000}, {"water_06", 3000, 5000},
                    {"water_07", 3000, 5000}, {"water_08", 3000, 5000}, {"frog", 6000, 8000},
                    {"chick_ef_2", 6000, 8000}, {"fish_ef_1", 5000, 9000}, {"fish_ef_2", 9000, 12000}};
    // nextTime starts at 0; UpdateAmbient gives each animation its first real time.
    for (const auto& a : kAmbient) m_Ambient.push_back({Id(a.id), 0, a.min, a.max});

    qe::CScene* scene = FindMapScene();
    // Without the scene the view lives on empty: the object pointers stay null, and the update
    // methods skip null entries.
    if (!scene) {
        mwk::core::CLog::Instance()->LogMessage("game", 3, "The world map has no level 'BigMapLevel' with scene 'BigMapScene'");
        return;
    }
    // Loose collections hold every asset: only packaged content loads the map's package.
    mwk::res::CResourceManager* resources = mwk::res::CResourceManager::GetInstance();
    if (resources && !resources->IsLive()) scene->SetPackageNames("map");
    m_Level->StartScripts();
    m_View.SetScene(scene);
    m_View.SetFitMode(qe::CSceneView::FitWorkArea);
    // The view size must be known before the first SetScroll, which measures the map through the
    // scene view.
    ResizeToScreen();

    if (scene->TryGetGroup(Id("clouds"), m_Clouds)) {
        // The resting place is kept because SetScroll works out the clouds' position from it each
        // time, so repeated scrolling adds up no error.
        const CPoint2f at = m_Clouds->GetPosition();
        m_CloudsX = at.X;
        m_CloudsY = at.Y;
    } else {
        m_Clouds = nullptr;
    }
    if (qe::CImageObject* background = scene->GetImage(Id("background"))) {
        const CPoint2f size = background->GetSize(), at = background->GetPosition();
        // The scene is outside data: a size that is no finite picture size keeps the default.
        if (IsMapSize(size.X) && IsMapSize(size.Y)) {
            m_MapWidth = size.X;
            m_MapHeight = size.Y;
        } else {
            mwk::core::CLog::Instance()->LogMessage("map", 2, "map background size %g x %g refused",
                                                    static_cast<double>(size.X), static_cast<double>(size.Y));
        }
        m_BackgroundX = at.X;
        m_BackgroundY = at.Y;
    }
    // Markers come before the avatars, since the player's avatar is placed on one of them further
    // down.
    BuildMarkers(*scene);
    for (int k = 1; k <= kHouses; ++k) {
        qe::CGroupObject* group = nullptr;
        if (!scene->TryGetGroup(Numbered("house_%d", k), group)) continue;
        auto* house = dynamic_cast<CMapHouseObject*>(group);
        if (!house) continue;
        // Houses are numbered from 1 and stored from 0: "house_1" is in slot 0. A missing group,
        // or one of another class, leaves its slot null.
        m_Houses[static_cast<std::size_t>(k - 1)] = house;
        house->SetTapCallback(&CMapView::OnHouseTap, this);
        house->SetNumber(k);
        // Starts as not unlocked; UpdateHouses sets the real state from the profile.
        house->SetState(0);
    }
    for (int k = 1; k <= kStones; ++k) {
        qe::CGroupObject* group = nullptr;
        if (!scene->TryGetGroup(Numbered("stone_%d", k), group)) continue;
        auto* stone = dynamic_cast<CMapStoneObject*>(group);
        if (!stone) continue;
        m_Stones[static_cast<std::size_t>(k - 1)] = stone;
        stone->SetTapCallback(&CMapView::OnStoneTap, this);
        stone->SetNumber(k);
    }
    CreateFriendAvatars();

    m_Avatar = CMapAvatarObject::Create(scene, PlayerPhotoId(), CMapAvatarObject::KindPlayer);
    if (m_Avatar) {
        m_Avatar->Jump();
        m_Avatar->SetTapCallback(&CMapView::OnAvatarTap, this);
        scene->InsertObjectAfter(m_Avatar, scene->FindObject(Id("avatar")));
    } else {
        mwk::core::CLog::Instance()->LogMessage("game", 3, "The world map has no avatar prototype 'avatar'");
    }
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    // No profile, or a current mission below 1, counts as mission 1.
    m_AvatarMission = std::max(1, profile ? profile->GetCounters().current_mission : 1);
    // Equal at the start, so the first update does not send the avatar walking.
    m_SelectedMission = m_AvatarMission;
    // A mission without a marker leaves the avatar where it is.
    if (const CMapMissionObject* marker = FindMarker(m_AvatarMission); marker && m_Avatar)
        m_Avatar->MoveTo(AvatarPlace(*marker, *m_Avatar), true);
    // Comes last, as it needs the map size, the clouds' resting place and the markers.
    CenterOnMission(m_AvatarMission);
}

// Puts a clone of "mission_state" where each used placeholder stands. The placeholders only carry
// positions and are hidden in any case, also when they get no marker.
void CMapView::BuildMarkers(qe::CScene& scene) {
    qe::CGroupObject* missions = nullptr;
    if (!scene.TryGetGroup(Id("missions"), missions)) return;
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    for (int i = 1; i <= kMissions; ++i) {
        qe::CImageObject* placeholder = nullptr;
        if (!missions->FindChildImage(Numbered("mission_%d", i), placeholder)) continue;
        placeholder->SetFlags(placeholder->GetFlags() | kHideBits);
        const MissionRecord* record = profile ? profile->GetMission(i) : nullptr;
        // Below 100 a mission needs a profile record with at least one level; from 100 on the
        // placeholder is enough. Mission 40 without a record gets no marker, mission 120 without
        // one does.
        if (!(record && record->level_count > 0) && i < 100) continue;
        qe::CSceneObject* made = scene.CreateObject(Id("mission_state"));
        auto* marker = dynamic_cast<CMapMissionObject*>(made);
        if (!marker) {
            // The clone is not in the scene yet, so one of the wrong class is still ours to
            // delete. Deleting null is harmless.
            delete made;
            continue;
        }
        m_Markers[static_cast<std::size_t>(i - 1)] = marker;
        // From here on the scene owns the marker, and m_Markers only points to it.
        scene.InsertObjectAfter(marker, missions);
        const CPoint2f at = placeholder->GetPosition();
        marker->SetPosition(at.X, at.Y);
        // Clears the hide bits the clone may have taken over from its prototype.
        marker->SetFlags(marker->GetFlags() & ~kHideBits);
        marker->SetTapCallback(&CMapView::OnMissionTap, this);
        // FindMarker searches by this number, GetMarker by the slot; both are i, so the two agree.
        marker->SetMission(i);
    }
}

CMapView::~CMapView() {
    // The scene is taken off the view before the level deletes it, or m_View would be left with a
    // dangling pointer.
    if (IsSceneOpen()) m_View.SetScene(nullptr);
    // The scene deletes the markers and avatars with it, queued ones too.
    m_Level.reset();
    // A view built later may have taken the place already, and then it stays.
    if (g_Current == this) g_Current = nullptr;
}

qe::CScene* CMapView::FindMapScene() const { return m_Level ? m_Level->FindScene(Id("BigMapScene")) : nullptr; }

void CMapView::OpenScene() {
    if (IsSceneOpen()) return;
    qe::CScene* scene = FindMapScene();
    if (!scene) return;
    m_View.SetScene(scene);
    CenterOnMission(m_AvatarMission);
}

// Only the view lets go of the scene. The level stays loaded, so FindMapScene still finds the
// scene, and OpenScene can put it back without building the objects again.
void CMapView::CloseScene() {
    if (IsSceneOpen()) m_View.SetScene(nullptr);
}

void CMapView::ResizeToScreen() {
    const ScreenSizes sizes = GetScreenSizes();
    m_View.SetViewSize(sizes.screenWidth, sizes.screenHeight);
}

CMapMissionObject* CMapView::GetMarker(int mission) const {
    return mission >= 1 && mission <= kMissions ? m_Markers[static_cast<std::size_t>(mission - 1)] : nullptr;
}

CMapHouseObject* CMapView::GetHouse(int house) const {
    return house >= 1 && house <= kHouses ? m_Houses[static_cast<std::size_t>(house - 1)] : nullptr;
}

CMapStoneObject* CMapView::GetStone(int stone) const {
    return stone >= 1 && stone <= kStones ? m_Stones[static_cast<std::size_t>(stone - 1)] : nullptr;
}

// Passes over empty slots and compares the number each marker holds, so any mission number may be
// asked for; an unknown one gives null.
CMapMissionObject* CMapView::FindMarker(int mission) const {
    for (CMapMissionObject* marker : m_Markers)
        if (marker && marker->GetMission() == mission) return marker;
    return nullptr;
}

CPoint2f CMapView::AvatarPlace(const CMapMissionObject& marker, const CMapAvatarObject& avatar) const {
    const CPoint2f at = marker.GetPosition();
    return {at.X, at.Y - 0.75f * avatar.GetSize().Y};
}

// The scene view's own scaling comes first, then zoom and scroll. OnTap undoes the same steps in
// reverse order.
CPoint2f CMapView::ToScreen(const CPoint2f& scene) const {
    CPoint2f view;
    m_View.SceneToView(view, scene);
    return {view.X * m_Zoom + m_ScrollX, view.Y * m_Zoom + m_ScrollY};
}

// Taking the difference of two converted corners removes any offset the scene view adds, which
// leaves the pure size.
CPoint2f CMapView::GetMapViewSize() const {
    CPoint2f origin, corner;
    m_View.SceneToView(origin, CPoint2f(0.0f, 0.0f));
    m_View.SceneToView(corner, CPoint2f(m_MapWidth, m_MapHeight));
    return {corner.X - origin.X, corner.Y - origin.Y};
}

// With an area from x 100 to 500 and a point at 40, the map has to move right by 60. If the scroll
// is -20, SetScroll stops at 0, the map moves only 20 and the answer is 60, still outside the
// area.
CPoint2f CMapView::ScrollIntoView(const CPoint2f& point, const mwk::misc::CRectF& area) {
    auto shift = [](float at, float low, float high) {
        if (at < low) return low - at;
        if (at > high) return high - at;
        return 0.0f;
    };
    const float dx = shift(point.X, area.x, area.x + area.width);
    const float dy = shift(point.Y, area.y, area.y + area.height);
    const float oldX = m_ScrollX, oldY = m_ScrollY;
    if (dx != 0.0f || dy != 0.0f) SetScroll(m_ScrollX + dx, m_ScrollY + dy);
    // Uses the scroll really reached, not the one asked for, because SetScroll may have clamped
    // it.
    return {point.X + (m_ScrollX - oldX), point.Y + (m_ScrollY - oldY)};
}

// Limits each axis on its own, then places the clouds. It divides by m_Zoom, so the zoom must not
// be 0.
void CMapView::SetScroll(float x, float y) {
    const ScreenSizes sizes = GetScreenSizes();
    const int w = sizes.screenWidth, h = sizes.screenHeight;
    const CPoint2f map = GetMapViewSize();
    const int mw = PixelsOf(map.X * m_Zoom), mh = PixelsOf(map.Y * m_Zoom);
    auto clamp = [](int screen, int map, float want) -> float {
        // The left or top edge may not come inside the screen, and a map that fits is pinned at 0.
        if (screen >= map || want > 0) return 0.0f;
        // Keeps the right or bottom edge from coming inside. With a screen of 1000 and a map of
        // 1500, a wish of -700 would end the map at 800, so it becomes -500; a wish of -200 stays.
        if (static_cast<float>(screen) > static_cast<float>(map) + want) return static_cast<float>(screen - map);
        return want;
    };
    m_ScrollX = clamp(w, mw, x);
    m_ScrollY = clamp(h, mh, y);
    if (!m_Clouds) return;
    std::int32_t vw = 0, vh = 0;
    m_View.GetViewSize(vw, vh);
    const float sx = m_ScrollX / m_Zoom, sy = m_ScrollY / m_Zoom;
    // A map exactly as large as the view has no parallax on that axis.
    const float dx = static_cast<float>(vw) - map.X, dy = static_cast<float>(vh) - map.Y;
    // The factor runs from 1 at scroll 0 to 0.5 at the far end at zoom 1. With a view of 1000, a
    // map of 1500 and a scroll of -500, it is 1 - 0.5 * (-500 / -500) = 0.5, so clouds resting at
    // 300 go to 150 + 500 = 650.
    const float fx = dx != 0.0f ? 1.0f - 0.5f * sx / dx : 1.0f;
    const float fy = dy != 0.0f ? 1.0f - 0.5f * sy / dy : 1.0f;
    m_Clouds->SetPosition(fx * m_CloudsX - sx, fy * m_CloudsY - sy);
}

void CMapView::SetZoom(float zoom, int x, int y) {
    // Going from zoom 1 to 2 about x 100 with scroll 0 gives k = -1 and a new scroll of -100; the
    // point is then drawn at 100 * 2 - 100 = 100, where it was. The factor needs the old zoom, so
    // it is worked out before m_Zoom changes.
    const float k = 1.0f - zoom / m_Zoom;
    const float nx = (static_cast<float>(x) - m_ScrollX) * k + m_ScrollX;
    const float ny = (static_cast<float>(y) - m_ScrollY) * k + m_ScrollY;
    // Must be set before SetScroll, whose limits depend on the new zoom. The value is not held to
    // GetMinZoom and GetMaxZoom here, and it must be above 0.
    m_Zoom = zoom;
    SetScroll(nx, ny);
}

// The larger ratio wins, so that the map still covers the screen on both axes. A screen of 1000 x
// 600 and a map of 2000 x 1000 give 0.5 and 0.6; at 0.6 the map is 1200 x 600. If either axis has
// no room to shrink, the answer is 1.
float CMapView::GetMinZoom() const {
    const ScreenSizes sizes = GetScreenSizes();
    const float w = static_cast<float>(sizes.screenWidth), h = static_cast<float>(sizes.screenHeight);
    const CPoint2f map = GetMapViewSize();
    const float a = map.X > w ? w / map.X : 1.0f;
    const float b = map.Y > h ? h / map.Y : 1.0f;
    return std::max(a, b);
}

// Compares the map's size in scene units with the view's size. A map of 3000 x 1200 in a view of
// 1000 x 600 gives 3 and 2, so 3; the result is never below 1. An empty view size counts as 1,
// which avoids dividing by zero.
float CMapView::GetMaxZoom() const {
    std::int32_t vw = 0, vh = 0;
    m_View.GetViewSize(vw, vh);
    const float a = m_MapWidth > static_cast<float>(vw) && vw > 0 ? m_MapWidth / static_cast<float>(vw) : 1.0f;
    const float b = m_MapHeight > static_cast<float>(vh) && vh > 0 ? m_MapHeight / static_cast<float>(vh) : 1.0f;
    return std::max(a, b);
}

void CMapView::CenterOnMission(int mission) {
    // This is SetZoom's formula for a return to zoom 1 about the truncated scroll, so the scroll
    // moves by less than a pixel. At zoom 2 and scroll -100.5, k is 0.5 and the result is -100.25.
    const float k = 1.0f - 1.0f / m_Zoom;
    const float sx = (std::trunc(m_ScrollX) - m_ScrollX) * k + m_ScrollX;
    const float sy = (std::trunc(m_ScrollY) - m_ScrollY) * k + m_ScrollY;
    m_Zoom = 1.0f;
    SetScroll(sx, sy);
    const CMapMissionObject* marker = FindMarker(mission);
    if (!marker) return;
    SetScroll(m_ScrollX, m_ScrollY);
    std::int32_t vw = 0, vh = 0;
    m_View.GetViewSize(vw, vh);
    const CPoint2f at = marker->GetPosition();
    // In a view 1000 wide, a marker at x 800 asks for a scroll of -300. One at 200 asks for 300,
    // which SetScroll turns into 0, so markers near an edge do not reach the middle.
    SetScroll(static_cast<float>(vw / 2) - at.X, static_cast<float>(vh / 2) - at.Y);
}

CPoint2f CMapView::GetMissionPosition(int mission) const {
    const CMapMissionObject* marker = FindMarker(mission);
    return marker ? ToScreen(marker->GetPosition()) : CPoint2f();
}

CPoint2f CMapView::GetHousePosition(int house) const {
    const CMapHouseObject* h = GetHouse(house);
    return h ? ToScreen(h->GetPosition()) : CPoint2f();
}

CPoint2f CMapView::GetStonePosition(int stone) const {
    const CMapStoneObject* s = GetStone(stone);
    return s ? ToScreen(s->GetPosition()) : CPoint2f();
}

// Without moveAvatar only the selection changes, and the next UpdateAvatars that may act sees the
// difference and starts the walk.
void CMapView::SelectMission(int mission, bool moveAvatar) {
    m_SelectedMission = mission;
    if (!moveAvatar) return;
    if (const CMapMissionObject* marker = FindMarker(mission); marker && m_Avatar)
        m_Avatar->MoveTo(AvatarPlace(*marker, *m_Avatar), true);
    // Set even when the mission has no marker, so no walk is started for it later.
    m_AvatarMission = mission;
}

bool CMapView::IsAvatarMoving() const { return m_Avatar && m_Avatar->IsMoving(); }

// Dropping the friends empties m_Friends. UpdateAvatars then sees a count unlike the profile's and
// has the avatars made anew.
void CMapView::ResetAvatarPhotos(bool dropFriends) {
    if (m_Avatar) m_Avatar->ReleasePhoto();
    if (!dropFriends) {
        for (FriendAvatar& f : m_Friends)
            if (f.avatar) f.avatar->ReleasePhoto();
        return;
    }
    // The dropped avatars leave the scene too: new ones are made for the same friends.
    if (qe::CScene* scene = FindMapScene()) {
        const auto& live = scene->GetLiveObjects();
        for (FriendAvatar& f : m_Friends) {
            if (!f.avatar) continue;
            // One still waiting to go in only loses its place in the queue: it is ours to delete.
            const bool inScene = std::find(live.begin(), live.end(), f.avatar) != live.end();
            scene->RemoveObject(f.avatar);
            if (!inScene) delete f.avatar;
        }
    }
    m_Friends.clear();
}

// The action advances only through m_Actions.Update in Update, so it stands still while the view
// is not updated.
qe::actions::ActionHandle CMapView::RunAction(qe::actions::CAction* action, qe::actions::CAction::Callback callback,
                                              std::uintptr_t userData) {
    return m_Actions.Add(action, std::move(callback), userData, true);
}

// Safe to repeat: a friend whose id is already recorded is passed over. It takes the scene from
// the level, so it also works while no scene is shown.
void CMapView::CreateFriendAvatars() {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    qe::CScene* scene = FindMapScene();
    if (!profile || !scene) return;
    CSocialProfile* social = CSocialProfile::PeekInstance();
    for (const CNetworkProfile::FriendMission& entry : profile->GetFriendMissions()) {
        const bool known = std::any_of(m_Friends.begin(), m_Friends.end(),
                                       [&](const FriendAvatar& f) { return f.id == entry.fid; });
        if (known) continue;
        int kind = CMapAvatarObject::KindFriend;
        std::string photo;
        static const char* const kFake[] = {"1", "2", "3", "4", "5", "6", "7"};
        // Type 0 gets a photo only if the social profile knows the friend. For other types the ids
        // "1" to "7" choose a built-in picture, so "3" becomes "fake_3". Everyone else is a plain
        // friend without a photo.
        if (entry.type == 0) {
            if (social && social->IsSocialNetworkAvailable() && social->GetFriendById(entry.fid)) photo = entry.fid;
        } else if (std::any_of(std::begin(kFake), std::end(kFake), [&](const char* id) { return entry.fid == id; })) {
            kind = CMapAvatarObject::KindFakeFriend;
            photo = "fake_" + entry.fid;
        }
        // A record without an avatar keeps a missing prototype from being asked for every frame.
        CMapAvatarObject* avatar = CMapAvatarObject::Create(scene, photo, kind);
        m_Friends.push_back({avatar, entry.fid, entry.mission_id});
        if (avatar)
            scene->InsertObjectAfter(avatar, scene->FindObject(Id(kind == CMapAvatarObject::KindFakeFriend
                                                                       ? "avatar_fake_friend"
                                                                       : "avatar_friend")));
    }
}

void CMapView::Render(mwk::graphics::CRenderer& renderer) {
    // Row vectors: translate by scroll / zoom, then scale, gives zoom * p + scroll.
    using mwk::misc::CMatrix3x3;
    CMatrix3x3 m = CMatrix3x3::Translation(m_ScrollX / m_Zoom, m_ScrollY / m_Zoom);
    m.MultiplyBy(CMatrix3x3::MakeScale(m_Zoom, m_Zoom));
    // The push and pop pair keeps the map's zoom and scroll from reaching what is drawn
    // afterwards.
    renderer.PushTransform();
    renderer.MultiplyTransform(m);
    m_View.Render(renderer);
    renderer.PopTransform();
}

bool CMapView::OnTap(int x, int y, const char* tag) {
    qe::CScene* scene = m_View.GetScene();
    if (!scene) return false;
    CPoint2f at;
    // Undoes the scroll, then the zoom: at zoom 2 and scroll -100, screen x 300 is view x 200.
    // Only then does the scene view convert to scene units.
    m_View.ViewToScene(at, CPoint2f((static_cast<float>(x) - m_ScrollX) / m_Zoom,
                                    (static_cast<float>(y) - m_ScrollY) / m_Zoom));
    return scene->OnTap(qe::CScenePoint{static_cast<std::int32_t>(at.X), static_cast<std::int32_t>(at.Y)},
                        tag ? tag : "");
}

// The level, the scene view and the running actions advance first, then the profile's state is
// laid over the objects.
void CMapView::Update() {
    if (m_Level) m_Level->Update();
    m_View.Update();
    m_Actions.Update();
    UpdateMarkers();
    UpdateHouses();
    UpdateAvatars();
    UpdateAmbient();
}

void CMapView::UpdateMarkers() {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    for (int i = 1; i <= kMissions; ++i) {
        CMapMissionObject* marker = m_Markers[static_cast<std::size_t>(i - 1)];
        if (!marker) continue;
        const MissionRecord* record = profile ? profile->GetMission(i) : nullptr;
        const MissionState* state = profile ? profile->GetMissionState(i) : nullptr;
        // A mission counts as open once its first level is; stars are counted over the record's
        // number of levels. Without a record or a state it is closed.
        if (record && state && state->levels[0].open)
            marker->SetState(CMapMissionObject::StateOpen, state->EarnedStars(record->level_count), record->level_count);
        else
            marker->SetState(CMapMissionObject::StateClosed, 0, 0);
    }
}

void CMapView::UpdateHouses() {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    for (int n = 0; n < kHouses; ++n) {
        CMapHouseObject* house = m_Houses[static_cast<std::size_t>(n)];
        if (!house) continue;
        int elapsed = 0, total = 0;
        // The query takes the house from 0, while the unlock test and the bar's name count from 1.
        bool upgrading = g_HouseUpgrades && g_HouseUpgrades(n, elapsed, total);
        house->SetState(profile && profile->IsBuildingTypeUnlocked(house->GetNumber()) ? 1 : 0);
        // A reference into m_Bars, so a bar found below is kept. One that is not found is searched
        // for again on the next update.
        mwk::gui::CWidgetRef& bar = m_Bars[static_cast<std::size_t>(n)];
        if (!bar && m_Window) bar = m_Window->FindChild(Numbered("progressbar_house_%d", n + 1).View(), false);
        if (!bar) continue;
        const FloatPoint offset = CGameConstants::GetInstance().GetMapHouseProgressBarOffset(n);
        const CPoint2f at = house->GetPosition();
        const float halfHeight = house->GetSize().Y * 0.5f;
        // The bar stands on the house's top edge, moved by the house's offset; both scale as
        // the scene does on this screen.
        const CPoint2f roof = ToScreen(CPoint2f(at.X + offset.x, at.Y + offset.y - halfHeight));
        const float foot = ToScreen(CPoint2f(at.X, at.Y + halfHeight)).Y;
        // The bar is drawn scaled by the zoom about its corner: it is placed by its drawn size.
        const mwk::gui::CWidgetSize& size = bar->GetSize();
        const float width = size.width * m_Zoom, height = size.height * m_Zoom;
        float y = roof.Y - height;
        // Over a house near the top of the screen the bar would cover the counters: it comes
        // down onto its house, and goes with a house that lies wholly under them or above.
        const float topBar = m_Window ? m_Window->GetTopBarBottom() : 0.0f;
        // With the top bar ending at 50, a bar wanted at 10 is put at 50. If the house's foot is
        // at 120 it shows there; if the foot is at 40, the house is out of sight and its bar is
        // hidden.
        if (y < topBar) {
            y = topBar;
            if (foot <= topBar) upgrading = false;
        }
        if (!upgrading) {
            bar->AddFlags(mwk::gui::WF_HIDDEN);
            continue;
        }
        bar->SetFlags(bar->GetFlags() & ~static_cast<std::uint32_t>(mwk::gui::WF_HIDDEN));
        bar->SetPosXY(roof.X - width * 0.5f, y);
        bar->SetTransform(mwk::misc::CMatrix3x3::MakeScale(m_Zoom, m_Zoom));
        SetChildText(bar.Get(), "time", FormatDuration(total - elapsed));
        // 30 of 120 seconds done shows 0.25 with 90 seconds left; a total of 0 shows an empty bar.
        if (auto* progress = bar->FindChildWidget<mwk::gui::CProgressBarWidget>("progress", true))
            progress->SetProgress(total > 0 ? static_cast<float>(elapsed) / static_cast<float>(total) : 0.0f);
    }
}

void CMapView::UpdateAvatars() {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const int highest = profile ? profile->GetCounters().highest_open_mission : 0;
    std::vector<int> occupied;
    if (m_Avatar) {
        // The player's avatar shows only when the highest open mission has a marker.
        if (highest > 0 && GetMarker(highest)) {
            const bool childOpen = m_Window && m_Window->GetChild();
            // While a child window is open or the quest list has changed, the avatar neither jumps
            // nor sets off. A newly selected mission stays pending until then.
            if (!childOpen && !(profile && profile->HasQuestListChanged())) {
                const std::int32_t now = AppTime();
                if (m_SelectedMission == m_AvatarMission) {
                    // An avatar at rest jumps about every five seconds, counted from its last jump
                    // or the start of its last walk.
                    if (now - m_LastAvatarAction > 4999) {
                        m_Avatar->Jump();
                        m_LastAvatarAction = now;
                    }
                } else {
                    if (const CMapMissionObject* target = FindMarker(m_SelectedMission))
                        m_Avatar->MoveTo(AvatarPlace(*target, *m_Avatar), false);
                    // Updated as the walk starts, not when it ends, or MoveTo would be called
                    // again on every update.
                    m_AvatarMission = m_SelectedMission;
                    m_LastAvatarAction = now;
                }
            }
            // Takes one place on the highest open mission's marker, so that friends there stand
            // beside the player.
            occupied.push_back(highest - 1);
            Show(m_Avatar, true);
        } else {
            Show(m_Avatar, false);
        }
        const std::string photo = PlayerPhotoId();
        // The social identity may arrive after the map is built, so the photo is asked for until
        // the avatar has an id.
        if (m_Avatar->GetPhotoId().empty() && !photo.empty()) m_Avatar->SetPhotoId(photo);
    }

    // Differing counts are the sign of new entries. A friend gone from the profile keeps the
    // record, and the avatar is hidden below.
    if (profile && m_Friends.size() != profile->GetFriendMissions().size()) CreateFriendAvatars();
    if (!profile) return;
    const auto& entries = profile->GetFriendMissions();
    for (FriendAvatar& f : m_Friends) {
        if (!f.avatar) continue;
        auto entry = std::find_if(entries.begin(), entries.end(),
                                  [&](const CNetworkProfile::FriendMission& e) { return e.fid == f.id; });
        // A friend on a mission without a marker (or the tournament's 1000) is not placed.
        const CMapMissionObject* marker = entry != entries.end() ? GetMarker(entry->mission_id) : nullptr;
        if (!marker) {
            Show(f.avatar, false);
            continue;
        }
        const int index = entry->mission_id - 1;
        // Counts who already stands on this marker; each one moves the newcomer 10 units right and
        // 10 up, to 50 at most. The third on a marker has c = 2 and so an offset of 20.
        const int c = std::min<int>(5, static_cast<int>(std::count(occupied.begin(), occupied.end(), index)));
        const float offset = 10.0f * static_cast<float>(c);
        // Friends on missions before the highest open one stand another 25 units higher.
        const float lift = entry->mission_id < highest ? 25.0f : 0.0f;
        const CPoint2f at = marker->GetPosition();
        f.avatar->SetPosition(at.X + offset, at.Y - 0.75f * f.avatar->GetSize().Y - offset - lift);
        Show(f.avatar, true);
        occupied.push_back(index);
        f.mission = entry->mission_id;
    }
}

void CMapView::UpdateAmbient() {
    qe::CScene* scene = m_View.GetScene();
    // The times stand still while no scene is shown. After a long break the animations are
    // therefore overdue and get new times, instead of all starting together.
    if (!scene) return;
    const std::int32_t now = AppTime();
    for (AmbientAnimation& a : m_Ambient) {
        if (a.nextTime > now) continue;
        // Overdue by more than its longest pause (as on the first frame): only rescheduled.
        if (now - a.nextTime <= a.maxDelay) {
            qe::CImageObject* image = scene->GetImage(a.imageId);
            // The frame is set back to the first while the animation is paused, then it runs from
            // there.
            image->SetAnimationPaused(1);
            image->SetFrame(0);
            image->SetAnimationPaused(0);
        }
        // Counted from now, so a late update does not lead to a burst of replays. With 3000 and
        // 5000 the next start is 3000 to 4999 ms away.
        a.nextTime = now + RandomInRange(a.minDelay, a.maxDelay);
    }
}

bool CMapView::OnMissionTap(CMapObject* object, void* view) {
    auto* self = static_cast<CMapView*>(view);
    // The cast holds because this callback is installed on mission markers alone; the house and
    // stone callbacks rely on the same rule. Number 0 is not passed on.
    const int mission = static_cast<CMapMissionObject*>(object)->GetMission();
    if (mission != 0 && self->m_Window) self->m_Window->OnMissionTap(mission);
    return true;
}

bool CMapView::OnHouseTap(CMapObject* object, void* view) {
    // A tip window holds the houses; a tip that points the way over the map gives way to them
    // (the window lets it go), as does the powder house tip.
    const CTutorialManager* tutorial = CTutorialManager::GetExisting();
    const bool pointing = tutorial && tutorial->GetShownTip() &&
                          dynamic_cast<CTipWidget*>(tutorial->GetShownTip()->GetTipView()) != nullptr;
    // TipShown is true only when the tutorial manager exists, so the pointer is valid in the last
    // test.
    if (TipShown() && !pointing && !tutorial->IsTipShown("powder_production_map")) return false;
    auto* self = static_cast<CMapView*>(view);
    const int number = static_cast<CMapHouseObject*>(object)->GetNumber();
    if (number != 0 && self->m_Window) self->m_Window->OnHouseTap(number);
    return true;
}

bool CMapView::OnStoneTap(CMapObject*, void* view) {
    if (TipShown()) return false;
    auto* self = static_cast<CMapView*>(view);
    if (self->m_Window) CUnderconstructionDialog::Show(self->m_Window);
    return true;
}

bool CMapView::OnAvatarTap(CMapObject* object, void* view) {
    auto* self = static_cast<CMapView*>(view);
    const auto* avatar = static_cast<CMapAvatarObject*>(object);
    // Opens the mission the avatar stands on or is walking to, not a selection still pending. The
    // answer is false even when the tap was passed on, unlike for markers and houses.
    if (avatar->GetKind() == CMapAvatarObject::KindPlayer && self->m_AvatarMission > 0 && self->m_Window)
        self->m_Window->OnMissionTap(self->m_AvatarMission);
    return false;
}

}  // namespace game
