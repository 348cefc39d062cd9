// Starts the local game server and the local client-SDK host (zmq_peer in mode "sdk") as
// real programs on free loopback ports, for the game's tests. Each program gets a pipe as
// its standard input and dies with the test process; Stop() (or the destructor) ends both
// and waits for them, so nothing outlives a test.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace mwk_test {

struct LocalPeersOptions {
    std::filesystem::path dataDir;      // empty: the source tree's data/
    std::filesystem::path gameXml;      // empty: <dataDir>/game.xml
    std::filesystem::path accountFile;  // empty: accounts in memory
    std::filesystem::path requestLog;   // empty: none
    std::filesystem::path faults;       // empty: none
    std::string sdkMode = "sdk";        // zmq_peer's --mode
    std::vector<std::string> serverArgs, sdkArgs;  // appended to each command line
    bool startServer = true;
    bool startSdk = true;
};

class LocalPeers {
public:
    // folder: where the port files go; the client-SDK host's is "VemiraSDKData.bin" there,
    // as the game reads it from its program folder.
    explicit LocalPeers(std::filesystem::path folder, LocalPeersOptions options = {});
    ~LocalPeers();
    LocalPeers(const LocalPeers&) = delete;
    LocalPeers& operator=(const LocalPeers&) = delete;

    // Starts the programs and waits (at most 10 s each) for their port files.
    bool Start(std::string* error = nullptr);
    void Stop();

    int ServerPort() const { return m_serverPort; }
    int SdkPort() const { return m_sdkPort; }
    // "127.0.0.1:<port>": the address the game is configured with ("servers" goes there).
    std::string ServerAddress() const;
    // "127.0.0.1:<port>/game": the command address that the server list gives.
    std::string CommandAddress() const;
    std::filesystem::path SdkPortFile() const { return m_folder / "VemiraSDKData.bin"; }
    pid_t ServerPid() const { return m_serverPid; }
    pid_t SdkPid() const { return m_sdkPid; }

private:
    struct Child {
        pid_t pid = -1;
        int stdinFd = -1;
    };
    bool Spawn(const std::vector<std::string>& argv, Child& child, std::string* error);
    static void End(Child& child);

    std::filesystem::path m_folder;
    LocalPeersOptions m_options;
    Child m_server, m_sdk;
    pid_t m_serverPid = -1, m_sdkPid = -1;
    int m_serverPort = 0, m_sdkPort = 0;
};

}  // namespace mwk_test
