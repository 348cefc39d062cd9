// zmq_peer --mode normal|slow:<ms>|silent|big[:<bytes>]|drop:<n>|sdk|notjson|deep:<n> --port-file F
//          [--record F] [--user-id N] [--first-name T] [--last-name T] [--nick-name T] [--birthday T]
// The client-SDK host is "--mode sdk"; the user options shape its answers, --billing-status N
// answers the billing calls with N, --purchase-feed F hands out the purchase records appended
// to F (one JSON object a line) with the next "Update", --no-nul drops the answers' NUL and
// --wrong-types answers members of the wrong types.
// Answers on a free loopback port (written to the port file) until SIGTERM or SIGINT.
#include "ZmqPeer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
    std::string modeText = "normal", portFile, recordFile;
    zmq_peer::SdkOptions user;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 < argc && a == "--mode") modeText = argv[++i];
        else if (i + 1 < argc && a == "--port-file") portFile = argv[++i];
        else if (i + 1 < argc && a == "--record") recordFile = argv[++i];
        else if (i + 1 < argc && a == "--user-id") user.userId = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (i + 1 < argc && a == "--first-name") user.firstName = argv[++i];
        else if (i + 1 < argc && a == "--last-name") user.lastName = argv[++i];
        else if (i + 1 < argc && a == "--nick-name") user.nickName = argv[++i];
        else if (i + 1 < argc && a == "--birthday") user.birthday = argv[++i];
        else if (i + 1 < argc && a == "--avatar-url") user.avatarUrl = argv[++i];
        else if (a == "--unavailable") user.available = false;
        else if (i + 1 < argc && a == "--billing-status") user.billingStatus = std::atoi(argv[++i]);
        else if (i + 1 < argc && a == "--purchase-feed") user.purchaseFeed = argv[++i];
        else if (i + 1 < argc && a == "--scenario") {
            std::ifstream in(argv[++i]);
            std::stringstream text;
            text << in.rdbuf();
            user.scenario = text.str();
            if (!in) {
                std::fprintf(stderr, "zmq_peer: cannot read the scenario %s\n", argv[i]);
                return 2;
            }
        }
        else if (a == "--no-nul") user.trailingNul = false;
        else if (a == "--wrong-types") user.wrongTypes = true;
        else {
            std::fprintf(stderr, "usage: zmq_peer [--mode M] --port-file F [--record F] [--user-id N] [--first-name T]\n"
                         "                [--last-name T] [--nick-name T] [--birthday T] [--avatar-url U] [--unavailable]\n"
                         "                [--billing-status N] [--purchase-feed F] [--scenario F] [--no-nul] [--wrong-types]\n");
            return 2;
        }
    }
    zmq_peer::Mode mode;
    if (portFile.empty() || !zmq_peer::Mode::Parse(modeText, mode)) {
        std::fprintf(stderr, "zmq_peer: bad mode or no port file\n");
        return 2;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);

    zmq_peer::Peer peer(mode, user);
    std::FILE* record = nullptr;
    if (!recordFile.empty()) {
        record = std::fopen(recordFile.c_str(), "ab");
        if (!record) {
            std::fprintf(stderr, "zmq_peer: cannot open %s\n", recordFile.c_str());
            return 1;
        }
        peer.SetOnMessage([record](const std::string& m) {
            std::string line = zmq_peer::EncodeRecord(m);
            std::fwrite(line.data(), 1, line.size(), record);
            std::fflush(record);
        });
    }
    // The port file appears complete or not at all.
    std::string tmp = portFile + ".tmp";
    {
        std::ofstream out(tmp);
        out << peer.port() << "\n";
    }
    std::rename(tmp.c_str(), portFile.c_str());

    while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    peer.Stop();
    if (record) std::fclose(record);
    return 0;
}
