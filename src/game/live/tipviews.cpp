#include "src/game/live/tipviews.h"

#include "engine/core/log.h"
#include "engine/core/timesystem.h"
#include "engine/gui/basewindow.h"
#include "engine/gui/buttonwidget.h"
#include "engine/gui/labelwidget.h"
#include "qe/actions.h"
#include "src/game/base/gameconstants.h"
#include "src/game/live/decimaltext.h"
#include "src/game/live/tutorialmanager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>
#include <string>

namespace game {

namespace {

using mwk::gui::CBaseWidget;
using mwk::gui::CWidgetSize;
using mwk::misc::CPoint2f;

// The enabled button shown at `p` (in `w`'s coordinates), the topmost first; windows over
// `w` are not looked into.
mwk::gui::CButtonWidget* ButtonAt(CBaseWidget& w, mwk::gui::CPoint2i p) {
    constexpr std::uint32_t kGone = mwk::gui::WF_HIDDEN | mwk::gui::WF_REMOVE | mwk::gui::WF_DISABLED;
    const CBaseWidget::ChildList children = w.GetChildren();
    for (const mwk::gui::CWidgetRef& child : children) {
        if (!child || (child->GetFlags() & kGone) || dynamic_cast<mwk::gui::CBaseWindow*>(child.Get())) continue;
        mwk::gui::CPoint2i local;
        if (!child->ParentToLocal(local, p)) continue;
        if (auto* button = dynamic_cast<mwk::gui::CButtonWidget*>(child.Get())) {
            if (!button->IsButtonDisabled() && button->HitTest(local)) return button;
            continue;
        }
        if (mwk::gui::CButtonWidget* found = ButtonAt(*child, local)) return found;
    }
    return nullptr;
}

constexpr float kLeftX0 = 240.0f;
constexpr float kUpperY = 0.0f;
constexpr float kLowerY = 740.0f;
// With the arrow the view goes up only when the point is this far below the middle.
constexpr float kArrowMargin = 62.0f;

// The ten parts of the balloon that a pointer-only widget hides.
const char* const kBalloonParts[] = {"dialog_balloon_right", "dialog_balloon_left", "dialog_left_text",
                                     "dialog_right_text",    "dialog_person_left",  "dialog_person_right",
                                     "title_left",           "title_right",         "tap_hint_left",
                                     "tap_hint_right"};

bool IsLeft(const TutorialStep& step) { return std::strstr(step.GetAlign().c_str(), "left") != nullptr; }

bool IsStep(const TutorialStep& step, const char* name) { return step.GetName().CompareCStr(name) == 0; }

void loadLayout(CBaseWidget* view, const char* layout) {
    if (!view->LoadTemplate(mwk::gui::CFixedString88(layout)))
        mwk::core::CLog::Instance()->LogMessage("tutorial", 3, "tip layout '%s' is missing", layout);
}

// Mirrored about its left edge, then moved right by its width: the same place, drawn the
// other way round.
void Mirror(mwk::gui::CWidget* part) {
    if (!part) return;
    part->SetTransform(mwk::misc::CMatrix3x3().Set(-1, 0, 0, 0, 1, 0, 0, 0, 1));
    part->SetPosXY(part->GetPos().X + part->GetActualSize().width, part->GetPos().Y);
}

// The side of the step: one balloon, portrait, title and text shown and filled, the other
// side hidden; the tap hints of the other side hidden. Returns x0.
float ApplySide(CBaseWidget* view, const TutorialStep& step, const char* tapLeft, const char* tapRight) {
    const bool left = IsLeft(step);
    const char* side = left ? "left" : "right";
    const char* other = left ? "right" : "left";
    const std::string balloon = std::string("dialog_balloon_") + side;
    const std::string person = std::string("dialog_person_") + side;
    const std::string text = std::string("dialog_") + side + "_text";
    const std::string title = std::string("title_") + side;
    ShowChildWidget(view, balloon);
    HideChildWidget(view, std::string("dialog_balloon_") + other);
    ShowChildWidget(view, person);
    HideChildWidget(view, std::string("dialog_person_") + other);
    ShowChildWidget(view, text);
    HideChildWidget(view, std::string("dialog_") + other + "_text");
    ShowChildWidget(view, title);
    HideChildWidget(view, std::string("title_") + other);
    HideChildWidget(view, left ? tapRight : tapLeft);
    SetChildTextUtf8(view, text, step.GetText().c_str());
    SetChildTextUtf8(view, title, step.GetTitle().c_str());
    if (!left) {
        Mirror(GetChildWidget(view, balloon));
        Mirror(GetChildWidget(view, person));
    }
    const int speaker = ReadDecimal(step.GetSpeaker().c_str());
    if (speaker < 0) {
        HideChildWidget(view, person);
    } else {
        const SpeakerConfig& config = CGameConstants::GetInstance().GetSpeakerConfig(speaker);
        if (!config.icons.empty() && !config.icons[0].IsEmpty()) SetChildImage(view, person, config.icons[0]);
    }
    return left ? kLeftX0 : 0.0f;
}

// A drawn box in the coordinates of some ancestor.
struct Box {
    float left, top, right, bottom;
    float Overlap(const Box& o) const {
        const float w = std::min(right, o.right) - std::max(left, o.left);
        const float h = std::min(bottom, o.bottom) - std::max(top, o.top);
        return w > 0 && h > 0 ? w * h : 0.0f;
    }
};

// The box a widget is drawn in, in the coordinates of `top` (an ancestor, or null for the
// root): its corners through every transform and position on the way up.
Box BoxIn(const CBaseWidget* widget, const CBaseWidget* top) {
    const CWidgetSize size = widget->GetActualSize();
    CPoint2f corners[4] = {{0, 0}, {size.width, 0}, {size.width, size.height}, {0, size.height}};
    for (const CBaseWidget* w = widget; w && w != top; w = w->GetParent())
        for (CPoint2f& c : corners) c = w->GetTransform().Transform(c) + w->GetPos();
    Box box{corners[0].X, corners[0].Y, corners[0].X, corners[0].Y};
    for (const CPoint2f& c : corners) {
        box.left = std::min(box.left, c.X);
        box.right = std::max(box.right, c.X);
        box.top = std::min(box.top, c.Y);
        box.bottom = std::max(box.bottom, c.Y);
    }
    return box;
}

// The upper place of a view: below the parent's top band (the level's goal display and money
// counter, or the map's counters of lives, stars, gems and keys) when it has one, so that the
// balloon and its text do not cover them.
float UpperY(const CBaseWidget* view, const CBaseWidget* parent) {
    const mwk::gui::CWidget* band = nullptr;
    for (const char* name : {"top_gui", "top_back"})
        if (const mwk::gui::CWidget* found = parent ? GetChildWidget(parent, name) : nullptr;
            found && !(found->GetFlags() & mwk::gui::WF_HIDDEN) && !band)
            band = found;
    if (!band) return kUpperY;
    float top = 0;  // the balloon's top inside the view
    if (const mwk::gui::CWidget* balloon = GetChildWidget(view, "dialog_balloon_left")) top = balloon->GetPos().Y;
    return std::max(kUpperY, band->GetPos().Y + band->GetActualSize().height - top);
}

// Whether the view placed at (x, y) would cover the point with a shown part other than its
// pointers (which end at the point).
bool Covers(const CBaseWidget* view, float x, float y, const CPoint2f& p) {
    for (const auto& ref : view->GetChildren()) {
        const CBaseWidget* child = ref.Get();
        if (child->GetFlags() & mwk::gui::WF_HIDDEN) continue;
        const std::string name = child->GetName().Str();
        if (name == "arrow" || name == "finger") continue;
        const Box b = BoxIn(child, view);
        if (p.X >= x + b.left && p.X < x + b.right && p.Y >= y + b.top && p.Y < y + b.bottom) return true;
    }
    return false;
}

// The upper or the lower place, as the rule chose it, unless the view would cover its point
// there and not at the other one: a point just below the middle lies inside the lower balloon.
bool Upper(const CBaseWidget* view, bool upper, const CPoint2f& upperAt, const CPoint2f& lowerAt, const CPoint2f& p) {
    const CPoint2f& at = upper ? upperAt : lowerAt;
    const CPoint2f& other = upper ? lowerAt : upperAt;
    return Covers(view, at.X, at.Y, p) && !Covers(view, other.X, other.Y, p) ? !upper : upper;
}

// The arrow at the point (flipped down near the top and left near the right edge) and the
// view above or below the point; the arrow keeps pointing at the point. Returns where the
// view went.
CPoint2f PlaceWithArrow(CBaseWidget* view, const TutorialStep& step, float& x0, const CWidgetSize& area,
                        const CPoint2f& p, bool widget, float upperY) {
    mwk::gui::CWidget* arrow = GetChildWidget(view, "arrow");
    float ax = p.X, ay = p.Y;
    if (arrow) {
        const CWidgetSize size = arrow->GetActualSize();
        arrow->SetTransform(mwk::misc::CMatrix3x3());
        ax = p.X + size.width / 2;
        ay = p.Y - 1.5f * size.height;
        bool flipX = false, flipY = false;
        if (ay < size.height) {
            ay = p.Y + 1.5f * size.height;
            flipY = true;
        }
        if (ax > area.width - size.width) {
            ax = p.X - size.width / 2;
            flipX = true;
        }
        if (flipX || flipY) arrow->SetTransform(mwk::misc::CMatrix3x3::MakeScale(flipX ? -1 : 1, flipY ? -1 : 1));
        ShowChildWidget(view, "arrow");
    }
    CPoint2f upper{x0, upperY};
    if (widget && IsStep(step, "buy_first_pack_bufs_step2")) upper.Y = -240.0f;
    if (widget && IsStep(step, "powder_production_speed_up")) upper.X += 100.0f;
    const bool up = Upper(view, p.Y > area.height / 2 + kArrowMargin, upper, {x0, kLowerY}, p);
    const float y = up ? upper.Y : kLowerY;
    if (up) x0 = upper.X;
    view->SetPosXY(x0, y);
    if (arrow) arrow->SetPosXY(ax - x0, ay - y);
    return {x0, y};
}

// The place of a view without the arrow: above or below the middle (no margin).
float PlainY(const CBaseWidget* view, float x0, const CWidgetSize& area, const CPoint2f& p, float upperY) {
    return Upper(view, p.Y > area.height / 2, {x0, upperY}, {x0, kLowerY}, p) ? upperY : kLowerY;
}

// The finger's tip at the point, the widget above or below the middle (no margin).
void PlaceWithFinger(CBaseWidget* view, float x0, const CWidgetSize& area, const CPoint2f& p, float upperY) {
    const float y = PlainY(view, x0, area, p, upperY);
    view->SetPosXY(x0, y);
    if (mwk::gui::CWidget* finger = GetChildWidget(view, "finger")) {
        finger->SetPosXY(p.X - x0, p.Y - finger->GetActualSize().height - y);
        ShowChildWidget(view, "finger");
    }
}

// What a tip must leave readable and pressable: the shown buttons and texts below `widget`,
// in the coordinates of `top`; `skip` (the tip) and its subtree are left out.
void CollectObstacles(const CBaseWidget* widget, const CBaseWidget* top, const CBaseWidget* skip,
                      std::vector<Box>& buttons, std::vector<Box>& texts) {
    for (const auto& ref : widget->GetChildren()) {
        const CBaseWidget* child = ref.Get();
        if (child == skip || (child->GetFlags() & mwk::gui::WF_HIDDEN)) continue;
        if (dynamic_cast<const mwk::gui::CButtonWidget*>(child)) {
            buttons.push_back(BoxIn(child, top));
            continue;
        }
        if (auto* label = dynamic_cast<const mwk::gui::CLabelWidget*>(child); label && !label->GetText().empty())
            texts.push_back(BoxIn(child, top));
        CollectObstacles(child, top, skip, buttons, texts);
    }
}

// The box of the screen in the coordinates of `widget`: the logical screen (the size of the
// topmost ancestor when that is not known), brought back through the place of that ancestor
// (a window shown over another is drawn at its owner's place) and the scale and place of the
// widget within it.
Box ScreenIn(const CBaseWidget* widget) {
    const CBaseWidget* root = widget;
    while (root->GetParent()) root = root->GetParent();
    const CWidgetSize size = widget->GetActualSize(), rootSize = root->GetActualSize();
    Box screen{0, 0, rootSize.width, rootSize.height};
    if (const ScreenSizes sizes = GetScreenSizes(); sizes.screenWidth > 0 && sizes.screenHeight > 0) {
        CPoint2f origin;
        root->GetAbsolutePos(origin, true);
        screen = {-origin.X, -origin.Y, static_cast<float>(sizes.screenWidth) - origin.X,
                  static_cast<float>(sizes.screenHeight) - origin.Y};
    }
    if (root == widget || size.width <= 0 || size.height <= 0) return screen;
    const Box at = BoxIn(widget, root);
    const float sx = (at.right - at.left) / size.width, sy = (at.bottom - at.top) / size.height;
    if (sx <= 0 || sy <= 0) return screen;
    return {(screen.left - at.left) / sx, (screen.top - at.top) / sy, (screen.right - at.left) / sx,
            (screen.bottom - at.top) / sy};
}

bool IsPointer(const CBaseWidget* part) {
    const std::string name = part->GetName().Str();
    return name == "arrow" || name == "finger";
}

// The box of the view's shown parts but its pointers, in the coordinates of the parent it is
// placed in (through the view's own place and scale); false when nothing is shown.
bool PartsIn(const CBaseWidget* view, const CBaseWidget* parent, Box& parts) {
    bool any = false;
    for (const auto& ref : view->GetChildren()) {
        const CBaseWidget* child = ref.Get();
        if ((child->GetFlags() & mwk::gui::WF_HIDDEN) || IsPointer(child)) continue;
        const Box b = BoxIn(child, parent);
        parts = any ? Box{std::min(parts.left, b.left), std::min(parts.top, b.top), std::max(parts.right, b.right),
                          std::max(parts.bottom, b.bottom)}
                    : b;
        any = true;
    }
    return any;
}

// Whether the view's balloon, texts and tap hint stand whole on the screen where it is placed;
// true where no screen is known (nothing is drawn).
bool WholeOnScreen(const CBaseWidget* view, const CBaseWidget* parent) {
    Box parts{};
    if (const ScreenSizes sizes = GetScreenSizes(); sizes.screenWidth <= 0 || sizes.screenHeight <= 0) return true;
    if (!parent || !PartsIn(view, parent, parts)) return true;
    const Box screen = ScreenIn(parent);
    constexpr float kSlack = 0.5f;
    return parts.left >= screen.left - kSlack && parts.top >= screen.top - kSlack &&
           parts.right <= screen.right + kSlack && parts.bottom <= screen.bottom + kSlack;
}

// The shown one of a pair of side parts.
mwk::gui::CWidget* ShownSide(CBaseWidget* view, const char* left, const char* right) {
    for (const char* name : {left, right})
        if (mwk::gui::CWidget* part = GetChildWidget(view, name); part && !(part->GetFlags() & mwk::gui::WF_HIDDEN))
            return part;
    return nullptr;
}

// The balloon is laid out for the longest texts; without a tap hint below the text it ends a
// margin below the text it holds, so that a tip in a dialog covers no more than it says.
void TrimToText(CBaseWidget* view) {
    constexpr float kMargin = 40.0f;
    for (const char* hint : {"tap_hint_left", "tap_hint_right", "tap_continue_left", "tap_continue_right"})
        if (const mwk::gui::CWidget* part = GetChildWidget(view, hint); part && !(part->GetFlags() & mwk::gui::WF_HIDDEN))
            return;
    mwk::gui::CWidget* balloon = ShownSide(view, "dialog_balloon_left", "dialog_balloon_right");
    auto* text = dynamic_cast<mwk::gui::CLabelWidget*>(ShownSide(view, "dialog_left_text", "dialog_right_text"));
    if (!balloon || !text) return;
    CWidgetSize used;
    text->GetContentSize(used);
    const CWidgetSize box = text->GetActualSize();
    if (used.height <= 0 || used.height >= box.height) return;
    text->SetSize(box.width, used.height);
    const CWidgetSize outline = balloon->GetActualSize();
    const float bottom = text->GetPos().Y + used.height + kMargin;
    if (bottom - balloon->GetPos().Y < outline.height) balloon->SetSize(outline.width, bottom - balloon->GetPos().Y);
}

// Below this a tip's text is too small to read.
constexpr float kReadableScale = 0.8f;

// A tip laid out for the whole screen does not fit a dialog. There it goes without its portrait,
// scaled down no further than it stays readable, to the place on the screen where it covers
// the least of the dialog (its buttons and the point it shows weigh more than its texts),
// nearest the point among equals. The arrow and the finger keep their places in the parent.
void FitInside(CBaseWidget* view, const CBaseWidget* parent, const CPoint2f& point) {
    HideChildWidget(view, "dialog_person_left");
    HideChildWidget(view, "dialog_person_right");
    TrimToText(view);
    std::vector<Box> parts;
    std::vector<bool> isText;
    Box content{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()};
    for (const auto& ref : view->GetChildren()) {
        const CBaseWidget* child = ref.Get();
        if (child->GetFlags() & mwk::gui::WF_HIDDEN) continue;
        const std::string name = child->GetName().Str();
        if (name == "arrow" || name == "finger") continue;
        parts.push_back(BoxIn(child, view));
        const auto* label = dynamic_cast<const mwk::gui::CLabelWidget*>(child);
        isText.push_back(label && !label->GetText().empty());
        content = {std::min(content.left, parts.back().left), std::min(content.top, parts.back().top),
                   std::max(content.right, parts.back().right), std::max(content.bottom, parts.back().bottom)};
    }
    if (parts.empty()) return;
    struct Obstacle {
        Box box;
        float weight;
    };
    std::vector<Obstacle> obstacles;
    {
        std::vector<Box> buttons, texts;
        CollectObstacles(parent, parent, view, buttons, texts);
        for (const Box& b : buttons) obstacles.push_back({b, 4.0f});
        for (const Box& t : texts) obstacles.push_back({t, 1.0f});
    }
    constexpr float kPointReach = 60.0f;
    obstacles.push_back(
            {{point.X - kPointReach, point.Y - kPointReach, point.X + kPointReach, point.Y + kPointReach}, 16.0f});
    // Inside the dialog where the tip fits there, else anywhere on the screen.
    const Box screen = ScreenIn(parent);
    const CWidgetSize own = parent->GetActualSize();
    const Box dialog{std::max(screen.left, 0.0f), std::max(screen.top, 0.0f), std::min(screen.right, own.width),
                     std::min(screen.bottom, own.height)};

    // Where the pointers are, in the parent, before the view moves.
    const CPoint2f from = view->GetPos();
    std::vector<std::pair<mwk::gui::CWidget*, CPoint2f>> pointers;
    for (const char* name : {"arrow", "finger"})
        if (mwk::gui::CWidget* pointer = GetChildWidget(view, name)) pointers.emplace_back(pointer, pointer->GetPos() + from);
    // The shown pointers stay where they are: the view's texts keep a margin clear of them.
    std::vector<Box> pointerBoxes;
    for (const auto& [pointer, at] : pointers) {
        if (pointer->GetFlags() & mwk::gui::WF_HIDDEN) continue;
        const Box b = BoxIn(pointer, view);
        pointerBoxes.push_back({b.left + from.X, b.top + from.Y, b.right + from.X, b.bottom + from.Y});
    }
    constexpr float kTextMargin = 16.0f;

    constexpr float kStep = 20.0f;
    float bestCost = std::numeric_limits<float>::max(), bestDistance = 0, bestScale = 1;
    CPoint2f best = from;
    for (const Box* area : {&dialog, &screen})
    for (const float scale : {1.0f, 0.9f, kReadableScale}) {
        if (area == &screen && bestCost < std::numeric_limits<float>::max()) break;  // it fitted the dialog
        const float minX = area->left - content.left * scale, maxX = area->right - content.right * scale;
        const float minY = area->top - content.top * scale, maxY = area->bottom - content.bottom * scale;
        if (maxX < minX || maxY < minY) continue;
        for (float y = minY; y <= maxY + 0.5f; y += kStep)
            for (float x = minX; x <= maxX + 0.5f; x += kStep) {
                float cost = 0;
                for (std::size_t i = 0; i < parts.size(); ++i) {
                    const Box& p = parts[i];
                    const Box at{x + p.left * scale, y + p.top * scale, x + p.right * scale, y + p.bottom * scale};
                    for (const Obstacle& o : obstacles) cost += o.weight * at.Overlap(o.box);
                    if (!isText[i]) continue;
                    const Box around{at.left - kTextMargin, at.top - kTextMargin, at.right + kTextMargin,
                                     at.bottom + kTextMargin};
                    for (const Box& b : pointerBoxes) cost += 8.0f * around.Overlap(b);
                }
                const float cx = x + (content.left + content.right) * scale / 2 - point.X;
                const float cy = y + (content.top + content.bottom) * scale / 2 - point.Y;
                const float distance = cx * cx + cy * cy;
                if (cost < bestCost || (cost == bestCost && scale == bestScale && distance < bestDistance)) {
                    bestCost = cost;
                    bestDistance = distance;
                    bestScale = scale;
                    best = {x, y};
                }
            }
        if (bestCost == 0) break;
    }
    view->SetTransform(mwk::misc::CMatrix3x3::MakeScale(bestScale, bestScale));
    view->SetPosXY(best.X, best.Y);
    for (auto& [pointer, at] : pointers)
        pointer->SetPosXY((at.X - best.X) / bestScale, (at.Y - best.Y) / bestScale);
}

}  // namespace

// ---- Widget

CTipWidget::CTipWidget(CTutorialTip* tip, const CBaseWidget* parent, const CPoint2f& point, bool arrow, bool finger)
    : m_Tip(tip), m_Arrow(arrow), m_Finger(finger) {
    loadLayout(this, "tutorial_widget");
    const TutorialStep& step = *tip->GetStep();
    m_BaseX0 = ApplySide(this, step, "tap_hint_left", "tap_hint_right");
    if (!IsStep(step, "powder_production_map")) {
        game::HideChildWidget(this, "tap_hint_left");
        game::HideChildWidget(this, "tap_hint_right");
    }
    m_UpperY = UpperY(this, parent);
    if (tip->IsPointerOnly())
        for (const char* part : kBalloonParts) game::HideChildWidget(this, part);
    Place(parent, point);
}

CTipWidget::~CTipWidget() {
    if (m_Tip) m_Tip->Detach(this);
}

void CTipWidget::Place(const CBaseWidget* parent, const CPoint2f& point) {
    const CWidgetSize area = parent ? parent->GetActualSize() : CWidgetSize();
    const TutorialStep& step = *m_Tip->GetStep();
    SetTransform(mwk::misc::CMatrix3x3());
    m_X0 = m_BaseX0;
    if (!m_Arrow) game::HideChildWidget(this, "arrow");
    if (!m_Finger) game::HideChildWidget(this, "finger");
    if (m_Arrow) PlaceWithArrow(this, step, m_X0, area, point, true, m_UpperY);
    if (m_Finger) PlaceWithFinger(this, m_X0, area, point, m_UpperY);
    if (!m_Arrow && !m_Finger) SetPosXY(m_X0, PlainY(this, m_X0, area, point, m_UpperY));
    // The places above are the screen's: inside a dialog (a window shown over another) the
    // view would hang out of it.
    const CWidgetSize size = GetActualSize();
    const auto* window = dynamic_cast<const mwk::gui::CBaseWindow*>(parent);
    const bool dialog = window && window->GetOwner();
    // The same where the screen ends before the parent does (a wide screen is lower than the
    // view's places assume).
    if ((dialog && (GetPos().Y + size.height > area.height || GetPos().X + size.width > area.width)) ||
        !WholeOnScreen(this, parent))
        FitInside(this, parent, point);
}

void CTipWidget::Close() {
    if (m_Pause) CTutorialManager::PauseLevel(false);
    m_Pause = false;
    AddFlags(mwk::gui::WF_REMOVE);
}

void CTipWidget::Update() {
    CWidget::Update();
    const mwk::gui::CBaseWindow* window = nullptr;
    for (const CBaseWidget* w = GetParent(); w && !window; w = w->GetParent())
        window = dynamic_cast<const mwk::gui::CBaseWindow*>(w);
    const bool under = window && window->GetChildWindow();
    if (under == m_UnderWindow) return;
    m_UnderWindow = under;
    if (under)
        AddFlags(mwk::gui::WF_HIDDEN);
    else
        SetFlags(GetFlags() & ~static_cast<std::uint32_t>(mwk::gui::WF_HIDDEN));
}

void CTipWidget::PlaceAt(const CPoint2f& point) {
    Place(GetParent(), point);
}

void CTipWidget::PlaceBefore(CBaseWidget* sibling) {
    CBaseWidget* parent = GetParent();
    if (!parent || !sibling || sibling->GetParent() != parent) return;
    parent->InsertChildBefore(mwk::gui::CWidgetRef(this), mwk::gui::CWidgetRef(static_cast<mwk::gui::CWidget*>(sibling)));
}

// ---- Window

CTipWindow::CTipWindow(CTutorialTip* tip, CWindow* owner, const CPoint2f& point, bool pause, bool arrow,
                       bool lockFader)
    : m_Tip(tip), m_OwnerWindow(owner), m_Pause(pause), m_Arrow(arrow) {
    if (lockFader && owner) {
        owner->LockFader();
        m_FaderLocked = true;
    }
    loadLayout(this, "tutorial_dialog");
    const TutorialStep& step = *tip->GetStep();
    m_X0 = ApplySide(this, step, "tap_continue_left", "tap_continue_right");
    if (m_Arrow)
        PlaceWithArrow(this, step, m_X0, GetActualSize(), point, false, UpperY(this, owner));
    else
        game::HideChildWidget(this, "arrow");
    // Its places are taken in its owner's coordinates: over a dialog that stands lower on the
    // screen they may hang off it, and the player could neither read it nor see how it goes.
    if (owner && !WholeOnScreen(this, owner)) FitInside(this, owner, point);
    if (m_Pause) {
        CTutorialManager::PauseLevel(true);
        m_LevelPaused = true;
    }
    m_Delay = m_Actions.Add(
        new qe::actions::CDelayAction(kTapGuardMs, mwk::core::CTimeSystem::Instance()->FindGroup("app")), nullptr, 0,
        true);
}

CTipWindow::~CTipWindow() {
    // Without OnClose the owner is gone or never had us: nothing of it is touched.
    m_OwnerWindow = nullptr;
    Leave();
    m_Delay = nullptr;
}

bool CTipWindow::IsTapGuardOver() const {
    return m_Delay && (m_Delay->IsFinished() || m_Delay->GetElapsed() >= static_cast<std::int32_t>(kTapGuardMs));
}

int CTipWindow::OnEvent(const char* name, CBaseWidget* sender) {
    if (name && std::strcmp(name, "pressed") == 0) {
        CloseWindow();
        return 1;
    }
    return CWindowClose::OnEvent(name, sender);
}

bool CTipWindow::OnTap(mwk::gui::CPoint2i p, int pass) {
    if (pass != 0) return false;
    if (!IsTapGuardOver() || (GetFlags() & mwk::gui::WF_REMOVE)) return true;
    // A tap beside the balloon on a button of the window under it was meant for that button:
    // the tip goes as "Tap to continue" says, and the button does what it says.
    const mwk::misc::CRefHandle<CWindow> owner(m_OwnerWindow);
    const mwk::gui::CWidgetSize& size = GetActualSize();
    const bool onTip = p.x >= 0 && p.y >= 0 && static_cast<float>(p.x) < size.width && static_cast<float>(p.y) < size.height;
    mwk::misc::CRefHandle<mwk::gui::CButtonWidget> under;
    if (!onTip && owner && size.width > 0.0f && size.height > 0.0f) {
        CPoint2f corners[4];
        GetTransformedCorners(corners);
        const float u = static_cast<float>(p.x) / size.width, v = static_cast<float>(p.y) / size.height;
        const CPoint2f at(corners[0].X + (corners[1].X - corners[0].X) * u + (corners[3].X - corners[0].X) * v,
                          corners[0].Y + (corners[1].Y - corners[0].Y) * u + (corners[3].Y - corners[0].Y) * v);
        under = mwk::misc::CRefHandle<mwk::gui::CButtonWidget>(
                ButtonAt(*owner, {static_cast<std::int32_t>(std::lround(at.X)), static_cast<std::int32_t>(std::lround(at.Y))}));
    }
    CloseWindow();
    if (!under || !(GetFlags() & mwk::gui::WF_REMOVE)) return true;
    // Gone before the press, so that the owner answers it as it does with no tip.
    if (owner->GetChildWindow().Get() == this) owner->CloseChildWindow();
    if (under->GetParent() && !under->IsButtonDisabled()) under->FireEvent();
    return true;
}

void CTipWindow::Update() {
    CWindowClose::Update();
    m_Actions.Update();
}

void CTipWindow::CloseWindow() {
    if (m_Left || (GetFlags() & mwk::gui::WF_REMOVE)) return;
    if (m_Tip->GetStep()->GetLink().Length() != 0 && m_Tip->AdvanceToLink()) return;
    m_ClosedByPlayer = true;
    ResumeLevel();
    if (m_Delay) m_Delay->Cancel();
    CWindow::Close();
}

bool CTipWindow::OnClose() {
    const bool closing = CWindowClose::OnClose();
    if (closing) Leave();
    return closing;
}

void CTipWindow::SetTexts(const char* title, const char* text) {
    const bool left = IsLeft(*m_Tip->GetStep());
    SetChildTextUtf8(left ? "title_left" : "title_right", title ? title : "");
    SetChildTextUtf8(left ? "dialog_left_text" : "dialog_right_text", text ? text : "");
}

void CTipWindow::ResumeLevel() {
    if (!m_LevelPaused) return;
    m_LevelPaused = false;
    CTutorialManager::PauseLevel(false);
}

void CTipWindow::Leave() {
    if (m_Left) return;
    m_Left = true;
    if (m_FaderLocked && m_OwnerWindow) m_OwnerWindow->UnlockFader();
    m_FaderLocked = false;
    m_OwnerWindow = nullptr;
    // A window its owner closes must not leave the level paused.
    ResumeLevel();
    if (m_Delay) m_Delay->Cancel();
    const CTutorialTip::Handle tip = m_Tip;
    // The steps go with the manager (at shut-down): nothing is left to complete or hide.
    if (!CTutorialManager::GetExisting()) return;
    if (m_ClosedByPlayer)
        tip->CompleteAndHide();
    else
        tip->Detach(this);  // closed by its owner: no longer on screen, nothing completed
}

}  // namespace game
