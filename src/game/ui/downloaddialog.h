// The content download dialogs and the "under construction" notice.
//
//   download            "download_dialog"           a bar with a percentage ("status") and a
//                                                    hint ("message") that changes every six
//                                                    seconds
//   content download    "download_dialog"           follows the download controller; an error
//                                                    puts up the error dialog, closing it retries
//   under construction  "underconstruction_dialog"  any button closes it
//
// Main thread only.
#pragma once

#include "engine/gui/progressbarwidget.h"
#include "src/game/ui/gamewindow.h"

#include <cstdint>

namespace game {

class CErrorDialog;

class CDownloadDialog : public CWindow {
public:
    static constexpr int kHintCount = 16;
    static constexpr std::uint32_t kHintPeriodMs = 6000;
    // The hints in the order they show; the first change shows index 1.
    static const wchar_t* const kHints[kHintCount];

    // Applies the layout, shows 0% and an empty bar; "message" keeps its layout text.
    CDownloadDialog();
    ~CDownloadDialog() override;
    // The window base's update, then the hint rotation.
    void Update() override;
    // Result 0 and marked for removal: the owner's way to close it (Escape may be ignored).
    virtual void CloseDialog();

    // Shows done of total: "status" the whole percentage, the bar the ratio (clamped to
    // 0..1). A negative value, or the values already shown, change nothing.
    void SetProgressValues(std::int64_t done, std::int64_t total);

    int GetHintIndex() const { return m_HintIndex; }
    mwk::gui::CProgressBarWidget* GetProgressBar() const { return m_Progress.Get(); }

protected:
    // Moves to the next hint once six seconds have passed since the last change.
    void RotateHint();

private:
    // Held: the bar stays valid however the tree changes; null when the layout lacks it.
    mwk::misc::CRefHandle<mwk::gui::CProgressBarWidget> m_Progress;
    int m_HintIndex = 0;
    std::uint32_t m_HintTime = 0;
    std::int64_t m_ShownDone = -1;
    std::int64_t m_ShownTotal = -1;
};

// Shown while the download controller fetches content. Its owner closes it with
// CloseDialog; Escape leaves it open.
class CDownloadContentDialog : public CDownloadDialog {
public:
    // Builds it with result 0, centres it over the parent by its size before layout, lays it
    // out, shows it as the parent's child window and shows the controller's progress.
    static CDownloadContentDialog* Show(CWindow* parent);
    ~CDownloadContentDialog() override;

    // Hints, the controller's progress, then its error: one error dialog at a time (result
    // 0 while it is up, 1 once none is).
    void Update() override;
    // Escape and the other window-base closes do nothing.
    void Close() override {}
    // Only marks it for removal; the result stays.
    void CloseDialog() override;
    void RefreshProgress();
    // Close callback of the error dialog: the controller retries the failed step.
    static void OnErrorClosed(void* dialog, int result);

    CErrorDialog* GetControllerErrorDialog() const { return m_ErrorDialog; }

private:
    CErrorDialog* m_ErrorDialog = nullptr;  // not owned: our child window while open
};

class CUnderconstructionDialog : public CWindow {
public:
    CUnderconstructionDialog();
    static CUnderconstructionDialog* Show(CWindow* parent);
    // Any "pressed" closes it; the result stays.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
};

}  // namespace game
