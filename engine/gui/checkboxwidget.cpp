/*
 * Implements a checkbox put together from child widgets: a box, a check mark, grey versions of
 * both, and a label. A click goes through SetChecked, which records the state, picks the visible
 * pictures and can tell the parent. With a fade time SetChecked only turns the timer's direction,
 * and Update moves the mark's alpha after it; without one the mark is shown or hidden at once.
 * Render swaps in the grey picture just before drawing when the widget is disabled. Load rebuilds
 * the parts from a template, and in a copy OnLoaded finds them again by name.
 */
#include "engine/gui/checkboxwidget.h"

#include "engine/gui/widgetkeys.h"

#include <algorithm>
#include <cmath>

namespace mwk::gui {

namespace {

// OnLoaded finds the parts by these names, so each has to be the same where a part is made and
// where it is looked up.
constexpr const char* kBoxName = "__mwk_checkbox_widget_box";
constexpr const char* kCheckName = "__mwk_checkbox_widget_check";
constexpr const char* kGrayBoxName = "__mwk_checkbox_widget_gray_box";
constexpr const char* kGrayCheckName = "__mwk_checkbox_widget_gray_check";
constexpr const char* kLabelName = "__mwk_checkbox_widget_label";

CCheckboxWidget::CImageRef Part(const graphics::CImage& image, const char* name) {
    CCheckboxWidget::CImageRef part(new CImageWidget(image, name));
    part->SetNameFromXml(false);
    return part;
}

core::CTimeSystem::CTimer* NewFadeTimer(bool paused) {
    core::CTimeSystem::CTimer* timer = core::CTimeSystem::Instance()->CreateTimer();
    // Runs backward from the start, which is the direction of an unchecked box.
    timer->m_Scale = -1.0f;
    // Without a fade time nothing reads the timer, so it stands still until Load sets one.
    if (paused) timer->SetPaused(true);
    return timer;
}

void SetHidden(CImageWidget* w, bool hidden) {
    // The grey parts do not exist until Load has run, so a null widget is accepted.
    if (!w) return;
    w->SetFlags(hidden ? (w->GetFlags() | WF_HIDDEN) : (w->GetFlags() & ~WF_HIDDEN));
}

}  // namespace

CCheckboxWidget::CCheckboxWidget(const graphics::CImage& box, const graphics::CImage& check, graphics::CFont* font,
                                 const std::wstring& text, std::string_view name, std::int32_t layer,
                                 std::uint32_t inputMask)
    : CWidget(name, layer, inputMask | IM_MOUSE_MOVE) {
    m_Box = Part(box, kBoxName);
    m_Check = Part(check, kCheckName);
    m_Label = CLabelRef(new CLabelWidget(font, text, kLabelName));
    m_Label->SetNameFromXml(false);
    m_FadeTimer = NewFadeTimer(true);
    Arrange();
    AddChild(CWidgetRef(m_Label));
    AddChild(CWidgetRef(m_Box));
    // Added after the box, so at equal layer the mark is drawn over it.
    AddChild(CWidgetRef(m_Check));
    misc::CColor c = m_Check->GetColor();
    c.a = 0;
    m_Check->SetColor(c);
    SetChecked(false, true);
}

CCheckboxWidget::CCheckboxWidget(const CCheckboxWidget& other)
    : misc::CRefCountedObj(),
      CWidget(other),
      m_State(other.m_State),
      m_TextLocation(other.m_TextLocation),
      m_Indent(other.m_Indent),
      m_ClickSound(other.m_ClickSound),
      m_CheckedSound(other.m_CheckedSound),
      m_UncheckedSound(other.m_UncheckedSound),
      m_FadeTime(other.m_FadeTime) {
    // The copy gets a timer of its own, running only if the copied settings have a fade time. Its
    // part handles stay empty until OnLoaded.
    m_FadeTimer = NewFadeTimer(m_FadeTime == 0);
}

CCheckboxWidget::~CCheckboxWidget() {
    if (m_FadeTimer) m_FadeTimer->m_Group->GetTimeSystem()->ReleaseTimer(m_FadeTimer);
}

// Starts by showing the normal pair and hiding the grey one; if the widget is disabled, the next
// Render puts the grey picture back. With `fire` set the parent is told even when the state did
// not change.
void CCheckboxWidget::SetChecked(bool checked, bool fire) {
    SetHidden(m_Check.Get(), false);
    SetHidden(m_Box.Get(), false);
    SetHidden(m_GrayCheck.Get(), true);
    SetHidden(m_GrayBox.Get(), true);
    CImageWidget* mark = (m_Flags & WF_DISABLED) ? m_GrayCheck.Get() : m_Check.Get();
    if (mark) {
        if (m_FadeTime != 0) {
            m_FadeTimer->m_Scale = checked ? 1.0f : -1.0f;
        } else {
            SetHidden(mark, !checked);
        }
    }
    m_State = checked ? 1 : 0;
    // Comes after the new state is stored, so a handler that asks for it gets the new value.
    if (fire) FireCheckChanged();
}

void CCheckboxWidget::Send(const char* event) {
    if (m_Parent) m_Parent->OnEvent(event, this);
}

void CCheckboxWidget::FireCheckChanged() { Send("check_changed"); }

bool CCheckboxWidget::OnMouseDown(CPoint2i, int, std::uint32_t, int pass) {
    if (pass != 0) return false;
    // Any state other than 1 becomes checked, and 1 becomes unchecked.
    SetChecked(m_State != 1, true);
    PlayWidgetSound(m_ClickSound);
    // The state is read after SetChecked, so the sound fits the new state, or the one the parent's
    // handler left if it set the box back.
    PlayWidgetSound(m_State == 1 ? m_CheckedSound : m_UncheckedSound);
    return true;
}

bool CCheckboxWidget::OnMouseMove(CPoint2i p, std::uint32_t modifiers, int pass) {
    CWidget::OnMouseMove(p, modifiers, pass);
    const CWidgetSize& s = GetActualSize();
    // The size is cut to whole pixels: at a width of 20.7 the last x inside is 19.
    const bool inside = p.x >= 0 && p.y >= 0 && p.x < static_cast<std::int64_t>(s.width) &&
                        p.y < static_cast<std::int64_t>(s.height);
    // Only the later pass can end the hover; a move in pass 0 counts as being over the checkbox.
    // The flag makes "overed" and "lost_over" go out once per visit instead of at each move.
    if (pass != 0 && !inside) {
        if (m_Hovered) Send("lost_over");
        m_Hovered = 0;
        return false;
    }
    if (!m_Hovered) {
        m_Hovered = 1;
        Send("overed");
    }
    return true;
}

void CCheckboxWidget::Update() {
    if (m_FadeTime == 0 || !m_FadeTimer || !m_Check) return;
    const std::int32_t time = std::clamp(m_FadeTimer->m_Time, 0, m_FadeTime);
    // Written back so the timer cannot run far past either end, which would delay the next change
    // of direction.
    m_FadeTimer->m_Time = time;
    misc::CColor c = m_Check->GetColor();
    // With a fade time of 200 and a time of 50 the alpha is 0.25 * 255, cut to 63.
    c.a = static_cast<std::int16_t>(static_cast<float>(time) / static_cast<float>(m_FadeTime) * 255.0f);
    m_Check->SetColor(c);
}

void CCheckboxWidget::Render(graphics::CRenderer& renderer) {
    // The flag is read at each draw, so a checkbox disabled or enabled since the last one gets the
    // matching picture without a call to SetChecked.
    UpdateDisabledImages();
    CWidget::Render(renderer);
}

void CCheckboxWidget::UpdateDisabledImages() {
    const bool enabled = !(m_Flags & WF_DISABLED);
    // Only one picture is swapped: the mark when checked, the box when not. A checked, disabled
    // box therefore shows the grey mark on the normal box.
    CImageWidget* normal = m_State == 1 ? m_Check.Get() : m_Box.Get();
    CImageWidget* gray = m_State == 1 ? m_GrayCheck.Get() : m_GrayBox.Get();
    CImageWidget* wanted = enabled ? normal : gray;
    CImageWidget* other = enabled ? gray : normal;
    // Without a texture for the wanted picture nothing is swapped, so a template lacking grey
    // images keeps the normal ones. The hidden test limits the work to the draw where something
    // changes.
    if (wanted && wanted->GetImage().GetTexture() && (wanted->GetFlags() & WF_HIDDEN)) {
        SetHidden(wanted, false);
        SetHidden(other, true);
    }
}

// Places the parts in a row and sizes the checkbox to them. With a label 80 wide, a box of 24, a
// mark of 16 and an indent of 6, text on the left puts the box at x = 86 and the mark at 90; text
// on the right puts the label at 30. Both come to 110 by 24.
void CCheckboxWidget::Arrange() {
    if (!m_Box || !m_Check || !m_Label) return;
    CWidgetSize lc;
    m_Label->GetContentSize(lc);
    const CWidgetSize box = m_Box->GetActualSize();
    const CWidgetSize check = m_Check->GetActualSize();
    m_Label->SetSize(lc.width, box.height);
    // Read back after SetSize, so the layout uses the width the label really took.
    const float lw = m_Label->GetActualSize().width;
    if (m_TextLocation == TEXT_LEFT) {
        m_Label->SetPosXY(0, 0);
        m_Box->SetPosXY(m_Indent + lw, 0);
        const misc::CPoint2f bp = m_Box->GetPos();
        m_Check->SetPosXY((box.width - check.width) / 2 + bp.X, (box.height - check.height) / 2 + bp.Y);
    } else {
        m_Box->SetPosXY(0, 0);
        m_Check->SetPosXY((box.width - check.width) / 2, (box.height - check.height) / 2);
        m_Label->SetPosXY(m_Indent + box.width, 0);
    }
    // The grey parts share the places of the normal ones, so a swap does not shift the picture.
    if (m_GrayBox) m_GrayBox->SetPosXY(m_Box->GetPos().X, m_Box->GetPos().Y);
    if (m_GrayCheck) m_GrayCheck->SetPosXY(m_Check->GetPos().X, m_Check->GetPos().Y);
    SetSize(lw + box.width + m_Indent, box.height);
}

void CCheckboxWidget::GetContentSize(CWidgetSize& out) const {
    out = CWidgetSize();
    if (!m_Box) return;
    std::int32_t iw = 0, ih = 0;
    m_Box->GetImage().GetImageSize(iw, ih);
    out = CWidgetSize{static_cast<float>(iw) + (m_Label ? m_Label->GetActualSize().width : 0.0f),
                      static_cast<float>(ih)};
}

void CCheckboxWidget::Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) {
    for (CBaseWidget* part : {static_cast<CBaseWidget*>(m_Label.Get()), static_cast<CBaseWidget*>(m_Box.Get()),
                              static_cast<CBaseWidget*>(m_Check.Get()), static_cast<CBaseWidget*>(m_GrayCheck.Get()),
                              static_cast<CBaseWidget*>(m_GrayBox.Get())}) {
        if (part) RemoveChildByPointer(part);
    }
    // The old parts must be gone before new ones with the same names are added, else a search by
    // name could find an old one.
    RemoveMarkedChildren();

    const core::CSettingsGroupPtr tmplPtr = FindTemplate(element, templates, "checkbox_template");
    const core::CSettingsGroup& tmpl = *tmplPtr;
    auto image = [&](const char* key) { return graphics::CImage(CFixedString88(tmpl.GetString(key).c_str())); };
    const graphics::CImage box = image("box_image"), check = image("check_image");
    const graphics::CImage grayBox = image("gray_box_image"), grayCheck = image("gray_check_image");
    ReadFloatKey(tmpl, "indent", m_Indent);
    m_ClickSound = ReadNameKey(tmpl, "sound_on_check");
    m_CheckedSound = ReadNameKey(tmpl, "sound_on_check_true");
    m_UncheckedSound = ReadNameKey(tmpl, "sound_on_check_false");
    m_Box = Part(box, kBoxName);
    m_Check = Part(check, kCheckName);
    m_GrayBox = Part(grayBox, kGrayBoxName);
    m_GrayCheck = Part(grayCheck, kGrayCheckName);

    const std::wstring text = element ? element->GetWideString("text") : std::wstring();
    m_Label = CLabelRef(new CLabelWidget(CLabelWidget::LookupFont(CFixedString88(tmpl.GetString("font").c_str())),
                                         std::wstring(), kLabelName));
    m_Label->SetNameFromXml(false);
    m_Label->SetText(text);
    m_Label->SetJustification(-1, 0);

    if (tmpl.HasValue("text_loc")) {
        const std::wstring loc = tmpl.GetWideString("text_loc");
        // Another value leaves the text where it was.
        if (loc == L"left") m_TextLocation = TEXT_LEFT;
        else if (loc == L"right") m_TextLocation = TEXT_RIGHT;
    }
    Arrange();

    float checkTime = 0.0f;
    if (ReadFloatKey(tmpl, "check_time", checkTime)) {
        // Limited before the cast, because converting a float outside the range of a 32-bit
        // integer is undefined.
        m_FadeTime = static_cast<std::int32_t>(std::clamp(checkTime, -2.0e9f, 2.0e9f));
        // The constructor left the timer paused, and a paused timer would never finish the fade.
        if (m_FadeTime != 0 && m_FadeTimer->IsPaused()) m_FadeTimer->SetPaused(false);
    }

    AddChild(CWidgetRef(m_Label));
    AddChild(CWidgetRef(m_Box));
    AddChild(CWidgetRef(m_Check));
    AddChild(CWidgetRef(m_GrayCheck));
    AddChild(CWidgetRef(m_GrayBox));
    // Must follow the reading of "check_time", since SetChecked chooses between fading and hiding
    // by the fade time.
    SetChecked(element && element->GetString("checked") == "true", true);
    CWidget::Load(element, templates);
}

void CCheckboxWidget::OnLoaded(CBaseWidget* source) {
    CWidget::OnLoaded(source);
    // The copied children replace the empty handles; until this has run, methods such as Arrange
    // and Update return early.
    m_Box = CImageRef(FindChildWidget<CImageWidget>(kBoxName, false));
    m_Check = CImageRef(FindChildWidget<CImageWidget>(kCheckName, false));
    m_GrayBox = CImageRef(FindChildWidget<CImageWidget>(kGrayBoxName, false));
    m_GrayCheck = CImageRef(FindChildWidget<CImageWidget>(kGrayCheckName, false));
    m_Label = CLabelRef(FindChildWidget<CLabelWidget>(kLabelName, false));
}

res::ResultCode CCheckboxWidget::GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88&) {
    const CFixedString88 empty;
    for (CBaseWidget* part : {static_cast<CBaseWidget*>(m_Box.Get()), static_cast<CBaseWidget*>(m_Check.Get()),
                              static_cast<CBaseWidget*>(m_GrayBox.Get()), static_cast<CBaseWidget*>(m_GrayCheck.Get()),
                              static_cast<CBaseWidget*>(m_Label.Get())}) {
        if (part && part->GetAssetDependencies(ids, empty) != res::kResultOk) return res::kResultFail;
    }
    for (const std::string* s : {&m_ClickSound, &m_CheckedSound, &m_UncheckedSound}) {
        // Sounds that are not set are left out of the list.
        if (!s->empty()) ids.emplace_back(s->c_str());
    }
    return CWidget::GetAssetDependencies(ids, empty);
}

}  // namespace mwk::gui
