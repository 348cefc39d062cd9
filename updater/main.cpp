// Entry of the updater program.
#include "updrift/Log.h"

#include <cstdio>

using namespace updrift;

int main(int argc, char** argv) {
    (void)argv;
    F2PConsoleLogListener console;
    F2PFileLogListener file("updater.log");
    for (F2PBaseLogListener* l : {static_cast<F2PBaseLogListener*>(&console), static_cast<F2PBaseLogListener*>(&file)}) {
        l->SetLayout({5, 7, 0, 2, 9});
        l->SetLevelThreshold(3);
        l->SetDetailThreshold(3);
        F2PLogManager::Get().Register(l);
    }
    if (argc < 5) {
        std::fprintf(stderr, "usage: Updrift <AppClass> <AppCode> <port> <game executable path>\n");
        return 2;
    }
    return 0;
}
