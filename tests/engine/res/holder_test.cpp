// Package holders and the holder registry of the resource tick.
#include "pkg_test_util.h"
#include "res_test_env.h"

#include "engine/res/packagesholder.h"

#include <gtest/gtest.h>

using namespace mwk::res;
using namespace mwk_test;

namespace {

// Writes each hook call to the journal as it happens, prefixed with the holder's name, so holders
// that share a journal show the order between them. The journal is not owned and must outlive the
// holder; without one only the counters and the callback are left.
class RecordingHolder : public CPackagesHolder {
public:
    explicit RecordingHolder(std::vector<std::string>* j = nullptr, std::string n = "h") : journal(j), name(n) {}
    void OnPackagesLoad(bool deferred) override { note(deferred ? "load deferred" : "load now"); }
    void OnPackagesRelease() override { note("release"); }
    void OnPackagesLoaded() override {
        ++loadedCalls;
        note("loaded");
        // Runs last, after the call has been counted and noted, so a callback that destroys
        // another holder cannot disturb the record.
        if (onLoaded) onLoaded();
    }
    void OnHolderRegistered() override {
        ++registered;
        note("registered");
    }
    void OnHolderUnregistered() override {
        ++unregistered;
        note("unregistered");
    }
    void note(const std::string& s) {
        if (journal) journal->push_back(name + " " + s);
    }
    std::vector<std::string>* journal;
    std::string name;
    int loadedCalls = 0, registered = 0, unregistered = 0;
    std::function<void()> onLoaded;
};

class HolderTest : public ResFixture {
protected:
    void SetUp() override {
        ResFixture::SetUp();
        rm()->Init(N("hd"), false);
        // The factory has to be there before packages load their items, and it is released before
        // the base fixture is torn down.
        items = std::make_unique<TestFactory>(std::vector<CFixedString88>{N("Item")}, "items");
        images.push_back(SimplePkg("main", {"m1"}));
        images.push_back(SimplePkg("ui", {"u1", "u2", "u3"}));
        // The bytes stay in the images member until after TearDown(), so they outlive the packages
        // registered from them.
        for (const auto& image : images) {
            CFixedString88 name;
            ASSERT_EQ(rm()->RegisterPackageFromData(View(image), name, false, nullptr), kResultOk);
        }
    }
    void TearDown() override {
        items.reset();
        ResFixture::TearDown();
    }
    // For registered names only: the result of the lookup is dereferenced without a check, so a
    // package that was unregistered must not be asked for.
    std::shared_ptr<CPackage> find(const char* name) { return *rm()->FindContainer(N(name), false); }
    std::vector<std::vector<unsigned char>> images;
    std::unique_ptr<TestFactory> items;
};

std::vector<std::string> strs(const std::vector<CFixedString88>& v) {
    std::vector<std::string> out;
    for (const auto& s : v) out.push_back(s.Str());
    return out;
}

}  // namespace

TEST_F(HolderTest, NamesAreAddedOnceAndMissingOnesAreLeftOut) {
    RecordingHolder h;
    // Repeated spaces and the second main add nothing. The result says whether a name was added,
    // not whether its package exists: the same text again gives false, while a name without a
    // package gives true and a log line.
    EXPECT_TRUE(h.AddPackageNames(" main  ui main "));
    EXPECT_EQ(strs(h.GetNames()), (std::vector<std::string>{"main", "ui"}));
    LogCapture log;
    EXPECT_FALSE(h.AddPackageNames(" main  ui main "));
    EXPECT_EQ(log.text(), "");

    EXPECT_TRUE(h.AddPackageNames("later"));
    EXPECT_TRUE(log.contains("[res][3]: Can not find package 'later'"));
    EXPECT_EQ(strs(h.GetMissingNames()), std::vector<std::string>{"later"});

    // Registered afterwards, the name stays excluded for this holder; a new holder takes it.
    std::vector<unsigned char> later = SimplePkg("later", {"l"});
    CFixedString88 name;
    rm()->RegisterPackageFromData(View(later), name, false, nullptr);
    h.LoadPackages(false);
    EXPECT_EQ(h.GetPackageList()->m_Packages.size(), 2u);
    EXPECT_EQ(find("later")->GetState(), CPackage::kRegistered);
    RecordingHolder fresh;
    fresh.SetPackageNames("later");
    fresh.LoadPackages(false);
    EXPECT_EQ(find("later")->GetState(), CPackage::kLoaded);
    EXPECT_TRUE(fresh.IsLoaded());

    // A word of 88 characters or more is cut, never written past its record.
    RecordingHolder longer;
    // 100 characters are cut to 87, which with the terminating zero fill a record of 88. The name
    // is listed although no such package exists.
    longer.AddPackageNames(std::string(100, 'z').c_str());
    EXPECT_EQ(longer.GetNames().front().Length(), 87u);
}

TEST_F(HolderTest, EmptyNamesLoadAtOnce) {
    std::vector<std::string> journal;
    RecordingHolder h(&journal);
    h.SetPackageNames("");
    EXPECT_TRUE(h.GetNames().empty());
    // No tick is needed: with nothing to wait for, the loaded hook runs inside LoadPackages(), and
    // the list is empty rather than null.
    h.LoadPackages(false);
    ASSERT_NE(h.GetPackageList(), nullptr);
    EXPECT_TRUE(h.GetPackageList()->m_Packages.empty());
    EXPECT_EQ(journal, (std::vector<std::string>{"h load now", "h loaded"}));
    EXPECT_TRUE(h.IsLoaded());
}

TEST_F(HolderTest, DeferredLoadReportsOnceInTheTickOfTheLastPackage) {
    std::vector<std::string> journal;
    RecordingHolder h(&journal);
    h.SetPackageNames("main ui");
    h.LoadPackages(true);
    EXPECT_EQ(journal, std::vector<std::string>{"h load deferred"});
    EXPECT_FALSE(h.IsLoaded());

    std::vector<std::pair<int, int>> seen;  // (loaded calls, registered) after each tick
    // Three ticks are enough; the other two would show a second report. The holder is registered
    // in the first tick, not by LoadPackages(), and leaves the registry by itself once it has
    // reported.
    for (int tick = 1; tick <= 5; ++tick) {
        rm()->Update();
        seen.emplace_back(h.loadedCalls, h.registered);
        if (tick == 3) {
            EXPECT_EQ(find("ui")->GetState(), CPackage::kLoaded);
        }
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 1}, {0, 1}, {1, 1}, {1, 1}, {1, 1}}));
    EXPECT_EQ(journal, (std::vector<std::string>{"h load deferred", "h registered", "h loaded", "h unregistered"}));
    EXPECT_EQ(h.unregistered, 1);
    EXPECT_TRUE(h.IsLoaded());
    EXPECT_TRUE(rm()->GetHolders().empty());
}

TEST_F(HolderTest, CompleteLoadingAndRelease) {
    std::vector<std::string> journal;
    RecordingHolder h(&journal);
    h.SetPackageNames("ui");
    h.CompleteLoading();  // no list yet: loads at once
    EXPECT_TRUE(h.IsLoaded());
    EXPECT_EQ(find("ui")->GetState(), CPackage::kLoaded);

    RecordingHolder d(&journal, "d");
    d.SetPackageNames("main");
    d.LoadPackages(true);
    rm()->Update();
    EXPECT_EQ(d.registered, 1);
    // The package list goes at once, but the unregistered hook has run only after the next
    // Update().
    d.ReleasePackages();
    EXPECT_EQ(d.GetPackageList(), nullptr);
    rm()->Update();
    EXPECT_EQ(d.unregistered, 1);
    EXPECT_TRUE(rm()->GetHolders().empty());
    EXPECT_EQ(find("main")->GetState(), CPackage::kLoaded);  // releasing the holder keeps the loads
}

TEST_F(HolderTest, DestroyedHoldersAreNeverVisited) {
    std::vector<std::string> journal;
    auto queued = std::make_unique<RecordingHolder>(&journal, "queued");
    queued->SetPackageNames("ui");
    queued->LoadPackages(true);
    // Destroyed while still waiting for its first tick, the holder leaves nothing for Update() to
    // visit, so the journal never shows it as registered.
    queued.reset();
    rm()->Update();
    EXPECT_EQ(journal, std::vector<std::string>{"queued load deferred"});
    EXPECT_TRUE(rm()->GetHolders().empty());

    // A holder destroyed by another one's hook during the tick.
    auto victim = std::make_unique<RecordingHolder>(&journal, "victim");
    RecordingHolder killer(&journal, "killer");
    killer.SetPackageNames("main");
    victim->SetPackageNames("ui");
    // Captures victim by reference and fires inside Update(), so the manager loses a holder while
    // it is still at work on the tick.
    killer.onLoaded = [&] { victim.reset(); };
    killer.LoadPackages(true);
    victim->LoadPackages(true);
    for (int i = 0; i < 5; ++i) rm()->Update();
    EXPECT_EQ(victim, nullptr);
    EXPECT_EQ(killer.loadedCalls, 1);
}

TEST_F(HolderTest, DeadReferencesAreReportedAndReleaseAllResourcesEmptiesTheRegistry) {
    RecordingHolder h;
    h.SetPackageNames("main ui");
    h.LoadPackages(true);
    rm()->Update();
    LogCapture log;
    // The holder h still refers to main through its package list, which the next tick finds and
    // reports.
    rm()->UnregisterPackage(N("main"), true);
    rm()->Update();
    EXPECT_TRUE(log.contains(
        "[res][3]: Abnormal usage of resources subsystem. One of your objects has link to the package which had "
        "been deleted"));
    EXPECT_EQ(h.registered, 1);
    // Works without a tick: inside this call the unregistered hook runs, the holder's package list
    // is dropped and ui falls back from its load to merely registered.
    EXPECT_EQ(rm()->ReleaseAllResources(), kResultOk);
    EXPECT_EQ(h.unregistered, 1);
    EXPECT_EQ(h.GetPackageList(), nullptr);
    EXPECT_TRUE(rm()->GetHolders().empty());
    EXPECT_EQ(find("ui")->GetState(), CPackage::kRegistered);
    rm()->Update();
    EXPECT_EQ(h.unregistered, 1);  // the queued removal finds it gone already
}
