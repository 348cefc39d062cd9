// What the game keeps about quests beside the server's records: "project/quests.xml" gives each
// quest its display name, description, closing text and the giver's emotion; "project/dialogs.xml"
// holds the conversations that givers speak when a quest or one of its tasks begins. Both are
// read once, on first use, and only read afterwards. Main thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace game {

class CQuestInfo {
public:
    CQuestInfo(std::string name, std::string description, std::string finish, int emotion)
        : m_Name(std::move(name)), m_Description(std::move(description)), m_Finish(std::move(finish)),
          m_Emotion(emotion) {}
    // UTF-8 texts.
    const std::string& GetName() const { return m_Name; }
    const std::string& GetDescription() const { return m_Description; }
    const std::string& GetFinish() const { return m_Finish; }
    // Index into a speaker's emotion icons: 0 plain, 1 wonder, 2 joy, 3 sad.
    int GetEmotion() const { return m_Emotion; }

private:
    std::string m_Name, m_Description, m_Finish;
    int m_Emotion;
};

class CQuestsConfig {
public:
    // Loads "project/quests.xml" on the first call.
    static CQuestsConfig* GetInstance();
    // Test seam: the next GetInstance loads the file again.
    static void Release();

    // Replaces the table with the file's; a missing file or root leaves it empty (false).
    bool Load(const std::wstring& path);
    // The entry stored under the quest id's decimal text, or null.
    const CQuestInfo* Get(int quest) const;
    std::size_t GetCount() const { return m_Quests.size(); }

private:
    std::map<std::string, CQuestInfo> m_Quests;
};

class CDialogLine {
public:
    CDialogLine(int speaker, std::string text, bool complete, int emotion)
        : m_Speaker(speaker), m_Text(std::move(text)), m_Complete(complete), m_Emotion(emotion) {}
    // Index of a speaker record of the game constants, from 0.
    int GetSpeaker() const { return m_Speaker; }
    const std::string& GetText() const { return m_Text; }
    // Present in the file, whatever its value.
    bool IsComplete() const { return m_Complete; }
    int GetEmotion() const { return m_Emotion; }

private:
    int m_Speaker;
    std::string m_Text;
    bool m_Complete;
    int m_Emotion;
};

class CDialogLines {
public:
    void Add(CDialogLine line) { m_Lines.push_back(std::move(line)); }
    // Null for a negative index or one past the end (which ends a dialogue).
    const CDialogLine* GetLine(int index) const {
        return index >= 0 && index < static_cast<int>(m_Lines.size()) ? &m_Lines[index] : nullptr;
    }
    int GetCount() const { return static_cast<int>(m_Lines.size()); }

private:
    std::vector<CDialogLine> m_Lines;
};

class CQuestDialogs {
public:
    // Loads "project/dialogs.xml" on the first call.
    static CQuestDialogs* GetInstance();
    static void Release();

    bool Load(const std::wstring& path);
    // The conversation of a quest's task ("<quest>_<task>"), or of the quest itself ("<quest>_")
    // for a task of 0 or below; null when there is none.
    const CDialogLines* Get(int quest, int task) const;
    static std::string KeyOf(int quest, int task);
    std::size_t GetCount() const { return m_Dialogs.size(); }

private:
    std::map<std::string, CDialogLines> m_Dialogs;
};

}  // namespace game
