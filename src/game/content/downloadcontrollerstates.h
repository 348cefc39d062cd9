// The download controller's states: waiting for the content list, updating the installed
// content, fetching the packs a level needs, and background work. Each drives the platform
// entry's shared content download manager, asked at every use; a driver enters and leaves
// them and reads `finished` (and the background state's exit reason). Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "downloadmgr/IDownloadManager.h"

namespace game {

class DownloadController;

class DownloadControllerState {
public:
    explicit DownloadControllerState(DownloadController& controller) : m_Controller(controller) {}
    virtual ~DownloadControllerState() = default;

    virtual int GetId() const { return 0; }
    virtual void OnEnter(const std::weak_ptr<DownloadControllerState>& previous);
    virtual void OnLeave(const std::weak_ptr<DownloadControllerState>& /*next*/) {}
    virtual void Tick() {}
    virtual void OnEvent(int /*code*/, const std::string& /*itemId*/) {}
    virtual void ClearError();
    virtual void Retry() {}
    virtual bool IsDownloading() const { return false; }
    virtual downloadmgr::Progress GetProgress() const { return {}; }

    // Empty without an error.
    std::wstring GetErrorMessage() const { return m_HasError ? m_ErrorMessage : std::wstring(); }
    bool IsFinished() const { return m_Finished; }
    bool HasError() const { return m_HasError; }

    // "Initialization", "Updating content", "Getting required packs", "Background work";
    // empty for any other state or none.
    static const char* GetStateName(const std::shared_ptr<DownloadControllerState>& state);

protected:
    void SetError(const wchar_t* text);
    static std::shared_ptr<downloadmgr::IDownloadManager> Manager();

    DownloadController& m_Controller;
    bool m_Finished = false;
    std::wstring m_ErrorMessage;
    bool m_HasError = false;
};

class DCInitializationState : public DownloadControllerState {
public:
    using DownloadControllerState::DownloadControllerState;
    int GetId() const override { return 1; }
    void Tick() override;
    void OnEvent(int code, const std::string& itemId) override;
    void ClearError() override;
    int GetFailCount() const { return m_FailCount; }

private:
    int m_FailCount = 0;
};

class DCUpdateContentState : public DownloadControllerState {
public:
    using DownloadControllerState::DownloadControllerState;
    int GetId() const override { return 2; }
    void OnEnter(const std::weak_ptr<DownloadControllerState>& previous) override;
    void Tick() override;
    void OnEvent(int code, const std::string& itemId) override;
    void ClearError() override;
    void Retry() override;
    bool IsDownloading() const override;
    downloadmgr::Progress GetProgress() const override;

private:
    // Keeps the packs of the installed items, deletes the other "*.pkg" files.
    void CleanupStalePacks();

    bool m_InstallDone = false;
    bool m_Answered = false;
};

class DCGetRequiredPacksState : public DownloadControllerState {
public:
    using DownloadControllerState::DownloadControllerState;
    int GetId() const override { return 3; }
    void OnEnter(const std::weak_ptr<DownloadControllerState>& previous) override;
    void Tick() override;
    void OnEvent(int code, const std::string& itemId) override;
    void Retry() override { StartDownloads(); }
    bool IsDownloading() const override;
    downloadmgr::Progress GetProgress() const override;
    void SetPacks(const std::list<std::string>& packs) { m_Packs = packs; }

private:
    void StartDownloads();
    // Registers the "pkg" files of every pack with the game application.
    void RegisterPacks();

    std::list<std::string> m_Packs;
    bool m_AllInstalled = false;
    bool m_InstallStarted = false;
};

class DCBackgroundWorkState : public DownloadControllerState {
public:
    enum ExitReason : int { EXIT_NONE = 0, EXIT_RELOAD = 1, EXIT_PENDING_PACKS = 2 };
    static constexpr std::int32_t kCheckIntervalMs = 30000;

    using DownloadControllerState::DownloadControllerState;
    int GetId() const override { return 4; }
    void OnEnter(const std::weak_ptr<DownloadControllerState>& previous) override;
    void OnLeave(const std::weak_ptr<DownloadControllerState>& next) override;
    void Tick() override;
    void OnEvent(int code, const std::string& itemId) override;
    // The application reloaded its packs.
    void Stop();
    int GetExitReason() const { return m_ExitReason; }
    void SetPacks(const std::list<std::string>& packs);

private:
    struct Entry {
        std::string packId;
        bool requested = false;
    };
    int m_ExitReason = EXIT_NONE;
    // Engine time (ms) of the last update check; none before the first.
    std::optional<std::int32_t> m_LastCheck;
    std::list<Entry> m_Entries;
};

}  // namespace game
