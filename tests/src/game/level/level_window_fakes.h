// Level windows for level-play tests: one that does nothing, and one that records every call
// the controller makes as a line of text ("balance 10", "hud at once" ...). Either can lend a
// game window for the dialogs, veils and tips that open over the level window.
#pragma once

#include "src/game/level/levelwindow.h"

#include <algorithm>
#include <string>
#include <vector>

namespace level_test {

struct NullLevelWindow : game::ILevelWindow {
    game::CWindow* window = nullptr;  // not owned
    bool tip = false;
    game::CWindow* GetWindow() override { return window; }
    void SetScore(int) override {}
    void SetTimeLeft(int) override {}
    void SetBalance(int) override {}
    void RefreshAims() override {}
    void RebuildAimTable(bool) override {}
    bool IsTipShown() const override { return tip; }
    void PlayGameMusic() override {}
    void SetupAnimalPrices() override {}
    void ShowHud(bool) override {}
    void RefreshSlotCounts() override {}
    void UpdateButtonsLock() override {}
    mwk::misc::CPoint2f ShowNotMoneyTip() override { return {}; }
    void ShowLevelLost(bool) override {}
    void OnLevelCompleted() override {}
};

struct RecordingLevelWindow : NullLevelWindow {
    std::vector<std::string> calls;
    mwk::misc::CPoint2f tipPoint;
    void SetScore(int score) override { calls.push_back("score " + std::to_string(score)); }
    void SetTimeLeft(int seconds) override { calls.push_back("time " + std::to_string(seconds)); }
    void SetBalance(int money) override { calls.push_back("balance " + std::to_string(money)); }
    void RefreshAims() override { calls.push_back("aims"); }
    void RebuildAimTable(bool tournament) override {
        calls.push_back(tournament ? "aim table tournament" : "aim table");
    }
    void PlayGameMusic() override { calls.push_back("music"); }
    void SetupAnimalPrices() override { calls.push_back("prices"); }
    void ShowHud(bool atOnce) override { calls.push_back(atOnce ? "hud at once" : "hud"); }
    void RefreshSlotCounts() override { calls.push_back("slots"); }
    void UpdateButtonsLock() override { calls.push_back("lock"); }
    mwk::misc::CPoint2f ShowNotMoneyTip() override {
        calls.push_back("not money");
        return tipPoint;
    }
    void ShowLevelLost(bool tournament) override { calls.push_back(tournament ? "lost tournament" : "lost"); }
    void OnLevelCompleted() override { calls.push_back("completed"); }
    int count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }
};

}  // namespace level_test
