// Helpers of the content download manager's tests: a platform entry with a chosen file
// manager, a handler that records what it receives, and a fake manager for the clients'
// tests.
#pragma once

#include <gmock/gmock.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "downloadmgr/IDownloadManager.h"
#include "kosu/entry.h"
#include "kosu/entry_impl.h"
#include "kosu/filesystem/file_manager.h"
#include "netlib/session_manager.h"

namespace dm_test {

// Serves the three managers passed to its constructor and gives null for the environment info, the
// file downloader, the leaderboard and the profile library. Code under test that reaches one of
// those four gets a null pointer and has to cope with it.
class TestEntry : public kosu::Entry {
public:
    // A null files argument is replaced by a default-constructed file manager, so GetFileManager
    // never returns null. The other two arguments have no such fallback: TestEntry(nullptr, fake)
    // has a working file manager, the fake as its content manager and a null session manager.
    explicit TestEntry(std::shared_ptr<kosu::filesystem::FileManager<1>> files = nullptr,
                       std::shared_ptr<downloadmgr::IDownloadManager> content = nullptr,
                       std::shared_ptr<netlib::ISessionManager> sessions = nullptr)
        : m_Files(files ? std::move(files) : std::make_shared<kosu::filesystem::FileManager<1>>()),
          m_Content(std::move(content)),
          m_Sessions(std::move(sessions)) {}
    std::shared_ptr<kosu::EnvInfo<1>> GetEnvInfo() override { return nullptr; }
    std::shared_ptr<kosu::filesystem::FileManager<1>> GetFileManager() override { return m_Files; }
    std::shared_ptr<netlib::ISessionManager> GetSessionManager() override { return m_Sessions; }
    std::shared_ptr<filedownloader::IDownloadManager> GetFileDownloader(bool) override { return nullptr; }
    // The flag is ignored, so true and false both give the constructor's manager, or null if none
    // was passed.
    std::shared_ptr<downloadmgr::IDownloadManager> GetDownloadManager(bool) override { return m_Content; }
    std::shared_ptr<leaderboard::Service> GetLeaderboard(bool) override { return nullptr; }
    std::shared_ptr<profilelib::SyncServerClient> GetProfileLib(bool) override { return nullptr; }

private:
    std::shared_ptr<kosu::filesystem::FileManager<1>> m_Files;
    std::shared_ptr<downloadmgr::IDownloadManager> m_Content;
    std::shared_ptr<netlib::ISessionManager> m_Sessions;
};

// Sets a test entry as the live one for the scope.
struct ScopedEntry {
    explicit ScopedEntry(std::shared_ptr<kosu::Entry> entry) { kosu::detail::EntryHolderState().Set(std::move(entry)); }
    // Clears the holder rather than putting back the entry that was there before, so after a
    // nested scope ends the outer one has no live entry either.
    ~ScopedEntry() { kosu::detail::EntryHolderState().Set(nullptr); }
};

// The platform entry itself for the scope; the scope's managers must go before it.
struct ScopedKosu {
    // Locals are destroyed in reverse order, so declare this before the managers in a test; they
    // are then released while the entry still exists.
    ScopedKosu() { kosu::detail::CreateKosu(); }
    ~ScopedKosu() { kosu::DestroyKosu(); }
};

// One recorded call. The strings are copies and stay valid after the call, but the manager is a
// bare pointer that keeps nothing alive, so use it only to compare identity.
struct Delivered {
    downloadmgr::IDownloadManager* manager;
    int code;
    std::string contentVersion;
    std::string itemId;
    std::string attribute;
};

class RecordingHandler : public downloadmgr::EventHandler {
public:
    // Stores the event first and calls the hook second, so inside the hook events already holds
    // the current event and a size of 1 means the first delivery.
    void OnEvent(std::shared_ptr<downloadmgr::IDownloadManager> manager, int code, const std::string& contentVersion,
                 const std::string& itemId, const std::string& attribute) override {
        // The lock is held while the hook runs, and std::mutex is not recursive. A hook may post
        // events to a queue, but it must not cause a delivery to this same handler on its own
        // thread, or that thread would block on itself.
        std::lock_guard<std::mutex> lock(m_Mutex);
        events.push_back({manager.get(), code, contentVersion, itemId, attribute});
        if (onEvent) onEvent(manager);
    }
    std::vector<int> Codes() const {
        std::vector<int> codes;
        for (auto& e : events) codes.push_back(e.code);
        return codes;
    }

    std::vector<Delivered> events;
    // Optional; while it is empty, events are only recorded.
    std::function<void(const std::shared_ptr<downloadmgr::IDownloadManager>&)> onEvent;

private:
    std::mutex m_Mutex;
};

// A stand-in manager for the manager's clients.
class FakeDownloadManager : public downloadmgr::IDownloadManager {
public:
    MOCK_METHOD(void, SetEventHandler, (std::shared_ptr<downloadmgr::EventHandler>), (override));
    // Without an expectation or action gMock returns the default value, here false, and for the
    // sizes below 0 and for the lists an empty list.
    MOCK_METHOD(bool, Update, (), (override));
    MOCK_METHOD(void, Init, (const std::string&, const downloadmgr::ClientInfo&, const downloadmgr::Folders&, unsigned),
                (override));
    MOCK_METHOD(bool, IsInitialized, (), (override));
    MOCK_METHOD(bool, DownloadItem, (const std::string&), (override));
    MOCK_METHOD(bool, InstallItem, (const std::string&), (override));
    MOCK_METHOD(void, CheckUpdates, (), (override));
    MOCK_METHOD(bool, DownloadUpdates, (), (override));
    MOCK_METHOD(bool, InstallUpdates, (), (override));
    // gMock has no built-in default for a reference result. A test whose code calls this, the
    // three string getters after it or GetOption must set an action such as ReturnRef, on an
    // object that outlives the call.
    MOCK_METHOD(const std::string&, GetNewContentVersion, (), (override));
    MOCK_METHOD(const std::string&, GetNewContentUserData, (), (override));
    MOCK_METHOD(const std::string&, GetContentVersion, (), (override));
    MOCK_METHOD(const std::string&, GetContentUserData, (), (override));
    MOCK_METHOD(std::uint64_t, GetUpdatesSize, (), (override));
    MOCK_METHOD(std::uint64_t, GetItemSize, (const std::string&), (override));
    MOCK_METHOD(void, StopProgress, (), (override));
    MOCK_METHOD(void, ResumeProgress, (), (override));
    MOCK_METHOD(bool, Cleanup, (), (override));
    MOCK_METHOD(void, CancelItemDownloading, (const std::string&, bool), (override));
    MOCK_METHOD(void, CancelAllDownloads, (bool), (override));
    MOCK_METHOD(std::uint32_t&, GetOption, (), (override));
    MOCK_METHOD(void, SetOption, (const std::uint32_t&), (override));
    MOCK_METHOD(bool, IsUpdateDownloaded, (), (override));
    MOCK_METHOD(bool, IsBusy, (downloadmgr::ProcessType), (override));
    MOCK_METHOD(std::list<std::string>, GetPendingItems, (downloadmgr::ProcessType), (override));
    MOCK_METHOD(downloadmgr::Progress, GetProgress, (const std::string&, downloadmgr::ProcessType), (override));
    MOCK_METHOD(bool, IsUpdateInProgress, (), (override));
    MOCK_METHOD(bool, IsItemInstalled, (const std::string&), (override));
    MOCK_METHOD(std::list<std::string>, GetListOfDownloadedItems, (), (override));
    MOCK_METHOD(std::list<std::string>, GetListOfInstalledItems, (), (override));
    MOCK_METHOD(bool, IsDownloadingCompleted, (const std::string&), (override));
    MOCK_METHOD(std::list<kosu::filesystem::Path>, GetItemFiles, (const std::string&, bool), (override));
};

}  // namespace dm_test
