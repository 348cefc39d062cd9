// The tutorial: named steps read once from "project/tutorial.xml" (root "tutorial", child
// "tips", one element per step: its name is the step's name, its attributes the fields below),
// and the one tip on screen. Level play, the world map, the dialogs and the profile look steps
// up by name, complete them (server event 113 and an analytics line) and bring the done marks
// in line with the player's progress. Main thread only.
//
// A name not in the file gets the step "dummy", its text set to the asked name; all such
// names share it. A file that is missing or has no "dummy" gets an empty built-in one.
#pragma once

#include "engine/core/fixedstring.h"
#include "src/game/live/tutorialtip.h"
#include "src/game/server/tutorialsteps.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace mwk::core {
class CSettingsGroup;
}

namespace game {

struct TutorialStep {
    using Text = mwk::core::CFixedString88;

    TutorialStep() = default;
    // From one element of "tips": its name and attributes; "count" of exactly "true" starts done.
    explicit TutorialStep(const mwk::core::CSettingsGroup& element);

    // Once per change to done: the server step number (when above 0) to the profile, and
    // "%03d_%s" of step_stat (when at least 1) and desc, cut to 32 characters, to analytics.
    void Complete();
    bool IsDone() const { return done; }
    void Reset() { done = false; }
    void SetDone(bool value) { done = value; }
    void SetText(const char* value) { text.Assign(value); }

    const Text& GetName() const { return name; }
    const Text& GetText() const { return text; }
    const Text& GetTitle() const { return title; }
    const Text& GetStep() const { return step; }
    const Text& GetLink() const { return link; }
    const Text& GetSpeaker() const { return speaker; }
    const Text& GetAlign() const { return align; }
    int GetStepNumber() const;

    Text name, text, title, step, step_stat, desc, link, speaker, align;
    bool done = false;
};

class CTutorialManager : public ITutorialSteps {
public:
    // Made and loaded on first use, then registered with the profile's tutorial hook.
    static CTutorialManager* GetInstance();
    static CTutorialManager* GetExisting();
    static void Release();
    // What level play answers: a level is being played and its end has been processed.
    static void SetLevelEndedCheck(std::function<bool()> check);
    // What level play answers: the level being played is a tournament's. There the level shows
    // only the tips that answer the player's own doing (kTournamentTips); its lessons wait for
    // the missions, and none holds the tournament's clock.
    static void SetTournamentLevelCheck(std::function<bool()> check);
    // What level play does to pause (true) or resume (false) the level being played.
    static void SetLevelPauseHook(std::function<void(bool paused)> hook);
    // Through the hook; nothing without one.
    static void PauseLevel(bool paused);

    CTutorialManager();
    ~CTutorialManager() override;
    CTutorialManager(const CTutorialManager&) = delete;
    CTutorialManager& operator=(const CTutorialManager&) = delete;

    // Replaces every step with those of the file (read through the game packs, then the
    // disk, up to 1 MiB); false when the file could not be read.
    bool Load(const std::wstring& path);

    TutorialStep* GetStep(const char* name);
    bool IsTipShown(const char* name) const;
    bool HasShownTip() const { return static_cast<bool>(m_ShownTip); }
    const CTutorialTip::Handle& GetShownTip() const { return m_ShownTip; }
    // A tip of one of the sixteen steps that stand in front of the level's shop is shown.
    bool IsShopTipShown() const;
    // False for a tip of the step already shown, once the played level's end is processed and,
    // in a tournament level, for a step a tournament does not show; else the shown tip is
    // hidden and replaced.
    bool SetShownTip(const CTutorialTip::Handle& tip);
    void ReleaseTip() { m_ShownTip = nullptr; }

    void MarkStepsDone(const std::vector<int>& steps) override;
    void ResetAllSteps() override;
    // Missions 1 to 15 with a state: their steps completed when a level of the mission was
    // completed, else reset, but for the steps the player's account holds as done.
    void SyncWithMissions();
    void CompleteMissionSteps(int mission);
    // The powder production steps, once the first production house has a level.
    void CompletePowderProductionSteps();

    bool ShowTipWidget(const char* name, CWindow* parent, float x, float y, bool pause, bool arrow);
    bool ShowTipWindow(const char* name, mwk::gui::CBaseWidget* parent, float x, float y, bool arrow, bool finger);
    bool ShowTipWidgetAt(const char* name, CWindow* parent, float x, float y, bool arrow);
    bool ShowTipModalWindow(const char* name, mwk::gui::CBaseWidget* parent, float x, float y, bool arrow, bool finger);

private:
    struct Less {
        bool operator()(const TutorialStep::Text& a, const TutorialStep::Text& b) const { return a.Compare(b) < 0; }
    };
    void EnsureDummy();

    std::map<TutorialStep::Text, TutorialStep, Less> m_Steps;
    CTutorialTip::Handle m_ShownTip;
};

}  // namespace game
