// Updrift killed while it installs a package, then run again; packages with links; the
// rights of what it installs; a progress peer that is not there.
#include "updater_test_helpers.h"

#include "ZmqPeer.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

namespace fs = std::filesystem;
using namespace updater_test;

namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n";

// The expected up_A.bin, compared byte for byte. The A_B element joins the class and code that
// args() passes.
std::string ConfigBytes(const std::string& version) {
    return kDecl + "<root>\r\n\t<A_B>\r\n\t\t" + version + "\r\n\t</A_B>\r\n</root>\r\n";
}

// Enough files for the kill points to fall inside the work: 40 and 330 unpacked entries, and file
// 200 for the move.
constexpr int kFiles = 400;

std::string FileName(int i) { return "f/" + std::to_string(i) + ".dat"; }

// The contents of file `i` at a version: a few hundred bytes that differ per version.
std::string FileBytes(const std::string& version, int i) {
    // Both the version and the index go in, so a file holding another file's contents is noticed
    // too. "1.0.1:0:" has 8 characters and is repeated 75 times to reach 600 bytes; "1.0.1:10:"
    // has 9 and ends at 603.
    std::string text = version + ":" + std::to_string(i) + ":";
    std::string out;
    while (out.size() < 600) out += text;
    return out;
}

// Each version has the same names, so a game left half old and half new shows up as differing
// contents.
std::map<std::string, std::string> Release(const std::string& version) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < kFiles; ++i) files[FileName(i)] = FileBytes(version, i);
    files["readme.txt"] = "readme " + version;
    return files;
}

// The map hands its entries over sorted by name as text: f/0.dat, f/1.dat, f/10.dat and so on,
// with readme.txt last.
std::string PackageOf(const std::map<std::string, std::string>& files) {
    std::vector<ZipEntry> entries;
    for (const auto& [name, bytes] : files) entries.push_back({name, bytes});
    return MakeZip(entries);
}

// A folder that cannot be opened counts as 0, so a watcher may ask before the unpack has created
// it. readdir also returns "." and "..", hence the 2 taken off: 42 reads mean 40 entries.
std::size_t CountEntries(const fs::path& dir) {
    std::size_t n = 0;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n > 2 ? n - 2 : 0;
}

// The names whose contents differ between two trees, so a failure stays readable.
std::vector<std::string> Differences(const std::map<std::string, std::string>& a,
                                     const std::map<std::string, std::string>& b) {
    std::vector<std::string> out;
    for (const auto& [name, bytes] : a) {
        auto it = b.find(name);
        if (it == b.end() || it->second != bytes) out.push_back(name);
    }
    // The first loop has already listed changed names and those missing from `b`; this one adds
    // just those missing from `a`, so no name appears twice.
    for (const auto& [name, bytes] : b)
        if (!a.count(name)) out.push_back(name);
    return out;
}

// A macro rather than a function, so that a failure is reported at the line of the test that used
// it.
#define EXPECT_SAME_TREE(a, b) EXPECT_THAT(Differences(a, b), ::testing::IsEmpty())

// lstat looks at a link itself instead of its target, so a link that was left in place does not
// pass for a regular file. When the path is missing, the zeroed struct gives mode 0.
mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode;
}

// Keeps the server and the game side by side in one temporary folder. A test sets the game up with
// installOld, lays out the answers with chain and unchain, runs the program to its end or kills it
// midway, then compares gameFiles() and version() with a release.
class UpdriftKill : public ::testing::Test {
protected:
    UpdriftKill() : nginx(root.path() / "server") {}

    fs::path game() const { return root.path() / "game"; }
    std::string link(const std::string& rel) const { return nginx.base() + "/" + rel; }
    // The answer is a file named after the version the query sends, so chain("1.0.0", "1.0.1",
    // ...) offers 1.0.1 to a game at 1.0.0. A second call for the same version replaces the first
    // answer.
    void chain(const std::string& version, const std::string& next, const std::string& rel) {
        nginx.put("answers/A/B/" + version + ".json",
                  "{\"update\":{\"version\":\"" + next + "\",\"link\":\"" + link(rel) + "\"}}");
    }
    // Without the file nginx answers 404. Removing a file that is not there is no error, so this
    // may be called before any chain.
    void unchain(const std::string& version) { fs::remove(nginx.www() / ("answers/A/B/" + version + ".json")); }

    // A fresh game folder at version 1.0.0.
    void installOld() {
        // Clears the updater folder and its marker as well, so nothing from an earlier round
        // reaches the next one.
        fs::remove_all(game());
        fs::create_directories(game() / "f");
        for (const auto& [name, bytes] : Release("1.0.0")) std::ofstream(game() / name, std::ios::binary) << bytes;
        std::ofstream(game() / "up_A.bin", std::ios::binary) << ConfigBytes("1.0.0");
    }

    std::map<std::string, std::string> env() const {
        return {{"UPDRIFT_SERVICE_BASE", nginx.base()}, {"UPDRIFT_STALL_SECONDS", "2"}};
    }
    std::vector<std::string> args(int port) const { return {"A", "B", std::to_string(port), "/opt/games/game.exe"}; }

    // Runs Updrift and kills it once `when` holds; true when it was killed, false when it
    // ended on its own first. Updrift runs in short slices: it is stopped before each look, so
    // the look sees a still folder and the kill lands at that point however busy the cores are
    // (a watcher that only looked between its steps missed the few milliseconds a point lasts).
    bool runAndKill(const std::function<bool()>& when) {
        Spawned s = SpawnUpdrift(game(), args(peerPort()), env());
        bool killed = false;
        for (;;) {
            ::kill(s.pid, SIGSTOP);
            int status = 0;
            // WUNTRACED makes waitpid return for a stop as well as for an end. If the program
            // ended before the signal took effect, it is reaped here and `killed` stays false.
            if (::waitpid(s.pid, &status, WUNTRACED) != s.pid || !WIFSTOPPED(status)) break;  // it ended
            if (when()) {
                ::kill(s.pid, SIGKILL);
                ::waitpid(s.pid, &status, 0);
                killed = WIFSIGNALED(status);
                break;
            }
            ::kill(s.pid, SIGCONT);
            // The length of one slice. A longer one would let more of the unpack or move pass
            // between two looks.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // WaitUpdrift is not called on this path, so the output file is removed here. The error
        // code form does not throw if the child was stopped before it created the file.
        std::error_code ec;
        fs::remove(s.output, ec);
        return killed;
    }

    // The game's files, without the updater's own folder and log.
    std::map<std::string, std::string> gameFiles() const {
        auto files = Snapshot(game(), {"updater", "updater.log", "up_A.bin"});
        // Release() lists files and no folders, so the "<dir>" entries have to go before the two
        // can be compared.
        for (auto it = files.begin(); it != files.end();)
            it = it->second == "<dir>" ? files.erase(it) : std::next(it);
        return files;
    }
    std::string version() const { return mwk_test::readFile(game() / "up_A.bin"); }

    // A peer that answers every report, or a port where nobody listens.
    int peerPort() const { return m_withoutPeer ? 1 : m_peer.port(); }

    // Declared before `nginx`, whose constructor needs root.path(); members are built in the order
    // of declaration.
    mwk_test::TempDir root;
    Nginx nginx;
    zmq_peer::Peer m_peer;
    // Read anew by peerPort() for every argument list, so a test may set it in its body before it
    // starts the program.
    bool m_withoutPeer = false;
};

}  // namespace

// Where the first run is killed.
enum class KillPoint { EarlyInUnpack, LateInUnpack, OnceMarked, DuringMove };

class UpdriftKillAt : public UpdriftKill, public ::testing::WithParamInterface<KillPoint> {};

// Kills an update from 1.0.0 to 1.0.1 at the given point, then runs the program again with the
// service offering the same version, a newer one or none. The game must end up entirely at one
// version, and up_A.bin must name that version.
TEST_P(UpdriftKillAt, KilledInstallLeavesTheOldOrTheNewGameAfterTheNextRun) {
    nginx.put("pkg/1.0.1.zip", PackageOf(Release("1.0.1")));
    nginx.put("pkg/1.0.2.zip", PackageOf(Release("1.0.2")));
    fs::path storage = game() / "updater/AB";

    std::function<bool()> when;
    bool mustKill = false;  // the unpack takes long enough to be caught in the act every time
    switch (GetParam()) {
        case KillPoint::EarlyInUnpack:
            // 40 of the 400 files are out: the unpack is well under way and far from done.
            when = [&] { return CountEntries(storage / "f") >= 40; };
            mustKill = true;
            break;
        case KillPoint::LateInUnpack:
            // A loaded machine may not look again before the unpack ends: then the kill lands
            // once the unpack is marked done, still before the game's files move.
            when = [&] { return CountEntries(storage / "f") >= 330 || fs::exists(game() / "updater/AB.ready"); };
            mustKill = true;
            break;
        case KillPoint::OnceMarked:
            // The marker exists after the unpack is complete. This moment can be over between two
            // looks, so a run that ends first is accepted here, as it is for the move.
            when = [&] { return fs::exists(game() / "updater/AB.ready"); };
            break;
        case KillPoint::DuringMove:
            // f/200.dat in the game already has its new bytes, so the move has begun; other files
            // may still be old.
            when = [&] { return mwk_test::readFile(game() / FileName(kFiles / 2)) == FileBytes("1.0.1", kFiles / 2); };
            break;
    }
    enum Next { Same, Newer, None };
    {
        for (Next next : {Same, Newer, None}) {
            SCOPED_TRACE(std::string("then ") +
                         (next == Same ? "the same version" : next == Newer ? "a newer version" : "no version"));
            installOld();
            // The newer round leaves an answer for 1.0.1 behind. Were it kept, a first run that
            // was not killed would go on to 1.0.2 in the last round.
            unchain("1.0.1");
            chain("1.0.0", "1.0.1", "pkg/1.0.1.zip");
            bool killed = runAndKill(when);
            if (mustKill) {
                EXPECT_TRUE(killed);
            }

            if (next == Same) {
                chain("1.0.0", "1.0.1", "pkg/1.0.1.zip");
            } else if (next == Newer) {
                // The killed run may have left the game at 1.0.0, or with a complete package that
                // brings it to 1.0.1. Both versions need an answer that leads to 1.0.2.
                chain("1.0.0", "1.0.2", "pkg/1.0.2.zip");
                chain("1.0.1", "1.0.2", "pkg/1.0.2.zip");
            } else {
                // 1.0.1 has had no answer since the start of the round, so now just what the
                // killed run left behind can change the game.
                unchain("1.0.0");
            }
            RunResult again = WaitUpdrift(SpawnUpdrift(game(), args(peerPort()), env()));
            EXPECT_EQ(again.exitCode, 0) << again.output;

            auto files = gameFiles();
            if (next == Same) {
                EXPECT_SAME_TREE(files, Release("1.0.1"));
                EXPECT_EQ(version(), ConfigBytes("1.0.1"));
            } else if (next == Newer) {
                EXPECT_SAME_TREE(files, Release("1.0.2"));
                EXPECT_EQ(version(), ConfigBytes("1.0.2"));
            } else if (version() == ConfigBytes("1.0.0")) {  // the unpack never finished
                EXPECT_SAME_TREE(files, Release("1.0.0"));
            } else {
                // The version has moved on, so the package must have been applied as a whole, with
                // no old file among the new.
                EXPECT_EQ(version(), ConfigBytes("1.0.1"));
                EXPECT_SAME_TREE(files, Release("1.0.1"));
            }
            // Nothing of the killed run waits to be applied later.
            EXPECT_TRUE(fs::is_empty(storage));
            EXPECT_FALSE(fs::exists(game() / "updater/AB.ready"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Points, UpdriftKillAt,
                         ::testing::Values(KillPoint::EarlyInUnpack, KillPoint::LateInUnpack, KillPoint::OnceMarked,
                                           KillPoint::DuringMove));

TEST_F(UpdriftKill, LeftoversOfAnUnfinishedUnpackAreNeverInstalled) {
    // A killed run left a truncated file and no marker; the next package lacks that file.
    installOld();
    fs::path storage = game() / "updater/AB";
    fs::create_directories(storage / "f");
    // 100 of the file's 600 bytes, as when a write is cut short.
    std::ofstream(storage / "f/0.dat", std::ios::binary) << FileBytes("1.0.1", 0).substr(0, 100);
    std::ofstream(storage / "stale.txt", std::ios::binary) << "left over";
    auto package = Release("1.0.1");
    package.erase(FileName(0));
    nginx.put("pkg/1.0.1.zip", PackageOf(package));
    chain("1.0.0", "1.0.1", "pkg/1.0.1.zip");

    RunResult r = WaitUpdrift(SpawnUpdrift(game(), args(peerPort()), env()));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    auto expected = package;
    // The old f/0.dat must survive, since the package does not bring one. The comparison also
    // reports extra names, so stale.txt in the game would fail it.
    expected[FileName(0)] = FileBytes("1.0.0", 0);
    EXPECT_SAME_TREE(gameFiles(), expected);
    EXPECT_EQ(version(), ConfigBytes("1.0.1"));
    EXPECT_THAT(LogMessages(mwk_test::readFile(game() / "updater.log")),
                ::testing::Contains("ERROR: unfinished package discarded. updater/AB"));
}

TEST_F(UpdriftKill, PackagesWithLinksAreRefusedAndRightsAreNeverWritableByOthers) {
    installOld();
    // Taken from the folder above the game, so that a file written through a link to ".." would
    // show too. The server folder is left out because the test itself adds packages and answers
    // there.
    auto before = Snapshot(root.path(), {"game/updater.log", "game/up_A.bin", "game/updater", "server"});
    // The fields are name, data, executable, folder and link. The three cases are a link to a file
    // after an ordinary entry, a link that a later entry uses as its folder, and a link to a
    // folder before an ordinary entry.
    const std::vector<std::vector<ZipEntry>> refused = {
        {{"readme.txt", "new"}, {"f/link.dat", "/etc/passwd", false, false, true}},
        {{"escape", "..", false, false, true}, {"escape/out.txt", "out"}},
        {{"f/dir-link", "/tmp", false, false, true}, {"readme.txt", "new"}},
    };
    for (std::size_t i = 0; i < refused.size(); ++i) {
        SCOPED_TRACE(i);
        nginx.put("pkg/link.zip", MakeZip(refused[i]));
        chain("1.0.0", "1.0.1", "pkg/link.zip");
        RunResult r = WaitUpdrift(SpawnUpdrift(game(), args(peerPort()), env()));
        // A refused package is not a failed run: the program ends with 0 and keeps the version.
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_SAME_TREE(Snapshot(root.path(), {"game/updater.log", "game/up_A.bin", "game/updater", "server"}),
                         before);
        EXPECT_EQ(version(), ConfigBytes("1.0.0"));
        EXPECT_TRUE(fs::is_empty(game() / "updater/AB"));
    }
    EXPECT_FALSE(fs::exists(game() / "out.txt"));

    // The files an update replaces: a link, a file others may write, an executable.
    fs::remove(game() / "readme.txt");
    // If the update wrote through the link instead of replacing it, f/1.dat would get the new
    // readme. Its contents are checked below for that reason.
    fs::create_symlink("f/1.dat", game() / "readme.txt");
    ::chmod((game() / "f/2.dat").c_str(), 0666);
    ::chmod((game() / "f/3.dat").c_str(), 0775);
    std::ofstream(game() / "tool", std::ios::binary) << "old tool";
    ::chmod((game() / "tool").c_str(), 0777);
    // The archive marks just tool and bin/run as executable. f/3.dat is not marked, so its execute
    // bits can come only from the file it replaces: 0775 becomes 0755, with the group's write bit
    // dropped. In the same way 0666 becomes 0644 and 0777 becomes 0755.
    nginx.put("pkg/1.0.1.zip", MakeZip({{"readme.txt", "new readme"}, {"f/2.dat", "two"}, {"f/3.dat", "three"},
                                        {"tool", "new tool", true}, {"bin/run", "run", true}}));
    chain("1.0.0", "1.0.1", "pkg/1.0.1.zip");
    RunResult r = WaitUpdrift(SpawnUpdrift(game(), args(peerPort()), env()));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(version(), ConfigBytes("1.0.1"));
    EXPECT_TRUE(S_ISREG(ModeOf(game() / "readme.txt")));
    EXPECT_EQ(mwk_test::readFile(game() / "readme.txt"), "new readme");
    EXPECT_EQ(mwk_test::readFile(game() / "f/1.dat"), FileBytes("1.0.0", 1));
    // The mask drops the file type and keeps the permission bits together with set-user-ID,
    // set-group-ID and sticky, so these must be clear as well.
    EXPECT_EQ(ModeOf(game() / "readme.txt") & 07777, 0644u);
    EXPECT_EQ(ModeOf(game() / "f/2.dat") & 07777, 0644u);
    EXPECT_EQ(ModeOf(game() / "f/3.dat") & 07777, 0755u);
    EXPECT_EQ(ModeOf(game() / "tool") & 07777, 0755u);
    EXPECT_EQ(ModeOf(game() / "bin/run") & 07777, 0755u);
    for (const char* rel : {"readme.txt", "f/2.dat", "f/3.dat", "tool", "bin/run", "bin", "updater", "updater/AB",
                            "updater.log", "up_A.bin"})
        EXPECT_EQ(ModeOf(game() / rel) & 0022, 0u) << rel;
}

TEST_F(UpdriftKill, WithoutAPeerABigPackageWaitsForItOnce) {
    m_withoutPeer = true;
    installOld();
    std::string big(80u << 20, '\0');
    // Marks the start of each 4096-byte block with the low byte of its number, so offset 8192
    // holds 2. Neighbouring blocks then differ, and one that is lost or out of place is noticed.
    for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>(i >> 12);
    nginx.put("pkg/1.0.1.zip", MakeZip({{"big.bin", big}, {"readme.txt", "new readme"}}));
    chain("1.0.0", "1.0.1", "pkg/1.0.1.zip");

    RunResult r = WaitUpdrift(SpawnUpdrift(game(), args(peerPort()), env()));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(version(), ConfigBytes("1.0.1"));
    // Compared inside EXPECT_TRUE so that a failure does not print 80 MB of data.
    EXPECT_TRUE(mwk_test::readFile(game() / "big.bin") == big);
    auto log = LogMessages(mwk_test::readFile(game() / "updater.log"));
    std::size_t progress = 0, unanswered = 0;
    for (const auto& m : log) {
        if (m.rfind("progress ", 0) == 0) ++progress;
        if (m == "ERROR: no answer from the progress peer; reports go on without waiting for it") ++unanswered;
    }
    // Several progress reports but one complaint: after the first report without an answer, the
    // others went out with no further wait.
    EXPECT_GT(progress, 1u);
    EXPECT_EQ(unanswered, 1u);
}
