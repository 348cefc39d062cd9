// A strip of widgets laid end to end, left to right or top to bottom, that takes the size of
// its items: the level window's goal table. A horizontal strip stays centred on where it was
// first fitted; a vertical one grows down from its place. With "max_items" it hands further
// items to a sibling list box named by "slave". Layout keys: "horizontal" (exactly "true"),
// "max_items" (a number; anything else is 0, with a log line), "slave". Main thread only.
#pragma once

#include "engine/gui/widget.h"

#include <string>
#include <vector>

namespace game {

class CListBoxWidget : public mwk::gui::CWidget {
public:
    CListBoxWidget();
    ~CListBoxWidget() override;

    void Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) override;
    // Also finds the slave among the parent's direct children.
    void SetParent(mwk::gui::CBaseWidget* parent) override;
    // Takes in an item the slave has let go (the items themselves update with the tree).
    void Update() override;

    // Appends the widget after the last item (or hands it to the slave when this list is full).
    void AddItem(mwk::gui::CWidget* widget);
    // Detaches the widget and marks it for removal; a slave's item moves up into the freed place.
    void RemoveItem(mwk::gui::CWidget* widget);
    // Unlinks the widget and closes the gap; the widget (still a child) or null when it is none.
    mwk::gui::CWidgetRef DetachItem(mwk::gui::CWidget* widget);
    void FitToItems();

    bool IsHorizontal() const { return m_Horizontal; }
    int GetMaxItems() const { return m_MaxItems; }
    CListBoxWidget* GetSlave() const { return m_Slave; }
    const std::vector<mwk::gui::CWidgetRef>& GetItems() const { return m_Items; }

private:
    bool m_Horizontal = false;
    std::vector<mwk::gui::CWidgetRef> m_Items;
    std::vector<mwk::gui::CWidgetRef> m_Incoming;  // moving up from the slave
    int m_MaxItems = -1;
    std::string m_SlaveName;
    CListBoxWidget* m_Slave = nullptr;  // not counted: a sibling
    float m_HomeX = 0.0f, m_HomeY = 0.0f, m_HomeWidth = 0.0f, m_HomeHeight = 0.0f;
};

}  // namespace game
