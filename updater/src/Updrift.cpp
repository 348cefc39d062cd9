/*
 * Brings one application up to date by asking a web service for the next version, installing the
 * package it offers and asking again until the version no longer changes. Run opens the progress
 * channel and hands over to RunUpdate, which keeps the version in an XML file named after the
 * application class. A package is downloaded into a storage folder, unpacked there, marked as
 * ready and only then moved into the current folder. The marker carries the version across a
 * killed run, so CheckUnprocessedFiles can finish that package. Storage, marker and configuration
 * paths are relative, so the working directory must stay the same.
 */
#include "updrift/Updrift.h"

#include "updrift/UpdateReply.h"
#include "updrift/UpdriftCommonFunk.h"
#include "updrift/XmlConfig.h"
#include "updrift/ZMQClient.h"

#include <curl/curl.h>
#include <zmq.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#ifndef UPDRIFT_DEFAULT_SERVICE_BASE
#define UPDRIFT_DEFAULT_SERVICE_BASE "https://update.invalid"
#endif

namespace updrift {

namespace {

// Shared by RunUpdate and SaveVersion. RunUpdate must set it before a version is read or saved.
std::string g_configPath = "UpdaterConfig.xml";

// A service that keeps naming new versions cannot keep the updater busy forever.
constexpr int kMaxVersionsPerRun = 64;

const char kQueryTemplate[] = "/$(AppClass)/$(AppCode)/next_update/?version=$(Version)&ts=$(TimeStamp)";

// Leaves the text alone when `what` is absent. Escaped values hold no "$" or "(", so a value
// filled in earlier cannot be mistaken for a later placeholder.
void ReplaceFirst(std::string& text, const std::string& what, const std::string& with) {
    std::size_t pos = text.find(what);
    if (pos != std::string::npos) text.replace(pos, what.size(), with);
}

// libcurl allocates the result, hence the copy and curl_free. A failed escape gives an empty
// string.
std::string Escape(const std::string& value) {
    char* e = curl_easy_escape(nullptr, value.c_str(), static_cast<int>(value.size()));
    if (!e) return {};
    std::string out = e;
    curl_free(e);
    return out;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder that cannot be opened counts as empty.
bool IsEmptyFolder(const std::string& path) {
    DIR* d = ::opendir(path.c_str());
    if (!d) return true;
    bool empty = true;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(d);
    return empty;
}

// libcurl treats a return value that differs from the bytes it passed as a write error and ends
// the transfer. It passes size 1, so fwrite's item count is the byte count.
size_t WriteToFile(char* data, size_t size, size_t count, void* user) {
    return std::fwrite(data, size, count, static_cast<std::FILE*>(user));
}

// libcurl supplies integers while progress_cb_func takes doubles. A nonzero result would abort the
// transfer.
int TransferProgress(void* client, curl_off_t total, curl_off_t received, curl_off_t totalUp, curl_off_t sentUp) {
    return progress_cb_func(client, static_cast<double>(total), static_cast<double>(received),
                            static_cast<double>(totalUp), static_cast<double>(sentUp));
}

std::string CurrentFolder() {
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// Only logs, and needs m_log in scope; the method using it must still return by itself.
#define UPD_ASSERT_LOG(expr) UPD_LOG(m_log, LOG_WARN, "ERROR: Assertion failed: \"" << expr << "\" ")

}  // namespace

std::string UpdateServiceBase() {
    const char* env = std::getenv("UPDRIFT_SERVICE_BASE");
    // An empty variable counts as unset. Trailing slashes are dropped because the query template
    // starts with one.
    std::string base = (env && *env) ? env : UPDRIFT_DEFAULT_SERVICE_BASE;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

// Class "a", code "b c", version "1.0" and time 5 append "/a/b%20c/next_update/?version=1.0&ts=5"
// to the base.
std::string FormUpdateUrl(const std::string& base, const std::string& appClass, const std::string& appCode,
                          const std::string& version, long long timeStamp) {
    std::string url = base + kQueryTemplate;
    ReplaceFirst(url, "$(AppClass)", Escape(appClass));
    ReplaceFirst(url, "$(AppCode)", Escape(appCode));
    ReplaceFirst(url, "$(Version)", Escape(version));
    ReplaceFirst(url, "$(TimeStamp)", std::to_string(timeStamp));
    return url;
}

Updrift::Updrift() = default;

Updrift::~Updrift() { delete m_client; }

void Updrift::Report(const char* message) {
    if (m_client) m_client->Request(message);
}

bool Updrift::Run(const std::string& exeName, const std::string& appClass, const std::string& appCode, int port) {
    try {
        // The unique_ptr frees the client if a setter throws; m_client takes ownership only once
        // the client is fully set up.
        auto client = std::make_unique<ZMQClient>(port);
        client->SetSendTimeout(2000);
        client->SetReceiveTimeout(2000);
        // A missing peer costs one wait per run, not one per report.
        client->SetStopWaitingAfterMiss(2);
        m_client = client.release();
    } catch (const zmq::error_t& e) {
        // The update goes on without progress reports.
        UPD_LOG(m_log, LOG_WARN, "ERROR: progress channel unavailable: " << e.what());
        m_client = nullptr;
    }
    m_exeName = ToWide(exeName);
    // StopAndReplace only ever sets this flag, so it has to be cleared before each run.
    m_restart = false;
    bool result = RunUpdate(appClass, appCode);
    // Sent only when no package of this run contained or affected the game's own program.
    if (!m_restart) Report("completed");
    // Nulled after the delete, because the destructor deletes m_client too.
    delete m_client;
    m_client = nullptr;
    return result;
}

bool Updrift::RunUpdate(const std::string& appClass, const std::string& appCode) {
    UPD_LOG(m_log, LOG_INFO, "Call update with " << appClass << " " << appCode);
    // Has to come before CheckUnprocessedFiles, which may already save a version to this file.
    g_configPath = "up_" + appClass + ".bin";
    UPD_LOG(m_log, LOG_INFO, "Target config is. " << g_configPath);
    m_appClass = ToWide(appClass);
    m_appCode = ToWide(appCode);
    std::string key = ToNarrow(m_appClass) + "_" + ToNarrow(m_appCode);

    // A package that a killed run left unpacked is finished first, or discarded.
    CheckUnprocessedFiles();
    // Read after the leftover package was handled, since finishing it raises the stored version.
    std::string version = GetXmlConfig(g_configPath)->GetValue(key);
    if (version.empty()) version = "0.0.0";
    UPD_LOG(m_log, LOG_INFO, "Current version is: " << version);

    std::string next;
    for (int pass = 0;; ++pass) {
        // An unchanged version is the signal to stop. With 1.0 stored and offers of 1.1 and 1.2,
        // the third query starts from 1.2; if its reply is unreadable, 1.2 comes back and the loop
        // ends.
        next = GetUpdateFrom(version);
        if (next == version) break;
        version = next;
        UPD_LOG(m_log, LOG_INFO, "Update to version: " << next);
        if (pass + 1 >= kMaxVersionsPerRun) {
            UPD_LOG(m_log, LOG_WARN, "ERROR: too many versions in one run, the rest waits for the next run");
            break;
        }
    }

    UPD_LOG(m_log, LOG_INFO, key << " update key to " << next);
    XmlConfig* config = GetXmlConfig(g_configPath);
    // Each installed version was already saved by SaveVersion. This write also covers a run
    // without any update, so a first run stores "0.0.0".
    config->SetValue(next, key);
    config->document()->Save(g_configPath.c_str(), 1, XmlDocument::TARGET_UTF8_FILE);
    UPD_LOG(m_log, LOG_INFO, "Update updater config finsih.");
    // MoveTree moves files but leaves the emptied subfolders in the storage; this call clears
    // them.
    CheckUnprocessedFiles();
    UPD_LOG(m_log, LOG_INFO, "Update process finish");
    return true;
}

// Returns the version now installed: the offered one after a complete installation, otherwise the
// one passed in, which makes RunUpdate stop.
std::string Updrift::GetUpdateFrom(const std::string& version) {
    std::string url = FormUpdateUrl(UpdateServiceBase(), ToNarrow(m_appClass), ToNarrow(m_appCode), version,
                                    static_cast<long long>(std::time(nullptr)));
    UPD_LOG(m_log, LOG_INFO, "Formed update URL: " << url);
    std::string resp = HttpGet(url);
    UPD_LOG(m_log, LOG_INFO, "Update URL responce: " << resp);

    // A reply that cannot be read is a failed query: the version stays for the next run.
    UpdateOffer offer;
    std::string why;
    // HttpGet gives an empty string on failure, which is refused here like any unreadable reply.
    if (!ReadUpdateReply(resp, offer, why)) {
        UPD_ASSERT_LOG(why);
        return version;
    }
    UPD_LOG(m_log, LOG_INFO, "Require update.");
    // DownloadAndExtract receives only the link; it takes the version for the marker and the
    // configuration from this member.
    m_offeredVersion = offer.version;
    int result = DownloadAndExtract(offer.link);
    UPD_LOG(m_log, LOG_INFO, "DownloadAndExtract finished.");
    if (result == 1) {
        UPD_LOG(m_log, LOG_INFO, "Recive termitaning .exe.");
        F2PLogManager::Get().Shutdown();
        std::exit(1);
    }
    // A package that failed a check is not installed: the version stays for the next run.
    if (!m_installed) return version;
    return offer.version;
}

std::string Updrift::StorageFolder() const {
    return "updater/" + ToNarrow(m_appClass) + ToNarrow(m_appCode);
}

// Lies beside the storage folder, not in it, so neither clearing the storage nor moving its files
// touches the marker.
std::string Updrift::ReadyMarker() const { return StorageFolder() + ".ready"; }

// Writes a temporary file, flushes it to disk and renames it over the marker. A kill at any point
// leaves either no new marker or a complete one, never half a version.
bool Updrift::WriteReadyMarker(const std::string& version) {
    std::string marker = ReadyMarker();
    std::string temp = marker + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // A short write counts as a failure, as a cut-off version would otherwise be saved as
    // installed.
    bool ok = ::write(fd, version.data(), version.size()) == static_cast<ssize_t>(version.size());
    if (::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), marker.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

std::string Updrift::ReadReadyMarker() const {
    int fd = ::open(ReadyMarker().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {};
    // A completely filled buffer may hold only the start of a longer file, so 255 bytes is the
    // longest version accepted.
    char buf[256];
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    // A version is a short line of printable characters; anything else is no marker.
    if (n <= 0 || n == static_cast<ssize_t>(sizeof buf)) return {};
    std::string version(buf, static_cast<std::size_t>(n));
    for (char c : version)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return {};
    return version;
}

void Updrift::RemoveReadyMarker() {
    ::unlink(ReadyMarker().c_str());
    ::unlink((ReadyMarker() + ".tmp").c_str());
}

void Updrift::SaveVersion(const std::string& version) {
    std::string key = ToNarrow(m_appClass) + "_" + ToNarrow(m_appCode);
    XmlConfig* config = GetXmlConfig(g_configPath);
    config->SetValue(version, key);
    config->document()->Save(g_configPath.c_str(), 1, XmlDocument::TARGET_UTF8_FILE);
}

// The marker goes first: if the run is killed halfway through, the remaining files are unmarked
// and will not be installed.
void Updrift::DiscardPackage(const std::string& storage, const std::string& zip) {
    RemoveReadyMarker();
    ::unlink(zip.c_str());
    RemoveFolderContents(storage);
    Report("DownloadFailed");
}

// Success is reported through m_installed, which turns true only at the very end, so each early
// return leaves the version unchanged.
int Updrift::DownloadAndExtract(const std::string& link) {
    m_installed = false;
    UPD_LOG(m_log, LOG_INFO, "call");
    UPD_LOG(m_log, LOG_INFO, "TargetDir is. " << "updater");
    if (!IsFolder("updater")) {
        UPD_LOG(m_log, LOG_INFO, "Just create");
        ::mkdir("updater", 0755);
    }
    std::string storage = StorageFolder();
    UPD_LOG(m_log, LOG_INFO, "Storage dir is. " << storage);
    if (!IsFolder(storage)) ::mkdir(storage.c_str(), 0755);
    UPD_LOG(m_log, LOG_INFO, "Just create");
    // Whatever an earlier run left is never mixed into this package.
    RemoveReadyMarker();
    RemoveFolderContents(storage);

    CURL* curl = curl_easy_init();
    if (!curl) {
        UPD_ASSERT_LOG("curl != NULL");
        return 0;
    }
    std::string zip = storage + "/" + ToNarrow(m_appClass) + ToNarrow(m_appCode) + ".zip";
    UPD_LOG(m_log, LOG_INFO, "Target ZIP is. " << zip);
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link, so the
    // download cannot be written through one.
    int fd = ::open(zip.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    std::FILE* fp = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!fp) {
        // fdopen takes over the descriptor only on success; after a failure it must be closed
        // here.
        if (fd >= 0) ::close(fd);
        UPD_ASSERT_LOG("fp != NULL");
        curl_easy_cleanup(curl);
        return 0;
    }
    curl_easy_setopt(curl, CURLOPT_URL, link.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, fp);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, m_client);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, TransferProgress);
    ApplyTransferOptions(curl, TransferLimits::FromEnvironment());
    UPD_LOG(m_log, LOG_INFO, "Curl start");
    CURLcode res = curl_easy_perform(curl);
    // Stays 0 when no response arrived. Redirects are not followed, so a 3xx answer shows up here
    // and is refused below.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // fclose writes out the last buffered bytes, so a full disk may only show up here.
    bool written = std::fclose(fp) == 0;
    UPD_LOG(m_log, LOG_INFO, "Curl finish");
    Report("DownloadFinish");

    // Only a complete 200 answer is a package.
    if (res != CURLE_OK || status != 200 || !written) {
        UPD_ASSERT_LOG("res == CURLE_OK && status == 200");
        UPD_LOG(m_log, LOG_WARN, "Download failed: " << curl_easy_strerror(res) << ", status " << status);
        DiscardPackage(storage, zip);
        return 0;
    }

    if (link.size() >= 4 && link.compare(link.size() - 4, 4, ".exe") == 0) {
        // A downloaded installer would be code run without any check of what it is.
        UPD_LOG(m_log, LOG_WARN, "ERROR: installer packages are not run: " << link);
        DiscardPackage(storage, zip);
        return 0;
    }

    // The archive lies inside the storage folder. It is deleted before the move, or it would be
    // installed along with the package.
    bool unpacked = Unzip(zip, storage);
    UPD_LOG(m_log, LOG_INFO, "Unzip finish");
    ::unlink(zip.c_str());
    if (!unpacked) {
        UPD_ASSERT_LOG("Unzip(zip, storage)");
        DiscardPackage(storage, zip);
        return 0;
    }
    // Written last, after every entry passed its check: only a marked storage is ever moved
    // into the game, by this run or by the next one if this one is killed.
    if (!WriteReadyMarker(m_offeredVersion)) {
        UPD_ASSERT_LOG("WriteReadyMarker(version)");
        DiscardPackage(storage, zip);
        return 0;
    }
    if (!StopAndReplace(storage, "Updrift::DownloadAndExtract")) {
        UPD_ASSERT_LOG("MoveTree(storage, \\\"\\\")");
        DiscardPackage(storage, zip);
        return 0;
    }
    UPD_LOG(m_log, LOG_INFO, "Replace finish");
    // The version is saved before the marker is removed. A kill between the two makes the next run
    // find the marker, move whatever is left and save the same version again; the other order
    // could lose the record of an installed package.
    SaveVersion(m_offeredVersion);
    RemoveReadyMarker();
    m_installed = true;
    return 0;
}

// Stops the programs the package is about to replace, then moves the storage into the current
// folder. Both a fresh download and a leftover package pass through here.
bool Updrift::StopAndReplace(const std::string& storage, const char* caller) {
    std::wstring storageW = ToWide(storage);
    std::vector<std::wstring> kill = FindExeFiles(storageW);
    for (const std::wstring& name : kill)
        if (name == m_exeName) m_restart = true;
    // A package with this library stops the game's program even if it brings no new copy of that
    // program.
    if (FileExistsInFolder(L"wrapper.dll", storageW)) {
        kill.push_back(m_exeName);
        m_restart = true;
    } else if (std::find(kill.begin(), kill.end(), m_exeName) == kill.end() &&
               FileExistsInFolder(m_exeName, storageW)) {
        // The game's program need not end in ".exe" here: the update holds it all the same.
        kill.push_back(m_exeName);
        m_restart = true;
    }
    UPD_LOG_AS(m_log, LOG_INFO, caller, "Kill require " << (m_restart ? 1 : 0));
    std::vector<unsigned> stopped;
    // Waits only if something was really terminated, and for two seconds at most; the move follows
    // in any case.
    if (KillProcesses(kill, CurrentFolder(), &stopped)) WaitForProcessesToEnd(stopped, 2000);
    UPD_LOG_AS(m_log, LOG_INFO, caller, "Kill finish");
    // An empty destination means the current folder.
    return MoveTree(storageW, L"");
}

void Updrift::CheckUnprocessedFiles() {
    UPD_LOG(m_log, LOG_INFO, "call");
    std::string storage = StorageFolder();
    UPD_LOG(m_log, LOG_INFO, "Cheking unprocessed files. " << storage);
    if (!IsFolder(storage)) {
        UPD_LOG(m_log, LOG_INFO, "No target dir");
        return;
    }
    UPD_LOG(m_log, LOG_INFO, "Has dir");
    std::string version = ReadReadyMarker();
    if (version.empty()) {
        // Files of an unpack that never finished its checks are never installed.
        if (!IsEmptyFolder(storage)) {
            UPD_LOG(m_log, LOG_WARN, "ERROR: unfinished package discarded. " << storage);
            RemoveFolderContents(storage);
        }
        RemoveReadyMarker();
    }
    // After a discard the storage is empty, so this stops no process and moves nothing.
    if (!StopAndReplace(storage, "Updrift::CheckUnprocessedFiles")) {
        UPD_ASSERT_LOG("MoveTree(storage, \\\"\\\")");
        // The marker stays, so a later call can try the same package again unless a new download
        // clears it first.
        return;
    }
    if (!version.empty()) {
        UPD_LOG(m_log, LOG_INFO, "Finished package of version " << version);
        SaveVersion(version);
        RemoveReadyMarker();
    }
    UPD_LOG(m_log, LOG_INFO, "Replace finish");
}

}  // namespace updrift
