/*
 * Runs a game window from load to destruction: its layout, the dark fader under a child window,
 * its music, its counters and the network wait and error dialogs. Each update brings first the
 * dialogs, then the fader, then the counter labels in line with the current state. Windows form a
 * chain through m_Owner: one with music of its own silences the window above when shown and hands
 * playback back when it leaves. Closing only marks the window; the close callbacks run in the
 * destructor, so their contexts must still be alive then.
 */
#include "src/game/ui/gamewindow.h"

#include "engine/core/gamedescription.h"
#include "engine/core/keycodes.h"
#include "engine/core/log.h"
#include "engine/gui/guienvironment.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/layoutbox.h"
#include "engine/res/guifactory.h"
#include "sound/openal/audiomanager.h"
#include "src/game/base/debugtrace.h"
#include "src/game/base/helpers.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/store/inapppurchase.h"
#include "src/game/server/networkprofile.h"

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cmath>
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
        // No profile counts as ready; a false here would keep the wait dialog up in an offline
        // game.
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
        // The purchase object is restarted even when there is no profile whose error could be
        // cleared.
        if (CInAppPurchase* purchase = CInAppPurchase::GetInstance()) purchase->Reinitialize();
        if (CNetworkProfile* p = CNetworkProfile::GetExisting()) p->ClearError();
    }
    const Counters* GetCounters() override {
        CNetworkProfile* p = CNetworkProfile::GetExisting();
        // The pointer leads into the profile's own data, so callers read it at once and do not
        // keep it.
        return p ? &p->GetCounters() : nullptr;
    }
};

// The installed replacement is not owned: it must outlive its use here, and installing null brings
// the profile back.
IWindowNetwork* g_Network = nullptr;
ScreenSizeSource g_ScreenSizes;

// A layout or configuration number: empty gives 0; text that is not a finite number gives 0
// with a log line, since packs can be replaced by downloads.
float readNumber(const mwk::core::CSettingsGroup& group, const char* key) {
    const std::string& text = group.GetValue(mwk::core::CSettingsGroup::Key(key));
    if (text.empty()) return 0.0f;
    float value = 0.0f;
    try {
        // The cast also accepts texts such as "nan" and "inf", hence the finite test below. A
        // failed cast is turned into NAN so that both cases end in the same log line.
        value = boost::lexical_cast<float>(text);
    } catch (const boost::bad_lexical_cast&) {
        value = NAN;
    }
    if (std::isfinite(value)) return value;
    mwk::core::CLog::Instance()->LogMessage("game", 2, "'%s' of '%s' is not a number: 0 taken", text, key);
    return 0.0f;
}

// The frame time of the "app" timer group in seconds (the root's without the application).
float appFrameSeconds() {
    mwk::core::CTimeSystem* time = mwk::core::CTimeSystem::Instance();
    mwk::core::CTimeSystem::CTimerGroup* app = time->FindGroup("app");
    return static_cast<float>(app ? app->m_Delta : time->GetRootGroup()->m_Delta) * 0.001f;
}

mwk::sound::CBaseAudioManager* audio() { return mwk::sound::CAudioManager::GetInstance(); }

}  // namespace

IWindowNetwork& IWindowNetwork::Get() {
    static CProfileNetwork profile;
    return g_Network ? *g_Network : profile;
}

void IWindowNetwork::Install(IWindowNetwork* network) { g_Network = network; }

void SetScreenSizeSource(ScreenSizeSource source) { g_ScreenSizes = std::move(source); }

ScreenSizes GetScreenSizes() {
    // An installed source decides everything; otherwise the logical size is truncated to whole
    // units and the design size keeps its defaults.
    if (g_ScreenSizes) return g_ScreenSizes();
    ScreenSizes sizes;
    float w = 0.0f;
    float h = 0.0f;
    mwk::gui::CGuiEnvironment::Get().GetLogicalScreenSize(w, h);
    sizes.screenWidth = static_cast<int>(w);
    sizes.screenHeight = static_cast<int>(h);
    return sizes;
}

// Each window has a timer group of its own, so its timers can be paused while a child window is
// open without stopping those of other windows.
CWindow::CWindow() : m_TimerGroup(mwk::core::CTimeSystem::Instance()->CreateGroup("")) {}

CWindow::~CWindow() {
    // This has to come first. The callbacks and the child closed below look at it: ShowChildWindow
    // then refuses new windows, TryPlayMusic starts nothing, and a child's LeaveParent leaves this
    // window alone.
    m_Destroying = true;
    // Does nothing when OnClose has already left the parent.
    LeaveParent();
    // The dialogs may outlive this window (another holder); they must not call back into it.
    if (m_WaitDialog) {
        m_WaitDialog->RemoveCloseCallback(&CWindow::OnWaitDialogClosed, this);
        m_WaitDialog->Close();
        m_WaitDialog = nullptr;
    }
    if (m_ErrorDialog) {
        // With the callback gone, OnErrorClosed is not called from here, so the network error
        // stays set and another window can still report it.
        m_ErrorDialog->RemoveCloseCallback(&CWindow::OnErrorDialogClosed, this);
        m_ErrorDialog->SetResult(0);
        m_ErrorDialog->AddFlags(WF_REMOVE);
        m_ErrorDialog = nullptr;
    }
    StopOwnMusic();
    // The loop walks the live container, so a callback must not add or remove close callbacks of
    // this window.
    for (const auto& [callback, context] : m_CloseCallbacks)
        if (callback) callback(context, m_Result);
    for (const auto& handler : m_CloseHandlers)
        if (handler) handler(m_Result);
    m_TimerGroup->SetPaused(false);
    m_PausedForChild = false;
    // The child has to close here, while this object is still a CWindow. In the base destructor
    // its cast to CWindow would fail, and it would miss m_Destroying.
    mwk::gui::CBaseWindow::CloseChildWindow();
    // Timers that subclasses still hold move to the root group.
    mwk::core::CTimeSystem::Instance()->RemoveGroup(m_TimerGroup);
}

void CWindow::Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) {
    mwk::gui::CWindow::Load(element, templates);
    if (element) {
        using Key = mwk::core::CSettingsGroup::Key;
        // An absent key keeps the present value, so a default set before loading survives. The
        // other three settings are overwritten by each load.
        if (element->HasValue(Key("fullscreen"))) m_Fullscreen = element->GetValue(Key("fullscreen")) == "true";
        m_MusicId = MusicId(element->GetValue(Key("music")).c_str());
        m_CloseOnTap = element->GetValue(Key("close_on_tap")) == "true";
        m_CloseWidget = element->GetValue(Key("close_widget"));
    }
    // Only a direct child counts as the fader, while the counter labels are searched for at every
    // depth. It stays hidden until a child window opens.
    m_Fader = FindChild(std::string_view("fader"), false);
    if (m_Fader) m_Fader->AddFlags(WF_HIDDEN);
    auto label = [this](const char* name) {
        return LabelRef(dynamic_cast<mwk::gui::CLabelWidget*>(FindChild(std::string_view(name), true).Get()));
    };
    m_MoneyLabel = label("user_money");
    m_LivesLabel = label("user_lives");
    m_StarsLabel = label("user_stars");
    m_PetcoinsLabel = label("user_petcoins");
    LoadFaderEffect();
    // This comes last because it looks for the background among the children just loaded.
    FitToScreen();
}

void CWindow::LoadFaderEffect() {
    // Fresh defaults at each load, and the early returns below leave them in force.
    m_FaderValues = std::make_unique<FaderValues>();
    mwk::core::CGameDescription* description = mwk::core::CGameDescription::GetInstance();
    if (!description || !description->m_Root) return;
    using Key = mwk::core::CSettingsGroup::Key;
    mwk::core::CSettingsGroupPtr config = description->m_Root->FindChild(Key("config"));
    mwk::core::CSettingsGroupPtr effects = config ? config->FindChild(Key("tween_effects")) : nullptr;
    if (!effects) return;
    mwk::core::CSettingsGroupPtr effect = effects->FindChildWithValue(Key("effect"), Key("id"), "damped_fader");
    if (!effect) return;
    // Once the effect is found, a missing key gives 0 through readNumber and no longer the
    // default.
    m_FaderValues->time = readNumber(*effect, "time");
    m_FaderValues->time2 = readNumber(*effect, "time2");
    m_FaderValues->alphaHighBound = readNumber(*effect, "alpha_high_bound");
    m_FaderValues->alphaLowBound = readNumber(*effect, "alpha_low_bound");
}

void CWindow::Update() {
    mwk::gui::CWindow::Update();
    UpdateNetworkDialogs();
    UpdateFader();
    UpdateCounters();
    // From now on OnTap may close the window; taps before the first update do not.
    m_UpdatedOnce = true;
}

void CWindow::Render(mwk::graphics::CRenderer& renderer) {
    // Children may have been added since the last update, so the fader's place is checked again
    // just before drawing.
    RaiseFader();
    mwk::gui::CWindow::Render(renderer);
}

void CWindow::RaiseFader() {
    if (!m_RaisesFader || !m_Fader || (m_Fader->GetFlags() & WF_HIDDEN)) return;
    const mwk::gui::CBaseWidget::ChildList& children = GetChildren();
    // The front of the child list is the fader's place; when it is already there nothing moves.
    if (children.empty() || children.front() == m_Fader) return;
    // A copy: the insertion moves the elements that the reference would name.
    const mwk::gui::CWidgetRef top = children.front();
    InsertChildBefore(m_Fader, top);
}

void CWindow::MakeFader() {
    // A fader from the template is kept. A fullscreen window or one without an owner gets none
    // made.
    if (m_Fader || m_Fullscreen || !m_Owner) return;
    // Dark as a level's fader; UpdateFader gives it the "damped_fader" alpha.
    mwk::misc::CRefHandle<mwk::gui::CImageWidget> fader(
            new mwk::gui::CImageWidget(mwk::gui::CFixedString88("dialog_background"), "fader"));
    fader->SetColor(mwk::misc::CColor(0, 0, 0, 0));
    fader->AddFlags(WF_HIDDEN);
    AddChild(mwk::gui::CWidgetRef(fader.Get()));
    m_Fader = mwk::gui::CWidgetRef(fader.Get());
    // Marks the fader as ours, so that CoverScreen sizes it; one from the template keeps its own
    // layout.
    m_FaderMade = true;
    CoverScreen();
}

void CWindow::CoverScreen() {
    if (!m_FaderMade || !m_Fader) return;
    mwk::misc::CPoint2f at;
    GetAbsolutePos(at, true);
    const ScreenSizes sizes = GetScreenSizes();
    // Child positions are relative to the window, so its own offset is taken back. A window at
    // (200, 150) on a 1024 x 768 screen puts the fader at (-200, -150) with size 1024 x 768, which
    // covers the screen exactly.
    m_Fader->SetPosXY(-at.X, -at.Y);
    m_Fader->SetSize(static_cast<float>(sizes.screenWidth), static_cast<float>(sizes.screenHeight));
}

void CWindow::UpdateFader() {
    if (!m_Fader) return;
    // Repeated at each update because the window may have moved or the screen changed size.
    CoverScreen();
    const FaderValues values = m_FaderValues ? *m_FaderValues : FaderValues();
    // The colour channels take 0..255 only, whatever the configuration says.
    auto setAlpha = [this](float value) {
        mwk::misc::CColor color = m_Fader->GetColor();
        // The fraction is cut, not rounded: 0.5 gives 127.5 and so 127, while 1.5 gives 382 and is
        // held at 255.
        color.a = static_cast<std::int16_t>(std::clamp(std::trunc(value * 255.0f), 0.0f, 255.0f));
        m_Fader->SetColor(color);
    };
    // One outstanding lock is enough to keep the fader hidden, even with a child window open.
    const bool show = m_FaderLockCount <= 0 && GetChild() && ShowsFaderUnderChild();
    // Entered only on the change from hidden to shown, so the ramp starts once and not again at
    // each update.
    if (show && (m_Fader->GetFlags() & WF_HIDDEN)) {
        m_Fader->SetFlags(m_Fader->GetFlags() & ~WF_HIDDEN);
        if (ShowsFaderWithoutFade())
            setAlpha(values.alphaLowBound);
        else
            m_Fade = std::make_unique<CTweenRamp>(values.alphaHighBound, values.alphaLowBound, values.time,
                                                  values.time2);
    } else if (!show) {
        m_Fader->AddFlags(WF_HIDDEN);
    }
    // Must follow the flag changes above, since RaiseFader skips a hidden fader.
    RaiseFader();
    if (m_Fade) {
        // The "app" group is used and not m_TimerGroup, which is paused while a child window is
        // open: on that clock the fade would stand still just when it is needed.
        const float dt = appFrameSeconds();
        setAlpha(m_Fade->Advance(dt));
        if (m_Fade->IsFinished()) m_Fade.reset();
    }
}

void CWindow::UpdateCounters() {
    if (!m_MoneyLabel && !m_LivesLabel && !m_StarsLabel && !m_PetcoinsLabel) return;
    const Counters* counters = IWindowNetwork::Get().GetCounters();
    // Without counters the labels keep their last text.
    if (!counters) return;
    const std::pair<mwk::gui::CLabelWidget*, int> labels[] = {{m_MoneyLabel.Get(), counters->real},
                                                             {m_LivesLabel.Get(), counters->lives},
                                                             {m_StarsLabel.Get(), counters->stars},
                                                             {m_PetcoinsLabel.Get(), counters->petcoins}};
    for (const auto& [label, value] : labels)
        if (label) label->SetText(FormatNumber(value));
}

void CWindow::UnlockFader() { --m_FaderLockCount; }

// Locks are counted, so nested users each call UnlockFader once, and the fader may show again when
// the last one has done so.
void CWindow::LockFader() { ++m_FaderLockCount; }

void CWindow::CloseWaitDialog() {
    if (!m_WaitDialog) return;
    // The dialog goes at our next update; its callback would only forget it again.
    m_WaitDialog->RemoveCloseCallback(&CWindow::OnWaitDialogClosed, this);
    m_WaitDialog->Close();
    m_WaitDialog = nullptr;
}

void CWindow::UpdateNetworkDialogs() {
    // A hidden window, or one that is not fullscreen and does not handle the network itself, gives
    // up its wait dialog. An error dialog already open is left to the player.
    if ((!m_Fullscreen && !HandlesNetworkWhenNotFullscreen()) || (GetFlags() & WF_HIDDEN)) {
        CloseWaitDialog();
        return;
    }
    IWindowNetwork& network = IWindowNetwork::Get();
    const bool error = network.HasError();
    // An error rules out waiting. Otherwise an unready network, pending requests or
    // ForcesWaitDialog can each ask for the dialog, and ShowsWaitDialog can still refuse it.
    const bool waitWanted =
        !error && (!network.IsReady() || network.HasPendingRequests() || ForcesWaitDialog()) && ShowsWaitDialog();
    if (!waitWanted) CloseWaitDialog();
    if (error) {
        // One error dialog at a time: the error stays set until that dialog closes, so without
        // this test each update would open another.
        if (m_ErrorDialog) return;
        // An error replaces a wait dialog (ours or the window's own): the player waits for
        // nothing once a request failed. Any other dialog keeps the error until it closes.
        if (GetChild() && !dynamic_cast<CWaitDialog*>(GetChild())) return;
        if (ShowsErrorDialog()) {
            m_ErrorDialog = CErrorDialog::Show(this, network.GetErrorText());
            // This callback clears the error and forgets the dialog; without it the pointer would
            // stay set and later errors would not be shown.
            m_ErrorDialog->AddCloseCallback(&CWindow::OnErrorDialogClosed, this);
        } else if (ClearsErrorWithoutDialog()) {
            // Takes the same path as a closed dialog, so the error is cleared although the player
            // saw nothing.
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
    // The base gets the key first, so Escape closes this window only when nothing there has taken
    // it.
    if (mwk::gui::CBaseWindow::OnKeyDown(key, modifiers, keyData, pass)) return true;
    if (key != mwk::gui::kKeyEscape) return false;
    Close();
    return true;
}

bool CWindow::OnTap(mwk::gui::CPoint2i p, int pass) {
    if (mwk::gui::CBaseWindow::OnTap(p, pass)) return true;
    // While a child window is open, a tap that it did not take must not close the window beneath
    // it.
    if (pass != 0 || !m_UpdatedOnce || !m_CloseOnTap || GetChild()) return false;
    if (m_CloseWidget.empty()) {
        // m_Result is left as it is, unlike in Close, which sets it to 0.
        AddFlags(WF_REMOVE);
        return true;
    }
    mwk::gui::CWidget* widget = game::GetChildWidget(this, m_CloseWidget);
    // When the named widget does not exist, the tap is not taken and the window stays open.
    if (!widget) return false;
    // Acts as a press of that widget, so the window's own event handling decides what happens and
    // with which result.
    OnEvent("pressed", widget);
    return true;
}

CWindow* CWindow::GetParentGameWindow() const { return dynamic_cast<CWindow*>(m_Owner); }

void CWindow::OnShow() {
    if (m_Owner) {
        // Showing the window again allows one more LeaveParent.
        m_ParentLeft = false;
        if (m_Fullscreen) m_Owner->AddFlags(WF_HIDDEN);
        // A window without music leaves the parent's track playing.
        if (CWindow* parent = GetParentGameWindow(); parent && !m_MusicId.IsEmpty()) parent->StopMusic(true);
    }
    PlayMusic(false);
}

bool CWindow::OnClose() {
    // Done before the base closes the window, while m_Owner is still set.
    LeaveParent();
    return mwk::gui::CWindow::OnClose();
}

void CWindow::LeaveParent() {
    // OnClose and the destructor both come here. The flag lets the first call through, so the
    // parent is not shown twice and its music is not restarted.
    if (m_ParentLeft || !m_Owner) return;
    m_ParentLeft = true;
    CWindow* parent = GetParentGameWindow();
    // A parent that is being destroyed closes us itself and has already handed its music on.
    if (parent && parent->m_Destroying) return;
    if (m_Fullscreen) m_Owner->SetFlags(m_Owner->GetFlags() & ~WF_HIDDEN);
    // The search goes upwards, so a parent without music hands playback on to the nearest window
    // above it that can play.
    if (parent && !m_MusicId.IsEmpty()) parent->PlayMusic(true);
}

void CWindow::ShowChildWindow(mwk::gui::CBaseWindowRef window) {
    if (!window) return;
    // A child's close callback that runs as this window is destroyed (the program ends with the
    // album open) opens nothing over it.
    if (m_Destroying) {
        mwk::core::CLog::Instance()->LogMessage("game", 2, "window '%s': a window opened as it closes is dropped",
                                                GetName().Str().c_str());
        return;
    }
    // The flag pairs one pause with one release, even when a second window is shown while the
    // first is still open.
    if (!m_PausedForChild) {
        m_TimerGroup->SetPaused(true);
        m_PausedForChild = true;
    }
    MakeFader();
    mwk::gui::CWindow::ShowChildWindow(std::move(window));
}

bool CWindow::CloseChildWindow() {
    const bool closed = mwk::gui::CBaseWindow::CloseChildWindow();
    // The timers run again only when no child is left; if another one is still there after the
    // close, the pause stays.
    if (!GetChild() && m_PausedForChild) {
        m_TimerGroup->SetPaused(false);
        m_PausedForChild = false;
    }
    return closed;
}

void CWindow::TryPlayMusic() {
    if ((GetFlags() & WF_REMOVE) || m_Destroying || m_MusicId.IsEmpty()) return;
    mwk::sound::CBaseAudioManager* manager = audio();
    const std::int32_t handle = manager ? manager->Play(m_MusicId, -2.0f, -2.0f, -2, -2, -2.0f) : 0;
    m_MusicHandle = handle;
    // A handle of 0 means failure, a missing audio manager included. It is replaced by kNoMusic
    // below, so the other methods have a single value to test.
    if (handle != 0) return;
    const std::string text = "Error playing music (id:" + std::string(m_MusicId.c_str()) + ")";
    DebugTrace("CWindow::TryPlayMusic", text.c_str());
    m_MusicHandle = kNoMusic;
}

void CWindow::StopOwnMusic() {
    if (m_MusicHandle == kNoMusic) return;
    if (mwk::sound::CBaseAudioManager* manager = audio()) manager->Stop(m_MusicHandle, 0.0f);
    // The handle is forgotten even when there was no manager to stop it.
    m_MusicHandle = kNoMusic;
}

void CWindow::PlayMusic(bool searchParents) {
    for (CWindow* window = this; window; window = window->GetParentGameWindow()) {
        if (!window->m_MusicId.IsEmpty()) {
            // A track already playing is stopped and started again, so a window does not play its
            // music twice at once.
            window->StopOwnMusic();
            window->TryPlayMusic();
        }
        // The walk ends at the first window with a playing track. One whose track failed to start
        // passes the search on to its parent; without searchParents only this window is tried.
        if (window->m_MusicHandle != kNoMusic || !searchParents) return;
    }
}

bool CWindow::StopMusic(bool searchParents) {
    CWindow* window = this;
    // Looks for the nearest window that is playing, starting with this one, and stops that one
    // alone; tracks further up are not touched.
    while (window && window->m_MusicHandle == kNoMusic)
        window = searchParents ? window->GetParentGameWindow() : nullptr;
    if (!window) return false;
    mwk::sound::CBaseAudioManager* manager = audio();
    const bool stopped = manager && manager->Stop(window->m_MusicHandle, 0.0f);
    // Forgotten even when the stop failed, so PlayMusic will not take the old handle for a playing
    // track.
    window->m_MusicHandle = kNoMusic;
    return stopped;
}

void CWindow::SetMusic(const MusicId& id) {
    m_MusicId = id;
    TryPlayMusic();
    // The windows above fall silent only if the new track has started; after a failure their music
    // goes on.
    if (m_MusicHandle != kNoMusic)
        if (CWindow* parent = GetParentGameWindow()) parent->StopMusic(true);
}

void CWindow::Relayout() {
    // The order matters: the size first, then the children laid out within it, then the centring,
    // which needs the final size.
    FitToScreen();
    UpdateLayoutEx(true);
    CenterInParent();
}

void CWindow::CenterInParent() {
    if (m_Owner) CenterOver(this, m_Owner);
}

void CWindow::Close() {
    // The close callbacks will receive 0. The window is only marked here, so the caller may still
    // use it after this call.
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
        // The picture keeps its design aspect and covers the whole screen, cut evenly at the
        // sides of a narrower screen or at the top and bottom of a wider one.
        int h = sizes.screenHeight;
        int w = sizes.screenWidth;
        // Without a design size the picture is simply stretched to the screen.
        if (sizes.designWidth > 0 && sizes.designHeight > 0) {
            const float aspect = static_cast<float>(sizes.designWidth) / static_cast<float>(sizes.designHeight);
            // With a 1200 x 800 design the aspect is 1.5. A 900 x 900 screen gives 1350 x 900
            // placed at x = -225; an 1800 x 900 screen gives 1800 x 1200 placed at y = -150. The
            // height uses the width just found, so the aspect holds in both cases.
            w = std::max(sizes.screenWidth, static_cast<int>(static_cast<float>(h) * aspect));
            h = std::max(sizes.screenHeight, static_cast<int>(static_cast<float>(w) / aspect));
        }
        background->SetSize(static_cast<float>(w), static_cast<float>(h));
        background->SetPosXY(static_cast<float>((sizes.screenWidth - w) / 2),
                             static_cast<float>((sizes.screenHeight - h) / 2));
        if (background->GetFlags() & WF_DISABLED) background->SetFlags(background->GetFlags() & ~WF_DISABLED);
    }
}

// Duplicates are kept: a pair added twice is called twice.
void CWindow::AddCloseCallback(CloseCallback callback, void* context) { m_CloseCallbacks.emplace_back(callback, context); }

void CWindow::RemoveCloseCallback(CloseCallback callback, void* context) {
    // Both the function and the context must match, and all equal entries go at once.
    std::erase(m_CloseCallbacks, std::make_pair(callback, context));
}

// The handler runs in the window's destructor, so what it captures must still be valid then.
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
    // The reference owns the new window from the start, so the failure path below releases it by
    // returning an empty one.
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
    // An absent key leaves `out` untouched, so the caller's defaults stay.
    if (!group || !group->HasValue(mwk::core::CSettingsGroup::Key(key))) return;
    int a = 0;
    int b = 0;
    // A number that cannot be read stays 0: "5" gives (5, 0). The %i format also takes the base
    // from the prefix, so "0x10" is 16 and "010" is 8.
    std::sscanf(group->GetValue(mwk::core::CSettingsGroup::Key(key)).c_str(), "%i %i", &a, &b);
    out = {a, b};
}

}  // namespace game
