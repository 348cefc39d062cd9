// Where the toolkit reads the state of the running application: the top window, the
// logical screen size, the application time and whether the application is active. The
// default answers from the current application and the process-wide time system; tests
// install their own. Main thread only.
#pragma once

#include "engine/core/appservices.h"
#include "engine/core/systemintegration.h"

#include <cstdint>

namespace mwk::gui {

class CGuiEnvironment {
public:
    virtual ~CGuiEnvironment() = default;
    // The innermost child of the GUI root's window chain; null without an application.
    virtual core::CAppWindowRef GetTopWindow();
    // The renderer's logical (source) screen size; (0, 0) without a renderer.
    virtual void GetLogicalScreenSize(float& width, float& height);
    // The time system's application time, in milliseconds.
    virtual std::uint32_t GetApplicationTime();
    virtual bool IsApplicationActive();
    // The application's system integration; null without an application.
    virtual core::CSystemIntegration* GetSystemIntegration();
    // The renderer's full-screen flag; false without a renderer.
    virtual bool IsFullscreen();
    // Whether recorded input is being replayed.
    virtual bool IsReplayingInput();

    // The environment in force: the installed one, else the default.
    static CGuiEnvironment& Get();
    // Installs an environment (not owned); null goes back to the default.
    static void Install(CGuiEnvironment* environment);
};

}  // namespace mwk::gui
