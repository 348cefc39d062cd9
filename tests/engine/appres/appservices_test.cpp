// The resource manager and game packs as the application object reaches them.
#include "pkg_test_util.h"
#include "res_test_env.h"

#include "engine/res/alphamasks.h"
#include "engine/appres/appservices.h"
#include "engine/res/graphicsfactory.h"
#include "engine/res/hostlinks.h"
#include "engine/res/shadersfactory.h"
#include "engine/res/strings.h"

#include <gtest/gtest.h>

using namespace mwk::res;
using namespace mwk_test;

namespace {

class AppResourcesTest : public ResFixture {};

// AcquirePackage hands out weak references, so the list does not keep a package alive. The test
// locks one to use it and drops that strong pointer before UnregisterPackage, because a held
// pointer would keep the final expired() check from passing.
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
    std::shared_ptr<mwk::core::IAppPackage> package = list[0].lock();
    ASSERT_TRUE(package);
    package->Update();  // runs the package's pending work through the application's view
    resources.Update();
    package.reset();

    {
        LogCapture log;
        resources.AcquirePackage("missing", list);
        // The list still holds the one entry of the first call: a name that is not registered
        // appends nothing and leaves earlier entries in place, and the log line is the sign of the
        // failure.
        EXPECT_EQ(list.size(), 1u);
        EXPECT_TRUE(log.contains("Package 'missing' is not registered"));
    }
    ASSERT_EQ(rm()->UnregisterPackage(N("main_package"), true), kResultOk);
    EXPECT_TRUE(list[0].expired());
}

// The factories are process-wide instances, so GetInstance shows directly what CreateFactory and
// DestroyFactory did. Destroying graphics must leave shaders standing, which shows that one
// request touches one factory.
TEST_F(AppResourcesTest, FactoriesAreMadeAndDestroyedOnRequest) {
    using mwk::core::EResourceFactory;
    CAppResourceSystem resources;
    resources.CreateFactory(EResourceFactory::Graphics);
    resources.CreateFactory(EResourceFactory::Shaders);
    resources.CreateFactory(EResourceFactory::AlphaMasks);
    resources.CreateFactory(EResourceFactory::Strings);
    CGraphicsFactory* graphics = CGraphicsFactory::GetInstance();
    ASSERT_NE(graphics, nullptr);
    EXPECT_NE(CShadersFactory::GetInstance(), nullptr);
    EXPECT_NE(CAlphamasksFactory::GetInstance(), nullptr);
    EXPECT_NE(CStringsFactory::GetInstance(), nullptr);
    // Comparing the pointer with the one saved above proves that the factory was kept and not
    // rebuilt; a rebuilt one would leave users of the old pointer dangling.
    resources.CreateFactory(EResourceFactory::Graphics);  // a second request keeps the first
    EXPECT_EQ(CGraphicsFactory::GetInstance(), graphics);
    resources.DestroyFactory(EResourceFactory::Graphics);
    EXPECT_EQ(CGraphicsFactory::GetInstance(), nullptr);
    EXPECT_NE(CShadersFactory::GetInstance(), nullptr);
    resources.DestroyFactory(EResourceFactory::Strings);
    EXPECT_EQ(CStringsFactory::GetInstance(), nullptr);
}

TEST_F(AppResourcesTest, GamePacksByWideId) {
    CAppGamePacks packs;
    packs.Init();
    // With no such pack present, all three calls report false after Init, including the unmount of
    // something that was not mounted.
    EXPECT_FALSE(packs.HasPack(L"game.pack"));
    EXPECT_FALSE(packs.MountPack(L"game.pack"));
    EXPECT_FALSE(packs.UnmountPack(L"game.pack"));
}

}  // namespace
