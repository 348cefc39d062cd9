// nginx_peer --root DIR --work DIR [--port-file F] [--access-log]
// Serves DIR with nginx on 127.0.0.1 and a free port, for local runs (the sample content
// update of scripts/run). Prints the port on the first line of standard output (and writes
// it, "%d\n", to the port file, which appears whole or not at all), and runs until SIGTERM
// or SIGINT; nginx is stopped with it, also when this program is killed outright.
#include "NginxPeer.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

int Usage() {
    std::fprintf(stderr, "usage: nginx_peer --root DIR --work DIR [--port-file F] [--access-log]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    mwk_tools::NginxPeer::Options o;
    o.stopWithParent = true;
    std::string portFile;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--access-log") {
            o.accessLog = true;
            continue;
        }
        if (i + 1 >= argc) return Usage();
        const std::string v = argv[++i];
        if (a == "--root") o.root = v;
        else if (a == "--work") o.workDir = v;
        else if (a == "--port-file") portFile = v;
        else return Usage();
    }
    if (o.root.empty() || o.workDir.empty() || o.root[0] != '/' || o.workDir[0] != '/') {
        std::fprintf(stderr, "nginx_peer: --root and --work must be absolute folders\n");
        return 2;
    }
    // Signals that arrive while nginx starts are kept for the loop below.
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    mwk_tools::NginxPeer peer(o);
    if (!peer.IsRunning()) {
        std::fprintf(stderr, "nginx_peer: %s\n", peer.Error().c_str());
        return 1;
    }
    std::printf("%d\n", peer.Port());
    std::fflush(stdout);
    if (!portFile.empty()) {
        const std::string tmp = portFile + ".tmp";
        {
            std::ofstream out(tmp, std::ios::trunc);
            out << peer.Port() << "\n";
        }
        if (std::rename(tmp.c_str(), portFile.c_str()) != 0) {
            std::fprintf(stderr, "nginx_peer: cannot write %s\n", portFile.c_str());
            return 1;
        }
    }
    // Blocked from here on (nginx has its own mask by now), so none slips in between the test
    // and the wait.
    sigset_t stops, old;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigprocmask(SIG_BLOCK, &stops, &old);
    while (!g_stop) sigsuspend(&old);
    return 0;  // the peer's destructor stops nginx
}
