// The packer programs as a user runs them: the worked example of docs/formats.md packed
// with the command the document gives and loaded by the engine's factories, and the
// failures of both packers, each a message and exit status 1 with nothing left behind.
#include "res_test_env.h"

#include "engine/appres/appservices.h"
#include "engine/res/strings.h"
#include "engine/core/xmlparser.h"
#include "engine/gui/widgetkeys.h"
#include "engine/misc/anim/clipblob.h"
#include "engine/res/videosfactory.h"
#include "packwriter.h"
#include "qe/imagewriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace mwk::res;
using mwk::core::EResourceFactory;
using mwk_test::N;
using mwk_test::readFile;
namespace fs = std::filesystem;

namespace {

// Runs a command line in the current folder; its exit status, and its output in `out`.
int RunTool(const std::string& command, std::string& out) {
    const int status = std::system((command + " > tool.out 2>&1").c_str());
    out = readFile("tool.out");
    fs::remove("tool.out");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every path below a folder.
std::set<std::string> Listing(const fs::path& root) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) out.insert(fs::relative(e.path(), root).string());
    return out;
}

// The files of the worked example: a line "`CONTENT/<path>`:" and the fenced block after it.
std::map<std::string, std::string> ExampleFiles(const std::string& doc) {
    std::map<std::string, std::string> files;
    std::istringstream in(doc);
    std::string line, path;
    while (std::getline(in, line)) {
        if (line.rfind("`CONTENT/", 0) == 0 && line.size() > 3 && line.compare(line.size() - 2, 2, "`:") == 0) {
            path = line.substr(1, line.size() - 3);
            continue;
        }
        if (!path.empty() && line.rfind("```", 0) == 0) {
            std::string body;
            while (std::getline(in, line) && line.rfind("```", 0) != 0) body += line + "\n";
            files[path] = body;
            path.clear();
        }
    }
    return files;
}

// The indented command line of the document that starts with `start`.
std::string CommandLine(const std::string& doc, const std::string& start) {
    const std::size_t at = doc.find("\n    " + start);
    if (at == std::string::npos) return {};
    const std::size_t from = at + 5, end = doc.find('\n', from);
    return doc.substr(from, end - from);
}

class PackerToolsTest : public mwk_test::ResFixture {};

}  // namespace

// The limits section of the formats document names the bounds the readers and writers keep.
TEST_F(PackerToolsTest, TheFormatsDocumentStatesTheLimitsTheCodeKeeps) {
    const std::string doc = readFile(MWK_FORMATS_DOC);
    const std::string heading = "## Limits that packages, levels and clips must keep";
    const std::size_t at = doc.find(heading);
    ASSERT_NE(at, std::string::npos);
    const std::string section = doc.substr(at, doc.find("\n## ", at + heading.size()) - at);
    auto grouped = [](std::uint64_t n) {
        std::string digits = std::to_string(n);
        for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
        return digits;
    };
    const std::string expected[] = {
        "at most " + std::to_string(mwk::core::kXmlMaxDepth) + " elements deep",
        grouped(qe::CImageWriter::kStagingSize) + " bytes (128 KiB)",
        "blob at most " + grouped(mwk::misc::anim::clipblob::kMaxSize) + " bytes",
        "from -" + grouped(mwk::gui::kMaxKeyNumber) + " to " + grouped(mwk::gui::kMaxKeyNumber),
        "at most " + std::to_string((mwk::respack::kMaxPackBytes + 1) >> 30) + " GiB",
        "each scene named once per level",
        "at most 256 effects",
        "at most 1,000 nested clip loads",
        "\"volume\" a finite number of 0 or more",
        "only regular files",
    };
    for (const std::string& piece : expected) EXPECT_NE(section.find(piece), std::string::npos) << piece;
}

TEST_F(PackerToolsTest, TheDocumentedExamplePacksAndLoadsWithoutAnError) {
    const std::string doc = readFile(MWK_FORMATS_DOC);
    const std::map<std::string, std::string> files = ExampleFiles(doc);
    ASSERT_GE(files.size(), 5u);
    for (const auto& [path, body] : files) write(path, body);

    // The command exactly as the document gives it, run from the folder holding CONTENT.
    std::string command = CommandLine(doc, "pkgpacker --root CONTENT ");
    ASSERT_FALSE(command.empty());
    command.replace(0, std::strlen("pkgpacker"), PKGPACKER_PATH);
    std::string out;
    ASSERT_EQ(RunTool(command, out), 0) << out;
    ASSERT_TRUE(fs::exists("main.pkg")) << out;
    fs::remove_all("CONTENT");
    // Where the document puts it, and loaded for the sample game's profile as the game does.
    fs::create_directories("packages");
    fs::rename("main.pkg", "packages/main.pkg");

    mwk_test::LogCapture log;
    {
        CAppResourceSystem resources;
        for (int f = 0; f <= static_cast<int>(EResourceFactory::Shaders); ++f) {
            if (static_cast<EResourceFactory>(f) != EResourceFactory::Shaders)
                resources.CreateFactory(static_cast<EResourceFactory>(f));
        }
        CStringsFactory::GetInstance()->SetLanguage(N("en"));
        resources.InitManager(N("default"), false);
        ASSERT_EQ(rm()->GetPackages().size(), 1u);
        EXPECT_EQ(rm()->GetPackages().front()->GetName().Str(), "main_package");
        mwk::core::CPackagePrefetchList list;
        resources.AcquirePackage("main_package", list);
        for (int tick = 0; tick < 5; ++tick) resources.Update();
        const wchar_t* text = CStringsFactory::GetInstance()->GetString(100);
        EXPECT_EQ(std::wstring(text ? text : L""), L"Good morning, farmer!");
        auto* files = dynamic_cast<CFilesFactory*>(rm()->FindFactory(N("File")));
        ASSERT_NE(files, nullptr);
        const CFileRecord* credits = files->GetFile(N("credits"));
        ASSERT_NE(credits, nullptr);
        EXPECT_EQ(std::string(static_cast<const char*>(credits->block.data), credits->block.size),
                  "Made on a small farm.\n");
        resources.ReleaseAllResources();
    }
    for (const char* tag : {"[res][3]", "[strings][3]", "[graphics][3]", "[sound][3]", "[gui][3]"})
        EXPECT_EQ(log.count(tag), 0) << log.text();
}

TEST_F(PackerToolsTest, PkgpackerFailuresLeaveNothingBehind) {
    writeCollection("c.col", "c", {"note", "hole", "nanvol"});
    writeDesc("c.col", "note", "File", {"<profile id=\"hd\" file=\"note.txt\"/>"});
    write("assets/c.col/note.txt", "note");
    writeDesc("c.col", "hole", "File", {"<profile id=\"hd\" file=\"hole.txt\"/>"});
    fs::create_directories("assets/c.col/hole.txt");  // a folder where a file should be: unreadable
    write("lists/good.xml", "<?xml version=\"1.0\"?><package id=\"p\"><res id=\"note\" collection=\"c\"/></package>");
    write("lists/hole.xml", "<?xml version=\"1.0\"?><package id=\"p\"><res id=\"hole\" collection=\"c\"/></package>");
    // A volume the game refuses at load: refused here, naming the file and the key.
    writeDesc("c.col", "nanvol", "Sound", {"<profile id=\"hd\" file=\"note.txt\" volume=\"nan\"/>"});
    write("lists/nanvol.xml", "<?xml version=\"1.0\"?><package id=\"p\"><res id=\"nanvol\" collection=\"c\"/></package>");
    write("lists/notxml.xml", "package id=p");
    write("lists/empty.xml", "<?xml version=\"1.0\"?><package id=\"p\"></package>");
    write("lists/stranger.xml",
          "<?xml version=\"1.0\"?><package id=\"p\"><res id=\"nobody\" collection=\"c\"/></package>");
    fs::create_directories("out");
    const std::string packer = std::string(PKGPACKER_PATH) + " --root " + dir.str() + " --profile hd";

    struct Case {
        const char* what;
        std::string args;
        const char* message;
    };
    const Case cases[] = {
        {"unreadable file", " --list lists/hole.xml --out out/p.pkg", "hole"},
        {"missing output folder", " --list lists/good.xml --out missing/p.pkg", "missing/p.pkg"},
        {"missing list", " --list lists/none.xml --out out/p.pkg", "package list"},
        {"list that is no XML", " --list lists/notxml.xml --out out/p.pkg", "no assets"},
        {"list without assets", " --list lists/empty.xml --out out/p.pkg", "no assets"},
        {"asset in no collection", " --list lists/stranger.xml --out out/p.pkg", "nobody"},
        {"volume not a number", " --list lists/nanvol.xml --out out/p.pkg", "c.col/nanvol.xml: \"volume\" is nan"},
        {"missing root", " --root " + dir.str() + "/nowhere --list lists/good.xml --out out/p.pkg", "root"},
    };
    const std::set<std::string> before = Listing(dir.path());
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(RunTool(packer + c.args, out), 1) << c.what << ": " << out;
        EXPECT_NE(out.find("pkgpacker: "), std::string::npos) << c.what << ": " << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
        EXPECT_EQ(Listing(dir.path()), before) << c.what;
    }

    // The good list packs, with the list below the root and the output from here.
    fs::create_directories("elsewhere");
    fs::current_path("elsewhere");
    std::string out;
    EXPECT_EQ(RunTool(packer + " --list lists/good.xml --out p.pkg", out), 0) << out;
    EXPECT_TRUE(fs::exists("p.pkg"));
    fs::current_path(dir.path());
}

TEST_F(PackerToolsTest, PackwriterFailuresLeaveNothingBehind) {
    write("content/a.txt", "a");
    write("content/sub/b.txt", "b");
    fs::create_directories("out");
    const std::string writer = std::string(PACKWRITER_PATH);
    std::string out;

    // A missing configuration folder: neither the pack nor the configuration is written.
    EXPECT_EQ(RunTool(writer + " --root content --out out/g.pack --disable a.txt --cfg nocfg/g.pack.cfg", out), 1);
    EXPECT_NE(out.find("packwriter: can not write nocfg/g.pack.cfg"), std::string::npos) << out;
    EXPECT_TRUE(fs::is_empty("out"));

    // A missing root, a missing output folder.
    EXPECT_EQ(RunTool(writer + " --root nothing --out out/g.pack", out), 1);
    EXPECT_NE(out.find("packwriter: nothing is not a folder"), std::string::npos) << out;
    EXPECT_EQ(RunTool(writer + " --root content --out nowhere/g.pack", out), 1);
    EXPECT_NE(out.find("packwriter: can not write nowhere/g.pack"), std::string::npos) << out;
    EXPECT_TRUE(fs::is_empty("out"));

    // A file that cannot be read: a link that leads nowhere, and (when permissions count
    // for this user) a file without read permission.
    fs::create_symlink("gone.txt", "content/link.txt");
    EXPECT_EQ(RunTool(writer + " --root content --out out/g.pack", out), 1);
    EXPECT_NE(out.find("content/link.txt"), std::string::npos) << out;
    EXPECT_TRUE(fs::is_empty("out"));
    fs::remove("content/link.txt");
    if (::geteuid() != 0) {
        write("content/secret.txt", "s");
        fs::permissions("content/secret.txt", fs::perms::none);
        EXPECT_EQ(RunTool(writer + " --root content --out out/g.pack", out), 1);
        EXPECT_NE(out.find("can not read content/secret.txt"), std::string::npos) << out;
        EXPECT_TRUE(fs::is_empty("out"));
        fs::remove("content/secret.txt");
    }
    // A pipe below the folder, also behind a link: packing it would block or lose it.
    ASSERT_EQ(::mkfifo("content/sub/pipe", 0600), 0);
    EXPECT_EQ(RunTool(writer + " --root content --out out/g.pack", out), 1);
    EXPECT_NE(out.find("can not read content/sub/pipe: not a regular file"), std::string::npos) << out;
    EXPECT_TRUE(fs::is_empty("out"));
    fs::rename("content/sub/pipe", "pipe");
    fs::create_symlink(fs::absolute("pipe"), "content/sub/to_pipe");
    EXPECT_EQ(RunTool(writer + " --root content --out out/g.pack", out), 1);
    EXPECT_NE(out.find("can not read content/sub/to_pipe: not a regular file"), std::string::npos) << out;
    EXPECT_TRUE(fs::is_empty("out"));
    fs::remove("content/sub/to_pipe");
    fs::remove("pipe");

    // A pack over 4 GiB is refused before anything is read (the file is sparse).
    fs::create_directories("big");
    {
        std::ofstream("big/huge.bin");
    }
    fs::resize_file("big/huge.bin", 0x100000000ull);
    write("big/small.txt", "s");
    EXPECT_EQ(RunTool(writer + " --root big --out out/g.pack", out), 1);
    EXPECT_NE(out.find("larger than 4 GiB"), std::string::npos) << out;
    EXPECT_TRUE(fs::is_empty("out"));
    fs::remove_all("big");

    // What does work, with the configuration beside it.
    EXPECT_EQ(RunTool(writer + " --root content --out out/g.pack --disable a.txt --cfg out/g.pack.cfg", out), 0) << out;
    EXPECT_EQ(Listing("out"), (std::set<std::string>{"g.pack", "g.pack.cfg"}));
}

TEST(PackLayout, SizesAreComputedBeyond32Bits) {
    using mwk::respack::PackImageSize;
    EXPECT_EQ(PackImageSize({}), 16u);
    EXPECT_EQ(PackImageSize({1}), 256u + 1);             // 16 + 240, then the bytes
    EXPECT_EQ(PackImageSize({1, 1}), 496u + 16 + 1);     // each file starts on 16 bytes
    EXPECT_EQ(PackImageSize({0xFFFFFFFFull}), 256u + 0xFFFFFFFFull);
    EXPECT_GT(PackImageSize({0x80000000ull, 0x80000000ull}), mwk::respack::kMaxPackBytes);
    std::string error;
    EXPECT_FALSE(mwk::respack::WritePack({{"a.txt", "a"}}, error).empty());
}
