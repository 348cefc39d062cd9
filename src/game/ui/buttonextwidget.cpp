/*
 * Loads, advances and draws the tween effects of a button. Loading stores the numbers in effect
 * records, and a tween is built from a record when its effect starts, so a record can exist
 * without a running tween. On update the idle tween advances first, then the button state decides
 * whether the press tween is created, kept or dropped. Rendering picks one path from the state and
 * the records, builds a matrix and lets the toolkit button draw under it.
 */
#include "src/game/ui/frametime.h"
#include "src/game/ui/buttonextwidget.h"

#include "engine/core/gamedescription.h"
#include "engine/core/log.h"
#include "engine/core/timesystem.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/widgetkeys.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace game {

namespace {

using mwk::core::CSettingsGroup;
using mwk::core::CSettingsGroupPtr;
using mwk::misc::CMatrix3x3;

// The effect of that id in the game description's "config"/"tween_effects"; null when
// the group or the effect is missing.
CSettingsGroupPtr FindTweenEffect(const std::string& id) {
    mwk::core::CGameDescription* description = mwk::core::CGameDescription::GetInstance();
    if (!description || !description->m_Root) return CSettingsGroupPtr();
    CSettingsGroupPtr effects = description->m_Root->GetChild("config")->GetChild("tween_effects");
    return effects->FindChildWithValue("effect", "id", id);
}

// Missing, empty, not a number or beyond the layout range: 0 (the last two logged).
float EffectValue(const CSettingsGroupPtr& effect, const char* key, const std::string& id) {
    if (!effect) return 0.0f;
    const std::string& text = effect->GetValue(key);
    if (text.empty()) return 0.0f;
    // strtof reports a range error through errno but does not clear it on success, so an old error
    // would otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    // The whole text must be a number: "0.5s" stops at the "s" and gives 0. The finite test is
    // needed because strtof accepts "inf" and "nan" without an error.
    if (errno != 0 || end == text.c_str() || *end != '\0' || !std::isfinite(v)) {
        mwk::core::CLog::Instance()->LogMessage("game", 3, "tween effect '%s': '%s' is not a number: '%s'; 0 used", id,
                                                key, text);
        return 0.0f;
    }
    // Pixels and scales beyond any layout's would stretch the button past every coordinate.
    if (std::fabs(v) > mwk::gui::kMaxDesignUnits) {
        mwk::core::CLog::Instance()->LogMessage("game", 3, "tween effect '%s': '%s' is beyond -%i to %i: '%s'; 0 used",
                                                id, key, mwk::gui::kMaxKeyNumber, mwk::gui::kMaxKeyNumber, text);
        return 0.0f;
    }
    return v;
}

void ReadPulse(CButtonExtWidget::PulseEffect& e, const std::string& id) {
    // One lookup serves the four values; a null group makes each of them 0.
    const CSettingsGroupPtr g = FindTweenEffect(id);
    e.delay = EffectValue(g, "delay", id);
    e.time = EffectValue(g, "time", id);
    e.scale_low = EffectValue(g, "scale_low", id);
    e.scale_high = EffectValue(g, "scale_high", id);
}

// Takes the left matrix by value, so the caller's operand stays unchanged and calls can be nested.
// The order of the operands matters.
CMatrix3x3 Mul(CMatrix3x3 a, const CMatrix3x3& b) {
    a.MultiplyBy(b);
    return a;
}

const CMatrix3x3 kMirror = CMatrix3x3::MakeScale(-1.0f, 1.0f);

}  // namespace

CButtonExtWidget::CButtonExtWidget() : mwk::gui::CButtonWidget() {}

CButtonExtWidget::~CButtonExtWidget() = default;

void CButtonExtWidget::Load(const CSettingsGroupPtr& element, const CSettingsGroupPtr& templates) {
    // The toolkit loads first because the idle tween started below reads the button's actual size.
    mwk::gui::CButtonWidget::Load(element, templates);
    if (!element) return;
    const CSettingsGroup& e = *element;
    mwk::gui::ReadFloatKey(e, "press_scale", m_PressScale);
    mwk::gui::ReadFloatKey(e, "scale", m_Scale);
    // Read only when present, so an element without the key leaves the current flip as it is.
    if (e.HasValue("flip")) m_Flip = mwk::gui::IsTrueKey(e, "flip");
    if (const std::string& id = e.GetValue("normal_effect"); !id.empty()) {
        LoadNormalEffect(id);
        StartNormalEffect(true);
    }
    // The press and release records are just stored here. The press tween is built later, when an
    // update finds the button pressed.
    if (const std::string& id = e.GetValue("mouse_down_effect"); !id.empty()) LoadPressedEffect(id);
    if (const std::string& id = e.GetValue("mouse_up_effect"); !id.empty()) LoadReleasedEffect(id);
}

void CButtonExtWidget::LoadNormalEffect(const std::string& id) {
    // The record exists even when the effect is not found, with zeros in it. Its presence alone
    // makes RenderNormalEffect take over the drawing from the plain "scale" path.
    m_NormalEffect = std::make_unique<NormalEffect>();
    const CSettingsGroupPtr g = FindTweenEffect(id);
    m_NormalEffect->time = EffectValue(g, "time", id);
    m_NormalEffect->vertical = EffectValue(g, "vertical", id);
    m_NormalEffect->horizontal = EffectValue(g, "horizontal", id);
    m_NormalEffect->delay = EffectValue(g, "delay", id);
}

void CButtonExtWidget::LoadPressedEffect(const std::string& id) {
    m_PressedEffect = std::make_unique<PulseEffect>();
    ReadPulse(*m_PressedEffect, id);
}

void CButtonExtWidget::LoadReleasedEffect(const std::string& id) {
    m_ReleasedEffect = std::make_unique<PulseEffect>();
    ReadPulse(*m_ReleasedEffect, id);
}

void CButtonExtWidget::StartNormalEffect(bool firstStart) {
    if (!m_NormalEffect) return;
    // Pixels become percents of the current size: a vertical stretch of 6 on a height of 60 gives
    // 6 / 0.6 = 10. The percents are fixed for the tween's life, so a changed size takes effect
    // with the next cycle.
    const float w = GetActualSize().width, h = GetActualSize().height;
    // A button without size does not stretch (the percent would be infinite).
    const float percentA = h != 0 ? m_NormalEffect->vertical / (h * 0.01f) : 0.0f;
    const float percentB = w != 0 ? m_NormalEffect->horizontal / (w * 0.01f) : 0.0f;
    // Only a first start passes the delay; the repeats pass 0 and follow each other directly.
    m_NormalTween = std::make_unique<CTweenStretch>(percentA, percentB, firstStart ? m_NormalEffect->delay : 0.0f,
                                                    m_NormalEffect->time);
}

void CButtonExtWidget::StartPressedEffect() {
    // Needs a press record; UpdatePressedEffect, the caller, has already returned when there is
    // none.
    const PulseEffect& e = *m_PressedEffect;
    m_PressedTween = std::make_unique<CTweenPulse>(e.scale_low, e.scale_high, e.delay, e.time);
}

bool CButtonExtWidget::OnMouseDown(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) {
    const bool handled = mwk::gui::CButtonWidget::OnMouseDown(p, button, modifiers, pass);
    // Drops the running tween but keeps the record, from which a new one can be built. Until then
    // the idle effect draws without stretching.
    m_NormalTween.reset();
    return handled;
}

bool CButtonExtWidget::OnMouseUp(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) {
    return mwk::gui::CButtonWidget::OnMouseUp(p, button, modifiers, pass);
}

void CButtonExtWidget::Update() {
    mwk::gui::CButtonWidget::Update();
    // The idle step runs before the press step, so an idle tween restarted after a release is
    // first advanced in the next update.
    UpdateNormalEffect();
    UpdatePressedEffect();
}

void CButtonExtWidget::UpdateNormalEffect() {
    if (!m_NormalEffect || !m_NormalTween) return;
    m_NormalTween->Update(AppFrameSeconds());
    // The next cycle is built in the same update, so no frame is drawn without a tween between two
    // cycles. Time past the end is not carried over.
    if (m_NormalTween->IsFinished()) {
        m_NormalTween.reset();
        StartNormalEffect(false);
    }
}

void CButtonExtWidget::UpdatePressedEffect() {
    if (!m_PressedEffect) return;
    // The state is polled on each update instead of following mouse events. A disabled button
    // neither creates nor drops a press tween; one that exists goes on advancing below.
    switch (GetState()) {
        case STATE_NORMAL:
        case STATE_OVER:
            m_PressedTween.reset();
            // Released: the idle loop starts again from its beginning.
            if (!m_NormalTween && !m_ReleasedTween) StartNormalEffect(false);
            break;
        case STATE_PRESSED:
            // Built once per press: the null check lets a held button continue its bounce instead
            // of restarting it on each update.
            if (!m_PressedTween) StartPressedEffect();
            break;
        case STATE_DISABLED:
            break;
    }
    if (m_PressedTween) m_PressedTween->UpdateBounce(AppFrameSeconds());
}

void CButtonExtWidget::RenderWith(mwk::graphics::CRenderer& renderer, const CMatrix3x3& m) {
    // The matrix is multiplied onto the current transform, so those of the parents still apply.
    // The matching pop keeps it away from whatever is drawn next.
    renderer.PushTransform();
    renderer.MultiplyTransform(m);
    mwk::gui::CButtonWidget::Render(renderer);
    renderer.PopTransform();
}

void CButtonExtWidget::RenderEffectWithoutTween(mwk::graphics::CRenderer& renderer) {
    if (!m_Flip) {
        mwk::gui::CButtonWidget::Render(renderer);
        return;
    }
    const float w = GetActualSize().width, h = GetActualSize().height;
    // The -w belongs to the mirror: negating x alone would put the picture between -w and 0,
    // beside the button's own place.
    RenderWith(renderer, Mul(CMatrix3x3::Translation(-w, h * (1 - m_PressScale)), kMirror));
}

bool CButtonExtWidget::RenderPressedEffect(mwk::graphics::CRenderer& renderer) {
    if (!m_PressedEffect) return false;
    // A press can be drawn before an update has built its tween. Answering true after the plain
    // draw keeps Render from drawing the button a second time.
    if (!m_PressedTween) {
        RenderEffectWithoutTween(renderer);
        return true;
    }
    const float w = GetActualSize().width, h = GetActualSize().height;
    const float v = m_PressedTween->GetValue();
    // One factor scales both axes, and the shift is half of the size lost. With a 100 by 40 button
    // and v = 0.9 it is 5 across and 2 down.
    const CMatrix3x3 s = CMatrix3x3::MakeScale(v, v);
    if (m_Flip)
        RenderWith(renderer,
                   Mul(Mul(CMatrix3x3::Translation(-w - w * (1 - v) * 0.5f, h * (1 - v) * 0.5f), s), kMirror));
    else
        RenderWith(renderer, Mul(CMatrix3x3::Translation(w * (1 - v) * 0.5f, h * (1 - v) * 0.5f), s));
    return true;
}

bool CButtonExtWidget::RenderNormalEffect(mwk::graphics::CRenderer& renderer) {
    if (!m_NormalEffect) return false;
    if (!m_NormalTween) {
        RenderEffectWithoutTween(renderer);
        return true;
    }
    const float w = GetActualSize().width, h = GetActualSize().height;
    const float a = m_NormalTween->GetValueA(), b = m_NormalTween->GetValueB();
    // Value A comes from the vertical stretch and B from the horizontal one, hence b for x and a
    // for y. With b = 1.1 and a width of 100 the shift is -5, so growth is split between both
    // sides too.
    const CMatrix3x3 s = CMatrix3x3::MakeScale(b, a);
    if (m_Flip)
        RenderWith(renderer,
                   Mul(Mul(CMatrix3x3::Translation(-w - w * (1 - b) * 0.5f, h * (1 - a) * 0.5f), s), kMirror));
    else
        RenderWith(renderer, Mul(CMatrix3x3::Translation(w * (1 - b) * 0.5f, h * (1 - a) * 0.5f), s));
    return true;
}

bool CButtonExtWidget::RenderReleasedEffect(mwk::graphics::CRenderer& renderer) {
    // The release record only opens the way to the idle drawing. Without an idle record the answer
    // is still false and Render goes on to its plain path.
    if (!m_ReleasedEffect) return false;
    return RenderNormalEffect(renderer);
}

void CButtonExtWidget::Render(mwk::graphics::CRenderer& renderer) {
    const float w = GetActualSize().width, h = GetActualSize().height;
    // The pressed branch returns in every case, so the idle paths below never draw a pressed
    // button.
    if (GetState() == STATE_PRESSED) {
        if (RenderPressedEffect(renderer)) return;
        if (!m_Flip) {
            // Both scales combine: 0.9 and 0.8 give 0.72, and a width of 100 is then shifted by
            // 14.
            const float s = m_PressScale * m_Scale;
            RenderWith(renderer, Mul(CMatrix3x3::Translation(w * (1 - s) * 0.5f, h * (1 - s) * 0.5f),
                                     CMatrix3x3::MakeScale(s, s)));
        } else {
            const float k = 1 - m_PressScale;
            RenderWith(renderer, Mul(Mul(CMatrix3x3::Translation(-w - w * k * 0.5f, h * k),
                                         CMatrix3x3::MakeScale(m_PressScale, m_PressScale)),
                                     kMirror));
        }
        return;
    }
    // The first helper that draws ends the test, so the button is not drawn twice.
    if (RenderReleasedEffect(renderer) || RenderNormalEffect(renderer)) return;
    if (!m_Flip) {
        RenderWith(renderer, Mul(CMatrix3x3::Translation(w * (1 - m_Scale) * 0.5f, h * (1 - m_Scale) * 0.5f),
                                 CMatrix3x3::MakeScale(m_Scale, m_Scale)));
    } else {
        RenderWith(renderer, Mul(CMatrix3x3::Translation(-w, h * (1 - m_PressScale)), kMirror));
    }
}

}  // namespace game
