// Entry of the updater program:
//   Updrift <AppClass> <AppCode> <port> <game executable path>
// Exit codes: 0 after a run (whatever its outcome), 1 when memory for the update answer ran
// out, 2 when the command line is incomplete or names unusable texts.
#include "updrift/Log.h"
#include "updrift/Updrift.h"
#include "updrift/UpdriftCommonFunk.h"

#include <windows.h>

#include <curl/curl.h>

#include <chrono>
#include <exception>
#include <new>
#include <sstream>
#include <string>
#include <thread>

using namespace updrift;

namespace {

// AppClass and AppCode name files and folders in the game folder.
bool IsPlainName(const std::string& s) {
    return !s.empty() && s.find_first_of("/\\:") == std::string::npos && s != "." && s != "..";
}

}  // namespace

int main(int argc, char** argv) {
    F2PConsoleLogListener console;
    F2PFileLogListener file("updater.log");
    for (F2PBaseLogListener* l : {static_cast<F2PBaseLogListener*>(&console), static_cast<F2PBaseLogListener*>(&file)}) {
        l->SetLayout({5, 7, 0, 2, 9});
        l->SetLevelThreshold(3);
        l->SetDetailThreshold(3);
        F2PLogManager::Get().Register(l);
    }

    if (argc < 5 || !IsPlainName(argv[1]) || !IsPlainName(argv[2])) {
        UPD_LOG(F2PLogManager::Get().General(), LOG_ERR,
                "Usage: Updrift <AppClass> <AppCode> <port> <game executable path>");
        F2PLogManager::Get().Shutdown();
        return 2;
    }
    std::string appClass = argv[1], appCode = argv[2], portText = argv[3], gamePath = argv[4];

    // The game's program name: the last component, after a "\" or a "/".
    std::size_t sep = gamePath.find_last_of("\\/");
    std::string exeName = sep == std::string::npos ? gamePath : gamePath.substr(sep + 1);

    curl_global_init(CURL_GLOBAL_DEFAULT);
    bool restart = false;
    {
        Updrift updrift;
        int port = 0;
        std::istringstream in(portText);
        if (!(in >> port)) port = 0;
        // The documented exit codes are the only ones: nothing thrown ends the program.
        try {
            updrift.Run(exeName, appClass, appCode, port);
        } catch (const std::bad_alloc&) {
            UPD_LOG(F2PLogManager::Get().General(), LOG_ERR, "ERROR: out of memory");
            F2PLogManager::Get().Shutdown();
            return 1;
        } catch (const std::exception& e) {
            UPD_LOG(F2PLogManager::Get().General(), LOG_ERR, "ERROR: the update run failed: " << e.what());
        }
        restart = updrift.restartPending();
    }
    if (restart) {
        // The path goes to the launcher as one argument, so it needs no quotes around it.
        HINSTANCE r = ShellExecuteA(nullptr, "open", gamePath.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        if (reinterpret_cast<std::intptr_t>(r) <= 32)
            UPD_LOG(F2PLogManager::Get().General(), LOG_WARN, "ERROR: the game could not be started again: " << gamePath);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    curl_global_cleanup();
    F2PLogManager::Get().Shutdown();
    return 0;
}
