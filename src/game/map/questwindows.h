// The quests on the world map: the panel of started quests at the map's side, the quest window
// with a quest's tasks, and the giver's conversation in speech balloons that starts a quest or
// one of its tasks. Quest records and progress are the profile's; names, texts and
// conversations come from the quest files (questsconfig.h). Every change to a quest goes to the
// server as a profile event. They live with the map because they steer it (centring, the
// pointer arrow, the house windows). Main thread only.
//
//   ShowQuestWindow(map, 3);     // opens quest 3's window (again: closes it)
//   FindQuestToShow(map, 2, 1);  // after level (2, 1): starts or talks about a quest
#pragma once

#include "qe/actions.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/gamewindow.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace game {

class CMapWindow;
class CDialogLines;
struct QuestRecord;
struct QuestState;

// One started quest in the panel ("quest_item_widget").
class CQuestPanelItem : public CWidget {
public:
    explicit CQuestPanelItem(int quest);
    // "pressed" from "quest_button": opens, talks about or completes the quest.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    // Icon, new badge and progress mark from the quest's record and state.
    void Refresh();
    int GetQuest() const { return m_Quest; }

private:
    int m_Quest;
};

// The column of started quests ("quest_panel_widget"): building quests newest first, task
// quests where they stand; three in view, the arrows scroll when there are more.
class QuestsPanelWidget : public CWidget {
public:
    static constexpr int kVisibleItems = 3;
    static constexpr float kArrowStep = 40.0f;

    QuestsPanelWidget() = default;
    // A copy finds its own parts again; it shares no items with the original.
    QuestsPanelWidget(const QuestsPanelWidget& other) : mwk::misc::CRefCountedObj(), CWidget(other) {}
    void Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) override;
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    bool OnDrag(mwk::gui::CPoint2i p, float speed, int phase, int pass) override;
    mwk::gui::CBaseWidget* Clone() const override { return new QuestsPanelWidget(*this); }

    // Lists the profile's started quests: items of quests already listed are kept (refreshed
    // in place), others made; the scroll goes back to the top only when the list changed.
    void UpdateQuests();
    void RefreshQuestItem(int quest);
    const std::vector<int>& GetQuestIds() const { return m_Ids; }
    CQuestPanelItem* GetItem(int quest) const;
    // The widget that holds the items; it moves when the list scrolls.
    mwk::gui::CWidget* GetItemContainer() const { return m_Container.Get(); }

private:
    void ScrollBy(float dy);
    // "items" and the first child of it, found once.
    bool FindParts();

    std::vector<int> m_Ids;
    std::map<int, mwk::gui::CWidgetRef> m_ItemsById;
    mwk::gui::CWidgetRef m_Container;
    mwk::gui::CWidgetRef m_Items;
    mwk::gui::CPoint2i m_DragLast{0, 0};
    float m_ContentHeight = 0.0f;
};

// A widget that builds itself from a named layout ("quest_task" unless the element names
// another in "template").
class CQuestTaskWidget : public CWidget {
public:
    CQuestTaskWidget() = default;
    void Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) override;
    mwk::gui::CBaseWidget* Clone() const override { return new CQuestTaskWidget(*this); }
    const std::string& GetTemplateName() const { return m_Template; }

private:
    std::string m_Template = "quest_task";
    bool m_InTemplate = false;
};

// The details of one quest: "quest_building_window", "quest_window2" (one task, no result) or
// "quest_window". One at a time.
class CQuestWindow : public CWindow {
public:
    CQuestWindow(CMapWindow* map, int quest);
    ~CQuestWindow() override;
    // The open quest window, null when none.
    static CQuestWindow* GetCurrent();

    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    void Close() override;
    // Fills the window for `quest` (its layout stays).
    void Fill(int quest);

    int GetQuest() const { return m_Quest; }
    const std::string& GetLayoutName() const { return m_Layout; }
    bool IsSingleTask() const { return m_SingleTask; }
    // Task row 1..3 of "quest_window", null in the other layouts.
    mwk::gui::CWidget* GetTaskRow(int row) const;

private:
    void FillTasks(const QuestRecord& record, const QuestState* state);
    void CenterTaskGroup(const std::vector<mwk::gui::CWidget*>& group);
    void ShowTarget();

    CMapWindow* m_Map;
    int m_Quest;
    std::array<mwk::gui::CWidgetRef, 3> m_Rows;
    std::array<std::wstring, 3> m_StepTexts;  // each row's "step_label" as the layout has it
    bool m_SingleTask = false;
    std::string m_Layout;
};

// A giver's conversation ("quest_dialog"); each tap shows the next line, the end starts the
// quest (and completes one without tasks, or marks a task's talk as shown).
class QuestDialog : public CWindow {
public:
    QuestDialog(CMapWindow* map, int quest, int task, const CDialogLines* lines);
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    bool OnMouseUp(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
    void Update() override;
    // A tap: the next line, or the end of the conversation.
    void Close() override;

    // 0 left, 1 right.
    int GetSide() const { return m_Side; }
    int GetLineIndex() const { return m_Line; }
    // The speaker shown on a side, -2 when none yet.
    int GetSpeaker(int side) const { return side == 0 ? m_LeftSpeaker : m_RightSpeaker; }
    bool IsLinePending() const { return m_Pending; }

private:
    void ShowLineLater();
    void ShowLine();
    void SetSide(int side);
    void Finish();

    qe::actions::CActionList m_Actions;
    int m_Side = 0;
    int m_LeftSpeaker = -2, m_RightSpeaker = -2;
    CMapWindow* m_Map;
    int m_Quest, m_Task;
    const CDialogLines* m_Lines;
    int m_Line = 0;
    bool m_Pending = false;
    bool m_Finished = false;
};

// The conversation of (quest, task) over the map; false when there is none.
bool ShowQuestDialog(CMapWindow* map, int quest, int task);
// Opens quest's window, closes it when it shows that quest already, or refills it for another.
void ShowQuestWindow(CMapWindow* map, int quest);
// After level (mission, level): the first unlocked quest that fits starts (building quest) or
// its giver speaks (task quest, or a task of a started one done and not yet talked about).
bool FindQuestToShow(CMapWindow* map, int mission, int level);
CQuestPanelItem* CreateQuestPanelItem(int quest);
// Recursive search by name; not owning.
mwk::gui::CWidget* FindChildWidget(const mwk::gui::CBaseWidget* widget, std::string_view name);

}  // namespace game
