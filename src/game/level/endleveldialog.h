// The dialog that closes every normal level ("end_level_dialog"): won or lost, the mission's
// stars, the goals, the level's prize or a suggestion for the next try, and the result
// reported to the game server. Its buttons replay the level or go back to the map through the
// level window's exits; a first loss in mission 1 goes to the main menu instead.
//
// The suggestion rotation outlives the dialog: repeated losses in one mission move on from
// one suggestion to the next, another mission starts again at the first.
//
// Main thread only.
//
//   CEndLevelDialog::Show(levelWindow, /*won=*/true);
#pragma once

#include "src/game/ui/gamewindow.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace game {

class CGameWindow;
class CLevelData;
class ILevelWindow;
struct MissionRecord;
struct MissionState;

class CEndLevelDialog : public CWindow {
public:
    struct Suggestion {
        std::int32_t id = 0;
        mwk::gui::CFixedString88 image;  // an image asset id
        std::int32_t description1 = 0;   // localized string ids
        std::int32_t description2 = 0;
        mwk::gui::CFixedString88 name;   // the prize text
    };
    enum SuggestionType : std::int32_t { kNone = -1, kGeneral = 0, kHouse = 1, kBooster = 2, kServicePet = 3 };
    struct SuggestionChoice {
        std::int32_t type = kNone;
        std::int32_t index = 0;  // house type 0..11, booster kind 0..5 or service-pet kind 0..2
        std::int32_t neededLevel = 0;
        std::int32_t currentLevel = 0;
        // A booster or service pet the player holds: the hint says to take it in the next try,
        // and its press replays the level; otherwise it says to buy one, and its press does.
        bool held = false;
    };
    // The hints' first rows for a booster or service pet the player has none of.
    static constexpr std::int32_t kBuyBoosterText = 3109, kBuyServicePetText = 3110;
    // The process-wide rotation of suggestions.
    struct Rotation {
        std::int32_t lastMission = -1;
        std::uint32_t boosterAndPet = 0;
        std::uint32_t house = 0;
    };
    // What the dialog reaches above the level play: the world map's house window (the main
    // menu through the UI kit's hook). The application installs it; with none the call is logged.
    using HouseWindowOpener = std::function<CWindow*(CWindow* parent, int houseType, int neededLevel)>;
    static void SetHouseWindowOpener(HouseWindowOpener opener);

    static constexpr const char* kDataFile = "project/end_level_dialog_data.xml";
    static constexpr float kStarClipWidth = 1845.0f, kStarClipHeight = 1474.0f;

    explicit CEndLevelDialog(bool won);
    ~CEndLevelDialog() override;

    // The level controller's end: the level window is told (won: completed, else lost), and
    // the level play window answers by opening the dialog over itself.
    static void Show(ILevelWindow* window, bool won);
    // Builds, fills and shows the dialog over the level window; null without a parent.
    static CEndLevelDialog* Show(CWindow* parent, bool won);

    // The window's load, then the suggestions of the data file.
    void Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) override;
    // The window's update, then every notification not yet applied.
    void Update() override;
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    // Also the Escape key: the tutorial steps of a win, then the map (or the main menu when
    // the first level was never reached), and the dialog goes.
    void Close() override;

    void Fill();
    void FillWon();
    void FillLost(bool firstLoss);
    // Null record or state: the stars stay as the layout has them. The stars won are the ones
    // the mission's map marker shows: a loss on a replay takes none away.
    void ShowStars(const MissionRecord* mission, const MissionState* state);
    void ReportResult();
    // Only what the player can do now: a house whose map house is open, a booster or service
    // pet the level offers that the player can buy, or holds with a life to replay.
    SuggestionChoice ChooseSuggestion();
    void FillSuggestion();
    // The data's suggestion for the choice (a house not built yet as its first level); an
    // empty one (id 0) when the data has none, and FillSuggestion then hides the panel.
    Suggestion FindSuggestion(const SuggestionChoice& choice) const;
    // The suggestions of a data file's root group ("end_level_dialog_data").
    void ReadSuggestions(const mwk::core::CSettingsGroupPtr& root);

    bool IsWon() const { return m_Won; }
    int GetCompletedBefore() const { return m_CompletedBefore; }
    const SuggestionChoice& GetChoice() const { return m_Choice; }
    const std::map<std::int32_t, std::vector<Suggestion>>& GetSuggestions() const { return m_Suggestions; }

    static Rotation& GetRotation();
    // Tests: the rotation as at program start.
    static void ResetRotation() { GetRotation() = Rotation(); }

private:
    // Advances the rotation at construction.
    void AdvanceRotation();
    void PauseSounds();
    // The level window this dialog is shown over, when it is the level play window.
    CGameWindow* GetLevelWindow() const;
    void CentreChildHorizontally(const char* name);

    CLevelData* m_LevelData;  // not owned
    bool m_Won;
    int m_CompletedBefore = 0;
    std::map<std::int32_t, std::vector<Suggestion>> m_Suggestions;
    SuggestionChoice m_Choice;
    bool m_Closed = false;
};

}  // namespace game
