// game_server --data DIR --game-xml F [--port N] [--port-file F] [--accounts F]
//             [--request-log F] [--faults F] [--time-update TEXT] [--time-skew SECONDS]
//             [--purchase-keys-kept N]
// --purchase-keys-kept: how many taken purchase keys the accounts keep (default 100000); past
// that the oldest is dropped and the drop logged.
// The local game server on 127.0.0.1. It prints its port on the first line of standard output
// (and writes it, "%d\n", to the port file, which appears whole or not at all), and runs until
// SIGTERM or SIGINT, or until standard input closes when it is a pipe or a terminal.
#include "GameServer.h"

#include <pugixml.hpp>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <thread>

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

int Usage() {
    std::fprintf(stderr,
                 "usage: game_server --data DIR --game-xml F [--port N] [--port-file F] [--accounts F]\n"
                 "                   [--request-log F] [--faults F] [--time-update TEXT] [--time-skew S]\n"
                 "                   [--purchase-keys-kept N]\n");
    return 2;
}

// The signing value and the log-event token come from the game's own description (keys of
// its root element, the game's "settings" group), so the server and the game always agree.
bool ReadSecrets(const std::string& path, game_server::Options& o) {
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str())) return false;
    pugi::xml_node settings = doc.document_element();
    o.signingValue = settings.attribute("network_profile_sig_key").as_string();
    o.logEventToken = settings.attribute("log_event_token").as_string();
    return !o.signingValue.empty() && !o.logEventToken.empty();
}

bool StdinWatched() {
    struct stat st {};
    if (fstat(0, &st) != 0) return false;
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || isatty(0);
}

}  // namespace

int main(int argc, char** argv) {
    game_server::Options o;
    std::string portFile, gameXml, faults;
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return Usage();
        std::string v = argv[++i];
        if (a == "--data") o.dataDir = v;
        else if (a == "--game-xml") gameXml = v;
        else if (a == "--port") port = std::atoi(v.c_str());
        else if (a == "--port-file") portFile = v;
        else if (a == "--accounts") o.accountFile = v;
        else if (a == "--request-log") o.requestLog = v;
        else if (a == "--faults") faults = v;
        else if (a == "--time-update") o.timeUpdate = v;
        else if (a == "--time-skew") o.timeSkew = std::atoll(v.c_str());
        else if (a == "--purchase-keys-kept") {
            const long long kept = std::atoll(v.c_str());
            if (kept < 1) return Usage();
            o.purchaseKeysKept = static_cast<std::size_t>(kept);
        } else return Usage();
    }
    if (o.dataDir.empty() || gameXml.empty()) return Usage();
    if (!ReadSecrets(gameXml, o)) {
        std::fprintf(stderr, "game_server: %s has no network_profile_sig_key and log_event_token\n",
                     gameXml.c_str());
        return 2;
    }
    if (!faults.empty()) {
        std::ifstream in(faults);
        if (!in) {
            std::fprintf(stderr, "game_server: cannot read the fault script %s\n", faults.c_str());
            return 2;
        }
        std::string line;
        int n = 0;
        while (std::getline(in, line)) {
            ++n;
            if (line.empty() || line[0] == '#') continue;
            game_server::Fault f;
            if (!game_server::Fault::Parse(line, f)) {
                std::fprintf(stderr, "game_server: %s:%d: bad fault line\n", faults.c_str(), n);
                return 2;
            }
            o.faults.push_back(f);
        }
    }

    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    game_server::GameServer server(o);
    if (!server.Start(port)) return 1;
    std::printf("%d\n", server.Port());
    std::fflush(stdout);
    if (!portFile.empty()) {
        std::string tmp = portFile + ".tmp";
        {
            std::ofstream out(tmp);
            out << server.Port() << "\n";
        }
        std::rename(tmp.c_str(), portFile.c_str());
    }
    bool watchStdin = StdinWatched();
    while (!g_stop) {
        if (watchStdin) {
            pollfd p{0, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char buf[256];
                if (::read(0, buf, sizeof buf) <= 0) break;
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    server.Stop();
    return 0;
}
