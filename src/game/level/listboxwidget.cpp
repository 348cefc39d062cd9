/*
 * Lays child widgets end to end by placing each new one at the far edge of the last, then resizes
 * the list to its contents. An item is held twice, in m_Items for its order and among the children
 * for the widget tree, so taking it out of m_Items does not yet take it out of the tree. Removal
 * therefore spans updates: RemoveItem flags the widget, and one moving up from the slave waits in
 * m_Incoming until it has no parent, when Update appends it here.
 */
#include "src/game/level/listboxwidget.h"

#include "engine/core/log.h"
#include "engine/core/settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace game {

namespace {

// The value as a whole number; empty gives 0, and so does anything that is not a number
// (with a log line).
int ReadInt(const std::string& text, const char* key) {
    if (text.empty()) return 0;
    // strtol sets errno only on failure, so a value left by an earlier call would make a good
    // number look bad.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // strtol stops at the first character it can't use: "12px" leaves end at the "p" and is
    // refused whole, not read as 12. The bounds count where long has 64 bits: 2147483648 fits
    // there without an error but not in an int.
    if (errno != 0 || end == text.c_str() || *end != '\0' || v < -2147483647L - 1 || v > 2147483647L) {
        mwk::core::CLog::Instance()->LogMessage("game", 3, "listbox_widget: '%s' of '%s' is not a number, 0 taken",
                                                text, key);
        return 0;
    }
    return static_cast<int>(v);
}

}  // namespace

CListBoxWidget::CListBoxWidget() : mwk::gui::CWidget(std::string_view(), 0, 0) {}

CListBoxWidget::~CListBoxWidget() {
    m_Incoming.clear();
    m_Items.clear();
    m_SlaveName.clear();
}

void CListBoxWidget::Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) {
    mwk::gui::CWidget::Load(element, templates);
    if (!element) return;
    using Key = mwk::core::CSettingsGroup::Key;
    if (element->HasValue(Key("horizontal"))) m_Horizontal = element->GetValue(Key("horizontal")) == "true";
    if (element->HasValue(Key("max_items"))) m_MaxItems = ReadInt(element->GetValue(Key("max_items")), "max_items");
    // Only the name is kept here; SetParent looks the widget up, so Load has to run before the
    // list gets its parent.
    m_SlaveName = element->HasValue(Key("slave")) ? element->GetValue(Key("slave")) : std::string();
}

void CListBoxWidget::SetParent(mwk::gui::CBaseWidget* parent) {
    mwk::gui::CWidget::SetParent(parent);
    if (!parent || m_SlaveName.empty()) return;
    if (auto* slave = dynamic_cast<CListBoxWidget*>(parent->FindChild(std::string_view(m_SlaveName), false).Get()))
        m_Slave = slave;
}

void CListBoxWidget::Update() {
    // The items are children: the tree's update has just run each of them, in order. An item
    // coming up from the slave joins once the slave has let it go.
    for (auto it = m_Incoming.begin(); it != m_Incoming.end();) {
        if ((*it)->GetParent()) {
            ++it;
            continue;
        }
        // Holds a reference across the erase, which drops the one kept in m_Incoming.
        mwk::gui::CWidgetRef item = *it;
        it = m_Incoming.erase(it);
        // The flag was meant for the slave's tree; left on, it would have the item removed from
        // this list too.
        item->SetFlags(item->GetFlags() & ~mwk::gui::WF_REMOVE);
        AddItem(item.Get());
    }
}

void CListBoxWidget::AddItem(mwk::gui::CWidget* widget) {
    if (!widget) return;
    // A limit of -1 means none, and a full list without a slave still appends. With a limit of 3
    // and a slave, the fourth widget goes to the slave, which applies its own limit in turn.
    if (m_MaxItems != -1 && static_cast<int>(m_Items.size()) >= m_MaxItems && m_Slave) {
        m_Slave->AddItem(widget);
        return;
    }
    mwk::misc::CPoint2f at;
    if (!m_Items.empty()) {
        const mwk::gui::CWidget& last = *m_Items.back();
        at = last.GetPos();
        if (m_Horizontal)
            at.X += last.GetActualSize().width;
        else
            at.Y += last.GetActualSize().height;
    }
    widget->SetPos(at);
    m_Items.emplace_back(widget);
    AddChild(mwk::gui::CWidgetRef(widget));
    FitToItems();
}

mwk::gui::CWidgetRef CListBoxWidget::DetachItem(mwk::gui::CWidget* widget) {
    bool found = false;
    for (auto it = m_Items.begin(); it != m_Items.end();) {
        if (!found && it->Get() == widget) {
            it = m_Items.erase(it);
            found = true;
            continue;
        }
        if (found) {
            mwk::misc::CPoint2f p = (*it)->GetPos();
            if (m_Horizontal)
                p.X -= (*it)->GetActualSize().width;
            else
                p.Y -= (*it)->GetActualSize().height;
            (*it)->SetPos(p);
        }
        ++it;
    }
    mwk::gui::CWidgetRef result;
    // The handle comes from the children, not from m_Items, and stays null for a widget that is no
    // child; RemoveItem takes null as the sign to try the slave.
    for (const mwk::gui::CWidgetRef& child : GetChildren())
        if (child.Get() == widget) result = child;
    FitToItems();
    return result;
}

void CListBoxWidget::RemoveItem(mwk::gui::CWidget* widget) {
    if (mwk::gui::CWidgetRef own = DetachItem(widget)) {
        own->AddFlags(mwk::gui::WF_REMOVE);
        // The slave's first item moves up into the freed place: the slave drops it at its next
        // update, and this list's update takes it in then.
        if (m_Slave && !m_Slave->GetItems().empty())
            if (mwk::gui::CWidgetRef moved = m_Slave->DetachItem(m_Slave->GetItems().front().Get())) {
                moved->AddFlags(mwk::gui::WF_REMOVE);
                m_Incoming.push_back(moved);
            }
        return;
    }
    if (m_Slave)
        if (mwk::gui::CWidgetRef theirs = m_Slave->DetachItem(widget)) theirs->AddFlags(mwk::gui::WF_REMOVE);
    FitToItems();
}

void CListBoxWidget::FitToItems() {
    // A zero home width means the place is not recorded yet. It has to be taken before the first
    // SetSize below overwrites the layout's size.
    if (m_HomeWidth == 0.0f) {
        m_HomeX = GetPos().X;
        m_HomeY = GetPos().Y;
        m_HomeWidth = GetSize().width;
        m_HomeHeight = GetSize().height;
    }
    if (m_Items.empty()) {
        SetSize(0.0f, 0.0f);
        return;
    }
    const mwk::gui::CWidget& last = *m_Items.back();
    const mwk::gui::CWidgetSize& size = last.GetActualSize();
    if (m_Horizontal) {
        const float width = last.GetPos().X + size.width;
        SetSize(width, size.height);
        // Keeps the centre fixed while the width changes: home X 100 and home width 200 put it at
        // 200, so items 120 wide in all give X 200 - 60 = 140.
        SetPosXY(m_HomeX + m_HomeWidth * 0.5f - width * 0.5f, GetPos().Y);
    } else {
        SetSize(size.width, last.GetPos().Y + size.height);
    }
}

}  // namespace game
