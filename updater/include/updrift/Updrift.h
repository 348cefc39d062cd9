// The updater: asks the update service for the next version until there is none, installs
// each one, records the version reached and reports to the local peer.
#pragma once

#include <string>
#include <vector>

#include "updrift/Log.h"

namespace updrift {

class ZMQClient;

// The update service's base address: UPDRIFT_SERVICE_BASE from the environment when set,
// else the address the build was configured with.
std::string UpdateServiceBase();

// The update query for the given values (each percent-escaped).
std::string FormUpdateUrl(const std::string& base, const std::string& appClass, const std::string& appCode,
                          const std::string& version, long long timeStamp);

class Updrift {
public:
    Updrift();
    ~Updrift();
    Updrift(const Updrift&) = delete;
    Updrift& operator=(const Updrift&) = delete;

    bool Run(const std::string& exeName, const std::string& appClass, const std::string& appCode, int port);
    bool RunUpdate(const std::string& appClass, const std::string& appCode);
    std::string GetUpdateFrom(const std::string& version);
    int DownloadAndExtract(const std::string& link);
    void CheckUnprocessedFiles();

    bool restartPending() const { return m_restart; }

private:
    std::string StorageFolder() const;
    // Stops what must be stopped and moves the storage tree into the game folder.
    bool StopAndReplace(const std::string& storage, const char* caller);
    void Report(const char* message);
    void DiscardPackage(const std::string& storage, const std::string& zip);
    // The marker beside the storage folder says its unpack finished and passed every check;
    // it holds the version the stored package brings.
    std::string ReadyMarker() const;
    bool WriteReadyMarker(const std::string& version);
    // Empty when there is no usable marker.
    std::string ReadReadyMarker() const;
    void RemoveReadyMarker();
    // Records the version reached in the updater's config file.
    void SaveVersion(const std::string& version);

    F2PLogSource m_log;
    ZMQClient* m_client = nullptr;
    bool m_restart = false;
    std::wstring m_exeName;
    std::wstring m_appClass;
    std::wstring m_appCode;
    bool m_installed = false;  // the last package passed every check and is in place
    std::string m_offeredVersion;  // the version of the package being installed
};

}  // namespace updrift
