// The world map between levels: opens the scene level "BigMapLevel" and shows its scene
// "BigMapScene"; finds the mission markers (one clone of "mission_state" per placeholder
// "mission_<i>" of a mission the profile has, and for every placeholder from 100 on),
// the houses "house_<k>", the stones "stone_<k>", the cloud layer "clouds" and the avatar
// anchors; keeps them in step with the player's profile every frame; scrolls and zooms the
// map within its limits (clouds drift behind at half speed); places the player's and the
// friends' avatars on markers; replays the twelve ambient animations at random intervals;
// and hands taps on map objects to the world map window.
//
// Screen point = scene view point x zoom + scroll; the scroll is 0 or negative.
//
// The world map window owns exactly one view; GetCurrent answers it while it lives. The
// level tells the view of its save points, and the view keeps nothing. Main thread only.
#pragma once

#include "engine/core/fixedstring.h"
#include "engine/core/math.h"
#include "engine/gui/widget.h"
#include "qe/action.h"
#include "qe/savablestate.h"
#include "qe/sceneview.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mwk::graphics {
class CRenderer;
}
namespace qe {
class CGroupObject;
class CLevel;
class CScene;
}  // namespace qe

namespace game {

class CMapAvatarObject;
class CMapHouseObject;
class CMapMissionObject;
class CMapObject;
class CMapStoneObject;
class CMapWindow;

class CMapView : public qe::CSavableState {
public:
    static constexpr int kMissions = 180, kHouses = 11, kStones = 10;

    struct FriendAvatar {
        CMapAvatarObject* avatar = nullptr;  // in the scene; null when it could not be made
        std::string id;
        int mission = 0;  // as last placed
    };
    struct AmbientAnimation {
        mwk::core::CFixedString88 imageId;
        std::int32_t nextTime = 0;  // "app" time in ms
        std::int32_t minDelay = 0;  // ms, inclusive
        std::int32_t maxDelay = 0;  // ms, exclusive
    };
    // Whether house n (0..10) is being upgraded, with the seconds done and in all.
    using HouseUpgradeQuery = std::function<bool(int house, int& elapsed, int& total)>;

    // Builds the whole map for the window (not owned; null: taps go nowhere).
    explicit CMapView(CMapWindow* window);
    // Closes the scene, deletes the level and forgets the current view.
    ~CMapView() override;
    CMapView(const CMapView&) = delete;
    CMapView& operator=(const CMapView&) = delete;

    static CMapView* GetCurrent();
    // The house upgrade query (from the house windows); none answers "not upgrading".
    static void SetHouseUpgradeQuery(HouseUpgradeQuery query);

    bool SaveState() override { return false; }

    void Update();
    void Render(mwk::graphics::CRenderer& renderer);
    // The scene's answer for the screen point; false without a scene.
    bool OnTap(int x, int y, const char* tag);
    bool IsSceneOpen() const { return m_View.GetScene() != nullptr; }
    // Shows "BigMapScene" again (centred on the avatar's mission) when none is shown.
    void OpenScene();
    // Shows no scene: its resources go.
    void CloseScene();
    void ResizeToScreen();

    mwk::misc::CPoint2f GetScroll() const { return {m_ScrollX, m_ScrollY}; }
    // Clamps to the map (0 when the map fits the screen) and moves the clouds.
    void SetScroll(float x, float y);
    float GetZoom() const { return m_Zoom; }
    // Zooms about the screen point: the scene point under it stays put (unless clamped).
    void SetZoom(float zoom, int x, int y);
    float GetMinZoom() const;
    float GetMaxZoom() const;
    // Zoom 1, the mission's marker in the middle of the view (clamped); nothing more for a
    // mission without a marker.
    void CenterOnMission(int mission);
    void CenterOnCurrentMission() { CenterOnMission(m_AvatarMission); }
    // The marker's screen point; (0, 0) when no marker holds the mission.
    mwk::misc::CPoint2f GetMissionPosition(int mission) const;
    // House k (1..11); (0, 0) for a number out of range or a missing house.
    mwk::misc::CPoint2f GetHousePosition(int house) const;
    // Stone k (1..10); (0, 0) for a number out of range or a missing stone.
    mwk::misc::CPoint2f GetStonePosition(int stone) const;
    // With moveAvatar the avatar stands on the mission at once; else it walks there.
    void SelectMission(int mission, bool moveAvatar);
    bool IsAvatarMoving() const;
    // Releases the photos; with dropFriends the friends' avatars go instead.
    void ResetAvatarPhotos(bool dropFriends);
    // Runs a map object's action on the view's list.
    qe::actions::ActionHandle RunAction(qe::actions::CAction* action, qe::actions::CAction::Callback callback,
                                        std::uintptr_t userData);
    // Makes avatars for the profile's friend entries that have none yet.
    void CreateFriendAvatars();

    // The tap callbacks installed on the map's objects (the user is the view).
    static bool OnMissionTap(CMapObject* object, void* view);
    static bool OnHouseTap(CMapObject* object, void* view);
    static bool OnStoneTap(CMapObject* object, void* view);
    static bool OnAvatarTap(CMapObject* object, void* view);

    CMapWindow* GetWindow() const { return m_Window; }
    qe::CLevel* GetLevel() const { return m_Level.get(); }
    qe::CScene* GetScene() const { return m_View.GetScene(); }
    const qe::CSceneView& GetSceneView() const { return m_View; }
    // Marker of mission i (1..180), house k (1..11), stone k (1..10); null when absent.
    CMapMissionObject* GetMarker(int mission) const;
    CMapHouseObject* GetHouse(int house) const;
    CMapStoneObject* GetStone(int stone) const;
    CMapAvatarObject* GetPlayerAvatar() const { return m_Avatar; }
    const std::vector<FriendAvatar>& GetFriendAvatars() const { return m_Friends; }
    const std::vector<AmbientAnimation>& GetAmbientAnimations() const { return m_Ambient; }
    int GetAvatarMission() const { return m_AvatarMission; }
    int GetSelectedMission() const { return m_SelectedMission; }
    mwk::misc::CPoint2f GetMapSize() const { return {m_MapWidth, m_MapHeight}; }
    // The map's size on the screen at zoom 1: the scene view scales the scene to the screen's
    // height or width, so the map's scroll limits are in these units, not in scene units.
    mwk::misc::CPoint2f GetMapViewSize() const;
    // Scrolls the map the least (within its limits) so that the screen point lies inside
    // `area` (screen units); answers where that map point lies on the screen now.
    mwk::misc::CPoint2f ScrollIntoView(const mwk::misc::CPoint2f& point, const mwk::misc::CRectF& area);

    // Scene point -> screen point.
    mwk::misc::CPoint2f ToScreen(const mwk::misc::CPoint2f& scene) const;

private:
    qe::CScene* FindMapScene() const;
    // The marker holding the mission (by its number); null when none does.
    CMapMissionObject* FindMarker(int mission) const;
    // Where an avatar stands on the marker: raised by 0.75 of its height.
    mwk::misc::CPoint2f AvatarPlace(const CMapMissionObject& marker, const CMapAvatarObject& avatar) const;
    void UpdateMarkers();
    void UpdateHouses();
    void UpdateAvatars();
    void UpdateAmbient();
    void BuildMarkers(qe::CScene& scene);

    qe::actions::CActionList m_Actions;
    std::unique_ptr<qe::CLevel> m_Level;
    CMapWindow* m_Window = nullptr;
    qe::CSceneView m_View;
    float m_ScrollX = 0.0f, m_ScrollY = 0.0f;
    float m_MapWidth = 0.0f, m_MapHeight = 0.0f;
    float m_BackgroundX = 0.0f, m_BackgroundY = 0.0f;
    float m_Zoom = 1.0f;
    qe::CGroupObject* m_Clouds = nullptr;
    float m_CloudsX = 0.0f, m_CloudsY = 0.0f;
    std::array<CMapMissionObject*, kMissions> m_Markers{};
    std::array<CMapHouseObject*, kHouses> m_Houses{};
    std::array<mwk::gui::CWidgetRef, kHouses> m_Bars{};  // the window's children
    std::array<CMapStoneObject*, kStones> m_Stones{};
    CMapAvatarObject* m_Avatar = nullptr;
    int m_AvatarMission = 1;
    int m_SelectedMission = 1;
    std::int32_t m_LastAvatarAction = 0;
    std::vector<FriendAvatar> m_Friends;
    std::vector<AmbientAnimation> m_Ambient;
};

}  // namespace game
