// The resource manager: initialisation, collections search, profiles, asset loading and
// the release of data blocks by kind.
#include "res_test_env.h"

#include "engine/res/hostlinks.h"

#include <gtest/gtest.h>

using namespace mwk::res;
using namespace mwk_test;

namespace {

const char* kHd = "<profile id=\"hd\" file=\"%s\"/>";

// The "%s" is a plain marker replaced in the string, not a printf format. For "x.bin" the result
// is an "hd" profile element whose file attribute is x.bin; the name is inserted without escaping.
std::string hdFile(const std::string& f) {
    std::string s = kHd;
    return s.replace(s.find("%s"), 2, f);
}

class ResourceManagerTest : public ResFixture {};

}  // namespace

// The values are spelled out because they are visible outside the code: log lines print them as
// hex, and other tests look for texts such as 0x80000009, which is kResultDuplicate.
TEST(ResultCodeTest, ValuesOfTheSharedTypes) {
    EXPECT_EQ(kResultOk, 0u);
    EXPECT_EQ(kResultFail, 0x80000000u);
    EXPECT_EQ(kResultFileMissing, 0x80000001u);
    EXPECT_EQ(kResultNoData, 0x80000002u);
    EXPECT_EQ(kResultUnknownContainer, 0x80000003u);
    EXPECT_EQ(kResultNotFound, 0x80000004u);
    EXPECT_EQ(kResultBadData, 0x80000006u);
    EXPECT_EQ(kResultWrongState, 0x80000007u);
    EXPECT_EQ(kResultNotRegistered, 0x80000008u);
    EXPECT_EQ(kResultDuplicate, 0x80000009u);
    EXPECT_EQ(kResultEmptyAssetId, 0x8000000Au);
    EXPECT_EQ(kResultEmpty, 0x81000001u);
    EXPECT_EQ(kResultInUse, 0x81000003u);
}

TEST_F(ResourceManagerTest, InitLogsItsSequenceInLiveMode) {
    LogCapture log;
    // The scratch folder holds neither collections nor packages, and both searches still report
    // 0x00000000: finding nothing is not an error.
    EXPECT_EQ(rm()->Init(N("hd"), true), kResultOk);
    std::string t = log.text();
    const char* lines[] = {"[res][1]: CResourceManager::ReleaseAllResources()",
                           "[res][1]: Init resource system for profile 'hd'.",
                           "[res][1]: CResourceManager::SearchForCollections()",
                           "[res][1]: SearchForCollections returned: 0x00000000",
                           "[res][1]: CResourceManager::SearchForPackages()",
                           "[res][1]: SearchForPackages returned: 0x00000000"};
    std::size_t at = 0;
    for (const char* line : lines) {
        // Each search starts at the previous hit, so the lines must appear in this order, though
        // others may stand between them.
        std::size_t found = t.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << t;
        at = found;
    }
    EXPECT_TRUE(rm()->IsLive());
    EXPECT_EQ(rm()->GetProfile().Str(), "hd");

    // A second capture starts at the current end of the log, so the collection search of the first
    // Init can't be mistaken for one made by the second.
    LogCapture packaged;
    EXPECT_EQ(rm()->Init(N("sd"), false), kResultOk);
    EXPECT_FALSE(packaged.contains("SearchForCollections"));
    EXPECT_FALSE(rm()->IsLive());
}

// The second folder with the id "shared" ends the search, so "later" in c.col is never reached,
// while the first "shared" stays registered. This relies on c.col being visited after the other
// two.
TEST_F(ResourceManagerTest, DuplicateCollectionStopsTheSearch) {
    writeCollection("a.col", "shared", {"x"});
    writeCollection("b.col", "shared", {"y"});
    writeCollection("c.col", "later", {"z"});
    for (const char* col : {"a.col", "b.col", "c.col"}) writeDesc(col, "x", "File", {hdFile("x.bin")});
    LogCapture log;
    // The duplicate shows up in the logged result of the search only; Init itself still succeeds.
    EXPECT_EQ(rm()->Init(N("hd"), true), kResultOk);
    EXPECT_TRUE(log.contains("[res][3]: Collection 'shared' has non unique id"));
    EXPECT_TRUE(log.contains("SearchForCollections returned: 0x80000009"));
    EXPECT_NE(rm()->FindCollection(N("shared")), nullptr);
    EXPECT_EQ(rm()->FindCollection(N("later")), nullptr);
    EXPECT_EQ(rm()->SearchForCollections(), kResultOk);  // collections exist: nothing searched
}

// Unlike a duplicate id, a collection that can't be loaded doesn't end the search. The cases are a
// folder without collection.xml, a collection without entries, and a plain file with a .col name.
TEST_F(ResourceManagerTest, UnreadableCollectionsAreSkipped) {
    std::filesystem::create_directories(dir / "assets/nofile.col");
    write("assets/bad.col/collection.xml", "<?xml version=\"1.0\"?><collection id=\"bad\"/>");
    write("assets/file.col", "not a folder");
    writeCollection("good.col", "good", {"x"});
    LogCapture log;
    EXPECT_EQ(rm()->Init(N("hd"), true), kResultOk);
    EXPECT_TRUE(log.contains("Can not load collection from 'assets/nofile.col'"));
    EXPECT_TRUE(log.contains("Can not load collection from 'assets/bad.col'"));
    // A plain file is not taken for a collection at all, so there is no message about it.
    EXPECT_FALSE(log.contains("assets/file.col'"));
    EXPECT_NE(rm()->FindCollection(N("good")), nullptr);
    EXPECT_EQ(rm()->FindCollection(N("bad")), nullptr);
}

// A name given to Init wins. An empty name or "__default_profile" asks for the default, which
// comes from the project file if that was read and otherwise from the host link.
TEST_F(ResourceManagerTest, DefaultProfileComesFromProjectThenGameDescription) {
    ResourceHostLinks links;
    links.resourcesProfile = [] { return N("from_game"); };
    SetResourceHostLinks(links);
    struct {
        const char* given;
        const char* wanted;
    } cases[] = {{"", "from_game"}, {"__default_profile", "from_game"}, {"mine", "mine"}};
    // No project file exists yet, so both ways of asking for the default end at the host link.
    for (auto& c : cases) {
        rm()->Init(N(c.given), false);
        EXPECT_EQ(rm()->GetProfile().Str(), c.wanted) << c.given;
    }
    write("project/assetprofiles.xml",
          "<?xml version=\"1.0\"?><Profiles current_profile=\"phone\"><profile name=\"phone\"/>"
          "<profile name=\"tablet\"/><profile name=\"pc\"/></Profiles>");
    // Needed after each change of the file, since the project profiles are kept in one shared
    // instance.
    ReloadProjectProfilesForTests();
    EXPECT_TRUE(CProjectProfiles::GetInstance()->IsLoaded());
    // The host link still answers "from_game", so getting "phone" shows that the project file is
    // asked first.
    rm()->Init(N("__default_profile"), false);
    EXPECT_EQ(rm()->GetProfile().Str(), "phone");
    rm()->Init(N("pc"), false);
    EXPECT_EQ(rm()->GetProfile().Str(), "pc");

    // Here current_profile sits on a profile element instead of the root, where it doesn't count.
    write("project/assetprofiles.xml",
          "<?xml version=\"1.0\"?><Profiles><profile name=\"a\" current_profile=\"late\"/></Profiles>");
    ReloadProjectProfilesForTests();
    rm()->Init(N(""), false);
    // Once the project file has been read, a missing current profile gives an empty name and does
    // not fall back to "from_game".
    EXPECT_EQ(rm()->GetProfile().Str(), "");  // read, but without a current profile
    // The links outlive the test, so they are put back to empty for those that follow.
    SetResourceHostLinks({});
}

TEST_F(ResourceManagerTest, LoadAssetRefusals) {
    LogCapture log;
    rm()->Init(N("hd"), false);
    // Loading by asset id alone works on collections, which packaged mode doesn't search, so both
    // calls are refused for the mode.
    EXPECT_EQ(rm()->LoadAsset(N("a")), kResultWrongState);
    CFixedString88 name;
    EXPECT_EQ(rm()->FindAssetCollection(N("a"), name), kResultWrongState);
    rm()->Init(N("hd"), true);
    EXPECT_EQ(rm()->LoadAsset(N("")), kResultEmptyAssetId);
    EXPECT_EQ(rm()->FindAssetCollection(N(""), name), kResultEmptyAssetId);
    // In live mode an empty id and an unknown id are told apart by their codes; the unknown one is
    // also logged.
    EXPECT_EQ(rm()->LoadAsset(N("nowhere")), kResultNotFound);
    EXPECT_TRUE(log.contains("[res][2]: Can not find asset 'nowhere'"));
}

// Walks LoadAsset through its outcomes: found, renamed by a reference, data missing, type without
// a factory, and a path out of the collection. It then loads again by container and on demand.
TEST_F(ResourceManagerTest, LoadAssetDeliversDescriptorAndData) {
    writeCollection("first.col", "first", {"logo", "renamed", "broken", "strange"});
    // "logo" is in both collections with different contents, so the delivered text shows which one
    // was used.
    writeCollection("second.col", "second", {"logo", "other"});
    writeDesc("first.col", "logo", "Image", {hdFile("logo.png")});
    write("assets/first.col/logo.png", "FIRST");
    writeDesc("second.col", "logo", "Image", {hdFile("logo.png")});
    write("assets/second.col/logo.png", "SECOND");
    // The reference inside the document replaces the id it was asked for: the asset is delivered
    // as "real", and nothing is stored under "renamed".
    write("assets/first.col/renamed.xml",
          "<?xml version=\"1.0\"?><Image id=\"renamed\"><reference id=\"real\"/>" + hdFile("r.png") + "</Image>");
    write("assets/first.col/r.png", "R");
    // No gone.png is written, so the descriptor is read but its data can't be loaded.
    writeDesc("first.col", "broken", "Image", {"<profile id=\"hd\" file=\"gone.png\"/>"});
    writeDesc("first.col", "strange", "Video", {hdFile("v.webm")});
    // The target exists, since logo.png was written to first.col. The failure therefore comes from
    // the path leaving the collection and not from a missing file.
    writeDesc("second.col", "other", "Image", {"<profile id=\"hd\" file=\"../first.col/logo.png\"/>"});

    std::vector<std::string> journal;
    TestFactory images({N("Image")}, "CImages", &journal);
    LogCapture log;
    rm()->Init(N("hd"), true);

    // Without a container to go by, the first collection that lists the id is used.
    EXPECT_EQ(rm()->LoadAsset(N("logo")), kResultOk);
    EXPECT_EQ(images.blocks["logo"], std::vector<std::string>{"FIRST"});
    EXPECT_EQ(images.containers["logo"], "first");
    EXPECT_TRUE(log.contains("[res][1]: <res id=\"logo\" collection =\"first\" />"));

    EXPECT_EQ(rm()->LoadAsset(N("renamed")), kResultOk);
    EXPECT_TRUE(log.contains("[res][2]: Asset name mismatch: wanted - \"renamed\", got - \"real\""));
    EXPECT_TRUE(images.HasResource(N("real")));
    EXPECT_FALSE(images.HasResource(N("renamed")));

    EXPECT_EQ(rm()->LoadAsset(N("broken")), kResultNotFound);
    EXPECT_TRUE(log.contains("[res][3]: Can not load asset data 'broken'"));
    EXPECT_TRUE(log.contains("[res][3]: Error loading asset 'broken'"));
    // The "Image" descriptors come from this factory's CreateAssetDesc and are counted, so zero
    // means the failed load released its descriptor as well.
    EXPECT_EQ(CountedDesc::live, 0);

    EXPECT_EQ(rm()->LoadAsset(N("strange")), kResultNotFound);
    EXPECT_TRUE(log.contains("[res][3]: Error loading asset 'strange', unknown type 'Video'"));

    // A data file name may not leave its collection.
    EXPECT_EQ(rm()->LoadAsset(N("other")), kResultNotFound);
    EXPECT_TRUE(log.contains("Can not load asset data 'other'"));

    CFixedString88 name;
    EXPECT_EQ(rm()->FindAssetCollection(N("other"), name), kResultOk);
    EXPECT_EQ(name.Str(), "second");

    // Loading again from the descriptor's container.
    CountedDesc desc(N("Image"), N("logo"), N("hd"));
    desc.m_Container = N("second");
    CAssetData* data = nullptr;
    // The descriptor's container decides here: "second" is read although "first" also has a "logo"
    // and would win a search by id.
    ASSERT_EQ(rm()->LoadAssetData(&desc, &data), kResultOk);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(data->blocks[0].data), data->blocks[0].size), "SECOND");
    rm()->FreeAssetData(data, true);
    desc.m_Container = N("none");
    EXPECT_EQ(rm()->LoadAssetData(&desc, &data), kResultUnknownContainer);
    // `data` still held the pointer freed above, so this shows that a failed load resets the
    // output to null.
    EXPECT_EQ(data, nullptr);

    // On-demand loading through a factory.
    EXPECT_NE(images.GetResource(N("logo")), nullptr);
    // After the release the factory no longer holds "logo", so the next GetResource has to load it
    // again to return a pointer.
    rm()->ReleaseResource(N("logo"), &images);
    EXPECT_NE(images.GetResource(N("logo")), nullptr);
}

// The kind says how a block was allocated and so how it must be given back. After a successful
// free the record is cleared, which keeps a second call from freeing the same memory.
TEST_F(ResourceManagerTest, FreeFileDataByKind) {
    using mwk::core::CFileData;
    // Memory from plain operator new goes with kHeap and memory from new[] with kHeapArray; mixing
    // the two would be undefined behaviour.
    CFileData heap{::operator new(8), 8, CFileData::kHeap};
    EXPECT_EQ(rm()->FreeFileData(&heap), kResultOk);
    EXPECT_EQ(heap.data, nullptr);
    EXPECT_EQ(heap.kind, 0u);

    CFileData array{new unsigned char[8], 8, CFileData::kHeapArray};
    EXPECT_EQ(rm()->FreeFileData(&array), kResultOk);
    EXPECT_EQ(array.size, 0u);

    // Static storage must never be handed to a deallocator, so a view is merely forgotten.
    static const char bytes[4] = {1, 2, 3, 4};
    CFileData view{bytes, 4, CFileData::kView};
    EXPECT_EQ(rm()->FreeFileData(&view), kResultOk);
    EXPECT_EQ(view.data, nullptr);

    // Data without an owner kind is refused, and the record is left exactly as it was.
    CFileData kind0{bytes, 4, CFileData::kEmpty};
    EXPECT_EQ(rm()->FreeFileData(&kind0), kResultBadData);
    EXPECT_EQ(kind0.data, bytes);
    EXPECT_EQ(kind0.size, 4u);

    // With a null pointer there is nothing to free, but the stale size 9 and the kind are still
    // cleared and the call succeeds.
    CFileData nodata{nullptr, 9, CFileData::kHeap};
    EXPECT_EQ(rm()->FreeFileData(&nodata), kResultOk);
    EXPECT_EQ(nodata.size, 0u);
    EXPECT_EQ(nodata.kind, 0u);
    EXPECT_EQ(rm()->FreeFileData(nullptr), kResultNoData);

    write("f.bin", "data");
    CFileData mapped;
    ASSERT_TRUE(mwk::core::CFileManager::GetInstance()->ReadWholeFile(L"f.bin", mapped));
    // Reading a whole file yields a mapping rather than heap memory, which needs its own way of
    // release.
    EXPECT_EQ(mapped.kind, CFileData::kMapped);
    EXPECT_EQ(rm()->FreeFileData(&mapped), kResultOk);
    EXPECT_EQ(mapped.data, nullptr);

    // Without freeing only the record goes; the blocks stay the caller's.
    auto* record = new CAssetData();
    record->count = 2;
    unsigned char* kept = new unsigned char[4];
    record->blocks[0] = CFileData{kept, 4, CFileData::kHeapArray};
    record->blocks[1] = CFileData{bytes, 4, CFileData::kEmpty};
    EXPECT_EQ(rm()->FreeAssetData(record, false), kResultOk);
    // The record is already gone, but `kept` was not freed with it, so the array is deleted here.
    delete[] kept;

    record = new CAssetData();
    record->count = 2;
    record->blocks[0] = CFileData{new unsigned char[4], 4, CFileData::kHeapArray};
    // FreeFileData refuses such a block when called directly, yet FreeAssetData still returns
    // kResultOk for the whole record.
    record->blocks[1] = CFileData{bytes, 4, CFileData::kEmpty};  // skipped
    EXPECT_EQ(rm()->FreeAssetData(record, true), kResultOk);
    EXPECT_EQ(rm()->FreeAssetData(nullptr, true), kResultNoData);
}

TEST_F(ResourceManagerTest, ReleaseAllResourcesAsksFactoriesInTypeOrder) {
    std::vector<std::string> journal;
    bool soundsStopped = false;
    ResourceHostLinks links;
    links.stopAllAndClear = [&] { soundsStopped = true; };
    SetResourceHostLinks(links);
    {
        // "z" is created before "a", so the journal shows that the order comes from the type names
        // and not from construction.
        TestFactory z({N("Zeta")}, "z", &journal);
        TestFactory a({N("Alpha")}, "a", &journal);
        LogCapture log;
        EXPECT_EQ(rm()->ReleaseAllResources(), kResultOk);
        EXPECT_TRUE(log.contains("[res][1]: CResourceManager::ReleaseAllResources()"));
        // Compared while both factories are alive, because their destructors call ReleaseAll and
        // add further entries to the journal.
        EXPECT_EQ(journal, (std::vector<std::string>{"a releaseAll", "z releaseAll"}));
        EXPECT_TRUE(soundsStopped);
    }
    // The link captured `soundsStopped` by reference, so it must be removed before that variable
    // goes out of scope.
    SetResourceHostLinks({});
}

TEST_F(ResourceManagerTest, InstanceLifecycle) {
    CResourceManager* m = rm();
    // Creating while an instance exists returns the existing one instead of replacing it.
    EXPECT_EQ(CResourceManager::CreateInstance(), m);
    CResourceManager::DestroyInstance();
    EXPECT_EQ(CResourceManager::GetInstance(), nullptr);
    // Destroying when there is no instance must be harmless, since a test may have done it before
    // TearDown does.
    CResourceManager::DestroyInstance();
    EXPECT_NE(CResourceManager::CreateInstance(), nullptr);
}
