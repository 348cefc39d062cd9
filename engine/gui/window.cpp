/*
 * Builds a window from its template and then runs it: tiled sizing, dragging, sounds, effects and
 * the tool tip. Load makes the background child and the tool tip parts; sizing, prefetching and
 * drawing skip whatever part is null. The tool tip label and its picture are held as members and
 * not added as children, so they are prefetched, drawn and listed as dependencies by explicit
 * calls. ShowToolTip places the label, and each Update then fits the picture around it. A copied
 * window finds its own background again in OnLoaded.
 */
#include "engine/gui/window.h"

#include "engine/core/log.h"
#include "engine/gui/guienvironment.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/gui/widgetkeys.h"
#include "sound/openal/audiomanager.h"

#include <algorithm>
#include <cmath>

namespace mwk::gui {

namespace {

// Load gives the picture this name and OnLoaded finds it by the same name, so the two must agree.
constexpr const char* kBackgroundName = "__mwk_window_background";

// Makes effect names compare alike whether wchar_t has 16 or 32 bits. A value above 0xFFFF becomes
// a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give 0xD83D and lower
// ten bits 0x200 give 0xDE00. Smaller values, including surrogates already present in 16-bit text,
// pass through unchanged.
std::u16string ToUtf16(const std::wstring& text) {
    std::u16string out;
    for (wchar_t c : text) {
        const std::uint32_t v = static_cast<std::uint32_t>(c);
        if (v > 0xFFFF) {
            out.push_back(static_cast<char16_t>(0xD800 + ((v - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((v - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(v));
        }
    }
    return out;
}

// A sound name as the fixed 88-character field holds it: longer ones are cut and logged.
std::string SoundName(const std::string& value, const char* key) {
    if (value.size() < 88) return value;
    core::CLog::Instance()->LogMessage("gui", 3, "window key '%s' cut to 87 characters", key);
    return value.substr(0, 87);
}

float FloatOrZero(const core::CSettingsGroup& g, const char* key) {
    float v = 0.0f;
    ReadFloatKey(g, key, v);
    return v;
}

std::int32_t TruncatedOrZero(const core::CSettingsGroup& g, const char* key) {
    const float v = FloatOrZero(g, key);
    // The cast drops the fraction towards zero, so 3.9 gives 3 and -3.9 gives -3. The finite test
    // and the clamp keep the cast within the range of a 32-bit integer, outside which it would be
    // undefined.
    return std::isfinite(v) ? static_cast<std::int32_t>(std::clamp(v, -2.0e9f, 2.0e9f)) : 0;
}

}  // namespace

// ---- Effect registry ----

CEffectRegistry& CEffectRegistry::Instance() {
    static CEffectRegistry registry;
    return registry;
}

void CEffectRegistry::Register(const std::wstring& name, Creator creator) {
    const std::u16string key = ToUtf16(name);
    auto it = std::lower_bound(m_Entries.begin(), m_Entries.end(), key,
                               [](const auto& e, const std::u16string& k) { return e.first < k; });
    if (it != m_Entries.end() && it->first == key) return;
    // Inserting at the lower bound keeps the entries sorted, which the binary search in Create
    // relies on; both searches must use the same ordering.
    m_Entries.insert(it, {key, std::move(creator)});
}

CEffectRef CEffectRegistry::Create(const std::wstring& name) const {
    const std::u16string key = ToUtf16(name);
    auto it = std::lower_bound(m_Entries.begin(), m_Entries.end(), key,
                               [](const auto& e, const std::u16string& k) { return e.first < k; });
    // A name registered with an empty creator answers null too, since calling an empty
    // std::function would throw.
    if (it == m_Entries.end() || it->first != key || !it->second) return CEffectRef();
    return it->second();
}

// ---- Window ----

CWindow::CWindow() : CBaseWindow(std::string_view()) {}

// The drag state is left out, so a copy never starts in the middle of a drag. Effect names are
// copied as they stand now: one that the source has already used up is empty in the copy as well.
CWindow::CWindow(const CWindow& other)
    : misc::CRefCountedObj(),
      CBaseWindow(other),
      m_ToolTipInsetLeft(other.m_ToolTipInsetLeft),
      m_ToolTipInsetRight(other.m_ToolTipInsetRight),
      m_ToolTipInsetTop(other.m_ToolTipInsetTop),
      m_ToolTipInsetBottom(other.m_ToolTipInsetBottom),
      m_Moveable(other.m_Moveable),
      m_ShowEffect(other.m_ShowEffect),
      m_HideEffect(other.m_HideEffect),
      m_OpenSound(other.m_OpenSound),
      m_CloseSound(other.m_CloseSound),
      m_TileStepX(other.m_TileStepX),
      m_TileStepY(other.m_TileStepY) {
    // Clones a tool tip part and lets the clone finish its setup against the source, so that the
    // two windows do not share one label or picture. A null part stays null.
    auto copy = [](const CWidgetRef& source) {
        if (!source) return CWidgetRef();
        CWidgetRef c(dynamic_cast<CWidget*>(source->Clone()));
        if (c) c->OnLoaded(source.Get());
        return c;
    };
    m_ToolTipBackground = copy(other.m_ToolTipBackground);
    m_ToolTipLabel = copy(other.m_ToolTipLabel);
}

CWindow::~CWindow() = default;

// These unchecked casts hold because Load creates the parts with exactly these types. OnLoaded
// binds the background by name alone, so a child with that name must be a CImageWidget.
CImageWidget* CWindow::GetBackground() const { return static_cast<CImageWidget*>(m_Background.Get()); }
CLabelWidget* CWindow::GetToolTipLabel() const { return static_cast<CLabelWidget*>(m_ToolTipLabel.Get()); }
CImageWidget* CWindow::GetToolTipBackground() const {
    return static_cast<CImageWidget*>(m_ToolTipBackground.Get());
}

void CWindow::GetContentSize(CWidgetSize& out) const {
    out = CWidgetSize();
    if (!m_Background) return;
    std::int32_t w = 0, h = 0;
    GetBackground()->GetImage().GetImageSize(w, h);
    out = CWidgetSize{static_cast<float>(w), static_cast<float>(h)};
}

void CWindow::SetSizeEx(float width, float height, bool includeAbsolute) {
    // The base class sets the size first, because the rounding below starts from the resulting
    // actual size and not from the arguments.
    CBaseWindow::SetSizeEx(width, height, includeAbsolute);
    if ((m_TileStepX == 0 && m_TileStepY == 0) || !m_Background) return;
    std::int32_t iw = 0, ih = 0;
    GetBackground()->GetImage().GetImageSize(iw, ih);
    const CWidgetSize& s = GetActualSize();
    const std::int32_t w = static_cast<std::int32_t>(s.width), h = static_cast<std::int32_t>(s.height);
    // The two outer thirds of the picture keep their size, and only the middle is counted in
    // steps. With a picture 30 wide and a step of 8, a width of 105 leaves a middle of 85; that
    // rounds up to 88, and the window becomes 108 wide. A width of 100 leaves 80, already whole
    // steps, and stays.
    const std::int32_t bx = (iw / 3) * 2, by = (ih / 3) * 2;
    // Starts as the unrounded middle, which is used when only the height needs rounding.
    std::int32_t gx = w - bx, gy = 0;
    bool changed = false;
    if (m_TileStepX != 0 && (w - bx) % m_TileStepX != 0) {
        gx = m_TileStepX * ((w - bx) / m_TileStepX + 1);
        changed = true;
    }
    if (m_TileStepY != 0 && (h - by) % m_TileStepY != 0) {
        gy = m_TileStepY * ((h - by) / m_TileStepY + 1);
    } else if (changed) {
        // Only the width was rounded, so the height keeps its middle. It went through an integer,
        // so a fractional height loses its fraction here, while the return below leaves the base
        // size untouched.
        gy = h - by;
    } else {
        return;
    }
    CBaseWindow::SetSizeEx(static_cast<float>(bx + gx), static_cast<float>(by + gy), includeAbsolute);
}

bool CWindow::OnMouseDown(CPoint2i p, int button, std::uint32_t mods, int pass) {
    if (CBaseWindow::OnMouseDown(p, button, mods, pass)) return true;
    // The base class has had its chance at the press by now; a drag starts only in pass 0, with
    // any button.
    if (pass != 0) return false;
    const CWidgetSize& s = GetActualSize();
    const bool inside = p.x >= 0 && p.y >= 0 && p.x < s.width && p.y < s.height;
    m_Dragging = (inside && m_Moveable) ? 1 : 0;
    // Kept in window coordinates, the point of the window that should stay under the pointer
    // during the drag.
    m_DragStart = p;
    return m_Dragging != 0;
}

bool CWindow::OnMouseMove(CPoint2i p, std::uint32_t mods, int pass) {
    // A window shown over this one ends its drag: the pointer moves that window's widgets.
    if (m_Dragging && GetChild()) m_Dragging = 0;
    if (!m_Dragging) return CBaseWindow::OnMouseMove(p, mods, pass);
    misc::CPoint2f a;
    GetAbsolutePos(a, true);
    float sw = 0.0f, sh = 0.0f;
    CGuiEnvironment::Get().GetLogicalScreenSize(sw, sh);
    const CWidgetSize& s = GetActualSize();
    const float ex = sw - s.width, ey = sh - s.height;
    // The lower and upper limits are sorted because the free space is negative when the window is
    // larger than the screen. On a screen 800 wide, a window of 200 may stand from 0 to 600, and
    // one of 1000 from -200 to 0, so it still covers the screen. Without the sorting, std::clamp
    // would get a lower limit above the upper one, which is undefined.
    const float x = std::clamp(a.X + static_cast<float>(p.x - m_DragStart.x), std::min(0.0f, ex), std::max(0.0f, ex));
    const float y = std::clamp(a.Y + static_cast<float>(p.y - m_DragStart.y), std::min(0.0f, ey), std::max(0.0f, ey));
    // The clamping is done on the absolute position, but only the difference is added to m_Pos, so
    // the two need not share an origin. At absolute x 550 with a limit of 600, a pull of 80 moves
    // m_Pos.X by 50.
    SetPosXY(m_Pos.X + (x - a.X), m_Pos.Y + (y - a.Y));
    return true;
}

bool CWindow::OnMouseUp(CPoint2i p, int button, std::uint32_t mods, int pass) {
    m_Dragging = 0;
    return CBaseWindow::OnMouseUp(p, button, mods, pass);
}

void CWindow::ShowChildWindow(CBaseWindowRef window) {
    const CWindowRef self(this);  // its own count around the call
    CBaseWindow::ShowChildWindow(std::move(window));
}

void CWindow::Play(const std::string& sound) {
    if (sound.empty()) return;
    if (sound::CBaseAudioManager* audio = sound::CAudioManager::GetInstance())
        audio->Play(CFixedString88(sound.c_str()), -2.0f, -2.0f, -2, -2, -2.0f);
}

// Takes the member by reference and empties it even when no effect has that name, which is what
// limits each effect to one start.
void CWindow::StartEffect(std::wstring& name) {
    if (name.empty()) return;
    if (CEffectRef effect = CEffectRegistry::Instance().Create(name)) AddEffect(effect);
    name.clear();
}

void CWindow::OnShow() {
    Play(m_OpenSound);
    StartEffect(m_ShowEffect);
}

bool CWindow::OnClose() {
    Play(m_CloseSound);
    StartEffect(m_HideEffect);
    return true;
}

void CWindow::ShowToolTip(CPoint2i point, const std::wstring& text) {
    if (!m_ToolTipLabel) return;
    CLabelWidget* label = GetToolTipLabel();
    label->SetText(text);
    label->SetFlags(0);
    // The label must be fitted to the new text before its size is read, since the centring and the
    // limits below depend on it.
    label->FitToContent(true);
    const CWidgetSize ls = label->GetActualSize();
    label->SetPosXY(static_cast<float>(point.x) - ls.width * 0.5f, static_cast<float>(point.y));
    const misc::CPoint2f lp = label->GetPos();
    float x = lp.X, y = lp.Y, w = ls.width, h = ls.height;
    const bool back = static_cast<bool>(m_ToolTipBackground);
    // With a picture, the rectangle to keep inside the window is the picture's, worked out from
    // the label and the insets as Update does it. Insets of -8 on both sides make it 16 wider than
    // the label and start it 8 further left.
    if (back) {
        x = static_cast<float>(m_ToolTipInsetLeft) + std::min(lp.X, lp.X + ls.width);
        y = static_cast<float>(m_ToolTipInsetTop) + std::min(lp.Y, lp.Y + ls.height);
        w = ls.width - static_cast<float>(m_ToolTipInsetLeft + m_ToolTipInsetRight);
        h = ls.height - static_cast<float>(m_ToolTipInsetTop + m_ToolTipInsetBottom);
    }
    // For example, in a window 400 wide, a label of 100 centred at 380 starts at 330. With insets
    // of -8 its picture runs from 322 to 438, so the picture is moved to 284, and the label goes
    // to 292 once the inset is taken off again.
    const CWidgetSize& ws = GetActualSize();
    if (x < 0) x = 0;
    else if (ws.width < x + w) x = ws.width - w;
    if (y < 0) y = 0;
    else if (ws.height < y + h) y = ws.height - h;
    if (back) {
        x -= static_cast<float>(m_ToolTipInsetLeft);
        y -= static_cast<float>(m_ToolTipInsetTop);
    }
    label->SetPosXY(x, y);
}

void CWindow::HideToolTip() {
    if (m_ToolTipLabel) m_ToolTipLabel->SetFlags(WF_HIDDEN);
}

bool CWindow::PrefetchResources() {
    if (m_ToolTipBackground) m_ToolTipBackground->PrefetchResources();
    if (m_ToolTipLabel) m_ToolTipLabel->PrefetchResources();
    // The tool tip parts' answers are dropped, so a prefetcher moves on from the window even when
    // they are not ready.
    return true;
}

void CWindow::Render(graphics::CRenderer& renderer) {
    CBaseWindow::Render(renderer);
    // The label's hidden flag decides for both parts, as the picture is not hidden by itself. The
    // base class draws first and the label last, so the text ends up on top.
    if (m_ToolTipLabel && !(m_ToolTipLabel->GetFlags() & WF_HIDDEN)) {
        if (m_ToolTipBackground) m_ToolTipBackground->RenderWidget(renderer);
        m_ToolTipLabel->RenderWidget(renderer);
    }
}

void CWindow::Update() {
    // Fits the picture to the box around the label's four transformed corners, so it also follows
    // a scaled or turned label. Positive insets shrink the picture and negative ones grow it: a
    // label from 100.5 to 200.5 with insets of -8 gives a position of 92 and a width of 116, both
    // cut to whole units.
    if (m_ToolTipBackground && m_ToolTipLabel) {
        misc::CPoint2f c[4];
        m_ToolTipLabel->GetTransformedCorners(c);
        float minX = c[0].X, minY = c[0].Y, maxX = c[0].X, maxY = c[0].Y;
        for (const misc::CPoint2f& q : c) {
            minX = std::min(minX, q.X);
            minY = std::min(minY, q.Y);
            maxX = std::max(maxX, q.X);
            maxY = std::max(maxY, q.Y);
        }
        const float l = static_cast<float>(m_ToolTipInsetLeft), r = static_cast<float>(m_ToolTipInsetRight);
        const float t = static_cast<float>(m_ToolTipInsetTop), b = static_cast<float>(m_ToolTipInsetBottom);
        m_ToolTipBackground->SetPosXY(std::trunc(l + minX), std::trunc(t + minY));
        m_ToolTipBackground->SetSize(std::trunc((maxX - minX) - (l + r)), std::trunc((maxY - minY) - (t + b)));
    }
    CBaseWindow::Update();
}

void CWindow::OnLoaded(CBaseWidget* source) {
    CBaseWindow::OnLoaded(source);
    // The copy constructor leaves m_Background null, and until this lookup a copy has no tile
    // rounding and a content size of zero.
    m_Background = FindChild(kBackgroundName, false);
}

res::ResultCode CWindow::GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& filter) {
    const CFixedString88 empty;
    // These parts are asked with an empty filter, and the sounds below are added without
    // consulting one; the caller's filter reaches only the base class.
    for (const CWidgetRef& w : {m_Background, m_ToolTipBackground, m_ToolTipLabel}) {
        if (w) w->GetAssetDependencies(ids, empty);
    }
    if (!m_OpenSound.empty()) ids.emplace_back(m_OpenSound.c_str());
    if (!m_CloseSound.empty()) ids.emplace_back(m_CloseSound.c_str());
    return CBaseWindow::GetAssetDependencies(ids, filter);
}

void CWindow::Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) {
    const core::CSettingsGroupPtr tmplPtr = WindowTemplateOf(element, templates);
    const core::CSettingsGroup& tmpl = *tmplPtr;

    // Packages: loaded at once when a name is new or nothing is loaded yet.
    if (AddPackageNames(PackageNamesOf(element, templates).c_str()) || !IsLoaded()) {
        if (GetPackageList()) CompleteLoading();
        else LoadPackages(false);
    }

    // On a repeated Load a missing sound key clears the old sound, whereas missing effect and tile
    // step keys leave the earlier values.
    m_OpenSound = SoundName(tmpl.GetString("open_sound"), "open_sound");
    m_CloseSound = SoundName(tmpl.GetString("close_sound"), "close_sound");
    if (tmpl.HasValue("show_effect")) m_ShowEffect = tmpl.GetWideString("show_effect");
    if (tmpl.HasValue("hide_effect")) m_HideEffect = tmpl.GetWideString("hide_effect");
    ReadIntKey(tmpl, "tile_step_x", m_TileStepX);
    ReadIntKey(tmpl, "tile_step_y", m_TileStepY);

    const core::CSettingsGroupPtr insets = tmpl.GetChild("insets");
    m_Insets.left = FloatOrZero(*insets, "left");
    m_Insets.top = FloatOrZero(*insets, "top");
    m_Insets.right = FloatOrZero(*insets, "right");
    m_Insets.bottom = FloatOrZero(*insets, "bottom");

    // Read from the element and not from the template. An absent key keeps the current setting,
    // and a present value other than "true" makes the window fixed.
    if (element && element->HasValue("moveable")) m_Moveable = element->GetValue("moveable") == "true" ? 1 : 0;

    // On a repeated Load the old picture has to go first, or two children would carry the name
    // that OnLoaded looks up.
    if (m_Background) RemoveChildByPointer(m_Background.Get());
    CWidgetRef background(new CImageWidget(CFixedString88(tmpl.GetString("background").c_str()), kBackgroundName));
    background->SetNameFromXml(false);
    m_Background = background;

    const std::string labelTemplate = tmpl.GetString("label_template");
    // Without a label template an earlier tool tip stays as it is; with one, both the label and
    // its picture are replaced.
    if (!labelTemplate.empty()) {
        CWidgetRef labelRef(new CLabelWidget());
        CLabelWidget* label = static_cast<CLabelWidget*>(labelRef.Get());
        label->Load(tmplPtr, templates);
        // The label was loaded from the window's own template, so its alignment, insets and frame
        // are reset here to keep the window's values from shaping the tool tip. It stays hidden
        // until ShowToolTip.
        label->SetJustification(0, -1);
        label->SetFlags(WF_HIDDEN);
        label->SetInsets(CInsets());
        label->SetFrameVisible(false);
        m_ToolTipLabel = labelRef;
        m_ToolTipBackground = nullptr;
        const std::string tipBack = tmpl.GetString("tool_tip_background");
        if (!tipBack.empty()) {
            CImageWidget* image = new CImageWidget(CFixedString88(tipBack.c_str()));
            image->GetImage().SetFlags(graphics::CImage::FlagNineSlice);
            m_ToolTipBackground = CWidgetRef(image);
            const core::CSettingsGroupPtr ti = tmpl.GetChild("tool_tip_background_insets");
            m_ToolTipInsetLeft = TruncatedOrZero(*ti, "left");
            m_ToolTipInsetTop = TruncatedOrZero(*ti, "top");
            m_ToolTipInsetRight = TruncatedOrZero(*ti, "right");
            m_ToolTipInsetBottom = TruncatedOrZero(*ti, "bottom");
            const std::string j = tmpl.GetString("label_justification");
            // A plain substring search: "top_left" gives -1 and -1, "bottom" gives 0 and 1, and
            // "left" wins if "right" is there too. This is read only with a tool tip picture;
            // otherwise the 0 and -1 set above remain.
            const int hj = j.find("left") != std::string::npos ? -1 : j.find("right") != std::string::npos ? 1 : 0;
            const int vj = j.find("top") != std::string::npos ? -1 : j.find("bottom") != std::string::npos ? 1 : 0;
            label->SetJustification(hj, vj);
            if (tmpl.GetBool("multi_string_flag")) {
                label->SetMultiLine(true);
                label->SetSize(FloatOrZero(tmpl, "label_width"), 0.0f);
            }
        }
        const std::string color = tmpl.GetString("tool_tip_color");
        if (!color.empty()) label->SetColor(misc::CColor::Parse(color));
        const std::string back = tmpl.GetString("tool_tip_bkcolor");
        if (!back.empty()) label->SetBackgroundColor(misc::CColor::Parse(back));
    }

    // The picture's own size is read before anything stretches it and becomes the window's size.
    // The picture then takes the window's actual size, which may differ from the one asked for,
    // and only after that is it anchored to all four sides.
    const CWidgetSize bs = background->GetActualSize();
    SetSize(bs.width, bs.height);
    const CWidgetSize& ws = GetActualSize();
    background->SetSize(ws.width, ws.height);
    static_cast<CWidget*>(background.Get())->SetAnchors(ANCHOR_LEFT | ANCHOR_RIGHT | ANCHOR_TOP | ANCHOR_BOTTOM);
    static_cast<CImageWidget*>(background.Get())
        ->GetImage()
        .SetFlags(graphics::CImage::FlagNineSlice | graphics::CImage::FlagSnap);
    AddChild(background);

    // Runs last, so what it reads from the element is applied over the size taken from the
    // picture.
    CBaseWidget::Load(element, templates);
}

}  // namespace mwk::gui
