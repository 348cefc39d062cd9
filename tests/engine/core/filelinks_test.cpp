// The file manager on hostile folders: symbolic links inside trees and files that would
// block when opened (FIFOs).
#include "engine/core/filemanager.h"

#include "core_test_env.h"
#include "test_support.h"
#include "win32/text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

using mwk::core::CFileManager;

namespace fs = std::filesystem;

namespace {

// The file manager takes wide strings, while the tests build their paths with std::filesystem.
std::wstring W(const fs::path& p) { return compat::Utf8ToWide(p.string()); }
CFileManager* fm() { return CFileManager::GetInstance(); }

// One arrangement of links. Targets are relative to the folder that holds the link: "sub/up"
// pointing at ".." leads to tree itself, which makes a cycle.
struct LinkFixture {
    const char* name;
    // Links made inside "tree": where the link lives -> what it points at (as written).
    std::vector<std::pair<const char*, const char*>> links;
};

// Every tree holds tree/a.txt and tree/sub/b.txt; "outside" beside it holds precious.txt.
const LinkFixture kFixtures[] = {
    {"link to an outside folder", {{"link", "../outside"}}},
    {"link to the parent", {{"sub/up", ".."}}},
    {"two links to the parent", {{"sub/up1", ".."}, {"sub/up2", ".."}}},
    {"link to the root of the tree from deep inside", {{"sub/deep/loop", "../../"}, {"sub/deep/loop2", "../.."}}},
    {"dangling link", {{"dangling", "nowhere/at/all"}}},
    {"link to an outside file", {{"file_link", "../outside/precious.txt"}}},
};

class LinkTrees : public testing::TestWithParam<LinkFixture> {
protected:
    // Builds the same real files for each fixture, then adds its links. The folder sub/deep is
    // made even where no link needs it, because the expected counts below include it.
    void SetUp() override {
        m_Dir.write("tree/a.txt", "a");
        m_Dir.write("tree/sub/b.txt", "b");
        fs::create_directories(m_Dir / "tree/sub/deep");
        m_Dir.write("outside/precious.txt", "keep me");
        m_Dir.write("outside/inner/also.txt", "keep me too");
        for (const auto& [where, target] : GetParam().links) fs::create_symlink(target, m_Dir / "tree" / where);
    }
    fs::path tree() const { return m_Dir / "tree"; }
    // Compares contents, not mere existence, so a file that was emptied or rewritten through a
    // link would show up too.
    void expectOutsideIntact() const {
        EXPECT_EQ(mwk_test::readFile(m_Dir / "outside/precious.txt"), "keep me");
        EXPECT_EQ(mwk_test::readFile(m_Dir / "outside/inner/also.txt"), "keep me too");
    }

    mwk_test::TempDir m_Dir;
};

// Counts entries instead of collecting a set, so that a file reached twice is noticed. Folders get
// a trailing slash to tell them from files.
std::map<std::string, int> counted(const std::list<CFileManager::CFileEntry>& entries) {
    std::map<std::string, int> out;
    for (const auto& e : entries) ++out[compat::WideToUtf8(e.path) + (e.IsDirectory() ? "/" : "")];
    return out;
}

TEST_P(LinkTrees, RecursiveListingsListEachRealFileOnceAndDoNotEnterLinks) {
    const std::string base = tree().string() + "/";
    for (bool filesOnly : {true, false}) {
        SCOPED_TRACE(filesOnly ? "files only" : "files and folders");
        std::map<std::string, int> found = counted(fm()->FindFiles(W(tree()), L"*", true, filesOnly));
        // Indexing adds a zero entry when the path is missing. That entry fails here and again in
        // the loop below.
        EXPECT_EQ(found[base + "a.txt"], 1);
        EXPECT_EQ(found[base + "sub/b.txt"], 1);
        for (const auto& [path, n] : found) {
            EXPECT_EQ(n, 1) << path;
            // Nothing is listed below a link: each link is at most one entry of its own.
            for (const auto& [where, target] : GetParam().links) {
                const std::string link = base + where;
                // The link itself may be listed as a folder, "tree/link/", but a longer path such
                // as "tree/link/inner/" would mean that it was entered.
                EXPECT_FALSE(path != link + "/" && path.rfind(link + "/", 0) == 0)
                    << path << " lies below the link " << link;
            }
            EXPECT_EQ(path.find("precious"), std::string::npos) << path;
        }
        // Real entries plus one per link (a link to a folder only when folders are listed).
        std::size_t expected = filesOnly ? 2 : 4;  // a.txt, sub/b.txt (+ sub/, sub/deep/)
        // Traced for the outside folder: 2 entries with files only, 4 + 1 = 5 with folders. A
        // dangling link is no folder, so it counts in both: 3 and 5.
        for (const auto& [where, target] : GetParam().links) {
            const fs::path link = tree() / where;
            const bool toFolder = fs::is_directory(link);  // follows the link
            if (!toFolder || !filesOnly) ++expected;
            EXPECT_EQ(found.count(link.string() + (toFolder ? "/" : "")), toFolder && filesOnly ? 0u : 1u) << where;
        }
        EXPECT_EQ(found.size(), expected);
    }
    expectOutsideIntact();
}

// Without recursion a link to a folder is still one plain entry, next to the real file and folder.
TEST_P(LinkTrees, FlatListingsShowLinksAsEntries) {
    std::map<std::string, int> found = counted(fm()->FindFiles(W(tree() / "sub"), L"*", false, false));
    EXPECT_EQ(found[(tree() / "sub/b.txt").string()], 1);
    EXPECT_EQ(found[(tree() / "sub/deep").string() + "/"], 1);
    for (const auto& [path, n] : found) EXPECT_EQ(n, 1) << path;
}

// Following a link here would delete the outside files, or walk back up into the tree being
// deleted.
TEST_P(LinkTrees, DeleteTreeRemovesLinksAsLinksAndNothingOutside) {
    EXPECT_TRUE(fm()->DeleteTree(W(tree())));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree())));
    expectOutsideIntact();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LinkTrees, testing::ValuesIn(kFixtures),
                         [](const testing::TestParamInfo<LinkFixture>& info) {
                             std::string n;
                             // Test names may hold only letters, digits and underscores, so
                             // "dangling link" becomes "dangling_link". The fixture names must
                             // stay distinct after this.
                             for (const char* c = info.param.name; *c; ++c) n += std::isalnum(*c) ? *c : '_';
                             return n;
                         });

TEST(FileLinks, DeleteTreeOfALinkRemovesOnlyTheLink) {
    mwk_test::TempDir dir;
    dir.write("outside/precious.txt", "keep me");
    const struct {
        // The form with a trailing slash matters: POSIX path lookup resolves "link/" to the folder
        // behind the link, yet only the link may go.
        const char* given;  // the path handed to DeleteTree, below dir
        fs::path target;
    } cases[] = {
        {"link", dir / "outside"},
        {"link/", dir / "outside"},
        {"file_link", dir / "outside/precious.txt"},
        {"dangling", dir / "nowhere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // Cuts the trailing slash, since the link has to be created under its bare name. Two cases
        // reuse the name "link", so the first must really be gone before the second is made.
        const fs::path made = dir / std::string(c.given).substr(0, std::string(c.given).find('/'));
        fs::create_symlink(c.target, made);
        EXPECT_TRUE(fm()->DeleteTree(W(dir.path()) + L"/" + compat::Utf8ToWide(c.given)));
        // symlink_status looks at the link itself. Plain fs::exists follows it and would report a
        // dangling link as gone while it is still there.
        EXPECT_FALSE(fs::exists(fs::symlink_status(made)));
        EXPECT_EQ(mwk_test::readFile(dir / "outside/precious.txt"), "keep me");
    }
}

// Each way of opening must fail by the file's type, without waiting for a peer.
TEST(FileLinks, SpecialFilesAreRefusedAtOnceWithALogLine) {
    mwk_test::TempDir dir;
    const fs::path fifo = dir / "game.pack";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    mwk_test::LogCapture log;
    // No process holds the other end: a blocking open would wait for ever.
    EXPECT_EQ(fm()->Open(W(fifo), CFileManager::kRead), nullptr);
    // On Linux a read-write open of a FIFO does not block but succeeds, so this must be refused by
    // a check of the type.
    EXPECT_EQ(fm()->Open(W(fifo), CFileManager::kReadWrite), nullptr);
    EXPECT_EQ(fm()->Open(W(fifo), CFileManager::kReadWrite | CFileManager::kCreate), nullptr);
    mwk::core::CFileData data;
    EXPECT_FALSE(fm()->ReadWholeFile(W(fifo), data));
    EXPECT_EQ(fm()->GetFileSizeByName(W(fifo)), 0u);
    EXPECT_TRUE(log.contains("\"" + fifo.string() + "\" is not a regular file")) << log.text();
    // A regular file beside it still opens.
    dir.write("game.pack.cfg", "x");
    // Shows that the refusal concerns the kind of file and not the folder or the name.
    auto* f = fm()->Open(W(dir / "game.pack.cfg"), CFileManager::kRead);
    ASSERT_NE(f, nullptr);
    fm()->Close(f);
    // Copying from a FIFO does not wait either.
    EXPECT_FALSE(fm()->CopyFile(W(dir / "copy"), W(fifo)));
    EXPECT_FALSE(fs::exists(dir / "copy"));
}

}  // namespace
