/*
 * Shows the two screens before the game proper. The splash fades a picture in and out by the
 * clock, then waits for the external strings before it asks for the main menu. The start window
 * plays a level scene with the intro video and asks for the map as soon as the video is no longer
 * playing. Both set a flag when they hand over, because they can be updated again before they are
 * removed.
 */
#include "src/game/app/splashwindow.h"

#include "engine/core/timesystem.h"
#include "engine/graphics/surface.h"
#include "engine/gui/imagewidget.h"
#include "src/game/ui/dialogs.h"
#include "src/game/server/externalstrings.h"
#include "src/game/app/screens.h"

#include "qe/level.h"
#include "qe/levelmanager.h"
#include "qe/scene.h"
#include "qe/videoobject.h"

namespace game {

const char* const CSplashWindow::kSplashImages[] = {"tidewell_splash"};

namespace {

// Points on the clock since the first update, not lengths: full brightness lasts from 300 to 1800
// and the fade out from 1800 to 2100.
constexpr std::int32_t kFadeIn = 300;
constexpr std::int32_t kFadeOut = 1800;
constexpr std::int32_t kEnd = 2100;

void forgetWait(void* window, int) { static_cast<CSplashWindow*>(window)->OnStringsWaitClosed(); }

// The splash picture is shown once: its texture goes when the splash ends, before the main
// menu loads its own, so both are never held at once (drawn again, it loads from its package).
void releasePicture(mwk::gui::CWidget* widget) {
    auto* image = dynamic_cast<mwk::gui::CImageWidget*>(widget);
    const mwk::graphics::CTexture* texture = image ? image->GetImage().GetTexture() : nullptr;
    mwk::graphics::CSurface* surface = texture ? texture->GetSurface() : nullptr;
    // Surfaces that are render targets or are flagged to keep their pixels are left alone.
    if (!surface || (surface->GetFlags() & (mwk::graphics::CSurface::FlagRenderTarget |
                                            mwk::graphics::CSurface::FlagKeepPixels)))
        return;
    surface->ReleaseTexture();
}

}  // namespace

CSplashWindow::CSplashWindow() { Init(); }

CSplashWindow::~CSplashWindow() {
    if (m_StringsWait) m_StringsWait->RemoveCloseCallback(&forgetWait, this);
}

void CSplashWindow::Init() {
    LoadTemplate(mwk::gui::CFixedString88("splash_window"));
    UpdateLayoutEx(true);
    ArrangeLayout(true);
    m_Background = GetChildWidget("background_image");
    if (auto* image = dynamic_cast<mwk::gui::CImageWidget*>(m_Background))
        image->SetImage(mwk::gui::CFixedString88(kSplashImages[0]));
    // Starts fully transparent, matching AlphaAt(0), so the picture does not show at full strength
    // before the fade begins.
    if (m_Background) m_Background->SetColor(mwk::misc::CColor(255, 255, 255, 0));
}

// Integer steps: 150 gives 150 * 255 / 300 = 127, 1000 gives 255, and 1950 gives 255 - 150 * 255 /
// 300 = 128. From 2100 on it is 0.
int CSplashWindow::AlphaAt(std::int32_t elapsed) {
    if (elapsed < kFadeIn) return elapsed * 255 / kFadeIn;
    if (elapsed < kFadeOut) return 255;
    if (elapsed < kEnd) return 255 - (elapsed - kFadeOut) * 255 / (kEnd - kFadeOut);
    return 0;
}

void CSplashWindow::Update() {
    CWindow::Update();
    const std::int32_t now = mwk::core::CTimeSystem::Instance()->GetTime();
    // The clock starts at the first update instead of in the constructor, so time spent between
    // the two does not eat into the fade in.
    if (!m_Started) {
        m_Started = true;
        m_StartTime = now;
        return;
    }
    const std::int32_t elapsed = now - m_StartTime;
    const int alpha = AlphaAt(elapsed);
    // Entered again on every later frame until the window goes: the null pointer lets the picture
    // be released once, while the strings are asked for anew each time.
    if (elapsed >= kEnd) {
        ++m_SplashCounter;
        if (m_Background) {
            m_Background->AddFlags(mwk::gui::WF_HIDDEN);
            releasePicture(m_Background);
            m_Background = nullptr;
        }
        if (CExternalStringsManager::GetInstance()->IsReady()) {
            if (!m_HandedOver) CScreens::GetInstance().ShowMainMenu();
            m_HandedOver = true;
        } else if (!m_StringsWait && !GetChild()) {
            // Never over the error dialog: the player answers it first.
            m_StringsWait = CWaitDialog::Show(this);
            m_StringsWait->AddCloseCallback(&forgetWait, this);
        }
    }
    if (m_Background) m_Background->SetColor(mwk::misc::CColor(255, 255, 255, static_cast<std::uint8_t>(alpha)));
}

// A missing level or scene ends the constructor early, before scripts start or the video is looked
// up.
CStartView::CStartView(CStartWindow* window) : m_Window(window) {
    m_Level.reset(qe::CLevelManager::GetInstance()->LoadLevel("StartLevel", &m_View, nullptr));
    if (!m_Level) return;
    qe::CScene* scene = m_Level->FindScene(qe::CLevel::Id("StartScene"));
    if (!scene) return;
    m_Level->StartScripts();
    m_View.SetScene(scene);
    m_Transform.SetScene(scene);
    // The GUI's coordinates are those of the screen: the resolution switcher's design size for
    // the current mode (the base mode's size would fill only part of a larger screen).
    const ScreenSizes sizes = GetScreenSizes();
    m_Transform.FitToWindow({sizes.screenWidth, sizes.screenHeight});
    m_Video = scene->GetVideo(qe::CScene::Id("video"));
}

CStartView::~CStartView() {
    // The scene belongs to the level: close it while the level is still there.
    m_Transform.SetScene(nullptr);
    m_View.SetScene(nullptr);
    // The video was obtained from the scene, so the pointer is dropped before the level goes.
    m_Video = nullptr;
    m_Level.reset();
}

// The view is made while this window is still under construction; its constructor only stores the
// pointer and calls nothing on it.
CStartWindow::CStartWindow() : m_View(std::make_unique<CStartView>(this)) {
    LoadTemplate(mwk::gui::CFixedString88("start_window"));
    UpdateLayoutEx(true);
}

CStartWindow::~CStartWindow() = default;

bool CStartWindow::IsIntroPlaying() const {
    const qe::CVideoObject* video = m_View->GetVideo();
    // No video counts as not playing, so the first Update then goes straight to the map.
    return video && video->IsPlaying();
}

void CStartWindow::Update() {
    if (qe::CLevel* level = m_View->GetLevel()) {
        // The level is updated before the check below, so a video that ends in this update leads
        // to the map in the same frame.
        level->Update();
        m_View->GetTransform().ApplyPending();
    }
    if (!IsIntroPlaying() && !m_HandedOver) {
        m_HandedOver = true;
        CScreens::GetInstance().ShowMapWindow(false);
    }
    CWindow::Update();
}

void CStartWindow::Render(mwk::graphics::CRenderer& renderer) {
    // Drawn first, so the window's own widgets lie on top of the scene.
    m_View->GetTransform().Render(renderer);
    CWindow::Render(renderer);
}

bool CStartWindow::OnTap(mwk::gui::CPoint2i p, int pass) {
    if (pass != 0) return CWindow::OnTap(p, pass);
    // Widgets get the tap first. One that none of them takes skips the intro, and the next Update
    // then finds the video stopped and moves on. The tap counts as handled even without a video.
    if (CWindow::OnTap(p, pass)) return true;
    if (qe::CVideoObject* video = m_View->GetVideo()) video->Stop();
    return true;
}

// Does not call the base class: closing only ends the video, and Update does the switch to the
// map.
void CStartWindow::Close() {
    if (qe::CVideoObject* video = m_View->GetVideo()) video->StopKeepingLoop();
}

}  // namespace game
