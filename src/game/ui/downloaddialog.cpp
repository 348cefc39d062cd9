/*
 * Shows download progress as a percentage and a bar, with a changing hint, and turns controller
 * errors into an error dialog. Each update of the content dialog rotates the hint, copies the
 * controller's progress to the screen, then asks for an error text; a non-empty one puts up a
 * child dialog. While that child is open the controller is not asked again. Closing it calls back
 * into the content dialog, which has the controller retry and forgets the pointer, so that asking
 * resumes. The notice dialog at the end shares none of this state.
 */
#include "src/game/ui/downloaddialog.h"

#include "engine/core/log.h"
#include "engine/core/timesystem.h"
#include "engine/gui/progressbarwidget.h"
#include "src/game/content/downloadcontroller.h"
#include "src/game/ui/dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace game {

namespace {

void logMissingLayout(const char* layout) {
    mwk::core::CLog::Instance()->LogMessage("game", 3, "dialog layout '%s' is missing", layout);
}

// The clock cut to 32 bits. Only differences of two such values are used, and unsigned subtraction
// keeps those right across a wrap: 0x10 - 0xFFFFFFF0 is 32.
std::uint32_t now() { return static_cast<std::uint32_t>(mwk::core::CTimeSystem::Instance()->GetTime()); }

// A plain cast of a value above the signed maximum would turn negative, and SetProgressValues
// ignores negative values.
std::int64_t clampToInt64(std::uint64_t value) {
    constexpr auto top = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(value > top ? top : value);
}

}  // namespace

// String 169 is not a hint.
const wchar_t* const CDownloadDialog::kHints[kHintCount] = {
        L"$160", L"$161", L"$162", L"$163", L"$164", L"$165", L"$166", L"$167",
        L"$168", L"$170", L"$171", L"$172", L"$173", L"$174", L"$175", L"$176",
};

CDownloadDialog::CDownloadDialog() {
    if (!LoadTemplate(mwk::gui::CFixedString88("download_dialog"))) logMissingLayout("download_dialog");
    m_Progress = mwk::misc::CRefHandle<mwk::gui::CProgressBarWidget>(
            dynamic_cast<mwk::gui::CProgressBarWidget*>(FindChild("progress", false).Get()));
    if (!m_Progress)
        mwk::core::CLog::Instance()->LogMessage("game", 3,
                                                "download dialog: no progress bar 'progress', showing text only");
    // The shown values start at -1, so 0 of 0 counts as a change and the first text and bar are
    // written.
    SetProgressValues(0, 0);
    m_HintTime = now();
}

CDownloadDialog::~CDownloadDialog() = default;

void CDownloadDialog::Update() {
    CWindow::Update();
    RotateHint();
}

void CDownloadDialog::RotateHint() {
    const std::uint32_t time = now();
    if (time - m_HintTime < kHintPeriodMs) return;
    // Restarts from the current time, not from when the change was due: after a long stall the
    // hint moves on by one, not by several.
    m_HintTime = time;
    m_HintIndex = (m_HintIndex + 1) % kHintCount;
    SetChildText("message", kHints[m_HintIndex]);
}

void CDownloadDialog::CloseDialog() {
    SetResult(0);
    AddFlags(mwk::gui::WF_REMOVE);
}

void CDownloadDialog::SetProgressValues(std::int64_t done, std::int64_t total) {
    if (done < 0 || total < 0) return;
    if (done == m_ShownDone && total == m_ShownTotal) return;
    m_ShownDone = done;
    m_ShownTotal = total;
    // A total of 0 would divide by zero, so it shows as 0%. Otherwise the cast below cuts the
    // fraction: 3 of 8 is 0.375 and shows "37%".
    const float ratio = total == 0 ? 0.0f : static_cast<float>(done) / static_cast<float>(total);
    // A done size far above the total (a server that misreports) is held inside int.
    const float percent = std::min(ratio * 100.0f, 1.0e9f);
    char text[32];
    std::snprintf(text, sizeof text, "%d%%", static_cast<int>(percent));
    SetChildTextUtf8("status", text);
    if (m_Progress) m_Progress->SetProgress(ratio);
}

CDownloadContentDialog* CDownloadContentDialog::Show(CWindow* parent) {
    auto* dialog = new CDownloadContentDialog();
    mwk::misc::CRefHandle<CDownloadContentDialog> hold(dialog);
    dialog->SetResult(0);
    CenterOver(dialog, parent);
    dialog->UpdateLayout();
    if (parent) parent->ShowChildWindow(mwk::gui::CBaseWindowRef(dialog));
    dialog->RefreshProgress();
    return dialog;
}

CDownloadContentDialog::~CDownloadContentDialog() {
    // The error dialog, our child, goes after us: it must not call back into a dialog that
    // is gone.
    if (m_ErrorDialog) m_ErrorDialog->RemoveCloseCallback(&OnErrorClosed, this);
}

void CDownloadContentDialog::Update() {
    CWindow::Update();
    RotateHint();
    RefreshProgress();
    // An error that persists puts up one dialog, not one per update.
    if (m_ErrorDialog) return;
    const std::wstring error = DownloadController::GetInstance()->GetErrorMessage();
    if (!error.empty()) {
        m_ErrorDialog = CErrorDialog::Show(this, error);
        // The pointer holds no reference, so it must be cleared when the error dialog goes; left
        // set, it would dangle and the check above would block further errors.
        m_ErrorDialog->AddCloseCallback(&OnErrorClosed, this);
        SetResult(0);
    }
    // The result returns to 1 only here, on an update that finds no error; after the error dialog
    // closes it stays 0 until then.
    if (!m_ErrorDialog) SetResult(1);
}

// Unlike the base version it does not reset the result, so the owner gets what the last update
// left.
void CDownloadContentDialog::CloseDialog() { AddFlags(mwk::gui::WF_REMOVE); }

void CDownloadContentDialog::RefreshProgress() {
    const downloadmgr::Progress progress = DownloadController::GetInstance()->GetProgress();
    SetProgressValues(clampToInt64(progress.done), clampToInt64(progress.total));
}

void CDownloadContentDialog::OnErrorClosed(void* dialog, int) {
    DownloadController::GetInstance()->RetryAfterError();
    static_cast<CDownloadContentDialog*>(dialog)->m_ErrorDialog = nullptr;
}

CUnderconstructionDialog::CUnderconstructionDialog() {
    if (!LoadTemplate(mwk::gui::CFixedString88("underconstruction_dialog"))) logMissingLayout("underconstruction_dialog");
}

CUnderconstructionDialog* CUnderconstructionDialog::Show(CWindow* parent) {
    auto* dialog = new CUnderconstructionDialog();
    mwk::misc::CRefHandle<CUnderconstructionDialog> hold(dialog);
    dialog->UpdateLayout();
    CenterOver(dialog, parent);
    if (parent) parent->ShowChildWindow(mwk::gui::CBaseWindowRef(dialog));
    return dialog;
}

int CUnderconstructionDialog::OnEvent(const char* name, mwk::gui::CBaseWidget*) {
    if (!name || std::strcmp(name, "pressed") != 0) return 0;
    AddFlags(mwk::gui::WF_REMOVE);
    return 1;
}

}  // namespace game
