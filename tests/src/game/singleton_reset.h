// Puts back, after every test of a game test program, the process-wide objects a test may
// leave behind (game description, strings manager, profiles, client-SDK channel), so each
// program passes when run as one process, in any order. Each program installs it once, from a
// static initialiser, with the resets of the layers it links. Every test also starts on the
// random generator as a new process has it: seeded as at construction, no scripted draws left.
#pragma once

#include "engine/core/random.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <system_error>
#include <utility>

namespace game_test {

// Also takes the program back to the folder it started in: tests work in temporary folders
// that are gone once they end.
class SingletonReset : public ::testing::EmptyTestEventListener {
public:
    explicit SingletonReset(std::function<void()> reset)
        : m_Reset(std::move(reset)), m_Folder(std::filesystem::current_path()) {}
    void OnTestStart(const ::testing::TestInfo&) override { mwk::core::CRandom::GetInstance().Seed(1); }
    void OnTestEnd(const ::testing::TestInfo&) override {
        std::error_code ec;
        std::filesystem::current_path(m_Folder, ec);
        m_Reset();
    }

private:
    std::function<void()> m_Reset;
    std::filesystem::path m_Folder;
};

inline bool InstallSingletonReset(std::function<void()> reset) {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SingletonReset(std::move(reset)));
    return true;
}

}  // namespace game_test
