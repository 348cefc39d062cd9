/*
 * Hands goods over one unit at a time. A press and the hold timer in Update both lead to TakeOne,
 * which asks the owner and lowers the count only on its consent. Add fills the box and, outside
 * the shop mode, starts the pulse that Update advances and Render draws. m_Item, m_Empty and
 * m_Capacity describe the content together and have to change together; picture, texts and gauge
 * are refreshed from them after each change.
 */
#include "src/game/level/salebox.h"

#include "src/game/base/debugtrace.h"
#include "src/game/ui/billingdialogs.h"
#include "src/game/ui/tweenpulse.h"

#include "engine/core/gamedescription.h"
#include "engine/core/settings.h"
#include "engine/core/timesystem.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/imagewidget.h"

#include <cstdlib>
#include <string>

namespace game {

namespace {

struct PulseValues {
    float delay = 0, time = 0, scaleLow = 0, scaleHigh = 0;
};

// An empty value gives 0, and so does text that does not start with a number.
float Number(const mwk::core::CSettingsGroup& group, const char* key) {
    const std::string text = group.GetValue(mwk::core::CSettingsGroup::Key(key)).c_str();
    return text.empty() ? 0.0f : std::strtof(text.c_str(), nullptr);
}

// "damped_sale_box" of the game configuration, read once per process.
const PulseValues& SaleBoxPulse() {
    // The first call fixes the values for good; if the description, a group or the effect is not
    // there at that moment, all four stay 0.
    static const PulseValues values = [] {
        PulseValues v;
        using Key = mwk::core::CSettingsGroup::Key;
        mwk::core::CGameDescription* description = mwk::core::CGameDescription::GetInstance();
        mwk::core::CSettingsGroupPtr config =
                description && description->m_Root ? description->m_Root->FindChild(Key("config")) : nullptr;
        mwk::core::CSettingsGroupPtr effects = config ? config->FindChild(Key("tween_effects")) : nullptr;
        mwk::core::CSettingsGroupPtr effect =
                effects ? effects->FindChildWithValue(Key("effect"), Key("id"), "damped_sale_box") : nullptr;
        if (effect) {
            v.delay = Number(*effect, "delay");
            v.time = Number(*effect, "time");
            v.scaleLow = Number(*effect, "scale_low");
            v.scaleHigh = Number(*effect, "scale_high");
        }
        return v;
    }();
    return values;
}

// The "app" timer group's frame time in milliseconds.
float AppFrameMs() {
    mwk::core::CTimeSystem* time = mwk::core::CTimeSystem::Instance();
    const mwk::core::CTimeSystem::CTimerGroup* app = time ? time->FindGroup("app") : nullptr;
    return app ? static_cast<float>(app->m_Delta) : 0.0f;
}

}  // namespace

CSaleBoxWidget::CSaleBoxWidget(CSaleBoxWidgetCallback* owner, int mode) : m_Owner(owner), m_Mode(mode) {
    // Added to the events the base class already lets in. The release matters as much as the
    // press: it ends the hold.
    SetInputMask(GetInputMask() | mwk::gui::IM_MOUSE_DOWN | mwk::gui::IM_MOUSE_UP | mwk::gui::IM_DOUBLE_CLICK);
}

CSaleBoxWidget::~CSaleBoxWidget() = default;

mwk::misc::CRefHandle<CSaleBoxWidget> CSaleBoxWidget::Create(CSaleBoxWidgetCallback* owner, int mode) {
    mwk::misc::CRefHandle<CSaleBoxWidget> box(new CSaleBoxWidget(owner, mode));
    const char* layout = mode == kShop ? "city_sale_box_widget" : "sale_box_widget";
    // A failed layout is only traced and the box is still returned; UpdatePicture and UpdateGauge
    // skip children they cannot find.
    if (!box->LoadTemplate(mwk::gui::CFixedString88(layout))) DebugTrace("CSaleBoxWidget::Create", "no layout");
    box->UpdatePicture();
    return box;
}

// A shop box checks the product alone, without a limit. The others take a load only whole: with
// capacity 10 and 7 units inside, 3 more of the same product fit and 4 do not. An empty box takes
// a load of any product that is within that product's own capacity.
bool CSaleBoxWidget::CanAccept(const ProductItem& item) const {
    if (m_Mode == kShop) return item.GetProductIndex() == m_Item.GetProductIndex();
    if (item.GetCount() > item.GetBoxCapacity()) return false;
    if (m_Empty) return true;
    return item.GetProductIndex() == m_Item.GetProductIndex() &&
           m_Item.GetCount() + item.GetCount() <= m_Item.GetBoxCapacity();
}

void CSaleBoxWidget::Add(const ProductItem& item) {
    if (m_Mode == kShop) {
        m_Empty = false;
        m_Capacity = kShopUnits;
        m_Item = item;
        // The item replaces the former content, so the count becomes the item's own plus 1000: an
        // item of 0 gives 1000.
        m_Item.AddCount(kShopUnits);
        UpdatePicture();
        SetChildNumber("price", m_Item.GetBuyPrice());
        return;
    }
    if (m_Empty) {
        m_Empty = false;
        // The first load sets product, prices and capacity; later loads only raise the count,
        // until the box has run empty and starts afresh.
        m_Capacity = item.GetBoxCapacity();
        m_Item = item;
        UpdatePicture();
        if (m_Mode == kOrder)
            SetChildImage("price_type", mwk::gui::CFixedString88(item.IsSpecialProduct() ? "dimond"
                                                                                         : "interface_items_big_coin"));
    } else {
        // Neither product nor capacity is checked here; CanAccept is the place that decides this.
        m_Item.AddCount(item.GetCount());
    }
    StartPulse();
    // A count, not a bare number beside the price: "x%d".
    game::SetChildText(this, "count", FormatPackCount(m_Item.GetCount(), 16));
    // The order side shows what a unit costs to buy, the depot and car sides what it sells for.
    SetChildNumber("price", m_Mode == kOrder ? m_Item.GetBuyPrice() : m_Item.GetSellPrice());
    UpdateGauge();
}

bool CSaleBoxWidget::TakeOne() {
    if (m_Empty || m_Item.GetCount() <= 0) return false;
    const int n = m_Item.GetCount();
    mwk::misc::CRefHandle<CSaleBoxWidget> keep(this);  // the owner may take the box out
    // The owner is shown the box's own item, cut to one unit for the call, and gets the true count
    // separately. With 8 units it sees 1 and a countBefore of 8; afterwards the count is 8 again,
    // then 7 if the unit was taken. The restore overwrites any count set on this box during the
    // call.
    if (n > 1) m_Item.SetCount(1);
    const bool ok = m_Owner && m_Owner->OnUnitTaken(m_Item, this, m_Mode, n);
    m_Item.SetCount(n);
    if (ok) m_Item.SubtractCount(1);
    // m_Item keeps its product at count 0; m_Empty is what hides the picture and lets another
    // product in.
    if (m_Item.GetCount() <= 0) m_Empty = true;
    UpdatePicture();
    UpdateGauge();
    if (m_Mode != kShop) game::SetChildText(this, "count", FormatPackCount(m_Item.GetCount(), 16));
    return ok;
}

void CSaleBoxWidget::UpdatePicture() {
    mwk::gui::CWidget* image = GetChildWidget("image");
    if (!image) return;
    if (m_Empty) {
        image->SetFlags(image->GetFlags() | mwk::gui::WF_HIDDEN);
        return;
    }
    image->SetFlags(image->GetFlags() & ~mwk::gui::WF_HIDDEN);
    // An icon set through ShowAs stays in force over later loads until it is set empty.
    SetChildImage("image", m_Icon.IsEmpty() ? m_Item.GetIconImage() : m_Icon);
}

void CSaleBoxWidget::ShowAs(const ConfigId& icon) {
    m_Icon = icon;
    UpdatePicture();
}

void CSaleBoxWidget::UpdateGauge() {
    if (m_Mode == kShop) return;
    mwk::gui::CWidget* gauge = GetChildWidget("progress");
    if (!gauge) return;
    const mwk::gui::CWidgetSize size = gauge->GetSize();
    // Done once, before the first resize, because the full height can be read only while the gauge
    // still has it. Later calls scale that stored height: 5 units of 20 with a height of 80 give
    // 20.
    if (!m_GaugeTurned) {
        m_GaugeTurned = true;
        m_GaugeHeight = size.height;
        // Turned half round about its corner and moved back by its size: it grows upwards from
        // its bottom edge.
        gauge->SetTransform(mwk::misc::CMatrix3x3::Rotation(kGaugeTurn));
        const mwk::misc::CPoint2f pos = gauge->GetPos();
        gauge->SetPosXY(pos.X + size.width, pos.Y + size.height);
    }
    // A capacity of 0 fills nothing rather than dividing by it.
    const float share =
            m_Capacity > 0 ? static_cast<float>(m_Item.GetCount()) / static_cast<float>(m_Capacity) : 0.0f;
    gauge->SetSize(size.width, share * m_GaugeHeight);
}

void CSaleBoxWidget::StartPulse() {
    // Loads added while a pulse runs do not restart it.
    if (m_Pulse) return;
    const PulseValues& v = SaleBoxPulse();
    m_Pulse = std::make_unique<CTweenPulse>(v.scaleLow, v.scaleHigh, v.delay, v.time);
}

// The first unit goes at once; only then does the 500 ms wait for the next begin.
void CSaleBoxWidget::Press() {
    TakeOne();
    m_Held = true;
    m_RepeatMs = kFirstRepeatMs;
}

bool CSaleBoxWidget::OnMouseDown(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) {
    CWidget::OnMouseDown(p, button, modifiers, pass);
    // Only pass 0 acts, so an event delivered in several passes takes a single unit.
    if (pass != 0) return false;
    Press();
    return true;
}

bool CSaleBoxWidget::OnDoubleClick(mwk::gui::CPoint2i p, std::uint32_t modifiers, int pass) {
    CWidget::OnDoubleClick(p, modifiers, pass);
    if (pass != 0) return false;
    Press();
    return true;
}

bool CSaleBoxWidget::OnMouseUp(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) {
    CWidget::OnMouseUp(p, button, modifiers, pass);
    // Lets go in whatever pass the release arrives, and leaves the event unhandled.
    m_Held = false;
    return false;
}

int CSaleBoxWidget::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    (void)sender;
    // The box's own parts do not speak to the dialog: only the box acts on input.
    if (name && std::string(name) == "lost_over") m_Held = false;
    return 0;
}

void CSaleBoxWidget::Update() {
    CWidget::Update();
    const float frameMs = AppFrameMs();
    if (m_Pulse) {
        // The pulse is fed seconds while the hold below counts milliseconds: a 16 ms frame is
        // 0.016 here and 16 there. m_Scale keeps the last value once the pulse is gone.
        m_Scale = m_Pulse->Update(frameMs / 1000.0f);
        if (m_Pulse->IsFinished()) m_Pulse.reset();
    }
    if (m_Held && m_Item.GetCount() > 0 && !m_Empty) {
        m_RepeatMs -= frameMs;
        if (m_RepeatMs <= 0.0f) {
            // Set anew rather than carried over, so a hold gives at most one unit a frame: a frame
            // of 200 ms yields one, not four.
            m_RepeatMs = kRepeatMs;
            TakeOne();
        }
    }
}

void CSaleBoxWidget::Render(mwk::graphics::CRenderer& renderer) {
    if (m_Scale == 1.0f) {
        CWidget::Render(renderer);
        return;
    }
    const mwk::gui::CWidgetSize& size = GetActualSize();
    const float cx = size.width / 2.0f, cy = size.height / 2.0f;
    mwk::misc::CMatrix3x3 scaled, about;
    // Moves the centre to the origin, scales, and moves it back. For a box of 100 by 60 at scale
    // 1.2 the centre (50, 30) stays put and the corner (0, 0) goes to (-10, -6).
    mwk::misc::CMatrix3x3::Translation(-cx, -cy).Multiply(scaled, mwk::misc::CMatrix3x3::MakeScale(m_Scale, m_Scale));
    scaled.Multiply(about, mwk::misc::CMatrix3x3::Translation(cx, cy));
    renderer.PushTransform();
    renderer.MultiplyTransform(about);
    CWidget::Render(renderer);
    renderer.PopTransform();
}

}  // namespace game
