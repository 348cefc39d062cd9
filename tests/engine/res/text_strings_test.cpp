// The strings factory: string files, packed tables and bindumps, language choice,
// GetString and the expansion of "$" references.
#include "engine/res/strings.h"
#include "res_test_env.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mwk::res;
using namespace mwk_test;

namespace {

// The texts go in without escaping, so a caller that wants "&" or "<" in a string must pass the
// entity itself.
std::string xmlStrings(const std::vector<std::pair<int, std::string>>& strings) {
    std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<strings>\n";
    for (const auto& [id, text] : strings) x += "  <s id=\"" + std::to_string(id) + "\">" + text + "</s>\n";
    return x + "</strings>\n";
}

// A data record holding a heap copy of `bytes` in block 0.
CAssetData* record(const std::vector<unsigned char>& bytes) {
    // The block is marked kHeapArray to match the new[] below, so whoever releases the record must
    // use delete[]. The tests hand these records to OnNewResource and do not free them afterwards.
    auto* d = new CAssetData();
    d->count = 1;
    auto* copy = new unsigned char[bytes.size()];
    // An empty vector may return a null data(), and memcpy must not get a null pointer even for a
    // length of 0.
    if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
    d->blocks[0] = {copy, static_cast<std::uint32_t>(bytes.size()), mwk::core::CFileData::kHeapArray};
    return d;
}

std::vector<unsigned char> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Packs with 2-byte text units, the unit size that the loading tests below use in their dumps.
std::vector<unsigned char> table(const StringMap& m) { return PackStringTable(m, 2); }

// Gives each test a fresh CStringsFactory with the language "en". The factory is a single instance
// made and destroyed through static calls, so SetUp and TearDown must stay paired or strings
// loaded by one test could answer in the next.
class StringsTest : public ResFixture {
protected:
    void SetUp() override {
        ResFixture::SetUp();
        factory = CStringsFactory::CreateInstance();
        ASSERT_NE(factory, nullptr);
        factory->SetLanguage(N("en"));
    }
    void TearDown() override {
        // The factory goes before the base fixture is taken down, the reverse of the order in
        // SetUp.
        CStringsFactory::DestroyInstance();
        ResFixture::TearDown();
    }
    // The descriptor is a heap object. OnNewResource takes it over, so tests that pass it there
    // must not delete it, whatever result comes back.
    CStringsAssetDesc* desc(const char* type, const char* id, const char* file) {
        auto* d = new CStringsAssetDesc(N(type), N(id), N("hd"));
        d->m_File = N(file);
        return d;
    }
    ResultCode loadDump(const char* id, const std::vector<unsigned char>& dump) {
        return factory->OnNewResource(desc("Strings.2", id, "_b_dump.xml"), record(dump));
    }
    // Copies the answer at once. GetString writes its "not found" message into a buffer that the
    // next miss overwrites, so a kept pointer could change its text.
    std::wstring str(int id) { return factory->GetString(id); }

    CStringsFactory* factory = nullptr;
};

}  // namespace

TEST(StringsFileTest, LanguageComesFromTheFileName) {
    // The language runs from "#" to the next dot or to the end of the name: "texts#pt.br.xml"
    // gives "pt" and "a#b" gives "b". Without "#", or with a dot right after it, the language is
    // empty.
    const std::pair<const char*, const char*> cases[] = {
        {"texts#en.xml", "en"}, {"texts.xml", ""}, {"texts#pt.br.xml", "pt"}, {"a#b", "b"}, {"x#.xml", ""}};
    for (const auto& [name, language] : cases) EXPECT_EQ(StringsFileLanguage(name), language) << name;
}

TEST(StringsFileTest, IdsAndTextsOfAStringFile) {
    const std::string doc =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n"
        "  <s id=\"6\"/>\n  <t>six</t>\n"       // text without id goes to the pending id 6
        "  <s id=\"7\"></s>\n"                  // opening and closing tag: the empty text
        "  <s id=\" +12abc\">twelve</s>\n"      // decimal prefix
        "  <s id=\"12\">twelve again</s>\n"     // a later text replaces
        "  <s id=\"-3\">minus &amp; \xd0\xb4</s>\n"
        "  <t>ignored</t>\n</root>\n";
    StringMap m;
    ASSERT_TRUE(ParseStringsXml(doc.data(), static_cast<std::uint32_t>(doc.size()), m));
    // Four ids remain: 6, 7, 12 and -3. The size has to be checked before the lookups below,
    // because operator[] would insert a missing id and hide the error.
    EXPECT_EQ(m.size(), 4u);
    EXPECT_EQ(m[6], L"six");
    EXPECT_EQ(m[7], L"");
    EXPECT_EQ(m[12], L"twelve again");
    // The entity is decoded and the two UTF-8 bytes d0 b4 become the single character U+0434.
    EXPECT_EQ(m[-3], L"minus & \x0434");

    // The markup is well formed but has no XML declaration, and that alone makes the parser refuse
    // it.
    const std::string noDecl = "<root><s id=\"1\">a</s></root>";
    EXPECT_FALSE(ParseStringsXml(noDecl.data(), static_cast<std::uint32_t>(noDecl.size()), m));
    // A document without strings is a success, not an error. The map held four strings after the
    // first document, so its being empty now shows that old entries do not survive.
    const std::string empty = "<?xml version=\"1.0\"?><root/>";
    EXPECT_TRUE(ParseStringsXml(empty.data(), static_cast<std::uint32_t>(empty.size()), m));
    EXPECT_TRUE(m.empty());
}

TEST(StringsFileTest, PackedTableLayout) {
    // The second text lies outside the 16-bit range, so it takes two units in a 2-byte table and
    // one in a 4-byte table. This makes the sizes and offsets of the two forms differ.
    StringMap m{{5, L"ab"}, {-1, L"\U0001F600"}};
    std::vector<unsigned char> t16 = PackStringTable(m, 2);
    // ids ascending as signed numbers: -1 (surrogate pair + 0), then 5 ("ab" + 0)
    ASSERT_EQ(t16.size(), 4u + 12u + 16u);
    // The table starts with the byte size of its text area: (2 + 1) + (2 + 1) units of 2 bytes
    // make 12. The 16 bytes after the texts are two index entries of 8 bytes, an id followed by an
    // offset. Numbers are stored low byte first, so one byte is enough to check these small
    // values.
    EXPECT_EQ(t16[0], 12);
    EXPECT_EQ(t16[4 + 12 + 0], 0xFF);  // id -1
    EXPECT_EQ(t16[4 + 12 + 4], 0);     // offset 0
    EXPECT_EQ(t16[4 + 12 + 8], 5);     // id 5
    EXPECT_EQ(t16[4 + 12 + 12], 3);    // after 2 units and the terminator
    // With 4-byte units the texts take (1 + 1) + (2 + 1) = 5 units, or 20 bytes. The index entries
    // keep their 8 bytes, and id 5 now starts at unit 2 instead of 3.
    std::vector<unsigned char> t32 = PackStringTable(m, 4);
    ASSERT_EQ(t32.size(), 4u + 20u + 16u);
    EXPECT_EQ(t32[0], 20);
    EXPECT_EQ(t32[4 + 20 + 12], 2);  // offsets count 32-bit units

    CStringTable read;
    // The block is only a view, so t16 keeps ownership of the bytes and must live as long as the
    // block is in use.
    mwk::core::CFileData block{t16.data(), static_cast<std::uint32_t>(t16.size()), mwk::core::CFileData::kView};
    ASSERT_TRUE(read.Read(block));
    EXPECT_STREQ(read.Find(5), L"ab");
    EXPECT_STREQ(read.Find(-1), L"\U0001F600");
}

TEST(StringsFileTest, BindumpIndexLayoutAndChecks) {
    std::vector<unsigned char> a = table({{1, L"one"}}), b = table({{1, L"odin"}});
    std::vector<unsigned char> dump = PackStringsBindump({{"en", a}, {"ru", b}});
    // A dump is a 4-byte table count, one 104-byte index record per table, then the tables. Here a
    // has 4 + 8 + 8 = 20 bytes and b has 4 + 10 + 8 = 22, so the dump has 4 + 208 + 42 = 254. Each
    // offset and size therefore fits in the single byte compared below.
    ASSERT_EQ(dump.size(), 4 + 104 * 2 + a.size() + b.size());
    EXPECT_EQ(dump[0], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&dump[4 + 8]), 2), "en");
    EXPECT_EQ(dump[4 + 2], 88);  // capacity of the language record
    // Within a record, the table's offset is at byte 96 and its size at byte 100. The first record
    // starts at 4, which puts them at 100 and 104. The first table follows the index at 212 and
    // the second at 212 + 20 = 232.
    EXPECT_EQ(dump[100], 4 + 104 * 2);
    EXPECT_EQ(dump[104], a.size());
    EXPECT_EQ(dump[100 + 104], 4 + 104 * 2 + a.size());
    std::vector<StringsBindumpEntry> index;
    ASSERT_TRUE(ReadStringsBindumpIndex(dump.data(), static_cast<std::uint32_t>(dump.size()), index));
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index[1].language, "ru");

    // Damaged forms: no table, a count beyond the data, a table beyond the end, a cut dump.
    std::vector<unsigned char> none = PackStringsBindump({});
    EXPECT_FALSE(ReadStringsBindumpIndex(none.data(), static_cast<std::uint32_t>(none.size()), index));
    std::vector<unsigned char> many = dump;
    // Sets the high byte of the count, making it 0x40000002. Multiplied by 104 in 32 bits this
    // wraps to 208, the true index size, so a bounds check must not rely on the wrapped product.
    many[3] = 0x40;
    EXPECT_FALSE(ReadStringsBindumpIndex(many.data(), static_cast<std::uint32_t>(many.size()), index));
    std::vector<unsigned char> beyond = dump;
    // Changes the second byte of the size, turning 22 into 0x1016 = 4118, far past the end of the
    // 254-byte dump.
    beyond[104 + 104 + 1] = 0x10;  // size of table 1
    EXPECT_FALSE(ReadStringsBindumpIndex(beyond.data(), static_cast<std::uint32_t>(beyond.size()), index));
    // The first index record alone ends at byte 108, so 50 bytes cut it in the middle.
    EXPECT_FALSE(ReadStringsBindumpIndex(dump.data(), 50, index));
    // The good read above had put two entries here. A failed read must not leave them for the
    // caller to use.
    EXPECT_TRUE(index.empty());
}

TEST_F(StringsTest, LanguageChoiceFallsBackToTheFirstTable) {
    std::vector<unsigned char> dump =
        PackStringsBindump({{"en", table({{1, L"one"}})}, {"ru", table({{1, L"odin"}})}});
    factory->SetLanguage(N("ru"));
    ASSERT_EQ(loadDump("a", dump), kResultOk);
    EXPECT_EQ(str(1), L"odin");
    // The dump has no "de" table, so the choice falls to its first one, "en".
    factory->SetLanguage(N("de"));
    ASSERT_EQ(loadDump("b", dump), kResultOk);
    // Both assets hold string 1. The first one has to go before the answer can show which table
    // "b" took.
    ASSERT_EQ(factory->ReleaseResource(N("a")), kResultOk);
    EXPECT_EQ(str(1), L"one");
}

TEST_F(StringsTest, GetStringOrderMissesAndExternalSource) {
    ASSERT_EQ(loadDump("zz", PackStringsBindump({{"en", table({{100, L"from zz"}, {5, L"five"}})}})), kResultOk);
    ASSERT_EQ(loadDump("aa", PackStringsBindump({{"en", table({{100, L"from aa"}})}})), kResultOk);
    // Both assets hold string 100, and "aa" answers although "zz" was loaded earlier. String 5 is
    // in "zz" alone, so a miss in one asset leads on to the other.
    EXPECT_EQ(str(100), L"from aa");
    EXPECT_EQ(str(5), L"five");
    // Id 0 is in neither table: it answers with the dollar sign itself.
    EXPECT_EQ(str(0), L"$");

    const wchar_t* first = factory->GetString(42);
    EXPECT_STREQ(first, L"! string 42 is not found !");
    const wchar_t* second = factory->GetString(43);
    // Both misses return the same pointer, so the text behind the first answer has changed to 43.
    // A caller that keeps a "not found" answer has to copy it.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, L"! string 43 is not found !");

    // The external source is asked before the loaded tables: it wins for 5, which "zz" also holds.
    // A null answer passes the question on, as for 100.
    struct Source : IExtStringsSource {
        const wchar_t* GetString(int id) override { return id == 5 ? L"external" : nullptr; }
    };
    factory->SetExtStringsSource(std::make_shared<Source>());
    EXPECT_EQ(str(5), L"external");
    EXPECT_EQ(str(100), L"from aa");
    EXPECT_EQ(str(0), L"$");
}

TEST_F(StringsTest, ExpandStringRefs) {
    ASSERT_EQ(loadDump("t", PackStringsBindump({{"en", table({{12, L"TWELVE"}, {7, L"S"}, {8, L"E"}})}})), kResultOk);
    // "$$" gives one dollar sign and uses up both characters, so "$$7" becomes "$7" and not "$S".
    // A dollar sign without digits after it stays as it is, and an unknown id leaves the "not
    // found" message in the text.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"a $12 b", L"a TWELVE b"}, {L"$$", L"$"},        {L"$$7", L"$7"},      {L"cost 5$", L"cost 5$"},
        {L"$7$8", L"SE"},           {L"$0", L"$"},         {L"$x", L"$x"},       {L"$12", L"TWELVE"},
        {L"$99 ", L"! string 99 is not found ! "},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(factory->ExpandStringRefs(in), out) << in;
    // The narrow form takes UTF-8, so the two bytes before the reference become one wide
    // character.
    EXPECT_EQ(factory->ExpandStringRefsA("\xd0\xb4$12"), L"\x0434TWELVE");
}

TEST_F(StringsTest, SelfTestLogsEveryAnswer) {
    ASSERT_EQ(loadDump("t", PackStringsBindump({{"en", table({{3, L"x"}})}})), kResultOk);
    factory->SetSelfTest(true);
    LogCapture log;
    // The returned texts do not matter here; the self test reports a hit and a miss through the
    // log.
    str(3);
    str(4);
    EXPECT_TRUE(log.contains("[sre][1]: String 3 - OK."));
    EXPECT_TRUE(log.contains("[sre][1]: String 4 - failed."));
}

TEST_F(StringsTest, RefusedAssetsAndDamagedData) {
    LogCapture log;
    CAssetData* none = nullptr;
    EXPECT_EQ(factory->OnNewResource(desc("Strings.2", "n", "texts.xml"), none), kResultNotFound);
    EXPECT_TRUE(log.contains("[strings][3]: Can not create strings asset 'n' from bindump without data."));

    auto* common = new CountedDesc(N("Sound"), N("snd"), N("hd"));
    EXPECT_EQ(factory->OnNewResource(common, record(bytesOf("x"))), kResultNotFound);
    EXPECT_TRUE(log.contains("[res][3]: CCStringsFactory::OnNewResource called with invalid asset: snd"));
    // The refused descriptor has already been deleted by the factory, so a caller must not touch
    // it after the call.
    EXPECT_EQ(CountedDesc::live, 0);

    std::vector<unsigned char> dump = PackStringsBindump({{"en", table({{1, L"one"}})}});
    ASSERT_EQ(loadDump("d", dump), kResultOk);
    EXPECT_EQ(loadDump("d", dump), kResultDuplicate);

    EXPECT_EQ(loadDump("empty", PackStringsBindump({})), kResultBadData);
    // 60 bytes end inside the first index record, which runs from 4 to 108.
    std::vector<unsigned char> cut(dump.begin(), dump.begin() + 60);
    EXPECT_EQ(loadDump("cut", cut), kResultBadData);
    // A table whose text area claims more than it holds.
    std::vector<unsigned char> badT = dump;
    // The single table starts right after the index, at 4 + 104 = 108. Its first byte is the text
    // area size, which goes from 8 to 240 while the whole table has 20 bytes.
    badT[4 + 104] = 0xF0;
    EXPECT_EQ(loadDump("badT", badT), kResultBadData);
    // An entry pointing past the text area is skipped; the others stay.
    std::vector<unsigned char> t = table({{1, L"one"}, {2, L"two"}});
    // The last four bytes of the table are the offset of string 2. It changes from 4 to 127 units,
    // while the text area holds 8.
    t[t.size() - 4] = 0x7F;
    ASSERT_EQ(loadDump("skip", PackStringsBindump({{"en", t}})), kResultOk);
    EXPECT_EQ(str(2), L"! string 2 is not found !");
    // Data that was refused leaves no asset behind under its id.
    EXPECT_FALSE(factory->HasResource(N("cut")));
}

TEST_F(StringsTest, OlderSingleLanguageForm) {
    ASSERT_EQ(factory->OnNewResource(desc("Strings", "xml", "texts.xml"), record(bytesOf(xmlStrings({{9, "nine"}})))),
              kResultOk);
    EXPECT_EQ(str(9), L"nine");
    // This type also takes a single packed table without the bindump index around it. Here the
    // file name starts with "_b_", unlike the XML case above.
    ASSERT_EQ(factory->OnNewResource(desc("Strings", "bin", "_b_texts.bin"), record(table({{10, L"ten"}}))), kResultOk);
    EXPECT_EQ(str(10), L"ten");
    EXPECT_EQ(factory->OnNewResource(desc("Strings", "bad", "texts.xml"), record(bytesOf("<s id=\"1\">x</s>"))),
              kResultBadData);
    LogCapture log;
    // The record announces one block but the block has no data. This form accepts it with a log
    // message, whereas a bindump without data is refused.
    CAssetData* empty = new CAssetData();
    empty->count = 1;
    EXPECT_EQ(factory->OnNewResource(desc("Strings", "none", "_b_t"), empty), kResultOk);
    EXPECT_TRUE(log.contains("[res][2]: Strings container is empty."));

    EXPECT_EQ(factory->ReleaseResource(N("xml")), kResultOk);
    EXPECT_EQ(str(9), L"! string 9 is not found !");
    EXPECT_EQ(factory->ReleaseResource(N("xml")), kResultNotFound);
}

TEST_F(StringsTest, LiveAssetPacksEveryLanguageFileInOrder) {
    writeCollection("s.col", "strings", {"texts"});
    writeDesc("s.col", "texts", "Strings",
              {"<profile id=\"hd\" file=\"texts#en.xml\">"
               "<string file=\"texts#ru.xml\"/><string file=\"texts#de.xml\"/></profile>"});
    write("assets/s.col/texts#en.xml", xmlStrings({{1, "one"}}));
    write("assets/s.col/texts#ru.xml", xmlStrings({{1, "odin"}, {2, "dva"}}));
    write("assets/s.col/texts#de.xml", xmlStrings({{1, "eins"}}));
    ASSERT_EQ(rm()->Init(N("hd"), true), kResultOk);
    // The language must be set before the load, since the table is chosen then. "de" is not the
    // first table, so a fallback would answer "odin" instead of "eins".
    factory->SetLanguage(N("de"));
    ASSERT_EQ(rm()->LoadAsset(N("texts")), kResultOk);
    EXPECT_EQ(str(1), L"eins");

    // The same descriptor packed for packaging: three tables in the order ru, de, en.
    auto* d = static_cast<CStringsAssetDesc*>(factory->CreateAssetDesc(N("texts"), N("hd"), N("Strings")));
    d->m_File = N("texts#en.xml");
    d->AddStringsFile(N("texts#ru.xml"));
    d->AddStringsFile(N("texts#de.xml"));
    CAssetData prepared;
    prepared.count = 1;
    ASSERT_EQ(factory->PrepareDataForPackaging(d, &prepared, false), kResultOk);
    // Packing rewrites the descriptor: the main file gets a name built from the asset id and
    // profile, and the list of extra files is emptied. The main file's table comes last in the
    // dump, after the added ones.
    EXPECT_EQ(d->m_File.Str(), "_b_texts_hd.xml");
    EXPECT_EQ(d->m_Files, nullptr);
    std::vector<StringsBindumpEntry> index;
    ASSERT_TRUE(ReadStringsBindumpIndex(prepared.blocks[0].data, prepared.blocks[0].size, index));
    ASSERT_EQ(index.size(), 3u);
    EXPECT_EQ(index[0].language, "ru");
    EXPECT_EQ(index[1].language, "de");
    EXPECT_EQ(index[2].language, "en");
    // The packed dump belongs to the caller, who has to free the block.
    rm()->FreeFileData(&prepared.blocks[0]);

    // A missing language file: nothing is packed.
    d->AddStringsFile(N("texts#fr.xml"));
    prepared.count = 0;
    EXPECT_EQ(factory->PrepareDataForPackaging(d, &prepared, false), kResultBadData);
    // Unlike OnNewResource, PrepareDataForPackaging leaves the descriptor with the caller, after a
    // success as well as after a failure.
    delete d;

    // The type name is the right one, so the refusal comes from the class of the descriptor: it
    // has no list of string files to pack.
    auto* wrong = new CountedDesc(N("Strings"), N("w"), N("hd"));
    LogCapture log;
    EXPECT_EQ(factory->PrepareDataForPackaging(wrong, &prepared, false), kResultNotFound);
    EXPECT_TRUE(log.contains("[strings][3]: Incompatible type for asset 'Strings'"));
    delete wrong;
}
