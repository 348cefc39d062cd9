/*
 * Tells the player which production house must be built up before a level can be played, and leads
 * there. IsLevelLocked decides whether a level is held back; Open makes the window and has Fill
 * write the level's requirement into it; OnEvent then opens the house window or just closes. The
 * window keeps only the mission, the level and its tip, and looks the level's record up again
 * whenever it is needed.
 */
#include "src/game/map/maplevelrequirementswindow.h"

#include "engine/core/log.h"
#include "src/game/base/gameconstants.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/map/maphousewindow.h"
#include "src/game/map/mapwindow.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/dialogs.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

namespace game {

namespace {

constexpr int kStars = 5;
constexpr int kPastaHouse = 1;

// Null when there is no profile as well as when the level has no record; callers treat the two
// alike.
const LevelRecord* FindRecord(int mission, int level) {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    return profile ? profile->GetMissionLevel(mission, level) : nullptr;
}

}  // namespace

CMapLevelRequirementsWindow::CMapLevelRequirementsWindow(int mission, int level)
    : m_Mission(mission), m_Level(level), m_Tip(CTutorialTip::Create("pasta_required")) {
    if (!LoadTemplate(mwk::gui::CFixedString88("map_level_requirements")))
        mwk::core::CLog::Instance()->LogMessage("game", 3, "dialog layout '%s' is missing", "map_level_requirements");
}

CMapLevelRequirementsWindow::~CMapLevelRequirementsWindow() {
    // The tip is shown as modal over this window, so it must not outlast it.
    if (IsTipShown()) m_Tip->Hide();
}

bool CMapLevelRequirementsWindow::IsTipShown() const {
    // Another tip may have taken the screen since; hiding ours must not drop that one.
    const CTutorialManager* tutorial = CTutorialManager::GetExisting();
    return m_Tip && m_Tip->IsShown() && tutorial && tutorial->GetShownTip() == m_Tip;
}

bool CMapLevelRequirementsWindow::IsLevelLocked(int mission, int level) {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const LevelRecord* record = profile ? profile->GetMissionLevel(mission, level) : nullptr;
    // Past this line the profile is known to exist too, since a record can only come from it.
    if (!record) return false;
    // Only production houses have a level to reach; "no house" and damaged ids lock nothing.
    const AccountState& states = profile->GetShopStates();
    // Taken from the array's own type, so the bound follows AccountState if its size changes.
    constexpr int kProductions = static_cast<int>(std::extent_v<decltype(AccountState::productions)>);
    if (record->need_building_id < 0 || record->need_building_id >= kProductions) return false;
    // Compares the level reached, not the one being built: with 3 needed, a house at 2 on its way
    // to 3 still locks the level until the upgrade is finished.
    return states.productions[record->need_building_id].level < record->need_building_level;
}

CMapLevelRequirementsWindow* CMapLevelRequirementsWindow::Open(CMapWindow* map, int mission, int level) {
    if (!map) return nullptr;
    auto* window = new CMapLevelRequirementsWindow(mission, level);
    // Needed before Fill, which may show the tip with this window as its parent; the window must
    // already be held by then.
    mwk::misc::CRefHandle<CMapLevelRequirementsWindow> hold(window);
    window->UpdateLayout();
    CenterOver(window, map);
    // Comes after layout and centring because the tip's place is computed from the measured button
    // and window positions.
    window->Fill();
    map->ShowChildWindow(mwk::gui::CBaseWindowRef(window));
    return window;
}

void CMapLevelRequirementsWindow::Fill() {
    const LevelRecord* record = FindRecord(m_Mission, m_Level);
    if (!record) {
        mwk::core::CLog::Instance()->LogMessage("game", 3, "level requirements: no record of level (%i, %i)",
                                                m_Mission, m_Level);
        return;
    }
    EnableChildWidget("button_play");
    const int house = record->need_building_id;
    const int needed = record->need_building_level;
    std::wstring title;
    static const char* const kParts[] = {"need_image", "need_count", "need_pad", "need_star"};
    // A level that needs no house has no icon or name to look up, so the parts are hidden and the
    // title stays empty.
    if (house == kNoHouse) {
        for (const char* part : kParts) HideChildWidget(part);
    } else {
        const CGameConstants& constants = CGameConstants::GetInstance();
        SetChildImage("need_image", constants.GetHouseIcon(house, needed));
        title = constants.GetHouseConfig(house).name;
        for (const char* part : kParts) ShowChildWidget(part);
    }
    SetChildText("need_title", title);
    SetChildNumber("need_count", needed);
    // With 3 needed, stars 1 to 3 are lit and 4 and 5 unlit. A need above 5 lights all five.
    for (int n = 1; n <= kStars; ++n) {
        char on[16], off[16];
        std::snprintf(on, sizeof on, "star%d_on", n);
        std::snprintf(off, sizeof off, "star%d_off", n);
        if (n <= needed) {
            ShowChildWidget(on);
            HideChildWidget(off);
        } else {
            HideChildWidget(on);
            ShowChildWidget(off);
        }
    }
    // The tip belongs to the pasta house alone. The test for shown lets Fill run again without
    // putting the tip up twice.
    if (house != kPastaHouse || !m_Tip || m_Tip->IsDone() || m_Tip->IsShown()) return;
    mwk::gui::CWidget* play = GetChildWidget("button_play");
    if (!play) return;
    mwk::misc::CPoint2f at, origin;
    play->GetAbsolutePos(at, true);
    GetAbsolutePos(origin, true);
    const auto& size = play->GetActualSize();
    // Turns the button's absolute centre into window coordinates: a button at x 500, 80 wide, in a
    // window at x 300 gives 500 - 300 + 40 = 240.
    m_Tip->ShowModalWindow(this, at.X - origin.X + size.width * 0.5f, at.Y - origin.Y + size.height * 0.5f, true,
                           false);
}

int CMapLevelRequirementsWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!name || std::strcmp(name, "pressed") != 0) return 0;
    // Opening the house window may replace this window as the map's child.
    mwk::misc::CRefHandle<CMapLevelRequirementsWindow> self(this);
    if (sender && sender->GetName().Str() == "button_play") {
        if (const LevelRecord* record = FindRecord(m_Mission, m_Level)) {
            // The house window goes over this window's owner, not over this window, which is about
            // to be removed. An owner that is not a CWindow gives null, and then no house window
            // opens.
            auto* parent = dynamic_cast<CWindow*>(GetOwner());
            CMapHouseWindow::OpenForHouseType(parent, record->need_building_id, record->need_building_level);
        }
        AddFlags(mwk::gui::WF_REMOVE);
        return 1;
    }
    // While the tip is up, other buttons do nothing: the press counts as handled and the window
    // stays, leaving "button_play" as the way on.
    if (IsTipShown()) return 1;
    AddFlags(mwk::gui::WF_REMOVE);
    return 1;
}

}  // namespace game
