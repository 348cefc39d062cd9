#include "src/game/ui/gamewindow.h"

#include "engine/core/keycodes.h"
#include "engine/core/log.h"
#include "engine/gui/guienvironment.h"
#include "engine/gui/layoutbox.h"
#include "engine/res/guifactory.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/store/inapppurchase.h"
#include "src/game/server/networkprofile.h"

#include <algorithm>
#include <cstdio>

namespace game {

using mwk::gui::WF_DISABLED;
using mwk::gui::WF_HIDDEN;
using mwk::gui::WF_REMOVE;

namespace {

// The profile when the game made one; without it the game is offline and nothing waits.
class CProfileNetwork : public IWindowNetwork {
public:
    bool HasError() override {
        CNetworkProfile* p = CNetworkProfile::GetExisting();
        return p && p->HasError();
    }
    bool IsReady() override {
        CNetworkProfile* p = CNetworkProfile::GetExisting();
        return !p || p->IsReady();
    }
    bool HasPendingRequests() override {
        CNetworkProfile* p = CNetworkProfile::GetExisting();
        return p && p->HasPendingRequests();
    }
    std::wstring GetErrorText() override {
        CNetworkProfile* p = CNetworkProfile::GetExisting();
        return p ? p->GetErrorText() : std::wstring();
    }
    void OnErrorClosed() override {
        if (CInAppPurchase* purchase = CInAppPurchase::GetInstance()) purchase->Reinitialize();
        if (CNetworkProfile* p = CNetworkProfile::GetExisting()) p->ClearError();
    }
};

IWindowNetwork* g_Network = nullptr;
ScreenSizeSource g_ScreenSizes;

}  // namespace

IWindowNetwork& IWindowNetwork::Get() {
    static CProfileNetwork profile;
    return g_Network ? *g_Network : profile;
}

void IWindowNetwork::Install(IWindowNetwork* network) { g_Network = network; }

void SetScreenSizeSource(ScreenSizeSource source) { g_ScreenSizes = std::move(source); }

ScreenSizes GetScreenSizes() {
    if (g_ScreenSizes) return g_ScreenSizes();
    ScreenSizes sizes;
    float w = 0.0f;
    float h = 0.0f;
    mwk::gui::CGuiEnvironment::Get().GetLogicalScreenSize(w, h);
    sizes.screenWidth = static_cast<int>(w);
    sizes.screenHeight = static_cast<int>(h);
    return sizes;
}

CWindow::CWindow() = default;

CWindow::~CWindow() {
    if (m_Owner && m_Fullscreen) m_Owner->SetFlags(m_Owner->GetFlags() & ~WF_HIDDEN);
    // The dialogs may outlive this window (another holder); they must not call back into it.
    if (m_WaitDialog) {
        m_WaitDialog->RemoveCloseCallback(&CWindow::OnWaitDialogClosed, this);
        m_WaitDialog->Close();
        m_WaitDialog = nullptr;
    }
    if (m_ErrorDialog) {
        m_ErrorDialog->RemoveCloseCallback(&CWindow::OnErrorDialogClosed, this);
        m_ErrorDialog->SetResult(0);
        m_ErrorDialog->AddFlags(WF_REMOVE);
        m_ErrorDialog = nullptr;
    }
    for (const auto& [callback, context] : m_CloseCallbacks)
        if (callback) callback(context, m_Result);
    for (const auto& handler : m_CloseHandlers)
        if (handler) handler(m_Result);
    mwk::gui::CBaseWindow::CloseChildWindow();
}

void CWindow::Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) {
    mwk::gui::CWindow::Load(element, templates);
    if (element) {
        using Key = mwk::core::CSettingsGroup::Key;
        if (element->HasValue(Key("fullscreen"))) m_Fullscreen = element->GetValue(Key("fullscreen")) == "true";
        m_CloseOnTap = element->GetValue(Key("close_on_tap")) == "true";
        m_CloseWidget = element->GetValue(Key("close_widget"));
    }
    FitToScreen();
}

void CWindow::Update() {
    mwk::gui::CWindow::Update();
    UpdateNetworkDialogs();
    m_UpdatedOnce = true;
}

void CWindow::CloseWaitDialog() {
    if (!m_WaitDialog) return;
    // The dialog goes at our next update; its callback would only forget it again.
    m_WaitDialog->RemoveCloseCallback(&CWindow::OnWaitDialogClosed, this);
    m_WaitDialog->Close();
    m_WaitDialog = nullptr;
}

void CWindow::UpdateNetworkDialogs() {
    if ((!m_Fullscreen && !HandlesNetworkWhenNotFullscreen()) || (GetFlags() & WF_HIDDEN)) {
        CloseWaitDialog();
        return;
    }
    IWindowNetwork& network = IWindowNetwork::Get();
    const bool error = network.HasError();
    const bool waitWanted =
        !error && (!network.IsReady() || network.HasPendingRequests() || ForcesWaitDialog()) && ShowsWaitDialog();
    if (!waitWanted) CloseWaitDialog();
    if (error) {
        if (m_ErrorDialog) return;
        // An error replaces a wait dialog (ours or the window's own): the player waits for
        // nothing once a request failed. Any other dialog keeps the error until it closes.
        if (GetChild() && !dynamic_cast<CWaitDialog*>(GetChild())) return;
        if (ShowsErrorDialog()) {
            m_ErrorDialog = CErrorDialog::Show(this, network.GetErrorText());
            m_ErrorDialog->AddCloseCallback(&CWindow::OnErrorDialogClosed, this);
        } else if (ClearsErrorWithoutDialog()) {
            OnErrorDialogClosed(this, 0);
        }
    } else if (waitWanted && !m_WaitDialog && !GetChild()) {
        m_WaitDialog = CWaitDialog::Show(this);
        m_WaitDialog->AddCloseCallback(&CWindow::OnWaitDialogClosed, this);
    }
}

void CWindow::OnWaitDialogClosed(void* window, int) { static_cast<CWindow*>(window)->m_WaitDialog = nullptr; }

void CWindow::OnErrorDialogClosed(void* window, int) {
    IWindowNetwork::Get().OnErrorClosed();
    static_cast<CWindow*>(window)->m_ErrorDialog = nullptr;
}

bool CWindow::OnKeyDown(std::uint32_t key, std::uint32_t modifiers, std::uint32_t keyData, int pass) {
    if (mwk::gui::CBaseWindow::OnKeyDown(key, modifiers, keyData, pass)) return true;
    if (key != mwk::gui::kKeyEscape) return false;
    Close();
    return true;
}

bool CWindow::OnTap(mwk::gui::CPoint2i p, int pass) {
    if (mwk::gui::CBaseWindow::OnTap(p, pass)) return true;
    if (pass != 0 || !m_UpdatedOnce || !m_CloseOnTap || GetChild()) return false;
    if (m_CloseWidget.empty()) {
        AddFlags(WF_REMOVE);
        return true;
    }
    mwk::gui::CWidget* widget = game::GetChildWidget(this, m_CloseWidget);
    if (!widget) return false;
    OnEvent("pressed", widget);
    return true;
}

void CWindow::OnShow() {
    if (m_Owner && m_Fullscreen) m_Owner->AddFlags(WF_HIDDEN);
}

bool CWindow::OnClose() {
    if (m_Owner && m_Fullscreen) m_Owner->SetFlags(m_Owner->GetFlags() & ~WF_HIDDEN);
    return mwk::gui::CWindow::OnClose();
}

void CWindow::Relayout() {
    FitToScreen();
    UpdateLayoutEx(true);
    CenterInParent();
}

void CWindow::CenterInParent() {
    if (m_Owner) CenterOver(this, m_Owner);
}

void CWindow::Close() {
    m_Result = 0;
    AddFlags(WF_REMOVE);
}

void CWindow::FitToScreen() {
    if (!m_Fullscreen) return;
    const ScreenSizes sizes = GetScreenSizes();
    // The window first: resizing it moves anchored children, the background included.
    const auto sw = static_cast<float>(sizes.screenWidth);
    const auto sh = static_cast<float>(sizes.screenHeight);
    if (m_LayoutBox) m_LayoutBox->SetSize(sw, sh);
    SetSize(sw, sh);
    if (mwk::gui::CWidget* background = game::GetChildWidget(this, "background_image")) {
        const int h = sizes.screenHeight;
        const int w = sizes.designHeight > 0
                          ? static_cast<int>(static_cast<float>(h) * static_cast<float>(sizes.designWidth) /
                                             static_cast<float>(sizes.designHeight))
                          : sizes.screenWidth;
        background->SetSize(static_cast<float>(w), static_cast<float>(h));
        background->SetPosXY(static_cast<float>((sizes.screenWidth - w) / 2), 0.0f);
        if (background->GetFlags() & WF_DISABLED) background->SetFlags(background->GetFlags() & ~WF_DISABLED);
    }
}

void CWindow::AddCloseCallback(CloseCallback callback, void* context) { m_CloseCallbacks.emplace_back(callback, context); }

void CWindow::RemoveCloseCallback(CloseCallback callback, void* context) {
    std::erase(m_CloseCallbacks, std::make_pair(callback, context));
}

void CWindow::AddCloseHandler(CloseHandler handler) { m_CloseHandlers.push_back(std::move(handler)); }

mwk::gui::CWidget* CWindow::GetChildWidget(std::string_view name) const { return game::GetChildWidget(this, name); }
mwk::gui::CWidget* CWindow::ShowChildWidget(std::string_view name) { return game::ShowChildWidget(this, name); }
mwk::gui::CWidget* CWindow::HideChildWidget(std::string_view name) { return game::HideChildWidget(this, name); }
mwk::gui::CWidget* CWindow::EnableChildWidget(std::string_view name) { return game::EnableChildWidget(this, name); }
mwk::gui::CWidget* CWindow::DisableChildWidget(std::string_view name) { return game::DisableChildWidget(this, name); }
mwk::gui::CLabelWidget* CWindow::SetChildText(std::string_view name, const std::wstring& text) {
    return game::SetChildText(this, name, text);
}
mwk::gui::CLabelWidget* CWindow::SetChildTextUtf8(std::string_view name, const std::string& text) {
    return game::SetChildTextUtf8(this, name, text);
}
mwk::gui::CLabelWidget* CWindow::SetChildNumber(std::string_view name, int value) {
    return game::SetChildNumber(this, name, value);
}
mwk::gui::CImageWidget* CWindow::SetChildImage(std::string_view name, const mwk::gui::CFixedString88& imageId) {
    return game::SetChildImage(this, name, imageId);
}

CWindowRef CreateTemplateWindow(const mwk::gui::CFixedString88& templateName) {
    CWindowRef window(new CWindow());
    mwk::res::CGuiFactory* factory = mwk::res::CGuiFactory::GetInstance();
    if (!factory || !factory->ApplyTemplate(templateName, mwk::res::GuiWidgetHandle(window.Get()))) {
        mwk::core::CLog::Instance()->LogMessage("game", 3, "CreateTemplateWindow: no template '%s'",
                                                templateName.c_str());
        return CWindowRef();
    }
    return window;
}

void ReadIntPair(const mwk::core::CSettingsGroupPtr& group, const char* key, std::pair<int, int>& out) {
    if (!group || !group->HasValue(mwk::core::CSettingsGroup::Key(key))) return;
    int a = 0;
    int b = 0;
    std::sscanf(group->GetValue(mwk::core::CSettingsGroup::Key(key)).c_str(), "%i %i", &a, &b);
    out = {a, b};
}

}  // namespace game
