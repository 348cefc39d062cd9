// Collections: the index, type indexing and the loading of descriptor and data files.
#include "res_test_env.h"

#include "engine/res/collection.h"

#include <gtest/gtest.h>

using namespace mwk::res;
using namespace mwk_test;

namespace {

// Gives the tests below a collection filled from a file on disk. They write the index and
// descriptors first, then load, then query by id.
class CollectionTest : public ResFixture {
protected:
    // Reads assets/<folder>/collection.xml into a new collection.
    ResultCode load(CCollection& c, const std::string& folder) {
        mwk::core::CFileData file;
        std::wstring path = L"assets/" + std::wstring(folder.begin(), folder.end()) + L"/collection.xml";
        if (!mwk::core::CFileManager::GetInstance()->ReadWholeFile(path, file)) return kResultFileMissing;
        // The buffer is freed right after parsing, before a test asks the collection anything, so
        // the index may not point into it.
        ResultCode r = c.LoadFromXml(file);
        mwk::core::CFileManager::GetInstance()->FreeWholeFile(file);
        return r;
    }
};

}  // namespace

TEST_F(CollectionTest, IndexReadsTypesForTheProfileInForce) {
    // The profile has to be set before the collection is loaded, because types are indexed against
    // the profile in force: "noprofile" offers only "sd" and ends up without a type.
    rm()->Init(N("hd"), true);
    writeCollection("c.col", "coll", {"img", "twice", "twice", "anim", "noprofile", "missing", "broken", "versioned"});
    writeDesc("c.col", "img", "Image", {"<profile id=\"hd\"/>"});
    writeDesc("c.col", "twice", "Sound", {"<profile id=\"hd\"/>"});
    // The second id stops the parse after the match, but the root's name has been taken by then,
    // so the type is still "Image".
    writeDesc("c.col", "anim", "Image", {"<profile id=\"hd\" id=\"again\"/><reference id=\"x\"/>"});
    write("assets/c.col/broken.xml", "no declaration");
    writeDesc("c.col", "versioned", "AnimatedImage.2", {"<profile id=\"hd\"/>"});
    writeDesc("c.col", "noprofile", "Image", {"<profile id=\"sd\"/>"});
    LogCapture log;
    CCollection c(L"assets/c.col");
    ASSERT_EQ(load(c, "c.col"), kResultOk);
    EXPECT_EQ(c.GetName().Str(), "coll");
    struct {
        const char* id;
        ResultCode result;
        const char* type;
    } cases[] = {{"img", kResultOk, "Image"},  {"twice", kResultOk, "Sound"},    {"anim", kResultOk, "Image"},
                 {"noprofile", kResultOk, ""}, {"missing", kResultOk, ""},       {"versioned", kResultOk, ""},
                 {"absent", kResultNotFound, "-"}};
    for (auto& k : cases) {
        // The start value "-" separates two outcomes that would otherwise look alike: an indexed
        // asset without a usable type sets the string to empty, while an unknown id leaves it
        // untouched.
        CFixedString88 type("-");
        EXPECT_EQ(c.GetAssetType(N(k.id), type), k.result) << k.id;
        EXPECT_EQ(type.Str(), k.type) << k.id;
    }
    // A descriptor that can't be indexed costs a level 2 line only; loading goes on and the result
    // for the collection stays kResultOk.
    for (const char* id : {"noprofile", "missing", "broken", "versioned"}) {
        EXPECT_TRUE(log.contains(std::string("[res][2]: Can not index type for asset '") + id + "'")) << id;
    }
    // A collection is filled once. A second load is refused for its state, whatever the block
    // holds.
    EXPECT_EQ(c.LoadFromData(mwk::core::CFileData{}), kResultWrongState);
}

TEST_F(CollectionTest, EmptyIndexIsRefusedButKeepsItsName) {
    // The root has an id, but its only child is of an unknown kind, so the name is read and no
    // entry is added.
    write("assets/e.col/collection.xml", "<?xml version=\"1.0\"?><collection id=\"empty\"><other id=\"x\"/></collection>");
    CCollection c(L"assets/e.col");
    EXPECT_EQ(load(c, "e.col"), kResultEmpty);
    EXPECT_EQ(c.GetName().Str(), "empty");
    CCollection none(L"assets/none.col");
    CFixedString88 type;
    // A collection that was never loaded answers kResultEmpty, not the kResultNotFound that a
    // filled one gives for an unknown id.
    EXPECT_EQ(none.GetAssetType(N("x"), type), kResultEmpty);
    EXPECT_TRUE(none.GetName().IsEmpty());
    EXPECT_EQ(none.LoadFromXml(mwk::core::CFileData{}), kResultNoData);
}

TEST_F(CollectionTest, AssetDataBlocks) {
    rm()->Init(N("hd"), true);
    writeCollection("d.col", "d", {"both", "secondonly", "halfmissing", "nodesc", "wrongprofile"});
    writeDesc("d.col", "both", "File", {"<profile id=\"hd\" file=\"one.bin\" file2=\"two.bin\"/>"});
    writeDesc("d.col", "secondonly", "File", {"<profile id=\"hd\" file2=\"two.bin\"/>"});
    writeDesc("d.col", "halfmissing", "File", {"<profile id=\"hd\" file=\"one.bin\" file2=\"gone.bin\"/>"});
    writeDesc("d.col", "wrongprofile", "File", {"<profile id=\"sd\" file=\"one.bin\"/>"});
    write("assets/d.col/one.bin", "1");
    write("assets/d.col/two.bin", "22");
    CCollection c(L"assets/d.col");
    ASSERT_EQ(load(c, "d.col"), kResultOk);
    LogCapture log;

    // Loading is all or nothing: "halfmissing" has one.bin on disk, but gone.bin is not there, so
    // no data is returned. A descriptor with only file2 succeeds with no blocks, as "secondonly"
    // shows. A missing descriptor and one without the wanted profile log the same kind of line but
    // differ in their code.
    struct {
        const char* id;
        ResultCode result;
        std::uint32_t count;
        const char* line;
    } cases[] = {
        {"both", kResultOk, 2, nullptr},
        {"secondonly", kResultOk, 0, nullptr},
        {"halfmissing", kResultUnknownContainer, 0, "[res][3]: Can not load asset data 'halfmissing'"},
        {"nodesc", kResultUnknownContainer, 0, "[res][3]: Can not load asset desc 'nodesc'"},
        {"wrongprofile", kResultNotFound, 0, "[res][3]: Can not load asset desc 'wrongprofile'"},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.id);
        CCommonAssetDesc desc(N("File"), N(""), N("hd"));
        CAssetData* data = nullptr;
        EXPECT_EQ(c.GetAssetData(N(k.id), &data, &desc), k.result);
        if (k.line) {
            EXPECT_TRUE(log.contains(k.line));
        }
        if (k.result != kResultOk) {
            EXPECT_EQ(data, nullptr);
            continue;
        }
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->count, k.count);
        // The container is the id from the collection's root, "d", not the folder name "d.col".
        EXPECT_EQ(desc.m_Container.Str(), "d");
        if (k.count == 2) {
            EXPECT_EQ(std::string(static_cast<const char*>(data->blocks[1].data), data->blocks[1].size), "22");
        }
        // Data that was returned belongs to the caller and goes back through the manager.
        rm()->FreeAssetData(data, true);
    }

    // A descriptor that was filled before goes straight to the data files.
    CCommonAssetDesc filled(N("File"), N("both"), N("hd"));
    // The match flag marks the descriptor as filled. Reading both.xml would give two blocks,
    // one.bin and two.bin; here only the file set by hand is loaded, as one block of 2 bytes.
    filled.m_Matched = 1;
    filled.m_File = N("two.bin");
    CAssetData* data = nullptr;
    ASSERT_EQ(c.GetAssetData(N("both"), &data, &filled), kResultOk);
    EXPECT_EQ(data->count, 1u);
    EXPECT_EQ(data->blocks[0].size, 2u);
    rm()->FreeAssetData(data, true);
}

// The check looks at the parts of the name and does not resolve them: "sub\..\x" would end up
// inside the folder and is refused all the same, because one part is "..". The name "..a" only
// begins with two points and is accepted, as is the empty name. Drive letters and a leading slash
// of either kind are refused.
TEST(ConfinedNameTest, NamesFromDataStayBelowTheirFolder) {
    struct {
        const char* name;
        bool ok;
    } cases[] = {{"a.png", true},  {"sub/a.png", true}, {"..a", true},      {"", true},
                 {"../a", false},  {"sub/../../a", false}, {"/etc/a", false}, {"\\a", false},
                 {"c:/a", false},  {"sub\\..\\x", false}, {"..", false}};
    for (auto& c : cases) EXPECT_EQ(IsConfinedName(c.name), c.ok) << c.name;
}
