/*
 * Builds the engine objects the application asks for and ties them together: the renderer is
 * remembered when it is made, so that the resource system and later the GUI root can be connected
 * to it.
 */
#include "src/game/app/gameservices.h"

#include "engine/gui/cursormanager.h"
#include "engine/gui/guiroot.h"
#include "engine/gui/widgetfactory.h"
#include "sound/openal/audiomanager.h"

namespace game {

std::unique_ptr<mwk::core::IAppRenderer> CPasturoServices::CreateRenderer() {
    std::unique_ptr<mwk::core::IAppRenderer> renderer = CGraphicsEngineServices::CreateRenderer();
    // A renderer of another type is still returned, but then neither the resources nor the GUI
    // root are connected to it.
    if (auto* r = dynamic_cast<mwk::graphics::CApplicationRenderer*>(renderer.get())) {
        m_Resources.SetRenderer(&r->GetRenderer());
        m_Renderer = &r->GetRenderer();
    }
    return renderer;
}

std::unique_ptr<mwk::core::IGuiRoot> CPasturoServices::CreateGuiRoot() {
    auto root = std::make_unique<mwk::gui::CGuiRoot>();
    if (m_Renderer) m_Renderer->SetScreenMappingTarget(root.get());
    return root;
}

mwk::core::ICursorManager& CPasturoServices::CursorManager() { return mwk::gui::CCursorManager::Instance(); }

std::unique_ptr<mwk::core::IAudioManager> CPasturoServices::CreateAudioManager() {
    return std::unique_ptr<mwk::core::IAudioManager>(mwk::sound::CAudioManager::Create());
}

void CPasturoServices::RegisterWidgetTypes() { mwk::gui::RegisterWidgetTypes(); }

}  // namespace game
