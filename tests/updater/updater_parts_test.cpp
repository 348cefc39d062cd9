#include "updater_test_helpers.h"

#include "updrift/Updrift.h"
#include "updrift/UpdriftCommonFunk.h"
#include "updrift/XmlConfig.h"

#include "ZmqPeer.h"

#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;
using namespace updrift;
using namespace updater_test;
using ::testing::UnorderedElementsAre;

namespace {

mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// Runs the body with the current folder moved to `dir`.
class InFolder {
public:
    explicit InFolder(const fs::path& dir) : m_old(fs::current_path()) { fs::current_path(dir); }
    ~InFolder() { fs::current_path(m_old); }

private:
    fs::path m_old;
};

}  // namespace

TEST(UpdaterPaths, ConfinedNames) {
    const struct {
        const char* name;
        bool ok;
    } cases[] = {
        {"readme.txt", true},     {"data/a.txt", true},    {"data\\a.txt", true}, {"a/./b", true},
        {"dots..name", true},     {"", false},             {"/etc/passwd", false}, {"\\windows", false},
        {"C:/x", false},          {"c:x", false},          {"..", false},         {"../x", false},
        {"a/../../x", false},     {"a\\..\\..\\x", false}, {"a/..", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsConfinedPath(c.name), c.ok) << c.name;
}

TEST(UpdaterUnzip, WritesTheTreeAndChecksEveryEntry) {
    mwk_test::TempDir dir;
    // No folder entries, an executable entry, a nested file.
    std::string good = MakeZip({{"run.exe", "ELF", true}, {"a/b/c.txt", "c"}, {"empty/", "", false, true}});
    auto archive = dir.write("good.zip", good);
    ASSERT_TRUE(Unzip(archive.string(), (dir / "out").string()));
    EXPECT_EQ(mwk_test::readFile(dir / "out/run.exe"), "ELF");
    EXPECT_EQ(mwk_test::readFile(dir / "out/a/b/c.txt"), "c");
    EXPECT_TRUE(fs::is_directory(dir / "out/empty"));
    EXPECT_EQ(ModeOf(dir / "out/run.exe"), 0755u);
    EXPECT_EQ(ModeOf(dir / "out/a/b/c.txt"), 0644u);

    // A damaged first entry is caught, not only the last one.
    std::string corrupt = MakeZip({{"first.txt", "first data"}, {"second.txt", "second data"}});
    corrupt[corrupt.find("first data")] = 'F';
    EXPECT_FALSE(Unzip(dir.write("corrupt.zip", corrupt).string(), (dir / "c").string()));

    std::string escaping = MakeZip({{"ok.txt", "ok"}, {"../outside.txt", "x"}});
    EXPECT_FALSE(Unzip(dir.write("escape.zip", escaping).string(), (dir / "e").string()));
    EXPECT_FALSE(fs::exists(dir / "outside.txt"));
    std::string absolute = MakeZip({{"/tmp/absolute.txt", "x"}});
    EXPECT_FALSE(Unzip(dir.write("abs.zip", absolute).string(), (dir / "f").string()));

    EXPECT_FALSE(Unzip(dir.write("not.zip", "not a zip").string(), (dir / "g").string()));
    EXPECT_FALSE(Unzip((dir / "missing.zip").string(), (dir / "h").string()));
}

TEST(UpdaterFiles, FindExeFilesEntersOnlyMatchingFolders) {
    mwk_test::TempDir dir;
    dir.write("s/game.exe", "");
    dir.write("s/Tool.EXE", "");
    dir.write("s/readme.txt", "");
    dir.write("s/tools.exe/inner.exe", "");
    dir.write("s/bin/hidden.exe", "");
    EXPECT_THAT(FindExeFiles(ToWide((dir / "s").string())),
                UnorderedElementsAre(L"game.exe", L"Tool.EXE", L"inner.exe"));
    EXPECT_TRUE(FileExistsInFolder(L"readme.txt", ToWide((dir / "s").string())));
    EXPECT_FALSE(FileExistsInFolder(L"wrapper.dll", ToWide((dir / "s").string())));
}

TEST(UpdaterFiles, MoveTreeReplacesAllOrNothing) {
    mwk_test::TempDir dir;
    dir.write("game/prog", "old prog");
    fs::permissions(dir / "game/prog", fs::perms::owner_all);
    dir.write("game/keep.txt", "keep");
    dir.write("store/prog", "new prog");
    dir.write("store/sub/new.txt", "new");
    fs::create_directories(dir / "store/emptydir");
    {
        InFolder in(dir / "game");
    zmq_peer::Peer peer;
        ASSERT_TRUE(MoveTree(L"../store", L""));
    }
    EXPECT_EQ(mwk_test::readFile(dir / "game/prog"), "new prog");
    EXPECT_EQ(ModeOf(dir / "game/prog"), 0700u);  // rights of the replaced file
    EXPECT_EQ(mwk_test::readFile(dir / "game/sub/new.txt"), "new");
    EXPECT_EQ(mwk_test::readFile(dir / "game/keep.txt"), "keep");
    EXPECT_TRUE(fs::is_directory(dir / "game/emptydir"));
    EXPECT_TRUE(fs::is_directory(dir / "store/sub"));  // source folders stay
    EXPECT_FALSE(fs::exists(dir / "store/prog"));

    // A file that cannot be put in place (a folder holds its name) undoes every earlier move.
    dir.write("store2/a.txt", "new a");
    dir.write("store2/z.txt", "new z");
    dir.write("game2/a.txt", "old a");
    fs::create_directories(dir / "game2/z.txt");
    EXPECT_FALSE(MoveTree(ToWide((dir / "store2").string()), ToWide((dir / "game2").string())));
    EXPECT_EQ(mwk_test::readFile(dir / "game2/a.txt"), "old a");
    EXPECT_EQ(mwk_test::readFile(dir / "store2/a.txt"), "new a");
    EXPECT_TRUE(fs::is_directory(dir / "game2/z.txt"));
    EXPECT_FALSE(fs::exists(dir / "store2.old"));
}

TEST(UpdateQuery, TemplateAndEscapedValues) {
    EXPECT_EQ(FormUpdateUrl("http://h", "A", "B", "0.0.0", 1700000000),
              "http://h/A/B/next_update/?version=0.0.0&ts=1700000000");
    EXPECT_EQ(FormUpdateUrl("http://h", "A b", "x&y", "1.0 beta/2", 5),
              "http://h/A%20b/x%26y/next_update/?version=1.0%20beta%2F2&ts=5");
}

TEST(UpdateQuery, AnswerChecksKeepTheVersion) {
    mwk_test::TempDir dir;
    Nginx nginx(dir.path() / "server");
    mwk_test::ScopedEnv base("UPDRIFT_SERVICE_BASE", nginx.base());
    fs::create_directories(dir / "game");
    InFolder in(dir / "game");
    zmq_peer::Peer peer;

    const std::string valid = "{\"update\":{\"version\":\"1.0.1\",\"link\":\"file:///x\"}}";
    const struct {
        std::string answer;
        const char* logged;
    } cases[] = {
        // A valid answer behind more white space than any answer needs: cut off, not parsed.
        {std::string(2 << 20, ' ') + valid, "ERROR: Assertion failed: \"jsonReader.parse(resp, jsonRoot)\" "},
        // Nested past the reader's limit: the reader's exception is a failed query, not an abort.
        {"{\"update\":" + std::string(1001, '[') + std::string(1001, ']') + "}",
         "ERROR: Assertion failed: \"jsonReader.parse(resp, jsonRoot)\" "},
        {"not json", "ERROR: Assertion failed: \"jsonReader.parse(resp, jsonRoot)\" "},
        {"", "ERROR: Assertion failed: \"jsonReader.parse(resp, jsonRoot)\" "},
        {"{\"other\":1}", "ERROR: Assertion failed: \"jsonRoot.isMember(\\\"update\\\")\" "},
        {"{\"update\":[1]}", "ERROR: Assertion failed: \"jsonRoot[\\\"update\\\"].isObject()\" "},
        {"{\"update\":{\"link\":\"x\"}}", "ERROR: Assertion failed: \"jsonRoot[\\\"update\\\"].isMember(\\\"version\\\")\" "},
        {"{\"update\":{\"version\":\"1.0.1\"}}", "ERROR: Assertion failed: \"jsonRoot[\\\"update\\\"].isMember(\\\"link\\\")\" "},
        {"<html><head><title>404 Not Found</title></head><body>x</body></html>",
         "ERROR: Assertion failed: \"jsonReader.parse(resp, jsonRoot)\" "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.substr(0, 80));
        nginx.put("answers/A/B/0.0.0.json", c.answer);
        CollectingListener listener;
        Updrift updrift;
        updrift.Run("game.exe", "A", "B", peer.port());
        auto lines = listener.lines();
        EXPECT_THAT(lines, ::testing::Contains(c.logged));
        EXPECT_THAT(lines, ::testing::Not(::testing::Contains("Require update.")));
        EXPECT_EQ(GetXmlConfig("up_A.bin")->GetValue("A_B"), "0.0.0");
    }
    EXPECT_EQ(peer.messages().size(), std::size(cases));  // one "completed" per run
}
