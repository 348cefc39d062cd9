/*
 * Answers the toolkit's questions about the application by asking the current one afresh on each
 * call, so nothing is cached. A missing application, renderer or time system gives null, zero or
 * false. The replay query goes through the engine services instead and needs them to exist.
 */
#include "engine/gui/guienvironment.h"

#include "engine/core/application.h"
#include "engine/core/timesystem.h"

namespace mwk::gui {

namespace {

// Returns a reference to the pointer itself, so Install can assign through it and Get can read it.
CGuiEnvironment*& installed() {
    static CGuiEnvironment* environment = nullptr;
    return environment;
}

}  // namespace

core::CAppWindowRef CGuiEnvironment::GetTopWindow() {
    core::CApplication* app = core::CApplication::GetCurrent();
    return app ? app->GetTopWindow() : core::CAppWindowRef();
}

void CGuiEnvironment::GetLogicalScreenSize(float& width, float& height) {
    core::CApplication* app = core::CApplication::GetCurrent();
    core::IAppRenderer* renderer = app ? app->GetRenderer() : nullptr;
    width = renderer ? renderer->GetSourceWidth() : 0.0f;
    height = renderer ? renderer->GetSourceHeight() : 0.0f;
}

std::uint32_t CGuiEnvironment::GetApplicationTime() {
    core::CTimeSystem* time = core::CTimeSystem::Instance();
    return time ? static_cast<std::uint32_t>(time->GetApplicationTime()) : 0;
}

bool CGuiEnvironment::IsApplicationActive() {
    core::CApplication* app = core::CApplication::GetCurrent();
    return app && app->IsActive();
}

core::CSystemIntegration* CGuiEnvironment::GetSystemIntegration() {
    core::CApplication* app = core::CApplication::GetCurrent();
    return app ? app->GetSystemIntegration() : nullptr;
}

bool CGuiEnvironment::IsFullscreen() {
    core::CApplication* app = core::CApplication::GetCurrent();
    return app && app->GetRenderer() && app->GetRenderer()->IsFullscreen();
}

bool CGuiEnvironment::IsReplayingInput() { return core::GetEngineServices()->InputReplay().IsPlaying(); }

// The fallback is built on the first call and lives until the program ends; an installed
// environment must outlive its use here, as only its pointer is kept.
CGuiEnvironment& CGuiEnvironment::Get() {
    static CGuiEnvironment fallback;
    return installed() ? *installed() : fallback;
}

void CGuiEnvironment::Install(CGuiEnvironment* environment) { installed() = environment; }

}  // namespace mwk::gui
