/*
 * Plays the splash picture by the clock, then opens the main menu once the external strings are
 * ready, with a wait dialog up until then. The start window opens the map from its first Update in
 * which no intro is playing.
 */
#include "src/game/splashwindow.h"

#include "engine/core/timesystem.h"
#include "engine/gui/imagewidget.h"
#include "src/game/dialogs.h"
#include "src/game/externalstrings.h"
#include "src/game/screens.h"

namespace game {

const char* const CSplashWindow::kSplashImages[] = {"tidewell_splash"};

namespace {

constexpr std::int32_t kFadeIn = 300;
constexpr std::int32_t kFadeOut = 1800;
constexpr std::int32_t kEnd = 2100;

void forgetWait(void* window, int) { static_cast<CSplashWindow*>(window)->OnStringsWaitClosed(); }

}  // namespace

CSplashWindow::CSplashWindow() { Init(); }

CSplashWindow::~CSplashWindow() {
    // The dialog may outlive this window, and its close callback would then run on a destroyed
    // object.
    if (m_StringsWait) m_StringsWait->RemoveCloseCallback(&forgetWait, this);
}

void CSplashWindow::Init() {
    LoadTemplate(mwk::gui::CFixedString88("splash_window"));
    UpdateLayoutEx(true);
    ArrangeLayout(true);
    m_Background = GetChildWidget("background_image");
    if (auto* image = dynamic_cast<mwk::gui::CImageWidget*>(m_Background))
        image->SetImage(mwk::gui::CFixedString88(kSplashImages[0]));
    // Starts fully transparent, so the picture does not flash before the first Update.
    if (m_Background) m_Background->SetColor(mwk::misc::CColor(255, 255, 255, 0));
}

// The integer ramps give 127 at 150 ms, 255 from 300 to 1800, 128 at 1950 and 0 from 2100 on.
int CSplashWindow::AlphaAt(std::int32_t elapsed) {
    if (elapsed < kFadeIn) return elapsed * 255 / kFadeIn;
    if (elapsed < kFadeOut) return 255;
    if (elapsed < kEnd) return 255 - (elapsed - kFadeOut) * 255 / (kEnd - kFadeOut);
    return 0;
}

void CSplashWindow::Update() {
    CWindow::Update();
    const std::int32_t now = mwk::core::CTimeSystem::Instance()->GetTime();
    if (!m_Started) {
        m_Started = true;
        // The clock starts at the first Update, so time spent loading does not shorten the fade.
        m_StartTime = now;
        return;
    }
    const std::int32_t elapsed = now - m_StartTime;
    const int alpha = AlphaAt(elapsed);
    // Entered on every Update after the end, because the strings may become ready later. The null
    // background, m_HandedOver and m_StringsWait keep its steps from repeating.
    if (elapsed >= kEnd) {
        ++m_SplashCounter;
        if (m_Background) {
            m_Background->AddFlags(mwk::gui::WF_HIDDEN);
            m_Background = nullptr;
        }
        if (CExternalStringsManager::GetInstance()->IsReady()) {
            if (!m_HandedOver) CScreens::GetInstance().ShowMainMenu();
            m_HandedOver = true;
        } else if (!m_StringsWait) {
            m_StringsWait = CWaitDialog::Show(this);
            m_StringsWait->AddCloseCallback(&forgetWait, this);
        }
    }
    if (m_Background) m_Background->SetColor(mwk::misc::CColor(255, 255, 255, static_cast<std::uint8_t>(alpha)));
}

CStartWindow::CStartWindow() {
    LoadTemplate(mwk::gui::CFixedString88("start_window"));
    UpdateLayoutEx(true);
}

void CStartWindow::Update() {
    if (!m_IntroPlaying && !m_HandedOver) {
        // Set before the map is asked for, so later updates do not open it again.
        m_HandedOver = true;
        CScreens::GetInstance().ShowMapWindow(false);
    }
    CWindow::Update();
}

bool CStartWindow::OnTap(mwk::gui::CPoint2i p, int pass) {
    if (pass != 0) return CWindow::OnTap(p, pass);
    if (CWindow::OnTap(p, pass)) return true;
    // A tap no child took ends the intro; the next Update opens the map.
    m_IntroPlaying = false;
    return true;
}

void CStartWindow::Close() { m_IntroPlaying = false; }

}  // namespace game
