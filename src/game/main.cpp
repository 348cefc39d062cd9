// Program entry of the game. Until the application object exists it starts what is
// there (the engine log in the per-user temporary folder) and exits cleanly.
#include "engine/core/crashhandler.h"
#include "engine/core/filemanager.h"
#include "engine/core/log.h"
#include "win32/text.h"

#include <cstdio>

int main() {
    // First thing, so that any crash from here on leaves a dump.
    mwk::diag::InstallCrashHandler();
    using mwk::core::CLog;
    CLog* log = CLog::Instance();
    log->LogMessage("app", 1, "pasturo started in '%S'", mwk::core::CFileManager::GetInstance()->GetCurrentDirectory());
    log->LogMessage("app", 1, "nothing more to run yet, exiting");
    log->Flush();
    std::wstring path = log->GetPath();
    if (path.empty())
        std::printf("pasturo: no log file could be opened\n");
    else
        std::printf("pasturo: log written to %s\n", compat::WideToUtf8(path).c_str());
    return 0;
}
