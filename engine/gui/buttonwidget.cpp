/*
 * Runs a push button as a small state machine whose look is a cross-fade between two of four
 * stacked pictures. The constructor or Load cuts the pictures and attaches the label, while in a
 * copy OnLoaded finds the copied children by name. The pointer handlers change the state and the
 * direction of the fade timer, and Update turns the timer's time into picture alphas and a label
 * colour. Disabling makes both ends of the fade equal, which keeps Update away from the pictures.
 * The states mask has to be set before the picture is cut, because the cut reads it.
 */
#include "engine/gui/buttonwidget.h"

#include "engine/core/builtinnames.h"
#include "engine/core/log.h"
#include "engine/core/textconv.h"
#include "engine/graphics/surface.h"
#include "engine/gui/cursormanager.h"
#include "engine/gui/widgetkeys.h"
#include "engine/res/alphamasks.h"

#include <algorithm>
#include <cmath>

namespace mwk::gui {

namespace {

// Added to whatever mask the caller passes, since hover and the end of a press depend on moves and
// releases arriving.
constexpr std::uint32_t kButtonInput = IM_MOUSE_MOVE | IM_MOUSE_UP | IM_GESTURE_B | IM_DRAG;
constexpr float kMovedEpsilon = 1.1920929e-07f;
// Indexed by EState, so the order of the letters must match the enum.
constexpr char kStateLetters[4] = {'n', 'o', 'p', 'd'};

misc::CColor WithAlpha(misc::CColor c, std::int16_t alpha) {
    c.a = alpha;
    return c;
}

// Limits before narrowing, so 300 becomes 255 and -5 becomes 0 instead of an out-of-range channel.
std::int16_t ClampChannel(float v) { return static_cast<std::int16_t>(std::clamp(v, 0.0f, 255.0f)); }

}  // namespace

const char* CButtonWidget::StateImageName(EState state) { return g_ButtonStateNames[state].c_str(); }
const char* CButtonWidget::LabelName() { return g_ButtonLabelName.c_str(); }

CButtonWidget::CButtonWidget(std::string_view name, const graphics::CImage& image, const CLabelRef& label,
                             std::int32_t layer, std::uint32_t inputMask)
    : CWidget(name, layer, inputMask | kButtonInput), m_Label(label) {
    m_StateColors.fill(misc::CColor(255, 255, 255, 255));
    m_FadeTimer = core::CTimeSystem::Instance()->CreateTimer();
    float w = 0.0f, h = 0.0f;
    if (m_Label) {
        const CWidgetSize& s = m_Label->GetActualSize();
        w = s.width;
        h = s.height;
    }
    // The pictures are made before the button has its final size; their anchors on all four sides
    // tie them to the SetSize below.
    if (CreateStateImages(image)) {
        std::int32_t iw = 0, ih = 0;
        image.GetImageSize(iw, ih);
        // A quarter whatever the states mask says.
        w = std::max(w, static_cast<float>(iw) * 0.25f);
        h = std::max(h, static_cast<float>(ih));
    }
    // Added after the pictures, so at equal layer the label lies in front of them.
    if (m_Label) AddChild(CWidgetRef(m_Label));
    SetSize(w, h);
    SetFadeStates(STATE_NORMAL, STATE_OVER);
}

// The picture and label handles start out empty here, so the SetFadeStates call only records the
// pair and the timer direction; OnLoaded repeats it once the copied children are bound. Each copy
// creates its own timer, because a shared one would make two buttons fade together and be released
// twice.
CButtonWidget::CButtonWidget(const CButtonWidget& other)
    : misc::CRefCountedObj(),
      CWidget(other),
      m_StateColors(other.m_StateColors),
      m_FadeTime(other.m_FadeTime),
      m_SoundOnPress(other.m_SoundOnPress),
      m_SoundOnOver(other.m_SoundOnOver),
      m_SoundOnDisabledPress(other.m_SoundOnDisabledPress),
      m_StatesMask(other.m_StatesMask),
      m_TileStepX(other.m_TileStepX),
      m_TileStepY(other.m_TileStepY),
      m_UseAlpha(other.m_UseAlpha) {
    m_FadeTimer = core::CTimeSystem::Instance()->CreateTimer();
    SetFadeStates(STATE_NORMAL, STATE_OVER);
}

CButtonWidget::~CButtonWidget() {
    // The timer is a raw pointer obtained from the time system, so the button has to hand it back
    // to the system its group belongs to.
    if (m_FadeTimer) m_FadeTimer->m_Group->GetTimeSystem()->ReleaseTimer(m_FadeTimer);
    m_FadeTimer = nullptr;
}

void CButtonWidget::SetStatesMask(const std::string& mask) {
    if (mask.size() <= 23) {
        m_StatesMask = mask;
        return;
    }
    core::CLog::Instance()->LogMessage("gui", 3, "button states mask '%s' cut to 23 characters", mask);
    m_StatesMask = mask.substr(0, 23);
}

// ---- Pictures and fades ----

bool CButtonWidget::CreateStateImages(const graphics::CImage& image) {
    graphics::CTexture* texture = image.GetTexture();
    if (!texture) return false;
    const graphics::CSurface* surface = texture->GetSurface();
    // The region is given in fractions of the texture, so it is scaled to pixels by the surface's
    // size when there is a surface, else by the texture's own.
    const float tw = surface ? static_cast<float>(surface->GetWidth()) : static_cast<float>(texture->GetWidth());
    const float th = surface ? static_cast<float>(surface->GetHeight()) : static_cast<float>(texture->GetHeight());
    const graphics::CTexRect r = texture->GetOwnRegion();

    // Counts the states that have a frame, not the characters: "nop" gives 3, and a repeated or
    // unknown letter adds nothing.
    std::int32_t letters = 0;
    for (char c : kStateLetters) {
        if (m_StatesMask.find(c) != std::string::npos) ++letters;
    }
    // A mask naming no state holds one frame.
    if (letters == 0) letters = 1;
    // Fractions of a pixel are cut off: a region 400 wide with three frames gives frames of 133,
    // starting at 0, 133 and 266 from its left edge.
    const auto fw = static_cast<std::int32_t>((r.tu1 - r.tu0) * tw / static_cast<float>(letters));
    const auto fh = static_cast<std::int32_t>((r.tv1 - r.tv0) * th);
    const auto x0 = static_cast<std::int32_t>(r.tu0 * tw);
    const auto y0 = static_cast<std::int32_t>(r.tv0 * th);

    const CWidgetSize size = GetActualSize();
    std::int32_t x = x0;
    // Frames are taken in the fixed order n, o, p, d, whatever the order of letters in the mask. A
    // state without a letter uses the first frame and does not advance x, so with "nop" the
    // disabled picture looks like the normal one.
    for (std::int32_t state = 0; state < 4; ++state) {
        std::int32_t fx = x0;
        if (m_StatesMask.find(kStateLetters[state]) != std::string::npos) {
            fx = x;
            x += fw;
        }
        // A second call replaces the pictures; without this the old child would stay in the tree
        // under the same name.
        if (m_StateImages[state]) RemoveChildByPointer(m_StateImages[state].Get());
        CImageRef part(new CImageWidget(image, StateImageName(static_cast<EState>(state))));
        part->SetNameFromXml(false);
        part->SetSize(size.width, size.height);
        part->SetAnchors(ANCHOR_LEFT | ANCHOR_RIGHT | ANCHOR_TOP | ANCHOR_BOTTOM);
        part->GetImage().SetSourceRect(static_cast<std::int16_t>(fx), static_cast<std::int16_t>(y0),
                                       static_cast<std::int16_t>(fw), static_cast<std::int16_t>(fh));
        part->GetImage().SetFlags(part->GetImage().GetFlags() | graphics::CImage::FlagNineSlice |
                                  graphics::CImage::FlagSnap);
        // Starts hidden, because only SetFadeStates and SetDisabled decide which pictures are
        // visible.
        part->AddFlags(WF_HIDDEN);
        m_StateImages[state] = part;
    }
    // Each added child of equal layer goes in front: normal ends up first, drawn on top.
    for (std::int32_t state = 3; state >= 0; --state) AddChild(CWidgetRef(m_StateImages[state]));
    return true;
}

// The `from` picture must lie above `to` for the fade to work, which holds while `from` is the
// lower state number, as in the calls made here: normal to over, over to pressed.
void CButtonWidget::SetFadeStates(std::int32_t from, std::int32_t to) {
    m_FadeFrom = from;
    m_FadeTo = to;
    // Only the direction is set and the time is left alone. A button already faded to "over"
    // stands at time 0, so after a press the next Update shows the pressed picture at once instead
    // of fading again.
    if (m_FadeTimer) m_FadeTimer->m_Scale = -1.0f;
    for (std::int32_t state = 0; state < 4; ++state) {
        CImageWidget* image = m_StateImages[state].Get();
        if (!image) continue;
        // Clears what an earlier fade left behind; the next Update sets the alphas that fit the
        // timer.
        image->SetColor(WithAlpha(image->GetColor(), 255));
        if (state == from || state == to) {
            image->SetFlags(image->GetFlags() & ~WF_HIDDEN);
        } else {
            image->SetFlags(image->GetFlags() | WF_HIDDEN);
        }
    }
    if (m_Label) m_Label->SetColor(m_StateColors[from]);
}

void CButtonWidget::Update() {
    // Equal ends mean no fade, which is how SetDisabled keeps its single picture from being
    // repainted here.
    if (m_FadeFrom == m_FadeTo) return;
    CImageWidget* from = m_StateImages[m_FadeFrom].Get();
    CImageWidget* to = m_StateImages[m_FadeTo].Get();
    if (!from || !to || !m_FadeTimer) return;
    const misc::CColor& cf = m_StateColors[m_FadeFrom];
    const misc::CColor& ct = m_StateColors[m_FadeTo];
    const bool backward = m_FadeTimer->m_Scale < 0.0f;
    float alpha = 0.0f;
    misc::CColor label;
    // Without a fade time the direction alone picks the end state, which also avoids dividing by
    // zero below.
    if (m_FadeTime > 0.0f) {
        const float time = std::clamp(static_cast<float>(m_FadeTimer->m_Time), 0.0f, m_FadeTime);
        // The clamped time is written back because the timer keeps running past the ends.
        // Otherwise ten seconds of hovering would leave it near -10000, and the fade back would
        // seem stuck for as long.
        m_FadeTimer->m_Time = static_cast<std::int32_t>(time);
        const float t = time / m_FadeTime;
        alpha = std::trunc(t * 255.0f);
        // At t = 1 the result is the "from" colour, at t = 0 the "to" colour. With 255, 55 and t =
        // 0.25 it is 255 - 200 * 0.75 = 105.
        auto mix = [t](std::int16_t a, std::int16_t b) {
            return ClampChannel(std::trunc(static_cast<float>(a) + static_cast<float>(b - a) * (1.0f - t)));
        };
        label = misc::CColor(mix(cf.r, ct.r), mix(cf.g, ct.g), mix(cf.b, ct.b), mix(cf.a, ct.a));
    } else {
        alpha = backward ? 0.0f : 255.0f;
        label = backward ? ct : cf;
    }
    const std::int16_t fromAlpha = ClampChannel(alpha);
    label.Clamp();
    from->SetColor(WithAlpha(from->GetColor(), fromAlpha));
    // The lower picture stays opaque while the upper one is partly clear, so the background does
    // not shine through halfway. At time 100 of 400 the upper alpha is 63 and the lower 255; the
    // lower goes to 0 only when the upper fully covers it.
    to->SetColor(WithAlpha(to->GetColor(), fromAlpha == 255 ? 0 : 255));
    if (m_Label) m_Label->SetColor(label);
}

void CButtonWidget::SetDisabled(bool disabled) {
    // Enabling a usable button must not drop a press or hover in progress: refreshes call
    // this every few frames while the player holds the button.
    if (disabled == (m_State == STATE_DISABLED)) return;
    m_State = disabled ? STATE_DISABLED : STATE_NORMAL;
    if (!disabled) {
        SetFadeStates(STATE_NORMAL, STATE_OVER);
        return;
    }
    // Stops the cross-fade, else the next Update would change the alphas of the pictures set up
    // below.
    m_FadeFrom = m_FadeTo;
    for (std::int32_t s = 0; s < 4; ++s) {
        CImageWidget* image = m_StateImages[s].Get();
        if (!image) continue;
        if (s == STATE_DISABLED) {
            image->SetColor(WithAlpha(image->GetColor(), 255));
            image->SetFlags(image->GetFlags() & ~WF_HIDDEN);
        } else {
            image->SetFlags(image->GetFlags() | WF_HIDDEN);
        }
    }
    if (m_Label) m_Label->SetColor(m_StateColors[STATE_DISABLED]);
}

void CButtonWidget::SetText(const std::wstring& text) {
    if (m_Label) m_Label->SetText(text);
}

// ---- Sizes ----

void CButtonWidget::GetContentSize(CWidgetSize& out) const {
    out = CWidgetSize();
    if (m_Label) m_Label->GetContentSize(out);
    if (const CImageWidget* normal = m_StateImages[STATE_NORMAL].Get()) {
        std::int32_t iw = 0, ih = 0;
        normal->GetImage().GetImageSize(iw, ih);
        // An empty mask counts as one character.
        const float chars = static_cast<float>(std::max<std::size_t>(m_StatesMask.size(), 1));
        // The width is divided by the mask's length: a 400 by 40 picture with "nopd" needs 100 by
        // 40, and a label of 120 by 20 raises that to 120 by 40.
        out.width = std::max(out.width, static_cast<float>(iw) / chars);
        out.height = std::max(out.height, static_cast<float>(ih));
    }
}

void CButtonWidget::SetSizeEx(float width, float height, bool includeAbsolute) {
    // Applied first so that the rounding below starts from the size the widget really took.
    CWidget::SetSizeEx(width, height, includeAbsolute);
    const CImageWidget* normal = m_StateImages[STATE_NORMAL].Get();
    if ((m_TileStepX == 0 && m_TileStepY == 0) || !normal) return;
    std::int32_t iw = 0, ih = 0;
    normal->GetImage().GetImageSize(iw, ih);
    const CWidgetSize& s = GetActualSize();
    const auto w = static_cast<std::int32_t>(s.width), h = static_cast<std::int32_t>(s.height);
    // The two outer thirds keep their size and only the middle is fitted to the steps. With a
    // picture 90 wide, a step of 16 and a width of 200, the borders take 60, the middle of 140
    // grows to 144 and the button becomes 204 wide.
    const std::int32_t bx = (iw / 3) * 2, by = (ih / 3) * 2;
    std::int32_t gx = w - bx, gy = 0;
    bool changed = false;
    if (m_TileStepX != 0 && (w - bx) % m_TileStepX != 0) {
        gx = m_TileStepX * ((w - bx) / m_TileStepX + 1);
        changed = true;
    }
    if (m_TileStepY != 0 && (h - by) % m_TileStepY != 0) {
        gy = m_TileStepY * ((h - by) / m_TileStepY + 1);
    } else if (changed) {
        // Only the width needed rounding, so the height is passed on unchanged.
        gy = h - by;
    } else {
        return;
    }
    // Calls the base version, so the rounded size does not come through this method again.
    CWidget::SetSizeEx(static_cast<float>(bx + gx), static_cast<float>(by + gy), includeAbsolute);
}

bool CButtonWidget::HitTest(CPoint2i p) const {
    if (!CWidget::HitTest(p)) return false;
    if (!m_UseAlpha) return true;
    const CImageWidget* normal = m_StateImages[STATE_NORMAL].Get();
    graphics::CTexture* texture = normal ? normal->GetImage().GetTexture() : nullptr;
    if (!texture) return false;
    if (res::CAlphamasksFactory* masks = res::CAlphamasksFactory::GetInstance()) {
        // An answer of 2 is a hit and 1 a miss; with another answer, or without a factory, the
        // texture's own pixels decide.
        const int answer = masks->HitTest(texture, p.x, p.y);
        if (answer == 2) return true;
        if (answer == 1) return false;
    }
    // The pixels are fetched on demand, at the first test that finds the surface without them.
    if (graphics::CSurface* surface = texture->GetSurface(); surface && !surface->GetPixels()) {
        texture->AllocatePixels();
        texture->FetchPixels();
    }
    if (p.x < 0 || p.y < 0) return false;
    const std::uint32_t* pixel =
        texture->GetPixel(static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(p.y), 0);
    // The top byte is the alpha, so a pixel of 0x40FFFFFF (alpha 64) counts as a hit and a fully
    // clear one does not.
    return pixel && (*pixel >> 24) != 0;
}

// ---- Input ----

void CButtonWidget::Send(const char* event) {
    if (m_Parent) m_Parent->OnEvent(event, this);
}

void CButtonWidget::Play(const std::string& sound) const { PlayWidgetSound(sound); }

void CButtonWidget::FireEvent() {
    // The sound starts before the parent is told, so it does not depend on what the parent's
    // handler does with the button.
    Play(m_SoundOnPress);
    Send("pressed");
}

bool CButtonWidget::OnMouseMove(CPoint2i p, std::uint32_t modifiers, int pass) {
    CWidget::OnMouseMove(p, modifiers, pass);
    const bool inside = HitTest(p);
    // A disabled button still takes the move but shows no hover and sends no event.
    if (m_State == STATE_DISABLED) return !(pass == 1 && !inside);
    if (pass == 1 && !inside) {
        // Sent while the state is still "over"; "overed" below goes out after its state is set.
        if (m_State == STATE_OVER) Send("lost_over");
        // A held button stays pressed when the pointer leaves, so coming back and releasing still
        // fires. Meanwhile the forward timer brings the "over" picture back, and on return the
        // backward one shows "pressed" again, without a second hover sound.
        if (m_State != STATE_PRESSED) m_State = STATE_NORMAL;
        if (m_FadeTimer) m_FadeTimer->m_Scale = 1.0f;
        return false;
    }
    CCursorManager::Instance().SetCursor(CCursorManager::CURSOR_HAND);
    if (m_FadeTimer) m_FadeTimer->m_Scale = -1.0f;
    if (m_State != STATE_OVER && m_State != STATE_PRESSED) {
        Play(m_SoundOnOver);
        m_State = STATE_OVER;
        Send("overed");
    }
    return true;
}

bool CButtonWidget::OnMouseDown(CPoint2i p, int button, std::uint32_t modifiers, int pass) {
    CWidget::OnMouseDown(p, button, modifiers, pass);
    // Only pass 0 starts a press; the other pass just reports whether the point is on the button.
    if (pass != 0) return HitTest(p);
    if (m_State == STATE_DISABLED) return true;
    m_State = STATE_PRESSED;
    SetFadeStates(STATE_OVER, STATE_PRESSED);
    // Taken with the windows included, so that a moved window counts as movement too when
    // OnMouseUp compares.
    GetAbsolutePos(m_PressPos, true);
    return true;
}

bool CButtonWidget::OnDoubleClick(CPoint2i p, std::uint32_t modifiers, int pass) {
    // The second of two quick clicks arrives here instead of OnMouseDown; treating it as a press
    // lets its release fire as well.
    return OnMouseDown(p, 0, modifiers, pass);
}

bool CButtonWidget::OnMouseUp(CPoint2i p, int button, std::uint32_t modifiers, int pass) {
    CWidget::OnMouseUp(p, button, modifiers, pass);
    const bool inside = HitTest(p);
    if (m_State == STATE_DISABLED) {
        // One release reaches the button in both passes: the sound plays once, in the
        // hit-tested one.
        if (inside && pass == 0) Play(m_SoundOnDisabledPress);
        return !(pass == 1 && !inside);
    }
    // The first pass to arrive uses up the pressed state, so the second pass of the same release
    // finds wasPressed false and cannot fire again.
    const bool wasPressed = m_State == STATE_PRESSED;
    if (wasPressed) SetFadeStates(STATE_NORMAL, STATE_OVER);
    m_State = inside ? STATE_OVER : STATE_NORMAL;
    if (inside && wasPressed) {
        misc::CPoint2f now;
        GetAbsolutePos(now, true);
        // A button pressed at (100, 200) and released at (100, 188) after its list scrolled by 12
        // does not fire, although the pointer is still inside.
        if (std::fabs(now.X - m_PressPos.X) < kMovedEpsilon && std::fabs(now.Y - m_PressPos.Y) < kMovedEpsilon) {
            // Comes after the state is settled, because the parent's handler may call SetDisabled
            // and nothing below overwrites that.
            FireEvent();
        }
    }
    return pass == 0;
}

// ---- Loading and copies ----

void CButtonWidget::Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) {
    const core::CSettingsGroupPtr& elem = element ? element : core::CSettingsGroup::Empty();
    const core::CSettingsGroupPtr tmplPtr = FindTemplate(element, templates, "button_template");
    const core::CSettingsGroup& tmpl = *tmplPtr;

    ReadIntKey(tmpl, "tile_step_x", m_TileStepX);
    ReadIntKey(tmpl, "tile_step_y", m_TileStepY);
    ReadFloatKey(tmpl, "image_fade_time", m_FadeTime);
    m_SoundOnPress = ReadNameKey(tmpl, "sound_on_press");
    m_SoundOnOver = ReadNameKey(tmpl, "sound_on_over");
    m_SoundOnDisabledPress = ReadNameKey(tmpl, "sound_on_disabled_press");
    // Must come before CreateStateImages, which cuts the picture by this mask.
    if (tmpl.HasValue("states_mask")) SetStatesMask(tmpl.GetString("states_mask"));

    const std::string imageId = tmpl.GetString("image");
    CreateStateImages(graphics::CImage(CFixedString88(imageId.c_str())));

    if (!tmpl.GetString("label_template").empty()) {
        if (m_Label) RemoveChildByPointer(m_Label.Get());
        m_Label = CLabelRef(new CLabelWidget());
        m_Label->SetName(LabelName());
        m_Label->SetNameFromXml(false);
        // The label takes its look from the button's template and only its text from the element.
        m_Label->Load(tmplPtr, templates);
        m_Label->SetAnchors(ANCHOR_LEFT | ANCHOR_RIGHT | ANCHOR_TOP | ANCHOR_BOTTOM);
        m_Label->SetText(core::AnsiToWide(elem->GetString("text")));
        m_Label->FitToContent(true);
    }

    CWidgetSize content;
    GetContentSize(content);
    // The size from the content is set before the base Load at the end, so whatever size that sets
    // wins.
    SetSize(content.width, content.height);
    if (m_Label) {
        const CWidgetSize& s = GetActualSize();
        m_Label->SetSize(s.width, s.height);
        AddChild(CWidgetRef(m_Label));
    }

    static const char* const kColorKeys[4] = {"color_normal", "color_over", "color_pressed", "color_disabled"};
    for (std::int32_t state = 0; state < 4; ++state) {
        // A colour missing from the template keeps its earlier value, which is opaque white in a
        // new button.
        if (tmpl.HasValue(kColorKeys[state])) m_StateColors[state] = misc::CColor::Parse(tmpl.GetString(kColorKeys[state]));
    }

    SetFadeStates(STATE_NORMAL, STATE_OVER);
    // SetFadeStates leaves the timer running backward, toward "over"; a loaded button should
    // settle on the normal picture, so the direction is turned.
    if (m_FadeTimer) m_FadeTimer->m_Scale = 1.0f;

    bool disabled = false;
    // "disabled" wins over "disable_button" when both are present, and only the exact text "true"
    // disables.
    if (elem->HasValue("disabled")) {
        disabled = elem->GetString("disabled") == "true";
    } else if (elem->HasValue("disable_button")) {
        disabled = elem->GetString("disable_button") == "true";
    }
    // Must follow SetFadeStates, which would otherwise show the normal and over pictures again on
    // a disabled button.
    SetDisabled(disabled);

    if (tmpl.HasValue("use_alpha")) m_UseAlpha = tmpl.GetString("use_alpha") == "true" ? 1 : 0;
    // Read second, so the element's value overrides the template's.
    if (elem->HasValue("use_alpha")) m_UseAlpha = elem->GetString("use_alpha") == "true" ? 1 : 0;

    CWidget::Load(element, templates);
}

void CButtonWidget::OnLoaded(CBaseWidget* source) {
    CWidget::OnLoaded(source);
    // A child that is missing or of another type leaves a null handle, which the other methods
    // check for.
    m_Label = CLabelRef(dynamic_cast<CLabelWidget*>(FindChild(LabelName(), false).Get()));
    for (std::int32_t state = 0; state < 4; ++state) {
        m_StateImages[state] = CImageRef(dynamic_cast<CImageWidget*>(FindChild(StateImageName(static_cast<EState>(state)), false).Get()));
    }
    SetFadeStates(STATE_NORMAL, STATE_OVER);
}

res::ResultCode CButtonWidget::GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& filter) {
    const CFixedString88 empty;
    for (const CImageRef& image : m_StateImages) {
        // The first failing part ends the search; ids gathered until then stay in the list.
        if (image && image->GetAssetDependencies(ids, empty) != res::kResultOk) return res::kResultFail;
    }
    if (m_Label && m_Label->GetAssetDependencies(ids, empty) != res::kResultOk) return res::kResultFail;
    for (const std::string* sound : {&m_SoundOnPress, &m_SoundOnOver, &m_SoundOnDisabledPress}) {
        if (!sound->empty()) ids.emplace_back(sound->c_str());
    }
    return CWidget::GetAssetDependencies(ids, filter);
}

}  // namespace mwk::gui
