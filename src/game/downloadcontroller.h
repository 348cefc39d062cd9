// The game's content download controller in its idle form: no content download runs, there
// is no error, the installed content is 0.0.0.0 and no reload is asked for unless a caller
// asks for one. The application polls it once per frame and applies a requested reload.
// Main thread only.
#pragma once

#include "src/game/helpers.h"

#include <memory>
#include <string>

namespace game {

class DownloadController {
public:
    // The process-wide controller, made on first use.
    static std::shared_ptr<DownloadController> GetInstance();

    // The per-frame hook; the idle controller has nothing to do.
    void Update() {}
    bool IsReloadRequested() const { return m_ReloadRequested; }
    // Asks the application to reload the content on its next frames.
    void RequestReload() { m_ReloadRequested = true; }
    // Clears the reload request.
    void OnReloadDone() { m_ReloadRequested = false; }
    CVersion GetContentVersion() const { return CVersion(); }
    // Empty without an error.
    std::wstring GetErrorMessage() const { return {}; }
    void RetryAfterError() {}
    bool IsDownloading() const { return false; }

private:
    bool m_ReloadRequested = false;
};

}  // namespace game
