/*
 * Loads the quests and their dialogs from two XML files into maps with text keys and answers
 * lookups from them. GetInstance creates each table and loads its file on first use; Release drops
 * the table, so the next GetInstance reads the file again. Lookups turn numbers into the same text
 * keys that Load stored and give null when there is no entry. The pointers they return hold only
 * until the next Load or Release.
 */
#include "src/game/live/questsconfig.h"

#include "engine/core/log.h"
#include "engine/core/settings.h"
#include "src/game/base/decimaltext.h"
#include "src/game/base/readfile.h"

#include <memory>

namespace game {

namespace {

constexpr std::size_t kMaxFileBytes = 4 << 20;  // the files are outside input
constexpr std::size_t kKeyCapacity = 88;        // keys are fixed strings of this capacity

CQuestsConfig* g_quests = nullptr;
CQuestDialogs* g_dialogs = nullptr;

// A longer key is cut like any fixed string, and the cut is logged.
std::string keyText(std::string key) {
    // The longest key kept has 87 characters; one of 88 is already cut.
    if (key.size() < kKeyCapacity) return key;
    mwk::core::CLog::Instance()->LogMessage("quests", 2, "key '%s' cut to %u characters", key.c_str(),
                                            static_cast<unsigned>(kKeyCapacity - 1));
    key.resize(kKeyCapacity - 1);
    return key;
}

int attrInt(const mwk::core::CSettingsGroup& e, const char* key) { return ReadDecimal(e.GetValue(key).c_str()); }

// The root element's children, or null with a log line when the file or its root is missing.
mwk::core::CSettingsGroupPtr loadRoot(mwk::core::CSettingsGroup& document, const std::wstring& path,
                                      const char* root) {
    if (!LoadSmallXmlGameFile(document, path, kMaxFileBytes)) return {};
    mwk::core::CSettingsGroupPtr found = document.FindChild(root);
    if (!found) mwk::core::CLog::Instance()->LogMessage("quests", 2, "no '%s' in %S", root, path.c_str());
    return found;
}

}  // namespace

CQuestsConfig* CQuestsConfig::GetInstance() {
    if (!g_quests) {
        g_quests = new CQuestsConfig();
        // The table stays even when its file cannot be loaded, so later calls find it empty and do
        // not try the file again.
        g_quests->Load(L"project/quests.xml");
    }
    return g_quests;
}

void CQuestsConfig::Release() {
    delete g_quests;
    g_quests = nullptr;
}

bool CQuestsConfig::Load(const std::wstring& path) {
    m_Quests.clear();
    mwk::core::CSettingsGroup document;
    const mwk::core::CSettingsGroupPtr root = loadRoot(document, path, "quests");
    if (!root) return false;
    // A repeated id replaces the earlier quest, so the last one in the file counts.
    for (const mwk::core::CSettingsGroupPtr& e : root->GetChildren())
        m_Quests.insert_or_assign(keyText(e->GetValue("id")),
                                  CQuestInfo(e->GetValue("name"), e->GetValue("description"), e->GetValue("finish"),
                                             attrInt(*e, "emotion")));
    return true;
}

const CQuestInfo* CQuestsConfig::Get(int quest) const {
    // Ids are compared as text: quest 7 finds "7" but not "07".
    auto it = m_Quests.find(std::to_string(quest));
    return it == m_Quests.end() ? nullptr : &it->second;
}

CQuestDialogs* CQuestDialogs::GetInstance() {
    if (!g_dialogs) {
        g_dialogs = new CQuestDialogs();
        g_dialogs->Load(L"project/dialogs.xml");
    }
    return g_dialogs;
}

void CQuestDialogs::Release() {
    delete g_dialogs;
    g_dialogs = nullptr;
}

bool CQuestDialogs::Load(const std::wstring& path) {
    m_Dialogs.clear();
    mwk::core::CSettingsGroup document;
    const mwk::core::CSettingsGroupPtr root = loadRoot(document, path, "dialogs");
    if (!root) return false;
    for (const mwk::core::CSettingsGroupPtr& c : root->GetChildren()) {
        CDialogLines lines;
        // The lines keep their order in the file. "complete" counts by being present, whatever its
        // value.
        for (const mwk::core::CSettingsGroupPtr& l : c->GetChildren())
            lines.Add(CDialogLine(attrInt(*l, "speaker"), l->GetValue("text"), l->HasValue("complete"),
                                  attrInt(*l, "emotion")));
        m_Dialogs.insert_or_assign(keyText(c->GetValue("quest_id") + "_" + c->GetValue("task")), std::move(lines));
    }
    return true;
}

std::string CQuestDialogs::KeyOf(int quest, int task) {
    // A task of 0 or less means a dialog without a task, whose key keeps the underscore, as Load
    // builds it from an empty "task". Quest 12 gives "12_", and with task 3 "12_3".
    return task > 0 ? std::to_string(quest) + "_" + std::to_string(task) : std::to_string(quest) + "_";
}

const CDialogLines* CQuestDialogs::Get(int quest, int task) const {
    auto it = m_Dialogs.find(KeyOf(quest, task));
    return it == m_Dialogs.end() ? nullptr : &it->second;
}

}  // namespace game
