/*
 * Runs the quests on the world map: the scrolling panel of started quests, the quest window, the
 * conversation that starts a quest, and the search after a level for the next quest to show.
 * Records and states stay in the network profile; the widgets keep a quest number and look it up
 * again when they need it. A press on a panel item leads to the quest window, a conversation or
 * completion, and the end of a conversation starts its quest and may open the quest window. A
 * file-wide pointer tracks the current quest window, so a second request reuses or closes it.
 */
#include "src/game/map/questwindows.h"

#include "engine/core/log.h"
#include "engine/core/timesystem.h"
#include "engine/gui/labelwidget.h"
#include "src/game/base/gameconstants.h"
#include "src/game/live/questsconfig.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/map/maphousewindow.h"
#include "src/game/map/mapmessagewindows.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindow.h"
#include "src/game/map/mapwindowparts.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/dialogs.h"

#include <algorithm>
#include <cstring>

namespace game {

namespace {

// The quest window now open, not owned. The constructor sets it, and Close clears it at once
// instead of waiting for the destructor, so a request made right after Close builds a new window
// and does not refill the one on its way out.
CQuestWindow* g_QuestWindow = nullptr;

bool isPressed(const char* name) { return name && std::strcmp(name, "pressed") == 0; }
bool isSender(mwk::gui::CBaseWidget* sender, const char* name) { return sender && sender->GetName().Str() == name; }

void logMissing(const char* what, const char* name) {
    mwk::core::CLog::Instance()->LogMessage("quests", 3, "%s '%s' is missing", what, name);
}

// The speaker record of a giver or a line's speaker; a speaker the constants lack has an
// empty record.
const SpeakerConfig& speaker(int index) { return CGameConstants::GetInstance().GetSpeakerConfig(index); }

mwk::gui::CFixedString88 emotionIcon(int who, int emotion) {
    const SpeakerConfig& s = speaker(who);
    if (s.icons.empty()) return {};
    // An emotion outside the list, or one whose icon is empty, falls back to the first icon: with
    // 3 icons, emotion 3 shows icon 0. A speaker with no icons at all gave an empty id above.
    if (emotion < 0 || emotion >= static_cast<int>(s.icons.size()) || s.icons[emotion].IsEmpty())
        return s.icons.front();
    return s.icons[emotion];
}

mwk::gui::CFixedString88 itemIcon(int item) { return CGameConstants::GetInstance().GetQuestItemConfig(item).icon_image; }

void setImage(mwk::gui::CBaseWidget* in, std::string_view name, const mwk::gui::CFixedString88& id) {
    // An empty id leaves the picture the widget already has.
    if (!id.IsEmpty()) game::SetChildImage(in, name, id);
}

// The picture of a building quest's building at its target level: category 2 production
// house, 5 outbuilding, 7 garage; the second number is the building's index + 1.
mwk::gui::CFixedString88 buildingIcon(const QuestTask& task) {
    const CGameConstants& c = CGameConstants::GetInstance();
    // The amount counts from 1 and the getters from 0: object 2 with amount 3 and count 4 asks for
    // the house at index 2, level 4. Any other object gives an empty id, which setImage ignores.
    switch (task.object) {
    case 2: return c.GetHouseIcon(task.amount - 1, task.count);
    case 5: return c.GetStorageIcon(task.amount - 1, task.count);
    case 7: return c.GetTransportIcon(task.amount - 1, task.count);
    default: return {};
    }
}

bool hasUndoneTask(const QuestRecord& r, const QuestState& s) {
    // Only valid slots count, so a quest with no valid task has nothing undone and is treated as
    // finished by the panel item.
    for (int t = 0; t < 3; ++t)
        if (r.tasks[t].valid && !s.tasks[t].done) return true;
    return false;
}

bool hasTasks(const QuestRecord& r) {
    return std::any_of(std::begin(r.tasks), std::end(r.tasks), [](const QuestTask& t) { return t.valid; });
}

int taskCount(const QuestRecord& r) {
    return static_cast<int>(std::count_if(std::begin(r.tasks), std::end(r.tasks), [](const QuestTask& t) { return t.valid; }));
}

void refreshPanel(CMapWindow* map) {
    if (map) map->UpdateQuestPanel();
}

QuestsPanelWidget* panelOf(CMapWindow* map) {
    // Null for a null map and also when the map's quest panel is missing or of another type, so
    // callers need a single test.
    return map ? dynamic_cast<QuestsPanelWidget*>(map->GetQuestPanel()) : nullptr;
}

}  // namespace

mwk::gui::CWidget* FindChildWidget(const mwk::gui::CBaseWidget* widget, std::string_view name) {
    return widget ? dynamic_cast<mwk::gui::CWidget*>(widget->FindChild(name, true).Get()) : nullptr;
}

// ---- panel item ----

CQuestPanelItem::CQuestPanelItem(int quest) : m_Quest(quest) {
    if (!LoadTemplate(mwk::gui::CFixedString88("quest_item_widget"))) logMissing("widget layout", "quest_item_widget");
    SetName("quest_item_" + std::to_string(quest));
}

void CQuestPanelItem::Refresh() {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const QuestRecord* r = profile ? profile->GetQuest(m_Quest) : nullptr;
    const QuestState* s = profile ? profile->GetQuestState(m_Quest) : nullptr;
    if (!r || !s) return;
    // A building quest (kind 0) wears its giver's face; the others wear the item of a task, chosen
    // below.
    if (r->kind == 0) {
        setImage(this, "quest_button_image", speaker(r->giver).panel_icon_image);
    } else {
        // The first valid task not yet done gives the icon: with slot 0 done and slot 1 open, slot
        // 1 is shown. When all are done the slot stays 0, so the first task's item is the final
        // picture.
        int slot = 0;
        for (int t = 0; t < 3; ++t)
            if (r->tasks[t].valid && !s->tasks[t].done) {
                slot = t;
                break;
            }
        setImage(this, "quest_button_image", itemIcon(r->tasks[slot].object));
    }
    mwk::gui::CWidget* badge = GetChildWidget("quest_button_new");
    // The random frame is picked only when the badge goes from hidden to visible. Refresh also
    // runs while the badge is up, and picking again then would make its animation jump.
    if (!s->not_shown) {
        HideChildWidget("quest_button_new");
    } else if (badge && (badge->GetFlags() & mwk::gui::WF_HIDDEN)) {
        StartBadgeAtRandomFrame(badge);
        ShowChildWidget("quest_button_new");
    }
    // With every task done the badge goes as on a new item: a kept item may still show it.
    if (hasUndoneTask(*r, *s) && s->changed)
        ShowChildWidget("progress");
    else
        HideChildWidget("progress");
    UpdateLayoutEx(true);
}

int CQuestPanelItem::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!isPressed(name) || !isSender(sender, "quest_button")) return CWidget::OnEvent(name, sender);
    // The panel may rebuild, and drop this item, below.
    mwk::misc::CRefHandle<CQuestPanelItem> hold(this);
    CMapWindow* map = CMapWindow::GetCurrent();
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    // The record and state decide where a press leads. A started quest with open tasks goes to the
    // quest window; a started one with none left is completed here; one not started opens its
    // conversation if it is of kind 1, else the quest window.
    const QuestRecord* r = profile ? profile->GetQuest(m_Quest) : nullptr;
    const QuestState* s = profile ? profile->GetQuestState(m_Quest) : nullptr;
    const int quest = m_Quest;
    if (!r || !s) {
        ShowQuestWindow(map, quest);
    } else if (s->started) {
        if (hasUndoneTask(*r, *s)) {
            profile->MarkQuestShown(quest);
            ShowQuestWindow(map, quest);
        } else {
            // The congratulation is shown before the quest is completed, and for building quests
            // only; other kinds are completed without a window here.
            if (r->kind == 0 && map) CMapCongratulationWindow::Show(map, quest);
            profile->CompleteQuest(quest);
        }
    } else if (r->kind == 1) {
        ShowQuestDialog(map, quest, 0);
    } else {
        ShowQuestWindow(map, quest);
    }
    return 1;
}

CQuestPanelItem* CreateQuestPanelItem(int quest) {
    auto* item = new CQuestPanelItem(quest);
    item->Refresh();
    return item;
}

// ---- panel ----

void QuestsPanelWidget::Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) {
    CWidget::Load(element, templates);
    HideChildWidget("quest_scroll_arrow_up");
    HideChildWidget("quest_scroll_arrow_down");
    FindParts();
}

bool QuestsPanelWidget::FindParts() {
    // The container found once is kept. UpdateQuests calls this again, so a panel whose parts were
    // not there at load gets another try at each update.
    if (m_Container) return true;
    m_Items = FindChild("items", false);
    if (!m_Items) {
        logMissing("quest panel part", "items");
        return false;
    }
    // The items widget is the fixed frame and its first child is the container that slides inside
    // it. Clipping the frame hides the quests scrolled out of it.
    m_Items->AddFlags(mwk::gui::WF_CLIP);
    const auto& children = m_Items->GetChildren();
    if (children.empty()) {
        logMissing("quest panel part", "items container");
        return false;
    }
    m_Container = children.front();
    return true;
}

CQuestPanelItem* QuestsPanelWidget::GetItem(int quest) const {
    auto it = m_ItemsById.find(quest);
    return it == m_ItemsById.end() ? nullptr : dynamic_cast<CQuestPanelItem*>(it->second.Get());
}

void QuestsPanelWidget::UpdateQuests() {
    // The items of quests still listed are kept and refreshed in place: this runs on server
    // replies, and an item made anew would drop the press the player holds on the old one.
    std::map<int, mwk::gui::CWidgetRef> kept;
    // The old items move to a local map and the member starts empty. Items taken over below go
    // back into the member; references still in the local map are dropped when the method ends.
    kept.swap(m_ItemsById);
    const std::vector<int> before = std::move(m_Ids);
    // A vector that was moved from has an unspecified content, so it is cleared before new numbers
    // go in.
    m_Ids.clear();
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile || !FindParts()) return;
    // Quest numbers start at 1 and include the count itself.
    for (int id = 1; id <= profile->GetQuestCount(); ++id) {
        const QuestState* s = profile->GetQuestState(id);
        if (s && s->started) m_Ids.push_back(id);
    }
    auto isTask = [&](int id) {
        const QuestRecord* r = profile->GetQuest(id);
        // A quest without a record is no task quest, so it is sorted by time with the others.
        return r && r->kind == 1;
    };
    // The state is used without a null test: only numbers in m_Ids are passed in, and each of them
    // got there by having a state.
    auto created = [&](int id) { return profile->GetQuestState(id)->created; };
    // Task quests keep their places; the others end newest first. Each place takes, in one
    // pass, every later quest newer than the one it holds (equal times keep this order).
    for (std::size_t p = 0; p < m_Ids.size(); ++p) {
        if (isTask(m_Ids[p])) continue;
        // For quests 1 to 4 where 2 is a task quest and 1, 3 and 4 were created at 10, 30 and 20:
        // the first place swaps 1 for 3, giving 3, 2, 1, 4; the second is skipped; the third swaps
        // 1 for 4. The result is 3, 2, 4, 1, with the task quest still second.
        for (std::size_t q = p + 1; q < m_Ids.size(); ++q)
            if (!isTask(m_Ids[q]) && created(m_Ids[q]) > created(m_Ids[p])) std::swap(m_Ids[p], m_Ids[q]);
    }

    // A changed list starts again at its top; the same list keeps where the player scrolled it.
    if (m_Ids != before) m_Container->SetPosXY(m_Container->GetPos().X, 0.0f);
    float y = 0.0f, firstHeight = 0.0f;
    for (int id : m_Ids) {
        mwk::gui::CWidgetRef item;
        // An old item is taken over only while it still hangs in this container and is not marked
        // for removal. One already on its way out would vanish after being listed, so a new item
        // is made instead.
        if (auto old = kept.find(id); old != kept.end() && old->second->GetParent() == m_Container.Get() &&
                                      !(old->second->GetFlags() & mwk::gui::WF_REMOVE)) {
            // The reference is copied before the erase, so the widget is held throughout the move
            // from one map to the other.
            item = old->second;
            kept.erase(old);
            if (auto* quest = dynamic_cast<CQuestPanelItem*>(item.Get())) quest->Refresh();
        } else {
            item = mwk::gui::CWidgetRef(CreateQuestPanelItem(id));
            m_Container->AddChild(item);
        }
        // Items are stacked by their own heights: three of 60 land at 0, 60 and 120, and y ends at
        // 180, the height of the whole content.
        item->SetPosXY(0.0f, y);
        const float h = item->GetSize().height;
        if (firstHeight == 0.0f) firstHeight = h;
        y += h;
        m_ItemsById[id] = item;
    }
    // Whatever else the container holds (items of quests no longer started) goes at the next update.
    std::vector<mwk::gui::CBaseWidget*> stale;
    // The leftovers are gathered first and removed afterwards, so the loop does not remove
    // children from the list it is walking. They are told apart by pointer, because an old and a
    // new item of one quest share the same name.
    for (const mwk::gui::CWidgetRef& child : m_Container->GetChildren()) {
        bool listed = false;
        for (const auto& entry : m_ItemsById) listed = listed || entry.second.Get() == child.Get();
        if (!listed) stale.push_back(child.Get());
    }
    for (mwk::gui::CBaseWidget* child : stale) m_Container->RemoveChildByPointer(child);
    // ScrollBy takes its lower limit from this height, so it has to be renewed whenever the items
    // change.
    m_ContentHeight = y;
    m_Container->UpdateLayoutEx(true);
    m_Container->SetSize(m_Container->GetSize().width, y);

    const bool scrolls = m_Ids.size() > static_cast<std::size_t>(kVisibleItems);
    if (scrolls) {
        ShowChildWidget("quest_scroll_arrow_up");
        ShowChildWidget("quest_scroll_arrow_down");
    } else {
        HideChildWidget("quest_scroll_arrow_up");
        HideChildWidget("quest_scroll_arrow_down");
    }
    // The frame is as tall as the quests it shows, up to kVisibleItems, measured in heights of the
    // first item: two quests of 60 make it 120. With no quests the height is 0.
    const int shown = std::min(static_cast<int>(m_Ids.size()), kVisibleItems);
    m_Items->SetSize(m_Items->GetSize().width, firstHeight * static_cast<float>(shown));
}

void QuestsPanelWidget::RefreshQuestItem(int quest) {
    if (CQuestPanelItem* item = GetItem(quest)) item->Refresh();
}

int QuestsPanelWidget::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (isPressed(name) && (isSender(sender, "quest_scroll_arrow_up") || isSender(sender, "quest_scroll_arrow_down"))) {
        const float dy = isSender(sender, "quest_scroll_arrow_up") ? -kArrowStep : kArrowStep;
        // An arrow press is played as a whole drag. Phase 1 sets the starting point to zero, phase
        // 2 scrolls by the step, and phase 3 repeats the same point and so adds 0. The up arrow
        // passes a negative step, which lowers the container's Y.
        OnDrag(mwk::gui::CPoint2i{0, 0}, 10.0f, 1, 0);
        OnDrag(mwk::gui::CPoint2i{0, static_cast<int>(dy)}, 10.0f, 2, 0);
        OnDrag(mwk::gui::CPoint2i{0, static_cast<int>(dy)}, 10.0f, 3, 0);
        return 1;
    }
    return CWidget::OnEvent(name, sender);
}

bool QuestsPanelWidget::OnDrag(mwk::gui::CPoint2i p, float speed, int phase, int pass) {
    (void)speed;
    if (m_Ids.size() <= static_cast<std::size_t>(kVisibleItems)) return true;  // nothing to scroll
    // Only pass 0 scrolls. Other passes also return true, without moving anything.
    if (pass != 0) return true;
    if (phase == 1) {
        m_DragLast = p;
    } else {
        // Each move scrolls by the distance since the last point, which is then replaced.
        // Measuring from the start of the drag would add the earlier distance again at each move.
        ScrollBy(static_cast<float>(p.y - m_DragLast.y));
        m_DragLast = p;
    }
    return true;
}

void QuestsPanelWidget::ScrollBy(float dy) {
    if (!m_Container || !m_Items) return;
    // The container's Y runs from 0, the top of the list, down to this limit: a frame of 180 over
    // content of 300 gives -120. Content shorter than the frame gives 0, which pins it to the top
    // and keeps the clamp's bounds in order.
    const float lowest = std::min(0.0f, m_Items->GetSize().height - m_ContentHeight);
    const float y = std::clamp(m_Container->GetPos().Y + dy, lowest, 0.0f);
    m_Container->SetPosXY(m_Container->GetPos().X, y);
}

// ---- task widget ----

void CQuestTaskWidget::Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) {
    // The template's own element comes back through here; it is loaded as it stands.
    if (!m_InTemplate) {
        if (element && element->HasValue("template")) m_Template = element->GetValue("template");
        // LoadTemplate leads back into this method, and without the flag that inner call would
        // load the template again without end. An element that names no template leaves m_Template
        // as it was.
        m_InTemplate = true;
        if (!LoadTemplate(mwk::gui::CFixedString88(m_Template))) logMissing("widget layout", m_Template.c_str());
        m_InTemplate = false;
    }
    CWidget::Load(element, templates);
}

// ---- quest window ----

CQuestWindow::CQuestWindow(CMapWindow* map, int quest) : m_Map(map), m_Quest(quest) {
    g_QuestWindow = this;
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const QuestRecord* r = profile ? profile->GetQuest(quest) : nullptr;
    if (r && r->kind == 0) {
        m_Layout = "quest_building_window";
    } else {
        // The small layout needs exactly one valid task and a record whose object is 0, meaning no
        // separate result to show. A missing record leaves m_SingleTask false and takes the full
        // layout.
        m_SingleTask = r && taskCount(*r) == 1 && r->object == 0;
        m_Layout = m_SingleTask ? "quest_window2" : "quest_window";
    }
    if (!LoadTemplate(mwk::gui::CFixedString88(m_Layout))) logMissing("dialog layout", m_Layout.c_str());
    static const char* const kRows[] = {"quest_task_1", "quest_task_2", "quest_task_3"};
    if (m_Layout == "quest_window")
        for (int row = 0; row < 3; ++row)
            if (mwk::gui::CWidget* w = GetChildWidget(kRows[row])) {
                m_Rows[row] = mwk::gui::CWidgetRef(w);
                // The label's text is saved before Fill runs for the first time. Fill replaces the
                // number mark in the label, so a later Fill of the same window could not find it
                // there any more.
                if (auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(game::FindChildWidget(w, "step_label")))
                    m_StepTexts[row] = label->GetText();
            }
    Fill(quest);
}

CQuestWindow::~CQuestWindow() {
    // By now Close may have cleared the pointer and a newer window may have set it, so it is
    // cleared only if it still names this one.
    if (g_QuestWindow == this) g_QuestWindow = nullptr;
}

CQuestWindow* CQuestWindow::GetCurrent() { return g_QuestWindow; }

mwk::gui::CWidget* CQuestWindow::GetTaskRow(int row) const {
    // Rows are numbered from 1, as in the layout's names. Any other number gives null, as does a
    // row the layout lacks or one that was not looked up for this layout.
    return row >= 1 && row <= 3 ? m_Rows[row - 1].Get() : nullptr;
}

void CQuestWindow::Fill(int quest) {
    m_Quest = quest;
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const QuestRecord* r = profile ? profile->GetQuest(quest) : nullptr;
    if (!r) return;
    const CQuestInfo* info = CQuestsConfig::GetInstance()->Get(quest);
    // A quest the file lacks shows its giver plain and its number as the name.
    SetChildImage("quest_giver_big", emotionIcon(r->giver, info ? info->GetEmotion() : 0));
    if (info) {
        SetChildTextUtf8("quest_name", info->GetName());
        SetChildTextUtf8("quest_description", info->GetDescription());
    } else {
        SetChildText("quest_name", L"quest " + std::to_wstring(quest));
        SetChildText("quest_description", L"");
    }
    if (r->kind == 0) {
        // A building quest has a single target in task slot 0 and no task rows, so filling ends
        // here.
        setImage(this, "icon", buildingIcon(r->tasks[0]));
        return;
    }
    // The state may be null; FillTasks then shows each task as not done.
    FillTasks(*r, profile->GetQuestState(quest));
}

void CQuestWindow::FillTasks(const QuestRecord& r, const QuestState* s) {
    // All rows are hidden first because a window may be filled again for a quest with fewer tasks,
    // whose unused rows would otherwise keep the previous quest's content.
    for (auto& row : m_Rows)
        if (row) game::HideChildWidget(row->GetParent(), row->GetName().Str());
    if (m_SingleTask) {
        setImage(this, "image_result", itemIcon(r.tasks[0].object));
        return;
    }
    std::vector<mwk::gui::CWidget*> group;
    std::vector<int> slots;
    for (int t = 0; t < 3; ++t)
        if (r.tasks[t].valid) slots.push_back(t);
    const int m = static_cast<int>(slots.size());
    for (int k = 0; k < m; ++k) {
        // The rows are filled from the last one back: three tasks use rows 1 to 3, two use rows 2
        // and 3 (3 - 2 + 1 = 2 for the first), and one uses row 3 alone.
        const int rowNumber = 3 - m + 1 + k;
        mwk::gui::CWidget* row = GetTaskRow(rowNumber);
        if (!row) continue;
        const int slot = slots[k];
        const bool done = s && s->tasks[slot].done;
        row->SetFlags(row->GetFlags() & ~(mwk::gui::WF_HIDDEN | mwk::gui::WF_DISABLED));
        setImage(row, "quest_task_icon", itemIcon(r.tasks[slot].object));
        if (done) {
            game::ShowChildWidget(row, "green_back");
            game::HideChildWidget(row, "gray_back");
        } else {
            game::ShowChildWidget(row, "gray_back");
            game::HideChildWidget(row, "green_back");
        }
        if (m > 1) {
            if (auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(game::FindChildWidget(row, "step_label"))) {
                game::ShowChildWidget(row, "step_label");
                // The label's own text ("Step %d") numbers the task among the quest's tasks.
                std::wstring text = m_StepTexts[rowNumber - 1];
                // The number is the task's place among the valid ones, not its slot: tasks in
                // slots 0 and 2 read "Step 1" and "Step 2". A text without the mark is shown
                // unchanged.
                const std::size_t at = text.find(L"%d");
                if (at != std::wstring::npos) text.replace(at, 2, std::to_wstring(k + 1));
                label->SetText(text);
            }
            game::ShowChildWidget(row, done ? "green_label_back" : "gray_label_back");
            game::HideChildWidget(row, done ? "gray_label_back" : "green_label_back");
        } else {
            for (const char* name : {"step_label", "green_label_back", "gray_label_back"}) game::HideChildWidget(row, name);
        }
        group.push_back(row);
    }
    if (r.object != 0) {
        ShowChildWidget("equally");
        setImage(this, "image_result", CGameConstants::GetInstance().GetQuestResultImage(r.object));
        // The result's widgets join the rows in the group, so that rows and result are centred as
        // one block.
        for (const char* name : {"equally", "back_result", "widget_result", "image_result"})
            if (mwk::gui::CWidget* w = GetChildWidget(name)) group.push_back(w);
    } else {
        for (const char* name : {"equally", "image_result", "back_result", "widget_result"}) HideChildWidget(name);
    }
    CenterTaskGroup(group);
}

// Moves the group sideways so that its span sits in the middle of the window.
void CQuestWindow::CenterTaskGroup(const std::vector<mwk::gui::CWidget*>& group) {
    if (group.empty()) return;
    float left = group.front()->GetPos().X, right = left;
    for (mwk::gui::CWidget* w : group) {
        left = std::min(left, w->GetPos().X);
        right = std::max(right, w->GetPos().X + w->GetSize().width);
    }
    // In a window 800 wide, a group from 300 to 700 spans 400, so its left edge belongs at 200 and
    // the shift is -100. Each widget gets the same shift, which keeps the gaps between them.
    const float shift = (GetSize().width - (right - left)) / 2.0f - left;
    for (mwk::gui::CWidget* w : group) w->SetPosXY(w->GetPos().X + shift, w->GetPos().Y);
}

int CQuestWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!isPressed(name) || !sender) return CWindow::OnEvent(name, sender);
    // A window opened from here takes this one's place over the map.
    mwk::misc::CRefHandle<CQuestWindow> hold(this);
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const QuestRecord* r = profile ? profile->GetQuest(m_Quest) : nullptr;
    CMapWindow* map = m_Map;
    const int quest = m_Quest;
    if (isSender(sender, "find_quest_on_worldmap")) {
        Close();
        // Without a record there is no mission to go to, and the press just closes the window.
        if (map && r) map->CenterOnMission(r->mission_id);
        return 1;
    }
    if (isSender(sender, "close")) {
        Close();
        return 1;
    }
    if (isSender(sender, "dialog")) {
        // Only task quests have a conversation to repeat. For the others the press is taken and
        // the window stays open.
        if (r && r->kind == 1) {
            Close();
            ShowQuestDialog(map, quest, 0);
        }
        return 1;
    }
    if (isSender(sender, "button_show") || isSender(sender, "quest_begin")) {
        // Closing comes first, so the window is no longer the current one when another opens.
        // ShowTarget still reads its members afterwards, which the handle above makes possible.
        Close();
        ShowTarget();
        return 1;
    }
    return CWindow::OnEvent(name, sender);
}

// Where the quest is done: the player's current mission for a task quest, the house window of
// the building for a building quest.
void CQuestWindow::ShowTarget() {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const QuestRecord* r = profile ? profile->GetQuest(m_Quest) : nullptr;
    if (!r || !m_Map) return;
    if (r->kind == 1) {
        const CTutorialManager* tutorial = CTutorialManager::GetInstance();
        // While the tutorial has a tip up, the map is neither moved nor given a second pointer.
        if (tutorial && tutorial->HasShownTip()) return;
        const int mission = profile->GetCounters().current_mission;
        if (CMapView* view = m_Map->GetMapView()) {
            view->SelectMission(mission, true);
            const mwk::misc::CPoint2f p = view->GetMissionPosition(mission);
            m_Map->ShowArrowAt(p.X, p.Y);
        }
        return;
    }
    if (r->kind != 0) return;
    const QuestTask& task = r->tasks[0];
    // The object codes and the amount counted from 1 are those of buildingIcon: object 5 with
    // amount 2 opens the outbuilding at index 1. Both switches have to change together.
    switch (task.object) {
    case 2: CMapHouseWindow::OpenForHouseType(m_Map, task.amount - 1, task.count); break;
    case 5: CMapHouseWindow::OpenOutbuilding(m_Map, task.amount - 1, task.count); break;
    case 7: CMapHouseWindow::OpenGarage(m_Map, task.amount - 1, task.count); break;
    default: break;
    }
}

void CQuestWindow::Close() {
    if (g_QuestWindow == this) g_QuestWindow = nullptr;
    // The window is only marked for removal, not deleted, so its own event handlers can call this.
    // The panel item is then redrawn from the profile, since opening the window may have changed
    // what its badges should show.
    AddFlags(mwk::gui::WF_REMOVE);
    if (QuestsPanelWidget* panel = panelOf(m_Map)) panel->RefreshQuestItem(m_Quest);
}

void ShowQuestWindow(CMapWindow* map, int quest) {
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    const QuestRecord* r = profile ? profile->GetQuest(quest) : nullptr;
    // Quests of kind 2 have no window. The test comes before anything is changed, so an open
    // window and the quest's mark stay as they are.
    if (r && r->kind == 2) return;
    if (profile) profile->ClearQuestChanged(quest);
    // Asking for the quest already shown closes its window, so a second press on the panel item
    // works as a toggle. Asking for another quest refills the open window in place.
    if (CQuestWindow* open = CQuestWindow::GetCurrent()) {
        if (open->GetQuest() == quest)
            open->Close();
        else
            open->Fill(quest);
        return;
    }
    // The map is needed only to place a new window; closing or refilling an open one works without
    // it.
    if (!map) return;
    ShowCentredOver(map, new CQuestWindow(map, quest));
}

// ---- conversation ----

QuestDialog::QuestDialog(CMapWindow* map, int quest, int task, const CDialogLines* lines)
    : m_Map(map), m_Quest(quest), m_Task(task), m_Lines(lines) {
    if (!LoadTemplate(mwk::gui::CFixedString88("quest_dialog"))) logMissing("dialog layout", "quest_dialog");
    mwk::misc::CMatrix3x3 mirror;
    // The -1 in the first cell flips the x axis, so the right balloon is drawn mirrored.
    mirror.Set(-1, 0, 0, 0, 1, 0, 0, 0, 1);
    if (mwk::gui::CWidget* balloon = GetChildWidget("dialog_balloon_right")) balloon->SetTransform(mirror);
    for (const char* name : {"dialog_balloon_left", "dialog_balloon_right", "dialog_left_text", "dialog_right_text",
                             "dialog_person_left", "dialog_person_right", "tap_to_continue_left",
                             "tap_to_continue_right", "speaker_name_left", "speaker_name_right", "arrow"})
        HideChildWidget(name);
    auto* delay = new qe::actions::CDelayAction(1, mwk::core::CTimeSystem::Instance()->FindGroup("app"));
    // Until the delay has run, Close ignores taps; otherwise an early tap would skip the first
    // line before it was seen. The callback then puts the first line on the left without asking
    // ShowLine for a side.
    m_Pending = true;
    m_Actions.Add(
        delay,
        [this](std::uintptr_t, const qe::actions::ActionHandle&) {
            m_Pending = false;
            ShowChildWidget("dialog_balloon_left");
            SetSide(0);
        },
        1, true);
}

int QuestDialog::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    (void)name;
    (void)sender;
    // No widget event is handled here or passed to the base class. The conversation moves on
    // through OnMouseUp alone, wherever the tap lands.
    return 0;
}

bool QuestDialog::OnMouseUp(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) {
    (void)p;
    (void)button;
    (void)modifiers;
    // Only pass 0 counts, so a tap delivered in several passes moves on by one line.
    if (pass) return false;
    Close();
    return true;
}

void QuestDialog::Update() {
    CWindow::Update();
    // The delays that bring up the lines run out here; without this call m_Pending would stay set
    // and the conversation would stand still.
    m_Actions.Update();
}

// Shows the current line on `side`: that side's balloon, portrait, text, name and hint; the
// other side keeps its portrait but loses its balloon, text, name and hint.
void QuestDialog::SetSide(int side) {
    const CDialogLine* line = m_Lines ? m_Lines->GetLine(m_Line) : nullptr;
    m_Side = side;
    const char* here = side == 0 ? "left" : "right";
    const char* there = side == 0 ? "right" : "left";
    auto named = [](const char* prefix, const char* s) { return std::string(prefix) + s; };
    ShowChildWidget(named("dialog_balloon_", here));
    HideChildWidget(named("dialog_balloon_", there));
    const std::string text = std::string("dialog_") + here + "_text";
    ShowChildWidget(text);
    HideChildWidget(std::string("dialog_") + there + "_text");
    HideChildWidget(named("speaker_name_", there));
    HideChildWidget(named("tap_to_continue_", there));
    ShowChildWidget(named("tap_to_continue_", here));
    // With no line the balloon shows a fixed message, and the side's speaker and portrait stay as
    // they were.
    if (!line) {
        SetChildText(text, L"Not find text for dialog");
        return;
    }
    (side == 0 ? m_LeftSpeaker : m_RightSpeaker) = line->GetSpeaker();
    const std::string portrait = named("dialog_person_", here);
    ShowChildWidget(portrait);
    setImage(this, portrait, emotionIcon(line->GetSpeaker(), line->GetEmotion()));
    // The right portrait is mirrored, as its balloon is.
    if (side == 1)
        if (mwk::gui::CWidget* w = GetChildWidget(portrait)) {
            mwk::misc::CMatrix3x3 mirror;
            mirror.Set(-1, 0, 0, 0, 1, 0, 0, 0, 1);
            w->SetTransform(mirror);
        }
    SetChildTextUtf8(text, line->GetText());
    ShowChildWidget(named("speaker_name_", here));
    SetChildText(named("speaker_name_", here), speaker(line->GetSpeaker()).name);
}

void QuestDialog::ShowLine() {
    const CDialogLine* line = m_Lines ? m_Lines->GetLine(m_Line) : nullptr;
    if (!line) return;
    const int who = line->GetSpeaker();
    // A speaker who holds the current side stays on it. A new one goes to the right while
    // m_RightSpeaker is still -2, the mark of an unused side, and after that to the opposite side.
    // Speakers 4, 4, 7, 4 appear left, left, right, left; a third speaker replaces whoever stood
    // on the opposite side.
    if ((m_Side == 0 && who == m_LeftSpeaker) || (m_Side == 1 && who == m_RightSpeaker))
        SetSide(m_Side);
    else if (m_RightSpeaker == -2)
        SetSide(1);
    else
        SetSide(1 - m_Side);
}

void QuestDialog::ShowLineLater() {
    // Set before the delay is queued, so a second tap in between cannot move m_Line past a line
    // not yet shown.
    m_Pending = true;
    auto* delay = new qe::actions::CDelayAction(1, mwk::core::CTimeSystem::Instance()->FindGroup("app"));
    m_Actions.Add(
        delay,
        [this](std::uintptr_t, const qe::actions::ActionHandle&) {
            m_Pending = false;
            ShowLine();
        },
        1, true);
}

void QuestDialog::Close() {
    // A tap while the next line is on its way, or after the end, changes nothing.
    if (m_Finished || m_Pending) return;
    ++m_Line;
    if (m_Lines && m_Lines->GetLine(m_Line)) {
        ShowLineLater();
        return;
    }
    Finish();
}

void QuestDialog::Finish() {
    // Opening the quest window replaces this dialog as the map's child: it must outlive that.
    mwk::misc::CRefHandle<QuestDialog> hold(this);
    // From here on further taps are ignored, so the quest is not started or completed twice while
    // the dialog waits to be removed.
    m_Finished = true;
    AddFlags(mwk::gui::WF_REMOVE);
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    const QuestRecord* r = profile ? profile->GetQuest(m_Quest) : nullptr;
    if (profile && r) {
        profile->StartQuest(m_Quest);
        bool goOn = true;
        // A quest without tasks has nothing to wait for and is completed as soon as it starts. Of
        // these only quest 1 goes on to refresh the panel and open its window.
        if (!hasTasks(*r)) {
            profile->CompleteQuest(m_Quest);
            goOn = m_Quest == 1;
        }
        if (goOn) {
            // Task 0 is the opening conversation and leads to the quest window, with the panel
            // refreshed first so that it already lists the quest. A higher number is the talk
            // after that task, which is noted as shown so that FindQuestToShow does not offer it
            // again.
            if (m_Task <= 0) {
                refreshPanel(m_Map);
                ShowQuestWindow(m_Map, m_Quest);
            } else {
                profile->MarkQuestTaskShown(m_Quest, m_Task);
                refreshPanel(m_Map);
            }
        }
    }
}

bool ShowQuestDialog(CMapWindow* map, int quest, int task) {
    const CDialogLines* lines = CQuestDialogs::GetInstance()->Get(quest, task);
    // False tells the caller that nothing opened; talkOrStart relies on it to start the quest by
    // itself.
    if (!lines || !map) return false;
    ShowCentredOver(map, new QuestDialog(map, quest, task, lines));
    return true;
}

// ---- after a level ----

namespace {

// A building quest can start when its target is the next level of the building it names.
bool canStart(const CNetworkProfile& profile, const QuestRecord& r) {
    if (r.kind != 0) return true;
    const QuestTask& task = r.tasks[0];
    // The amount counts from 1, so an amount of 0 gives -1, which the range tests below refuse
    // before any array is read.
    const int index = task.amount - 1;
    const AccountState& shops = profile.GetShopStates();
    const ShopState* state = nullptr;
    switch (task.object) {
    case 2:
        if (index >= 0 && index < 12) state = &shops.productions[index];
        break;
    case 5:
        if (index >= 0 && index < 2 && profile.IsBuildingTypeUnlocked(3)) state = &shops.outbuildings[index];
        break;
    case 7:
        if (index >= 0 && index < 2 && profile.IsBuildingTypeUnlocked(5)) state = &shops.transports[index];
        break;
    default: break;
    }
    // With the building at level 1 a quest for level 2 can start, while one for level 3 has to
    // wait. The state is still null for an unknown object, an index out of range or a building
    // type still locked, and the quest then cannot start.
    return state && task.count == state->level + 1;
}

bool giverBusy(const CNetworkProfile& profile, int quest, int giver) {
    for (int j = 1; j <= profile.GetQuestCount(); ++j) {
        const QuestRecord* r = profile.GetQuest(j);
        const QuestState* s = profile.GetQuestState(j);
        // A giver has one building quest going at a time. The quest being asked about is left out,
        // so that it cannot block itself.
        if (j != quest && r && s && r->kind == 0 && r->giver == giver && s->started) return true;
    }
    return false;
}

// A conversation that cannot be shown (none in the file) does what its end would do, so the
// quest still starts and a task's talk is not asked for again.
void talkOrStart(CMapWindow* map, int quest, int task) {
    if (ShowQuestDialog(map, quest, task)) return;
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    if (!profile) return;
    // The same split as in Finish: 0 for the opening conversation, a higher number for the talk
    // after that task.
    if (task <= 0) {
        profile->StartQuest(quest);
        refreshPanel(map);
        ShowQuestWindow(map, quest);
    } else {
        profile->MarkQuestTaskShown(quest, task);
        refreshPanel(map);
    }
}

}  // namespace

bool FindQuestToShow(CMapWindow* map, int mission, int level) {
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    if (!profile) return false;
    // Quests are tried in the order of their numbers and the first that fits ends the search, so
    // one call starts or shows at most one quest. Others that fit wait for a later call.
    for (int i = 1; i <= profile->GetQuestCount(); ++i) {
        const QuestRecord* r = profile->GetQuest(i);
        const QuestState* s = profile->GetQuestState(i);
        if (!r || !s || !profile->IsQuestUnlocked(i)) continue;
        if (!s->started) {
            // A 0 in the record matches anything: mission 5 with level 0 fits mission 5 at any
            // level, and 0 in both fits after any level at all.
            if ((r->mission_id != mission && r->mission_id != 0) || (r->mission_level != level && r->mission_level != 0))
                continue;
            if (r->kind == 0 && canStart(*profile, *r) && !giverBusy(*profile, i, r->giver)) {
                profile->StartQuest(i);
                refreshPanel(map);
                // A building quest not tied to a mission starts quietly and shows up only in the
                // panel. The answer is still true, although no window opened.
                if (r->mission_id != 0) ShowQuestWindow(map, i);
                return true;
            }
            if (r->kind == 1) {
                talkOrStart(map, i, 0);
                return true;
            }
            continue;
        }
        // Of the quests already started, only task quests have something left to show: the talk
        // that follows a finished task.
        if (r->kind != 1) continue;
        for (int j = 0; j < 3; ++j) {
            if (r->tasks[j].valid && s->tasks[j].done && !s->tasks[j].shown) {
                // Slots count from 0 and talks from 1, because 0 is the opening conversation:
                // finishing the task in slot 0 asks for talk 1. If several tasks are done, the
                // lowest slot speaks first and the next one waits for another call.
                talkOrStart(map, i, j + 1);
                return true;
            }
        }
    }
    return false;
}

}  // namespace game
