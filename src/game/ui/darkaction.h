// Puts a black veil over a window when it starts and finishes once the veil has faded; the
// veil then leaves the window. Timed on "qe_actions"; the veil fades on "app". Main thread
// only.
#pragma once

#include "engine/gui/basewidget.h"
#include "qe/action.h"

namespace game {

class CDarkWidget;

class CDarkAction : public qe::actions::CAction {
public:
    // The veil is built now, sized to the window (0 x 0 for a window being removed); a
    // duration of 0 is kept as 1 ms.
    CDarkAction(mwk::gui::CBaseWidget* window, std::uint32_t duration);
    ~CDarkAction() override;

    // Adds the veil to the window.
    std::uint32_t Start(std::uint32_t time) override;
    void Update() override;
    // The veil marked for removal.
    void Apply() override;

    CDarkWidget* GetVeil() const;

private:
    mwk::gui::CWidgetRef m_Veil;
    mwk::gui::CBaseWidget* m_Window;  // not owned
};

}  // namespace game
