/*
 * Runs the helper programs as child processes and learns their ports from files they write.
 * Start() builds each command line, forks through Spawn() and polls in WaitForPortFile(), the
 * server first and then the SDK host; if a program does not come up, Stop() ends what is already
 * running. The Child records carry the pid and the pipe end that End() needs, while the separate
 * pid members keep their values after the programs have ended.
 */
#include "local_peers.h"

#include "test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace mwk_test {

namespace {

// Returns the port, -1 if the program ended first, or 0 after the time limit. With -1 the process
// has already been reaped here, so the caller must forget its pid.
int WaitForPortFile(const std::filesystem::path& file, pid_t pid) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a guard against a hang
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream in(file);
        int port = 0;
        // A file that is missing or still empty fails the read and is tried again 10 ms later.
        if (in >> port && port > 0) return port;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return -1;  // it ended before listening
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

}  // namespace

LocalPeers::LocalPeers(std::filesystem::path folder, LocalPeersOptions options)
    : m_folder(std::move(folder)), m_options(std::move(options)) {
    if (m_options.dataDir.empty()) m_options.dataDir = sourceDir() / "data";
    // Comes after the dataDir default because it builds on it.
    if (m_options.gameXml.empty()) m_options.gameXml = m_options.dataDir / "game.xml";
}

LocalPeers::~LocalPeers() { Stop(); }

std::string LocalPeers::ServerAddress() const { return "127.0.0.1:" + std::to_string(m_serverPort); }

std::string LocalPeers::CommandAddress() const { return ServerAddress() + "/game"; }

bool LocalPeers::Spawn(const std::vector<std::string>& argv, Child& child, std::string* error) {
    int pipeFds[2];
    // Close-on-exec keeps the pipe ends out of other programs started later; a stray copy of the
    // write end would stop this child from seeing end of input.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        if (error) *error = "fork failed";
        return false;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal only covers a parent that dies after prctl. If the parent was gone
        // before that, the parent pid has changed and the child leaves at once.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(pipeFds[0], 0);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        // execv needs a null pointer at the end of the list. The other entries point into argv's
        // strings, which stay alive until the call.
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[0]);
    child.pid = pid;
    child.stdinFd = pipeFds[1];
    return true;
}

// Asks first and forces later: input is closed and SIGTERM sent, then up to 300 checks 10 ms apart
// give about 3 seconds before SIGKILL. A pid of -1 makes a second call do nothing.
void LocalPeers::End(Child& child) {
    if (child.pid <= 0) return;
    if (child.stdinFd >= 0) ::close(child.stdinFd);
    child.stdinFd = -1;
    ::kill(child.pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 300; ++i) {
        if (::waitpid(child.pid, &status, WNOHANG) == child.pid) {
            child.pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, &status, 0);
    child.pid = -1;
}

bool LocalPeers::Start(std::string* error) {
    std::filesystem::create_directories(m_folder);
    if (m_options.startServer) {
        auto portFile = m_folder / "game_server.port";
        // A file left from an earlier run would be read at once and give an old port.
        std::filesystem::remove(portFile);
        std::vector<std::string> argv = {MWK_GAME_SERVER_PROGRAM, "--data", m_options.dataDir.string(),
                                         "--game-xml", m_options.gameXml.string(), "--port-file", portFile.string()};
        if (!m_options.accountFile.empty()) argv.insert(argv.end(), {"--accounts", m_options.accountFile.string()});
        if (!m_options.requestLog.empty()) argv.insert(argv.end(), {"--request-log", m_options.requestLog.string()});
        if (!m_options.faults.empty()) argv.insert(argv.end(), {"--faults", m_options.faults.string()});
        argv.insert(argv.end(), m_options.serverArgs.begin(), m_options.serverArgs.end());
        if (!Spawn(argv, m_server, error)) return false;
        m_serverPid = m_server.pid;
        m_serverPort = WaitForPortFile(portFile, m_server.pid);
        if (m_serverPort <= 0) {
            // The process was already reaped, and its number may be reused, so End() must not
            // signal it.
            if (m_serverPort < 0) m_server.pid = -1;
            if (error) *error = "the game server did not start";
            Stop();
            return false;
        }
    }
    if (m_options.startSdk) {
        std::filesystem::remove(SdkPortFile());
        std::vector<std::string> argv = {MWK_ZMQ_PEER_PROGRAM, "--mode", m_options.sdkMode, "--port-file",
                                         SdkPortFile().string()};
        argv.insert(argv.end(), m_options.sdkArgs.begin(), m_options.sdkArgs.end());
        if (!Spawn(argv, m_sdk, error)) {
            Stop();
            return false;
        }
        m_sdkPid = m_sdk.pid;
        m_sdkPort = WaitForPortFile(SdkPortFile(), m_sdk.pid);
        if (m_sdkPort <= 0) {
            if (m_sdkPort < 0) m_sdk.pid = -1;
            if (error) *error = "the client-SDK host did not start";
            Stop();
            return false;
        }
    }
    return true;
}

void LocalPeers::Stop() {
    End(m_server);
    End(m_sdk);
}

}  // namespace mwk_test
