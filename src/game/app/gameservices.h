// The engine services the game runs on: the real renderer, resource manager, game packs,
// audio manager, GUI root and cursor manager, with the GUI toolkit's widget types. Made by
// the program entry before the application and handed to the engine (SetEngineServices);
// it outlives the application. Main thread only.
#pragma once

#include "engine/graphics/appservices.h"
#include "engine/appres/appservices.h"

#include <memory>

namespace game {

class CPasturoServices : public mwk::graphics::CGraphicsEngineServices {
public:
    // The application makes its renderer first; the factories made later draw with it.
    std::unique_ptr<mwk::core::IAppRenderer> CreateRenderer() override;
    // Made after the renderer, which tells it where the game area lies.
    std::unique_ptr<mwk::core::IGuiRoot> CreateGuiRoot() override;
    mwk::core::ICursorManager& CursorManager() override;
    // Always the real manager: without a sound device it says so itself and plays nothing.
    std::unique_ptr<mwk::core::IAudioManager> CreateAudioManager() override;
    mwk::core::IResourceSystem& Resources() override { return m_Resources; }
    mwk::core::IGamePackManager& GamePacks() override { return m_GamePacks; }
    // Before any GUI template is loaded: the toolkit's widget types by their names.
    void RegisterWidgetTypes() override;

private:
    mwk::res::CAppResourceSystem m_Resources;
    mwk::res::CAppGamePacks m_GamePacks;
    mwk::graphics::CRenderer* m_Renderer = nullptr;  // the application's, while it lives
};

}  // namespace game
