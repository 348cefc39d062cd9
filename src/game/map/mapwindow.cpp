#include "src/game/map/mapwindow.h"

#include "src/game/base/debugtrace.h"
#include "src/game/map/mapview.h"

#include "engine/gui/guienvironment.h"
#include "qe/actions.h"

#include <string>

namespace game {

CMapWindow::CMapWindow() { m_View = std::make_unique<CMapView>(this); }

CMapWindow::~CMapWindow() { m_View.reset(); }

void CMapWindow::Update() {
    CWindow::Update();
    m_View->Update();
    m_Actions.Update();
}

void CMapWindow::Render(mwk::graphics::CRenderer& renderer) {
    m_View->Render(renderer);
    CWindow::Render(renderer);
}

bool CMapWindow::OnTap(mwk::gui::CPoint2i p, int pass) {
    if (CWindow::OnTap(p, pass)) return true;
    if (pass != 0 || GetChild()) return false;
    m_View->OnTap(p.x, p.y, "");
    return true;
}

void CMapWindow::OnMissionTap(int mission) {
    m_LastMission = mission;
    DebugTrace("CMapWindow::OnMissionTap()", std::to_string(mission).c_str());
}

void CMapWindow::OnHouseTap(int house) {
    m_LastHouse = house;
    DebugTrace("CMapWindow::OnHouseTap()", std::to_string(house).c_str());
}

void CMapWindow::RunDelayed(int ms, std::function<void()> what) {
    auto* wait = new qe::actions::CDelayAction(static_cast<std::uint32_t>(ms > 0 ? ms : 0), GetTimerGroup());
    // The list reports a finished action only with user data other than 0.
    m_Actions.Add(wait, [what = std::move(what)](std::uintptr_t, const qe::actions::ActionHandle&) {
        if (what) what();
    }, 1, true);
}

bool CMapWindow::IsOnTop() const {
    const mwk::core::CAppWindowRef top = mwk::gui::CGuiEnvironment::Get().GetTopWindow();
    return top.Get() == static_cast<const mwk::core::IAppWindow*>(this);
}

}  // namespace game
