// The resource manager and game packs as the application object reaches them.
#include "pkg_test_util.h"
#include "res_test_env.h"

#include "engine/res/appservices.h"
#include "engine/res/hostlinks.h"

#include <gtest/gtest.h>

using namespace mwk::res;
using namespace mwk_test;

namespace {

// Adds nothing to ResFixture; the name of its own only groups the tests that go through the
// application's interfaces.
class AppResourcesTest : public ResFixture {};

TEST_F(AppResourcesTest, AcquiredPackagesExpireWithThePackage) {
    CAppResourceSystem resources;
    resources.InitManager(N("hd"), false);
    TestFactory items(std::vector<CFixedString88>{N("Item")}, "items");
    const auto image = SimplePkg("main_package", {"m1", "m2"});
    CFixedString88 name;
    ASSERT_EQ(rm()->RegisterPackageFromData(View(image), name, false, nullptr), kResultOk);

    mwk::core::CPackagePrefetchList list;
    resources.AcquirePackage("main_package", list);
    ASSERT_EQ(list.size(), 1u);
    // The list holds weak references, so the test locks one for the calls below and drops it again
    // before the package is unregistered. A shared pointer still held at that point would keep the
    // package alive, and the expired() check at the end would fail.
    std::shared_ptr<mwk::core::IAppPackage> package = list[0].lock();
    ASSERT_TRUE(package);
    package->Update();  // runs the package's pending work through the application's view
    resources.Update();
    package.reset();

    {
        LogCapture log;
        // A failed acquire logs the name and leaves the list as it was, so the single entry from
        // "main_package" is still there.
        resources.AcquirePackage("missing", list);
        EXPECT_EQ(list.size(), 1u);
        EXPECT_TRUE(log.contains("Package 'missing' is not registered"));
    }
    ASSERT_EQ(rm()->UnregisterPackage(N("main_package"), true), kResultOk);
    EXPECT_TRUE(list[0].expired());
}

TEST_F(AppResourcesTest, GamePacksByWideId) {
    // The test writes no pack before Init, so looking up, mounting and unmounting the id each
    // answer false.
    CAppGamePacks packs;
    packs.Init();
    EXPECT_FALSE(packs.HasPack(L"game.pack"));
    EXPECT_FALSE(packs.MountPack(L"game.pack"));
    EXPECT_FALSE(packs.UnmountPack(L"game.pack"));
}

}  // namespace
