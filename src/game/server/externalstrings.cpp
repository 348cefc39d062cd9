/*
 * Downloads texts by id and reports how often each id is asked for. The manager's RequestStrings
 * starts the download, OnStringsDownloaded receives the reply and AddStrings stores it. The proxy
 * stands in front: its GetString counts the id, sends a report if one is due, then asks the
 * manager, where null means there is no downloaded text. A manager, profile or clock given to a
 * constructor is used in place of the shared one.
 */
#include "src/game/server/externalstrings.h"

#include "engine/core/gamedescription.h"
#include "engine/core/log.h"
#include "engine/core/textconv.h"
#include "engine/core/timesystem.h"
#include "netlib/json.h"
#include "netlib/network_data.h"
#include "src/game/content/downloadmanager.h"
#include "src/game/server/networkprofile.h"

namespace game {

// ---- External strings manager ----

CExternalStringsManager* CExternalStringsManager::GetInstance() {
    static CExternalStringsManager* instance = new CExternalStringsManager();
    return instance;
}

// Empties the shared instance instead of replacing it, so pointers to the manager stay valid. Text
// pointers obtained from GetString do not.
void CExternalStringsManager::ResetForTests() {
    CExternalStringsManager* manager = GetInstance();
    manager->m_Strings.clear();
    manager->m_Ready = false;
    manager->m_Requested = false;
}

CExternalStringsManager::CExternalStringsManager(CNetworkProfile* profile) : m_Profile(profile) {}

CExternalStringsManager::~CExternalStringsManager() = default;

// The pointer leads into the stored entry and is good only while that entry exists; callers must
// not free it.
const wchar_t* CExternalStringsManager::GetString(int id) {
    auto it = m_Strings.find(id);
    return it == m_Strings.end() ? nullptr : it->second.c_str();
}

void CExternalStringsManager::RequestStrings() {
    m_Ready = true;
    m_Requested = true;
    char language[64] = {};
    // Without a readable UI language the factory's own tables serve.
    if (!mwk::core::GetUserUiLanguage(language, sizeof language)) return;
    // The server keeps one set of texts, so every client asks for the same language.
    const char* code = "ru";
    // Cleared before Download is called, so that a callback arriving during the call can set it
    // and not be overwritten afterwards.
    m_Ready = false;
    CNetworkProfile* profile = m_Profile ? m_Profile : CNetworkProfile::GetInstance();
    const std::string& address = profile->GetServerAddress();
    if (address.empty()) return;
    const std::string url = "http://" + address + "/?lang=" + code;
    if (!CDownloadManager::GetInstance()->Download(url.c_str(), &CExternalStringsManager::OnStringsDownloaded, this)) {
        // Refused at once: as after a failed download, the tables serve.
        mwk::core::CLog::Instance()->LogMessage("strings", 3, "The strings request was refused");
        m_Ready = true;
    }
}

void CExternalStringsManager::OnStringsDownloaded(const unsigned char* data, std::uint32_t size, int status,
                                                  void* context) {
    auto* self = static_cast<CExternalStringsManager*>(context);
    // Set before the status is checked, so a failed download also ends the wait for strings.
    self->m_Ready = true;
    if (status < 200 || status >= 300) {
        mwk::core::CLog::Instance()->LogMessage("strings", 3, "The strings request failed (status %i)", status);
        return;
    }
    // A null buffer is passed on with size 0, which AddStrings then treats as an empty reply.
    self->AddStrings(reinterpret_cast<const char*>(data), data ? size : 0);
}

void CExternalStringsManager::AddStrings(const char* data, std::size_t size) {
    const netlib::converters::JsonObject reply(netlib::NetworkData(std::string(data ? data : "", data ? size : 0)));
    if (!reply.IsParsed()) {
        mwk::core::CLog::Instance()->LogMessage("strings", 3, "The strings reply is not a JSON object");
        return;
    }
    // The two lists are parallel: text i belongs to id i. With either one absent nothing can be
    // paired, and the strings already held stay.
    if (!reply.HasValue("ids") || !reply.HasValue("text")) return;
    const auto ids = reply.GetValue<netlib::converters::JsonArray>("ids");
    const auto texts = reply.GetValue<netlib::converters::JsonArray>("text");
    for (unsigned i = 0; i < ids.GetSize(); ++i) {
        const int id = ids.Get<int>(i);
        // A text list shorter than the ids gives empty texts.
        const std::string text = i < texts.GetSize() ? texts.Get<std::string>(i) : std::string();
        m_Strings.emplace(id, mwk::core::Utf8ToWide(text));  // the first text of an id stays
    }
}

// ---- Strings proxy ----

std::shared_ptr<CStringsProxy> CStringsProxy::GetShared() {
    static const std::shared_ptr<CStringsProxy> instance = std::make_shared<CStringsProxy>();
    return instance;
}

CStringsProxy* CStringsProxy::GetInstance() { return GetShared().get(); }

CStringsProxy::CStringsProxy(CExternalStringsManager* manager, CNetworkProfile* profile,
                             mwk::core::CTimeSystem* time)
    : m_Manager(manager), m_Profile(profile), m_Time(time) {
    // Counting from construction makes the first report wait a full interval.
    m_LastReport = Now();
}

CStringsProxy::~CStringsProxy() = default;

std::int32_t CStringsProxy::Now() const {
    return (m_Time ? m_Time : mwk::core::CTimeSystem::Instance())->GetTime();
}

CExternalStringsManager* CStringsProxy::Manager() const {
    return m_Manager ? m_Manager : CExternalStringsManager::GetInstance();
}

CNetworkProfile* CStringsProxy::Profile() const { return m_Profile ? m_Profile : CNetworkProfile::GetInstance(); }

const wchar_t* CStringsProxy::GetString(int id) {
    // Counted before the report check, so a report sent by this call includes this request. Ids
    // without a downloaded text are counted too.
    ++m_Counts[id];
    ReportRequestedStrings();
    return Manager()->GetString(id);
}

std::vector<std::string> CStringsProxy::BuildReports(std::size_t maxBytes) const {
    std::vector<std::string> reports;
    std::string ids, counts;
    auto close = [&] {
        reports.push_back("\"ids\":[" + ids + "],\"count\":[" + counts + "]");
        ids.clear();
        counts.clear();
    };
    for (const auto& [id, count] : m_Counts) {
        const std::string idText = std::to_string(id), countText = std::to_string(count);
        const std::size_t frame = sizeof "\"ids\":[],\"count\":[]" - 1;
        // The frame is 19 bytes and the 2 is for the two new commas. With ids "5,12" and counts
        // "3,1", adding id 7 with count 2 needs 19 + 4 + 3 + 1 + 1 + 2 = 30 bytes, so a limit of
        // 29 closes the report first. A single pair is always accepted, even above the limit, so
        // no report is empty.
        if (!ids.empty() && frame + ids.size() + counts.size() + idText.size() + countText.size() + 2 > maxBytes)
            close();
        if (!ids.empty()) {
            ids += ',';
            counts += ',';
        }
        ids += idText;
        counts += countText;
    }
    if (!ids.empty()) close();
    return reports;
}

void CStringsProxy::ReportRequestedStrings() {
    CNetworkProfile* profile = Profile();
    if (!profile || !profile->HasUserId()) return;
    const std::int32_t now = Now();
    // More than kReportInterval must have passed. Until all conditions hold, the counts keep
    // growing and go out together later.
    if (now <= m_LastReport + kReportInterval || m_Counts.empty() || !profile->IsProfileLoaded()) return;
    // Reports longer than one event can hold go out as several events.
    for (const std::string& report : BuildReports()) {
        if (!profile->SendEvent(kReportEvent, profile->GetServerTime(), report))
            mwk::core::CLog::Instance()->LogMessage("strings", 3, "A report of requested strings was not queued");
    }
    m_LastReport = now;
    // Emptied after sending so that a request is not counted again in the next report.
    m_Counts.clear();
}

}  // namespace game
