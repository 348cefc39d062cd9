// Texts that the game server delivers at start-up, found by numeric id before the strings
// factory's own tables, and the proxy registered with the factory that counts how often each
// id is asked for and reports the counts to the server as event 141
// ("ids":[12,40],"count":[3,1]) at most every 20 s once the player's state has loaded.
//
// The manager asks "http://" + the server profile's command address + "/?lang=ru" through the
// URL downloader; the reply is {"ids":[...],"text":[...]} (UTF-8). States: not requested and
// not ready -> requested, not ready -> (reply or failure) ready. Without a command address
// nothing is asked and the manager stays not ready.
//
// Main thread only: the reply is handled in the URL downloader's per-frame update.
#pragma once

#include "engine/res/strings.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mwk::core {
class CTimeSystem;
}

namespace game {

class CNetworkProfile;

class CExternalStringsManager : public mwk::res::IExtStringsSource {
public:
    // Created on first use (empty, not ready, not requested); never destroyed.
    static CExternalStringsManager* GetInstance();
    // Test seam: the process-wide manager back to empty, not ready and not requested.
    static void ResetForTests();

    // Tests build their own (it must outlive its request); `profile` null: the process-wide
    // server profile.
    explicit CExternalStringsManager(CNetworkProfile* profile = nullptr);
    ~CExternalStringsManager() override;
    CExternalStringsManager(const CExternalStringsManager&) = delete;
    CExternalStringsManager& operator=(const CExternalStringsManager&) = delete;

    // The stored text, or null.
    const wchar_t* GetString(int id) override;
    bool IsReady() const { return m_Ready; }
    bool IsRequested() const { return m_Requested; }
    // Asks the server for the texts (the server profile calls it once it is ready and idle).
    void RequestStrings();
    // The download's completion: ready even after a failure; the first text of an id stays.
    static void OnStringsDownloaded(const unsigned char* data, std::uint32_t size, int status, void* context);
    // The reply's texts into the map (a reply without "ids" or "text" adds nothing).
    void AddStrings(const char* data, std::size_t size);
    std::size_t GetCount() const { return m_Strings.size(); }

private:
    std::map<std::int32_t, std::wstring> m_Strings;
    bool m_Ready = false;
    bool m_Requested = false;
    CNetworkProfile* m_Profile;  // not owned; null: the process-wide one
};

class CStringsProxy : public mwk::res::IExtStringsSource {
public:
    static constexpr std::int32_t kReportInterval = 20000;  // ms
    static constexpr int kReportEvent = 141;
    // A report's text with the event's envelope stays below the server profile's event limit.
    static constexpr std::size_t kMaxReportBytes = 900;

    // Created on first use; lives until the process ends.
    static CStringsProxy* GetInstance();
    // The same proxy as a shared pointer, for the strings factory's registration.
    static std::shared_ptr<CStringsProxy> GetShared();

    // Tests build their own; null arguments: the process-wide manager, server profile and
    // time system.
    explicit CStringsProxy(CExternalStringsManager* manager = nullptr, CNetworkProfile* profile = nullptr,
                           mwk::core::CTimeSystem* time = nullptr);
    ~CStringsProxy() override;
    CStringsProxy(const CStringsProxy&) = delete;
    CStringsProxy& operator=(const CStringsProxy&) = delete;

    // Counts the request, runs the report check, then answers the manager's text.
    const wchar_t* GetString(int id) override;
    // Sends event 141 when the player has a user id and a loaded state, more than 20,000 ms
    // passed since the last report and some id was counted; then the counts start again.
    void ReportRequestedStrings();
    // The event texts "\"ids\":[a,b],\"count\":[n,m]" of the counts, ids ascending, each at
    // most `maxBytes` long (one id per text at least).
    std::vector<std::string> BuildReports(std::size_t maxBytes = kMaxReportBytes) const;
    const std::map<std::int32_t, std::uint32_t>& GetCounts() const { return m_Counts; }

private:
    std::int32_t Now() const;
    CExternalStringsManager* Manager() const;
    CNetworkProfile* Profile() const;

    std::map<std::int32_t, std::uint32_t> m_Counts;
    std::int32_t m_LastReport = 0;
    CExternalStringsManager* m_Manager;  // not owned
    CNetworkProfile* m_Profile;          // not owned
    mwk::core::CTimeSystem* m_Time;      // not owned
};

}  // namespace game
