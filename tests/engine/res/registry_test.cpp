// The package registry, the package search of initialisation, the resource tick and the
// packer program.
#include "pkg_test_util.h"
#include "res_test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace mwk::res;
using namespace mwk_test;

namespace {

// A bare name such as "main.pkg" has an empty parent path, which is no folder to create, hence the
// test before create_directories. Binary mode keeps the image byte for byte.
void writeBytes(const std::filesystem::path& p, const std::vector<unsigned char>& bytes) {
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each test starts in packaged mode with profile "hd" and one factory for "Item". The factory is
// built after the base class has created the manager and goes before the manager does.
class RegistryTest : public ResFixture {
protected:
    void SetUp() override {
        ResFixture::SetUp();
        rm()->Init(N("hd"), false);
        items = std::make_unique<TestFactory>(std::vector<CFixedString88>{N("Item")}, "items", &journal);
    }
    void TearDown() override {
        // The factory destructor releases what it still holds, and that calls FreeAssetData on the
        // manager instance. Letting the base class destroy the manager first would leave it a null
        // instance.
        items.reset();
        ResFixture::TearDown();
    }
    // Returns a shared pointer, so keeping the result keeps the package alive after it is
    // unregistered. The tests that check expired() therefore use it only as a temporary.
    std::shared_ptr<CPackage> find(const char* name) {
        auto it = rm()->FindContainer(N(name), false);
        return it == rm()->GetPackages().end() ? nullptr : *it;
    }
    // Passing the address of this list asks for deferred loading. Its entries are weak: lock()
    // gives the package while it lives, expired() is true once it is gone.
    CResourceManager::PrefetchList list = std::make_shared<CPackagePrefetchCtx>();
    std::vector<std::string> journal;
    std::unique_ptr<TestFactory> items;
};

}  // namespace

TEST_F(RegistryTest, RegisterAndUnregister) {
    writeBytes("main.pkg", SimplePkg("main", {"a", "b"}));
    // Another file name but the same package id "main", so the refusal below must come from the id
    // inside the image.
    writeBytes("copy.pkg", SimplePkg("main", {"c"}));
    LogCapture log;
    CFixedString88 name;
    // A file that is not there gives its own code and logs nothing, unlike a file that exists but
    // can't be parsed.
    EXPECT_EQ(rm()->RegisterPackage(L"nope.pkg", name, false, nullptr), kResultFileMissing);
    EXPECT_EQ(log.text(), "");
    write("junk.pkg", "not a package at all");
    EXPECT_EQ(rm()->RegisterPackage(L"junk.pkg", name, false, nullptr), kResultBadData);
    EXPECT_TRUE(log.contains("[res][3]: Can not load package from 'junk.pkg'"));

    ASSERT_EQ(rm()->RegisterPackage(L"main.pkg", name, false, nullptr), kResultOk);
    EXPECT_EQ(name.Str(), "main");
    EXPECT_EQ(rm()->RegisterPackage(L"copy.pkg", name, false, nullptr), kResultDuplicate);
    EXPECT_TRUE(log.contains("[res][3]: Package from 'copy.pkg' has non unique id"));
    ASSERT_EQ(rm()->GetPackages().size(), 1u);
    EXPECT_EQ(find("main")->GetState(), CPackage::kRegistered);
    rm()->Update();
    EXPECT_EQ(find("main")->GetState(), CPackage::kRegistered);  // registered, never loaded by the tick

    EXPECT_EQ(rm()->UnregisterPackage(N(""), false), kResultNotRegistered);
    EXPECT_EQ(rm()->UnregisterPackage(N("ghost"), false), kResultNotRegistered);
    EXPECT_TRUE(log.contains("[res][3]: Package 'ghost' is not registered"));

    // Two acquisitions raise the load count to two, and the unforced unregister below is refused.
    // With one acquisition it succeeds, as UnregisterDuringDeferredLoadFinishesThenUnloads shows.
    EXPECT_EQ(rm()->AcquirePackage(N("main"), &list), kResultOk);
    EXPECT_EQ(rm()->AcquirePackage(N("main"), &list), kResultOk);
    find("main")->Update();
    EXPECT_EQ(rm()->UnregisterPackage(N("main"), false), kResultInUse);
    EXPECT_TRUE(log.contains("[res][3]: Can not unregister package 'main'"));
    EXPECT_NE(find("main"), nullptr);
    // Forcing ignores the load count. Both assets turn up as released although the package was
    // stepped just once, and with the last shared pointer gone the weak entry in the list expires.
    EXPECT_EQ(rm()->UnregisterPackage(N("main"), true), kResultOk);
    EXPECT_EQ(find("main"), nullptr);
    EXPECT_EQ(items->released, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(list->m_Packages[0].expired());
}

TEST_F(RegistryTest, RegisterWithLoad) {
    writeBytes("a.pkg", SimplePkg("a", {"a1", "a2"}));
    writeBytes("b.pkg", SimplePkg("b", {"b1", "b2"}));
    CFixedString88 name;
    // Asking for a load without a list loads every asset before the call returns, so the state is
    // already kLoaded.
    ASSERT_EQ(rm()->RegisterPackage(L"a.pkg", name, true, nullptr), kResultOk);
    EXPECT_EQ(find("a")->GetState(), CPackage::kLoaded);
    // With a list the same request is deferred: the package is appended to the list and stays in
    // kLoading until it is stepped.
    ASSERT_EQ(rm()->RegisterPackage(L"b.pkg", name, true, &list), kResultOk);
    EXPECT_EQ(find("b")->GetState(), CPackage::kLoading);
    ASSERT_EQ(list->m_Packages.size(), 1u);
    EXPECT_EQ(list->m_Packages[0].lock(), find("b"));

    std::vector<unsigned char> image = SimplePkg("mem", {"m"});
    // The image is registered through a view, so the vector is declared in the test body and
    // outlives the calls that read it.
    ASSERT_EQ(rm()->RegisterPackageFromData(View(image), name, false, nullptr), kResultOk);
    EXPECT_EQ(name.Str(), "mem");
    LogCapture log;
    EXPECT_EQ(rm()->RegisterPackageFromData(View(image), name, false, nullptr), kResultDuplicate);
    EXPECT_TRUE(log.contains("[res][3]: Package 'mem' has non unique id"));
    std::vector<unsigned char> bad = image;
    // Changing the first byte of an otherwise good image is enough to have it rejected. No package
    // name is known at that point, so the message carries none.
    bad[0] = 'X';
    EXPECT_EQ(rm()->RegisterPackageFromData(View(bad), name, false, nullptr), kResultBadData);
    EXPECT_TRUE(log.contains("[res][3]: Can not register package"));
}

// Follows a deferred load tick by tick, then the helpers that acquire several packages from one
// string or from a list, and ends by checking the load count they add up to.
TEST_F(RegistryTest, AcquireLoadsOneAssetPerTick) {
    std::vector<unsigned char> image = SimplePkg("start", {"s1", "s2", "s3"});
    std::vector<unsigned char> sounds = SimplePkg("sounds", {"x"});
    CFixedString88 name;
    rm()->RegisterPackageFromData(View(image), name, false, nullptr);
    rm()->RegisterPackageFromData(View(sounds), name, false, nullptr);
    // A null list and a pointer to an empty shared pointer are both refused, and neither raises
    // the load count.
    EXPECT_EQ(rm()->AcquirePackage(N("start"), nullptr), kResultWrongState);
    CResourceManager::PrefetchList empty;
    EXPECT_EQ(rm()->AcquirePackage(N("start"), &empty), kResultWrongState);

    ASSERT_EQ(rm()->AcquirePackage(N("start"), &list), kResultOk);
    ASSERT_EQ(list->m_Packages.size(), 1u);
    // The state is read before each tick and the deliveries are counted after it. With three
    // assets the package is still loading ahead of the third tick and is loaded right after it.
    for (int tick = 1; tick <= 3; ++tick) {
        EXPECT_EQ(find("start")->GetState(), CPackage::kLoading);
        rm()->Update();
        EXPECT_EQ(items->loaded.size(), static_cast<std::size_t>(tick));
    }
    EXPECT_EQ(find("start")->GetState(), CPackage::kLoaded);

    LogCapture log;
    auto second = std::make_shared<CPackagePrefetchCtx>();
    // The names are separated by spaces. A package that is already loaded is still added to the
    // list and counted once more.
    EXPECT_EQ(AcquirePackages(N("start sounds"), &second), kResultOk);
    EXPECT_EQ(second->m_Packages.size(), 2u);
    EXPECT_EQ(log.count("is not registered"), 0);
    auto third = std::make_shared<CPackagePrefetchCtx>();
    // The doubled space produces one empty name, which is reported as not registered and passed
    // over. The trailing space adds none, so the message appears once, not twice.
    EXPECT_EQ(AcquirePackages(N("start  sounds "), &third), kResultOk);
    EXPECT_EQ(third->m_Packages.size(), 2u);
    EXPECT_EQ(log.count("[res][3]: Package '' is not registered"), 1);
    EXPECT_EQ(AcquirePackages(N("start"), nullptr), kResultWrongState);

    auto fourth = std::make_shared<CPackagePrefetchCtx>();
    // An unknown name in the middle doesn't stop the walk or change the result: "start" after it
    // is still acquired, and the list ends up with two packages.
    EXPECT_EQ(AcquirePackageList({N("sounds"), N("ghost"), N("start")}, &fourth), kResultOk);
    EXPECT_EQ(fourth->m_Packages.size(), 2u);
    EXPECT_TRUE(log.contains("Package 'ghost' is not registered"));
    // One acquisition each through `list`, `second`, `third` and `fourth` makes four. The refused
    // calls without a usable list add nothing.
    EXPECT_EQ(find("start")->GetLoadCount(), 4u);
}

// One tick has delivered "a" when the package is unregistered. The unforced call is accepted at
// load count one, delivers "b" and "c" first, and then releases all three, so factories see whole
// packages come and go.
TEST_F(RegistryTest, UnregisterDuringDeferredLoadFinishesThenUnloads) {
    std::vector<unsigned char> image = SimplePkg("big", {"a", "b", "c"});
    CFixedString88 name;
    rm()->RegisterPackageFromData(View(image), name, false, nullptr);
    rm()->AcquirePackage(N("big"), &list);
    rm()->Update();
    EXPECT_EQ(items->loaded, std::vector<std::string>{"a"});
    EXPECT_EQ(rm()->UnregisterPackage(N("big"), false), kResultOk);
    EXPECT_EQ(items->loaded, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(items->released, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(rm()->GetPackages().empty());
}

namespace {

// A factory that unregisters a package from inside a delivery during the tick.
class UnregisteringFactory : public TestFactory {
public:
    using TestFactory::TestFactory;
    // The base class records the delivery and releases the descriptor first, so `desc` must not be
    // used after that call. The forced unregister then runs while the manager is still stepping
    // packages, and the victim may be the very package that is delivering.
    ResultCode OnNewResource(CXmlAssetDesc* desc, CAssetData* data) override {
        ResultCode r = TestFactory::OnNewResource(desc, data);
        if (!victim.empty()) CResourceManager::GetInstance()->UnregisterPackage(N(victim.c_str()), true);
        return r;
    }
    // Destroys another factory while the manager walks the factories. Resetting an already empty
    // pointer does nothing, so later ticks can repeat it.
    void Update() override {
        TestFactory::Update();
        if (killOther) killOther->reset();
    }
    // While this is empty, deliveries unregister nothing.
    std::string victim;
    std::unique_ptr<TestFactory>* killOther = nullptr;
};

}  // namespace

// Changes the package and factory collections from callbacks during a tick. A walk that held on to
// an entry removed this way would touch freed memory.
TEST_F(RegistryTest, TickOrderAndChangesFromInsideTheTick) {
    auto zeta = std::make_unique<TestFactory>(std::vector<CFixedString88>{N("Zeta")}, "zeta", &journal);
    UnregisteringFactory alpha({N("Alpha")}, "alpha", &journal);
    std::vector<unsigned char> one = SimplePkg("one", {"o1", "o2"});
    mwk::respack::PkgContents c;
    c.name = "two";
    // Three assets because one goes out per tick: t1 on the plain tick, t2 on the one that removes
    // "one", and t3 on the one where "two" removes itself.
    c.tables.push_back({"hd", {Asset("Alpha", "t1"), Asset("Alpha", "t2"), Asset("Alpha", "t3")}});
    std::vector<unsigned char> two = Pkg(c);
    CFixedString88 name;
    rm()->RegisterPackageFromData(View(one), name, false, nullptr);
    rm()->RegisterPackageFromData(View(two), name, false, nullptr);
    rm()->AcquirePackage(N("one"), &list);
    rm()->AcquirePackage(N("two"), &list);

    journal.clear();
    rm()->Update();
    // Packages are stepped before any factory is updated, one asset each. The updates follow the
    // type names Alpha, Item, Zeta, not the order of creation, in which "alpha" came last.
    EXPECT_EQ(journal, (std::vector<std::string>{"items load o1", "alpha load t1", "alpha update", "items update",
                                                 "zeta update"}));

    // "two" unregisters "one" (loaded, forced) and then itself while it is being stepped,
    // and a factory update destroys a factory that comes later in the walk.
    alpha.victim = "one";
    alpha.killOther = &zeta;
    journal.clear();
    rm()->Update();
    EXPECT_EQ(find("one"), nullptr);
    EXPECT_EQ(zeta, nullptr);
    // Destroying a factory also takes it out of the manager's lookup, so its type has no handler
    // afterwards.
    EXPECT_EQ(rm()->FindFactory(N("Zeta")), nullptr);
    // This tick delivers t3, the last asset of "two", and the callback unregisters "two" in the
    // middle of its own step.
    alpha.victim = "two";
    rm()->Update();
    EXPECT_TRUE(rm()->GetPackages().empty());
    EXPECT_TRUE(list->m_Packages[0].expired());
    EXPECT_TRUE(list->m_Packages[1].expired());
    // Each counted descriptor made during the test has been destroyed, including those delivered
    // while their package was being removed.
    EXPECT_EQ(CountedDesc::live, 0);
}

TEST_F(RegistryTest, InitSearchesBinaryPackagesCommonFolderFirst) {
    // Both main.pkg files carry the id "main" but hold different assets, so the asset that gets
    // loaded tells which file was registered.
    writeBytes(CommonDataFolder() / "packages/main.pkg", SimplePkg("main", {"common"}));
    writeBytes("packages/main.pkg", SimplePkg("main", {"local"}));
    writeBytes("packages/sub/extra.pkg", SimplePkg("extra", {"e"}, {"hd", "sd"}));
    write("packages/broken.pkg", "MWG");
    LogCapture log;
    // Init succeeds although one package is refused as a duplicate and another can't be read. The
    // search also goes into subfolders, where it finds "extra", so two packages remain.
    ASSERT_EQ(rm()->Init(N("hd"), false), kResultOk);
    EXPECT_TRUE(log.contains("[res][1]: CResourceManager::SearchForBinPackages()"));
    EXPECT_TRUE(log.contains("[res][3]: Package 'main' has non unique id"));
    EXPECT_TRUE(log.contains("[res][3]: Can not load package from 'packages/broken.pkg'"));
    ASSERT_EQ(rm()->GetPackages().size(), 2u);
    auto main = find("main");
    // Loads at once through a callback that forwards to DeliverAsset. Seeing "common" delivered
    // shows that the copy in the common data folder came first and the local one was the
    // duplicate.
    main->Load([](CXmlAssetDesc* d, CAssetData* a) { return CResourceManager::GetInstance()->DeliverAsset(d, a); },
               false);
    EXPECT_EQ(items->loaded, std::vector<std::string>{"common"});
    main->Release(true, false);

    // A second Init keeps the registrations and moves every package to the new profile.
    ASSERT_EQ(rm()->Init(N("sd"), false), kResultOk);
    ASSERT_EQ(rm()->GetPackages().size(), 2u);
    EXPECT_EQ(find("extra")->GetProfile().Str(), "sd");
    // "main" was written with an "hd" table only, so a package takes over the new profile name
    // even when it has no table for it.
    EXPECT_EQ(find("main")->GetProfile().Str(), "sd");
}

TEST_F(RegistryTest, InitSearchesXmlPackagesInLiveMode) {
    writeCollection("c.col", "coll", {"a"});
    writeDesc("c.col", "a", "Item", {"<profile id=\"hd\"/>"});
    write("packages/ui.xml", "<?xml version=\"1.0\"?><package id=\"ui\"><res id=\"a\" collection=\"coll\"/></package>");
    // Has the same package id as ui.xml but sits in a subfolder, so the recursive search meets the
    // id twice.
    write("packages/more/ui2.xml", "<?xml version=\"1.0\"?><package id=\"ui\"><res id=\"a\" collection=\"coll\"/></package>");
    write("packages/empty.xml", "<?xml version=\"1.0\"?><package id=\"none\"/>");
    LogCapture log;
    ASSERT_EQ(rm()->Init(N("hd"), true), kResultOk);
    EXPECT_TRUE(log.contains("[res][1]: CResourceManager::SearchForXmlPackages()"));
    EXPECT_TRUE(log.contains("Can not load package from 'packages/empty.xml'"));
    EXPECT_TRUE(log.contains("[res][3]: Package 'ui' has non unique id"));
    // The code is kResultDuplicate. It is logged as the outcome of the package search, while Init
    // itself returned kResultOk.
    EXPECT_TRUE(log.contains("SearchForPackages returned: 0x80000009"));
    ASSERT_EQ(rm()->GetPackages().size(), 1u);
    EXPECT_EQ(rm()->AcquirePackage(N("ui"), &list), kResultOk);
    // The package lists a single asset, so one tick is enough to deliver it.
    rm()->Update();
    EXPECT_EQ(items->loaded, std::vector<std::string>{"a"});

    // Loading again through the container the descriptor names.
    CountedDesc desc(N("Item"), N("a"), N("hd"));
    desc.m_Container = N("coll");
    CAssetData* data = nullptr;
    // The container here is a collection, not a package. The profile element of "a" names no file,
    // and the load still succeeds.
    EXPECT_EQ(rm()->LoadAssetData(&desc, &data), kResultOk);
    rm()->FreeAssetData(data, true);
}

// Contrasts ReleaseAllResources, which empties packages but leaves them registered, with Shutdown,
// which clears the registry too.
TEST_F(RegistryTest, ReleaseAllResourcesUnloadsPackagesButKeepsThem) {
    std::vector<unsigned char> image = SimplePkg("p", {"a", "b"});
    CFixedString88 name;
    rm()->RegisterPackageFromData(View(image), name, true, nullptr);
    // The load at registration and this acquisition both count, yet ReleaseAllResources brings the
    // count straight to zero instead of taking off one.
    rm()->AcquirePackage(N("p"), &list);
    EXPECT_EQ(rm()->ReleaseAllResources(), kResultOk);
    EXPECT_EQ(find("p")->GetState(), CPackage::kRegistered);
    EXPECT_EQ(find("p")->GetLoadCount(), 0u);
    EXPECT_EQ(items->released, (std::vector<std::string>{"a", "b"}));

    // Loading again from a loaded binary package.
    rm()->AcquirePackage(N("p"), &list);
    find("p")->Update();
    CountedDesc desc(N("Item"), N("a"), N("hd"));
    desc.m_Container = N("p");
    CAssetData* data = nullptr;
    ASSERT_EQ(rm()->LoadAssetData(&desc, &data), kResultOk);
    // SimplePkg wrote "<profile>:<id>", so "hd:a" confirms both the table and the asset. The
    // string is built with the block's size because the data has no terminator to rely on.
    EXPECT_EQ(std::string(static_cast<const char*>(data->blocks[0].data), data->blocks[0].size), "hd:a");
    rm()->FreeAssetData(data, true);
    EXPECT_EQ(rm()->Shutdown(), kResultOk);
    EXPECT_TRUE(rm()->GetPackages().empty());
}

// Runs the real packer on a small asset tree, then reads its output back through a new manager, so
// writer and reader are checked against each other.
TEST_F(RegistryTest, PackerBuildsAPackageFromCollections) {
    writeCollection("art.col", "art", {"logo", "click", "sdonly"});
    writeDesc("art.col", "logo", "Item",
              {"<profile id=\"hd\" file=\"logo_hd.png\"/>", "<profile id=\"sd\" file=\"logo_sd.png\" file2=\"m\"/>"});
    // A type no engine factory makes travels with the generic descriptor (the real kinds
    // are proven in package_kinds_test).
    writeDesc("art.col", "click", "Note", {"<profile id=\"hd\" file=\"c.ogg\"/>", "<profile id=\"sd\" file=\"c.ogg\"/>"});
    write("assets/art.col/logo_hd.png", "HD");
    write("assets/art.col/logo_sd.png", "SD");
    write("assets/art.col/m", "MASK");
    write("assets/art.col/c.ogg", "OGG");
    write("lists/main.xml", "<?xml version=\"1.0\"?><package id=\"main\"><res id=\"logo\" collection=\"art\"/>"
                            "<res id=\"click\" collection=\"art\"/></package>");
    // Packs the tables "hd" and "sd" and makes "phone" another name for "sd". All output goes to a
    // file so that a failure can show what the packer printed.
    std::string cmd = std::string(PKGPACKER_PATH) + " --root " + dir.str() + " --list lists/main.xml --profile hd" +
                      " --profile sd --alias phone=sd --out out/main.pkg > packer.out 2>&1";
    std::filesystem::create_directories("out");
    ASSERT_EQ(std::system(cmd.c_str()), 0) << readFile("packer.out");
    // An unknown type is only a warning: the exit code was zero and the asset is in the package.
    EXPECT_NE(readFile("packer.out").find("pkgpacker: warning: asset 'click' has the type 'Note' that no factory makes"),
              std::string::npos)
        << readFile("packer.out");

    // A new manager and a new "Item" factory read the packed file, so nothing from the earlier
    // instance takes part in the result.
    CResourceManager::DestroyInstance();
    CResourceManager::CreateInstance();
    items = std::make_unique<TestFactory>(std::vector<CFixedString88>{N("Item")}, "items", &journal);
    TestFactory notes({N("Note")}, "notes");
    // There is no "phone" table as such. The alias leads to "sd", which is why the blocks below
    // are "SD" and "MASK" and not "HD".
    rm()->Init(N("phone"), false);
    CFixedString88 name;
    ASSERT_EQ(rm()->RegisterPackage(L"out/main.pkg", name, true, nullptr), kResultOk);
    EXPECT_EQ(name.Str(), "main");
    // The data from the file attribute comes first and that from file2 second. The order matters
    // because blocks are told apart only by their index.
    EXPECT_EQ(items->blocks["logo"], (std::vector<std::string>{"SD", "MASK"}));
    EXPECT_EQ(notes.blocks["click"], std::vector<std::string>{"OGG"});
    EXPECT_EQ(items->containers["logo"], "main");
    // The descriptor also asks for "phone", so the alias must be resolved when data is loaded
    // again from the container, not just on the first delivery.
    CountedDesc again(N("Item"), N("logo"), N("phone"));
    again.m_Container = N("main");
    CAssetData* data = nullptr;
    ASSERT_EQ(rm()->LoadAssetData(&again, &data), kResultOk);
    EXPECT_EQ(data->count, 2u);
    rm()->FreeAssetData(data, true);
    rm()->ReleaseAllResources();

    // An asset without the wanted profile stops the packer.
    write("lists/bad.xml", "<?xml version=\"1.0\"?><package id=\"bad\"><res id=\"sdonly\" collection=\"art\"/></package>");
    std::string bad = std::string(PKGPACKER_PATH) + " --root " + dir.str() +
                      " --list lists/bad.xml --profile hd --out out/bad.pkg > bad.out 2>&1";
    // A failed run must end with a non-zero exit code, leave no output file behind and name the
    // asset that caused it.
    EXPECT_NE(std::system(bad.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists("out/bad.pkg"));
    EXPECT_NE(readFile("bad.out").find("sdonly"), std::string::npos);
}
