/*
 * Checks the settings tree from XML text to typed values, lookups, copies and the string pool
 * behind the values. Most tests parse a short document with load, which puts its elements below a
 * group called root, and compare either single lookups or the one-line picture made by dump. Find
 * calls give null on a miss, while the matching Get calls give a shared empty group, so Get calls
 * can be chained without checks. The tests of LoadXml change process-wide state, such as the
 * current folder or the installed file loader, and restore it before they end.
 */
#include "engine/core/settings.h"

#include "core_test_env.h"
#include "engine/core/gamedescription.h"
#include "engine/core/gamefiles.h"
#include "test_support.h"
#include "win32/text.h"

#include <boost/lexical_cast.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using mwk::core::CGameDescription;
using mwk::core::CSettingsGroup;
using mwk::core::CSettingsGroupPtr;
using mwk::core::CSettingsRefCountedConstString;
using testing::HasSubstr;

namespace fs = std::filesystem;

namespace {

std::wstring W(const fs::path& p) { return compat::Utf8ToWide(p.string()); }

// A failed parse is reported with the document text but does not stop the test, so the caller
// still gets a group. The document's own top element is a child of that group, hence the GetChild
// call that follows in many tests.
CSettingsGroupPtr load(const std::string& doc) {
    CSettingsGroupPtr g = CSettingsGroup::Create("root");
    EXPECT_TRUE(g->LoadXmlFromMemory(doc.data(), static_cast<std::uint32_t>(doc.size()))) << doc;
    return g;
}

// A compact picture of a tree: name(key=value,...)[children] {alias:child}.
std::string dump(const CSettingsGroup& g) {
    std::string s = g.GetName().Str();
    std::string values;
    for (std::uint32_t i = 0; i < g.GetValueCount(); ++i) {
        std::string key = g.GetKeyAt(i).Str();
        // The key is read by position but the value by key, so entries with equal keys would all
        // print the same value.
        values += (i ? "," : "") + key + "=" + g.GetValue(key.c_str());
    }
    if (!values.empty()) s += "(" + values + ")";
    if (!g.GetChildren().empty()) {
        s += "[";
        for (std::size_t i = 0; i < g.GetChildren().size(); ++i) s += (i ? " " : "") + dump(*g.GetChildren()[i]);
        s += "]";
    }
    // An alias prints just the name of its group, because the group's contents already appear
    // among the children.
    for (const auto& n : g.GetNamedObjects()) s += "{" + n.alias.Str() + ":" + n.group->GetName().Str() + "}";
    return s;
}

const char* const kExample =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<game>\n"
    "  <settings debug=\"true\"/>\n"
    "  <named_object name=\"main\">\n"
    "    <window title=\"x\"/>\n"
    "  </named_object>\n"
    "</game>\n";

}  // namespace

TEST(Settings, TheExampleDocumentLoadsToItsTree) {
    CSettingsGroupPtr g = load(kExample);
    // The named_object element leaves no group of its own: window becomes a direct child of game,
    // and game records the alias main for it.
    EXPECT_EQ(dump(*g), "root[game[settings(debug=true) window(title=x)]{main:window}]");
    CSettingsGroupPtr game = g->GetChild("game");
    EXPECT_EQ(game->GetNamedObject("main"), game->GetChild("window"));
    EXPECT_EQ(game->GetChild("window")->GetParent(), game.get());
    // Upper-case NAMED_OBJECT and Name work alike.
    CSettingsGroupPtr upper = load("<?xml version=\"1.0\"?><game><NAMED_OBJECT NAME=\"m\"><w/></NAMED_OBJECT></game>");
    EXPECT_EQ(dump(*upper), "root[game[w]{m:w}]");
    // A named object without a name gives no alias and takes none from an earlier one.
    CSettingsGroupPtr noName = load(
        "<?xml version=\"1.0\"?><g><named_object name=\"a\"><x/></named_object><named_object><y/></named_object></g>");
    EXPECT_EQ(dump(*noName), "root[g[x y]{a:x}]");
    // At the document root it attaches to the group being loaded.
    CSettingsGroupPtr atRoot = load("<?xml version=\"1.0\"?><named_object name=\"r\"><z k=\"1\"/></named_object>");
    EXPECT_EQ(dump(*atRoot), "root[z(k=1)]{r:z}");
}

TEST(Settings, ValuesAreSortedByUnsignedBytesAndKeepDuplicates) {
    CSettingsGroupPtr g = load("<?xml version=\"1.0\"?><e b=\"1\" a=\"2\" B=\"3\" a=\"5\"/>");
    CSettingsGroupPtr e = g->GetChild("e");
    // As an unsigned byte 0xE9 is 233 and sorts after the letters. Compared as a signed char it
    // would be negative and come first.
    e->SetValue("\xE9", "4");  // not a name character of the reader, so set directly
    std::vector<std::string> keys;
    for (std::uint32_t i = 0; i < e->GetValueCount(); ++i) keys.push_back(e->GetKeyAt(i).Str());
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "a", "b", "\xE9"}));
    EXPECT_EQ(e->GetValueCount(), 5u);
    // An index past the end gives an empty key instead of failing.
    EXPECT_TRUE(e->GetKeyAt(99).IsEmpty());
    // Binary search finds every key among 1 to 50 entries.
    for (int n = 1; n <= 50; ++n) {
        CSettingsGroupPtr h = CSettingsGroup::Create("h");
        // 53 is prime and larger than n, so i * 53 % n visits every number from 0 to n - 1 once,
        // out of order. For n = 10 the keys go in as 0, 3, 6, 9, 2, 5, 8, 1, 4, 7, which makes
        // SetValue insert in the middle.
        for (int i = 0; i < n; ++i) h->SetValue(("k" + std::to_string(i * 53 % n)).c_str(), std::to_string(i).c_str());
        for (int i = 0; i < n; ++i) EXPECT_TRUE(h->HasValue(("k" + std::to_string(i)).c_str())) << n << " " << i;
        // The absent keys probe both ends of the search: "k" and "a" sort before every entry and
        // "zz" after them.
        EXPECT_FALSE(h->HasValue("k"));
        EXPECT_FALSE(h->HasValue("zz"));
        EXPECT_FALSE(h->HasValue("a"));
    }
}

TEST(Settings, TypedGetters) {
    CSettingsGroupPtr g = load(
        "<?xml version=\"1.0\"?><v t=\"true\" T=\"True\" one=\"1\" sp=\"true \" n=\"42\" neg=\"-7\" bad=\"12abc\" "
        "empty=\"\" f=\"2.5\" p=\"3.5\" pp=\"1 -2.25\" s=\"a&amp;b\"/>");
    CSettingsGroupPtr v = g->GetChild("v");
    EXPECT_TRUE(v->GetBool("t"));
    // Only the exact text "true" counts: "True", "1" and "true " with a trailing space are all
    // false, as is a missing key.
    for (const char* k : {"T", "one", "sp", "missing"}) EXPECT_FALSE(v->GetBool(k)) << k;
    EXPECT_EQ(v->GetInt("n"), 42);
    EXPECT_EQ(v->GetInt("neg"), -7);
    // Empty and missing values both read as 0, but text that is only partly a number, such as
    // "12abc", throws instead of giving 12.
    EXPECT_EQ(v->GetInt("empty"), 0);
    EXPECT_EQ(v->GetInt("missing"), 0);
    EXPECT_THROW(v->GetInt("bad"), boost::bad_lexical_cast);
    EXPECT_THROW(v->GetFloat("bad"), boost::bad_lexical_cast);
    int out = 5;
    // TryGetInt tells the two cases apart: a missing key leaves the caller's 5 in place, while a
    // key with an empty value overwrites it with 0.
    v->TryGetInt("missing", out);
    EXPECT_EQ(out, 5);
    v->TryGetInt("empty", out);
    EXPECT_EQ(out, 0);
    v->TryGetInt("n", out);
    EXPECT_EQ(out, 42);
    EXPECT_FLOAT_EQ(v->GetFloat("f"), 2.5f);
    // A lone number fills X and leaves Y at 0.
    EXPECT_EQ(v->GetPoint("p"), mwk::misc::CPoint2f(3.5f, 0));
    EXPECT_EQ(v->GetPoint("pp"), mwk::misc::CPoint2f(1, -2.25f));
    EXPECT_EQ(v->GetPoint("missing"), mwk::misc::CPoint2f(0, 0));
    EXPECT_EQ(v->GetString("s"), "a&b");
    EXPECT_EQ(v->GetWideString("s"), L"a&b");
    EXPECT_EQ(v->GetValue("missing"), "");
}

TEST(Settings, LookupsAndTheSharedEmptyGroup) {
    CSettingsGroupPtr g = load(
        "<?xml version=\"1.0\"?><r><a id=\"1\"><b id=\"2\"><c id=\"x\"/></b></a><c id=\"y\"/><a id=\"3\"/>"
        "<named_object name=\"n1\"><d><named_object name=\"deep\"><e/></named_object></d></named_object></r>");
    CSettingsGroupPtr r = g->GetChild("r");
    // Recursive search: a child, then its subtree, then the next sibling.
    EXPECT_EQ(r->FindChild("c", true)->GetValue("id"), "x");
    // Without the recursive flag only direct children count, so this finds the c with id y
    // although the one with id x comes earlier in the document.
    EXPECT_EQ(r->FindChild("c")->GetValue("id"), "y");
    EXPECT_EQ(r->FindChild("zz", true), nullptr);
    EXPECT_EQ(r->GetChild("zz"), CSettingsGroup::Empty());
    EXPECT_EQ(r->GetChild("zz")->GetValue("id"), "");
    // The empty group answers a lookup with itself, so a chain of any length ends there and reads
    // empty values.
    EXPECT_EQ(r->GetChild("zz")->GetChild("more"), CSettingsGroup::Empty());
    EXPECT_EQ(r->FindChildWithValue("a", "id", "3")->GetValue("id"), "3");
    // The c with id x lies two levels down, below a and b, so only the recursive call on the next
    // line reaches it.
    EXPECT_EQ(r->FindChildWithValue("c", "id", "x"), nullptr);
    EXPECT_EQ(r->FindChildWithValue("c", "id", "x", true)->GetValue("id"), "x");
    EXPECT_EQ(r->GetChildWithValue("a", "id", "9"), CSettingsGroup::Empty());
    // The direct children are a, c, a and d. The d counts because its named_object wrapper was
    // dissolved into r.
    EXPECT_EQ(r->CountChildren(), 4u);
    EXPECT_EQ(r->CountChildren("a"), 2u);
    EXPECT_EQ(r->GetFirstChild()->GetValue("id"), "1");
    EXPECT_EQ(r->GetFirstChild()->GetNextSibling()->GetValue("id"), "y");
    EXPECT_EQ(r->GetChild("d")->GetNextSibling(), nullptr);  // the last child
    EXPECT_EQ(g->GetNextSibling(), nullptr);                 // no parent
    EXPECT_EQ(CSettingsGroup::Create("x")->FindFirstChild(), nullptr);
    EXPECT_EQ(CSettingsGroup::Create("x")->GetFirstChild(), CSettingsGroup::Empty());
    EXPECT_EQ(r->FindNamedObject("n1")->GetName().Str(), "d");
    // The alias deep is recorded on d, the group around its named_object, so r finds it only by
    // searching its subtree.
    EXPECT_EQ(r->FindNamedObject("deep"), nullptr);
    EXPECT_EQ(r->FindNamedObject("deep", true)->GetName().Str(), "e");
    EXPECT_EQ(r->GetNamedObject("none"), CSettingsGroup::Empty());
}

TEST(Settings, CopyToMakesADeepCopy) {
    CSettingsGroupPtr g = load(kExample);
    CSettingsGroupPtr copy = CSettingsGroup::Create("other");
    copy->AddChild(CSettingsGroup::Create("kept"));
    g->GetChild("game")->CopyTo(*copy);
    // The target takes the source's name, keeps the child it had, and gets the copies after it.
    // Its alias must point at the copied window, not the source's, which the reset of g below puts
    // to the test.
    EXPECT_EQ(dump(*copy), "game[kept settings(debug=true) window(title=x)]{main:window}");
    EXPECT_NE(copy->GetChild("window"), g->GetChild("game")->GetChild("window"));
    g.reset();  // the copy lives on its own
    EXPECT_EQ(copy->GetNamedObject("main")->GetValue("title"), "x");
}

TEST(Settings, LongNamesAreCutAndLogged) {
    std::string longName(100, 'n');
    mwk_test::LogCapture log;
    CSettingsGroupPtr g = load("<?xml version=\"1.0\"?><" + longName + " " + longName + "=\"v\"/>");
    ASSERT_EQ(g->GetChildren().size(), 1u);
    EXPECT_EQ(g->GetChildren()[0]->GetName().Length(), 87);
    // The attribute name is cut to 87 characters as well, so the value is found under the cut key.
    EXPECT_EQ(g->GetChildren()[0]->GetValue(std::string(87, 'n').c_str()), "v");
    EXPECT_TRUE(log.contains("is too long, must be 88 chars"));
}

TEST(Settings, ValuePoolIsSharedAndCollected) {
    // The pool is shared by the whole process and may already hold strings from earlier tests, so
    // the final check is made against this starting size.
    const std::uint64_t baseTotal = CSettingsRefCountedConstString::TotalBytes();
    {
        CSettingsGroupPtr a = CSettingsGroup::Create("a");
        CSettingsGroupPtr b = CSettingsGroup::Create("b");
        a->SetValue("k", "shared-value-text");
        b->SetValue("j", "shared-value-text");
        auto* e = CSettingsRefCountedConstString::Intern("shared-value-text");
        // The count is 2, one for each group, which shows that Intern returns the existing entry
        // without adding a reference of its own.
        EXPECT_EQ(CSettingsRefCountedConstString::RefCount(e), 2u);
        // Comparing addresses, not texts, proves that both groups refer to the same stored string.
        EXPECT_EQ(&a->GetValue("k"), &b->GetValue("j"));  // one text for both
    }
    // Small pools are never collected.
    mwk_test::LogCapture quiet;
    CSettingsGroupPtr small = CSettingsGroup::Create("s");
    small->SetValue("k", "v");
    small.reset();
    // Earlier tests may have left the pool above the limit, and then a collection would be
    // legitimate, so the check is made only for a small pool.
    if (CSettingsRefCountedConstString::TotalBytes() <= 4096) {
        EXPECT_FALSE(quiet.contains("gc start"));
    }
    // A pool above 4,096 bytes with enough garbage collects and logs both totals.
    mwk_test::LogCapture log;
    {
        std::string doc = "<?xml version=\"1.0\"?><big";
        // Each value must be different, since equal ones would share one entry. The 300 texts come
        // to 300 * 13 + 790 = 4690 characters, enough to pass 4,096.
        for (int i = 0; i < 300; ++i) doc += " k" + std::to_string(i) + "=\"value-number-" + std::to_string(i) + "\"";
        doc += "/>";
        CSettingsGroupPtr big = load(doc);
        EXPECT_GT(CSettingsRefCountedConstString::TotalBytes(), 4096u);
        // While big is alive its strings are in use, so no collection has started. The end of this
        // block releases them and sets it off.
        EXPECT_FALSE(log.contains("gc start"));
    }
    std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("[core][0]: CSettingsRefCountedConstString strings gc start. bytes: "));
    EXPECT_THAT(text, HasSubstr("[core][0]: CSettingsRefCountedConstString strings gc end. bytes: "));
    // The pool need not shrink to its starting size: it may keep up to 4,096 bytes, or the
    // starting total if that was larger, with 64 bytes to spare.
    EXPECT_LE(CSettingsRefCountedConstString::TotalBytes(), std::max<std::uint64_t>(baseTotal, 4096) + 64);
    EXPECT_LE(CSettingsRefCountedConstString::LiveBytes(), CSettingsRefCountedConstString::TotalBytes());
}

TEST(Settings, LoadXmlReadsTheGamesCommonFolderFirstThenTheProgramFolder) {
    // The game's common folder is <common data>/<company>/<product>, the folder the game
    // pack manager reads too; the common data root itself is not looked at.
    const fs::path root = mwk_test::ProcessFolder() / "common";
    const fs::path common = root / "Acme" / "Hay";
    CGameDescription* description = CGameDescription::GetInstance();
    const std::wstring savedCommon = description->m_CommonDataFolder;
    description->m_CommonDataFolder = compat::Utf8ToWide(common.string());
    mwk_test::TempDir program;
    // The where attribute tells which copy was read. File a is in both folders, so the common one
    // must win; b is only in the program folder; c also lies in the common data root, which must
    // be ignored.
    program.write("cfg/a.xml", "<?xml version=\"1.0\"?><from where=\"program\"/>");
    program.write("cfg/b.xml", "<?xml version=\"1.0\"?><from where=\"program\"/>");
    program.write("cfg/c.xml", "<?xml version=\"1.0\"?><from where=\"program\"/>");
    fs::create_directories(common / "cfg");
    {
        std::ofstream(common / "cfg" / "a.xml") << "<?xml version=\"1.0\"?><from where=\"common\"/>";
        std::ofstream(root / "c.xml") << "<?xml version=\"1.0\"?><from where=\"root\"/>";
        fs::create_directories(root / "cfg");
        std::ofstream(root / "cfg" / "c.xml") << "<?xml version=\"1.0\"?><from where=\"root\"/>";
    }
    fs::path cwd = fs::current_path();
    // Relative paths resolve against the current folder, so this makes the temporary folder play
    // the program folder.
    fs::current_path(program.path());
    CSettingsGroupPtr a = CSettingsGroup::Create("a"), b = CSettingsGroup::Create("b"), c = CSettingsGroup::Create("c");
    mwk_test::LogCapture log;
    // A backslash works as a separator, and the log line checked below still shows the path as it
    // was passed.
    EXPECT_TRUE(a->LoadXml(L"cfg\\a.xml"));
    EXPECT_TRUE(b->LoadXml(L"cfg/b.xml"));
    EXPECT_TRUE(c->LoadXml(L"cfg/c.xml"));
    CSettingsGroupPtr missing = CSettingsGroup::Create("m");
    EXPECT_FALSE(missing->LoadXml(L"cfg/none.xml"));
    CSettingsGroupPtr disk = CSettingsGroup::Create("d");
    EXPECT_TRUE(disk->LoadXmlFile(L"cfg/a.xml"));  // the disk only: the program folder
    // The trees are in memory by now, so the folders and the saved setting can be put back before
    // the contents are checked. The current folder has to change back before program is destroyed,
    // or the process would be left in a deleted folder.
    fs::current_path(cwd);
    fs::remove_all(common / "cfg");
    fs::remove_all(root / "cfg");
    fs::remove(root / "c.xml");
    description->m_CommonDataFolder = savedCommon;
    EXPECT_EQ(a->GetChild("from")->GetValue("where"), "common");
    EXPECT_EQ(b->GetChild("from")->GetValue("where"), "program");
    EXPECT_EQ(c->GetChild("from")->GetValue("where"), "program");
    EXPECT_EQ(disk->GetChild("from")->GetValue("where"), "program");
    std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("[core][0]: CSettings::LoadXml loading cfg\\a.xml\n"));
    EXPECT_THAT(text, HasSubstr("[core][3]: CSettings::LoadXml failed on file cfg/none.xml\n"));
    EXPECT_THAT(text, testing::Not(HasSubstr("cfg/b.xml\". GetLastError")));  // no failed open logged
}

TEST(Settings, RejectedAndMalformedDocuments) {
    mwk_test::TempDir dir;
    // This is well-formed apart from the missing XML declaration, and that alone makes the loader
    // refuse it.
    dir.write("nodecl.xml", "<game><a/></game>");
    dir.write("broken.xml", "<?xml version=\"1.0\"?><game><a x=\"1\"/><b y=\"2");
    CSettingsGroupPtr g = CSettingsGroup::Create("g");
    mwk_test::LogCapture log;
    EXPECT_FALSE(g->LoadXmlFile(W(dir / "nodecl.xml")));
    EXPECT_TRUE(log.contains("[core][3]: CSettings::LoadXml failed on file " + (dir / "nodecl.xml").string()));
    // A document cut short is refused and adds nothing: the group keeps what it had.
    dir.write("good.xml", "<?xml version=\"1.0\"?><kept k=\"1\"/>");
    ASSERT_TRUE(g->LoadXmlFile(W(dir / "good.xml")));
    EXPECT_FALSE(g->LoadXmlFile(W(dir / "broken.xml")));
    EXPECT_TRUE(log.contains("[core][3]: CSettings::LoadXml failed on file " + (dir / "broken.xml").string()));
    EXPECT_EQ(dump(*g), "g[kept(k=1)]");
    // Here every tag is complete and only the closing game tag is absent. The finished child a
    // must still not reach the group.
    const std::string cut = "<?xml version=\"1.0\"?><game><a x=\"1\"/>";
    EXPECT_FALSE(g->LoadXmlFromMemory(cut.data(), static_cast<std::uint32_t>(cut.size())));
    EXPECT_EQ(dump(*g), "g[kept(k=1)]");
    EXPECT_FALSE(g->LoadXmlFromMemory("", 0));
}

TEST(Settings, AnInstalledLoaderServesLoadXml) {
    struct FakePacks : mwk::core::IGameFileLoader {
        std::string doc = "<?xml version=\"1.0\"?><packed yes=\"true\"/>";
        std::vector<std::wstring> asked;
        bool LoadFile(std::wstring& path, mwk::core::CFileData& out) override {
            asked.push_back(path);
            // The data is handed out as a view of doc, so the bytes belong to the fake and must
            // outlive the parse. FreeFile therefore only clears the record and releases nothing.
            out = {doc.data(), static_cast<std::uint32_t>(doc.size()), mwk::core::CFileData::kView};
            return true;
        }
        void FreeFile(mwk::core::CFileData& data) override { data = {}; }
    } packs;
    mwk::core::SetGameFileLoader(&packs);
    CSettingsGroupPtr g = CSettingsGroup::Create("g");
    EXPECT_TRUE(g->LoadXml(L"in/pack.xml"));
    // The loader was installed as a pointer to the local packs, so it has to be taken out before
    // the test returns, or later loads would use a dead object.
    mwk::core::SetGameFileLoader(nullptr);
    EXPECT_TRUE(g->GetChild("packed")->GetBool("yes"));
    // The loader is asked exactly once, with the path as the caller gave it.
    EXPECT_EQ(packs.asked, (std::vector<std::wstring>{L"in/pack.xml"}));
}
