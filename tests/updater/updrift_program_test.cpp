// The Updrift program end to end: nginx serves the update answers and packages, a ZeroMQ
// peer records the reports, and the program runs in a temporary game folder.
#include "updater_test_helpers.h"

#include "updrift/NumberFormat.h"

#include "ZmqPeer.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

namespace fs = std::filesystem;
using namespace updater_test;
using ::testing::ElementsAre;

namespace {

const std::string kUpdriftProgramDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n";

// For "1.0.1" this gives the declaration, then <root> with an <A_B> element around the version,
// indented by tabs and with CRLF line ends. Tests compare the whole file with it, so a change in
// white space counts too.
std::string UpdriftProgramConfigBytes(const std::string& version) {
    return kUpdriftProgramDecl + "<root>\r\n\t<A_B>\r\n\t\t" + version + "\r\n\t</A_B>\r\n</root>\r\n";
}

// Reports arrive with their closing zero byte. It is added as a string of length 1 because the
// literal "\0" would count as empty and add nothing.
std::string Msg(const std::string& text) { return text + std::string(1, '\0'); }

// Each test gets its own folder with a server and a small game, and a peer that records the
// reports. A test lays out packages and answers, calls run(), then checks the game's files, the
// log, the requests and the reports.
class UpdriftProgram : public ::testing::Test {
protected:
    // No up_A.bin is written, so the program starts from 0.0.0 unless a test stores a version
    // first.
    UpdriftProgram() : nginx(root.path() / "server") {
        fs::create_directories(game());
        writeGame("readme.txt", "old readme");
        writeGame("data/a.txt", "old a");
    }

    fs::path game() const { return root.path() / "game"; }
    void writeGame(const std::string& rel, const std::string& bytes) const {
        fs::create_directories((game() / rel).parent_path());
        std::ofstream(game() / rel, std::ios::binary) << bytes;
    }
    std::string readGame(const std::string& rel) const { return mwk_test::readFile(game() / rel); }

    // The service names `next` with a package link after `version`.
    void chain(const std::string& version, const std::string& next, const std::string& link) {
        // The link is put in as given, not built from a path, so that a test can also name other
        // schemes.
        nginx.put("answers/A/B/" + version + ".json",
                  "{\"update\":{\"version\":\"" + next + "\",\"link\":\"" + link + "\"}}");
    }
    std::string link(const std::string& rel) const { return nginx.base() + "/" + rel; }

    RunResult run(const std::string& exePath = "/opt/games/game.exe", std::map<std::string, std::string> env = {}) {
        // emplace leaves a key that is already there alone, so values the caller passes win over
        // these two.
        env.emplace("UPDRIFT_SERVICE_BASE", nginx.base());
        env.emplace("UPDRIFT_STALL_SECONDS", "2");
        // The default path in argument 4 lies outside the game folder, so these runs have no game
        // to stop or start.
        return RunUpdrift(game(), {"A", "B", std::to_string(peer.port()), exePath}, env);
    }

    std::vector<std::string> log() const { return LogMessages(readGame("updater.log")); }

    // The reports other than progress, and a check of every progress report's form.
    std::vector<std::string> reportsWithoutProgress(const std::string& expectedTotal = {}) {
        // The peer keeps its messages for the whole test, so after a second run the result holds
        // the reports of both.
        std::vector<std::string> out;
        for (const std::string& m : peer.messages()) {
            if (m.rfind("progress ", 0) == 0) {
                EXPECT_EQ(m.back(), '\0');
                // The total is the last number of a progress report: for a total of T the text has
                // to end with a space, T and the zero byte.
                if (!expectedTotal.empty()) {
                    EXPECT_THAT(m, ::testing::EndsWith(" " + expectedTotal + std::string(1, '\0')));
                }
                continue;
            }
            out.push_back(m);
        }
        return out;
    }

    // Comes first because the server's folder is made inside it, and the constructor body writes
    // the game there too.
    mwk_test::TempDir root;
    Nginx nginx;
    zmq_peer::Peer peer;
};

}  // namespace

TEST_F(UpdriftProgram, OnePendingVersion) {
    // Large enough for a progress report with an exponent in its numbers.
    std::string big(1100000, 'x');
    std::string zip = MakeZip({{"readme.txt", "new readme"}, {"data/a.txt", "new a"}, {"data/big.bin", big}});
    nginx.put("pkg/1.0.1.zip", zip);
    chain("0.0.0", "1.0.1", link("pkg/1.0.1.zip"));
    // The game is meant to change and nginx writes to its work folder during the run, so both are
    // left out. The rest, www included, must be the same afterwards.
    auto before = Snapshot(root.path(), {"game", "server/nginx"});

    RunResult r = run();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(readGame("readme.txt"), "new readme");
    EXPECT_EQ(readGame("data/a.txt"), "new a");
    EXPECT_EQ(readGame("data/big.bin"), big);
    EXPECT_EQ(readGame("up_A.bin"), UpdriftProgramConfigBytes("1.0.1"));
    EXPECT_FALSE(fs::exists(game() / "updater/AB/AB.zip"));
    EXPECT_TRUE(fs::is_directory(game() / "updater/AB"));

    std::string total = updrift::FormatStreamDouble(static_cast<double>(zip.size()));
    // The archive is a little over 1,100,000 bytes, and the exponent is expected with three
    // digits, e+006 rather than e+06.
    EXPECT_NE(total.find("e+006"), std::string::npos);
    auto messages = peer.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front().rfind("progress ", 0), 0u) << "the download reported no progress";
    EXPECT_THAT(reportsWithoutProgress(total), ElementsAre(Msg("DownloadFinish"), Msg("completed")));
    // The last step of the download must be reported as well, with the amount done equal to the
    // total.
    EXPECT_THAT(messages, ::testing::Contains(Msg("progress " + total + " " + total)));

    // Queries carry the versions as sent, with the time stamp.
    auto requests = nginx.requests();
    // One query for the stored version, one download, and one more query from the new version,
    // which has no answer and so ends the loop.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].rfind("/A/B/next_update/?version=0.0.0&ts=", 0), 0u) << requests[0];
    EXPECT_EQ(requests[1], "/pkg/1.0.1.zip");
    EXPECT_EQ(requests[2].rfind("/A/B/next_update/?version=1.0.1&ts=", 0), 0u) << requests[2];

    // The texts have to match the log letter for letter, odd spellings included. The failed JSON
    // parse belongs to a good run: the query for 1.0.1 gets nginx's 404 page, which is not JSON.
    EXPECT_TRUE(ContainsInOrder(log(), {"Call update with A B", "Target config is. up_A.bin",
                                        "Current version is: 0.0.0",
                                        "Formed update URL: " + nginx.base() + requests[0],
                                        "Require update.", "call", "TargetDir is. updater", "Just create",
                                        "Storage dir is. updater/AB", "Just create", "Target ZIP is. updater/AB/AB.zip",
                                        "Curl start", "Curl finish", "Unzip finish", "Kill require 0", "Kill finish",
                                        "Replace finish", "DownloadAndExtract finished.", "Update to version: 1.0.1",
                                        "ERROR: Assertion failed: \"jsonReader.parse(resp, jsonRoot)\" ",
                                        "A_B update key to 1.0.1", "Update updater config finsih.", "call",
                                        "Cheking unprocessed files. updater/AB", "Has dir", "Kill require 0",
                                        "Replace finish", "Update process finish"}))
        << readGame("updater.log");
    // The console showed the download's progress.
    EXPECT_NE(r.output.find(" General progress_cb_func progress "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" UnName_0 Updrift::DownloadAndExtract Kill require 0\n"), std::string::npos) << r.output;
    // Nothing outside the game folder changed.
    EXPECT_EQ(Snapshot(root.path(), {"game", "server/nginx"}), before);
}

// Starts from a stored 1.0.0 and follows two answers in one run, so each package is applied on top
// of the one before.
TEST_F(UpdriftProgram, TwoChainedVersionsAndAStoredStart) {
    writeGame("up_A.bin", UpdriftProgramConfigBytes("1.0.0"));
    nginx.put("pkg/1.0.1.zip", MakeZip({{"readme.txt", "readme 1"}, {"data/a.txt", "a 1"}}));
    nginx.put("pkg/1.0.2.zip", MakeZip({{"readme.txt", "readme 2"}, {"extra/new.txt", "new"}}));
    chain("1.0.0", "1.0.1", link("pkg/1.0.1.zip"));
    chain("1.0.1", "1.0.2", link("pkg/1.0.2.zip"));

    RunResult r = run();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(readGame("readme.txt"), "readme 2");
    // The second package has no data/a.txt, so the file from the first one must still be there.
    EXPECT_EQ(readGame("data/a.txt"), "a 1");
    EXPECT_EQ(readGame("extra/new.txt"), "new");
    EXPECT_EQ(readGame("up_A.bin"), UpdriftProgramConfigBytes("1.0.2"));
    // One "DownloadFinish" for each package, but a single "completed" for the whole run.
    EXPECT_THAT(reportsWithoutProgress(), ElementsAre(Msg("DownloadFinish"), Msg("DownloadFinish"), Msg("completed")));
    EXPECT_TRUE(ContainsInOrder(log(), {"Current version is: 1.0.0", "Update to version: 1.0.1",
                                        "Update to version: 1.0.2", "A_B update key to 1.0.2"}));
}

TEST_F(UpdriftProgram, NoUpdateAndTheSameVersion) {
    // The service names the version that was sent: it is installed once and the loop ends.
    writeGame("up_A.bin", UpdriftProgramConfigBytes("2.0"));
    nginx.put("pkg/same.zip", MakeZip({{"readme.txt", "same again"}}));
    chain("2.0", "2.0", link("pkg/same.zip"));
    RunResult r = run();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(readGame("readme.txt"), "same again");
    EXPECT_EQ(readGame("up_A.bin"), UpdriftProgramConfigBytes("2.0"));
    // The query and the download. A loop that went on would ask for 2.0 again and install the same
    // package without end.
    EXPECT_EQ(nginx.requests().size(), 2u);
    EXPECT_THAT(reportsWithoutProgress(), ElementsAre(Msg("DownloadFinish"), Msg("completed")));

    // No answer for this version at all (nginx's 404 page): nothing is downloaded.
    fs::remove(nginx.www() / "answers/A/B/2.0.json");
    RunResult second = run();
    EXPECT_EQ(second.exitCode, 0);
    // The first two reports are from the first run. The second run adds just "completed", because
    // it had nothing to download.
    EXPECT_THAT(reportsWithoutProgress(), ElementsAre(Msg("DownloadFinish"), Msg("completed"), Msg("completed")));
    EXPECT_EQ(readGame("up_A.bin"), UpdriftProgramConfigBytes("2.0"));
}

TEST_F(UpdriftProgram, UnreadableAnswerIsAFailedQuery) {
    // Deeper than the reader allows: one of the documented exit codes, the version kept.
    writeGame("up_A.bin", UpdriftProgramConfigBytes("2.0"));
    // The brackets are balanced, so the text is well formed and just its depth is out of the
    // ordinary.
    nginx.put("answers/A/B/2.0.json", "{\"update\":" + std::string(1001, '[') + std::string(1001, ']') + "}");
    RunResult r = run();
    // The failed query counts as the end of the updates: exit code 0, no download report, and
    // "completed" as usual.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(readGame("up_A.bin"), UpdriftProgramConfigBytes("2.0"));
    EXPECT_THAT(reportsWithoutProgress(), ElementsAre(Msg("completed")));
}

// Offers packages that cannot be installed, one after another in the same game folder. Each must
// leave the files and the version alone, empty the storage folder and report the failure, while
// the run itself still ends normally.
TEST_F(UpdriftProgram, FailedPackagesAreDiscarded) {
    std::string good = MakeZip({{"readme.txt", "new readme"}, {"data/a.txt", "new a"}});
    std::string corrupt = good;
    // The text can be found because MakeZip stores entries without compressing them. Changing one
    // letter keeps the length, so the archive's structure stays intact.
    std::size_t at = corrupt.find("new readme");
    ASSERT_NE(at, std::string::npos);
    corrupt[at] = 'N';  // stored data no longer matches its CRC
    nginx.put("pkg/corrupt.zip", corrupt);
    // The stall location sends 2000 bytes at full speed and then one a second. The 4000 added
    // bytes leave more than half an hour to go, so the two-second stall limit has to end the
    // download.
    nginx.put("stall/slow.zip", good + std::string(4000, '\0'));
    // Counted from game/updater/AB, three steps up lead to the folder above the game. The last
    // check of the test looks for escaped.txt there.
    nginx.put("pkg/escape.zip", MakeZip({{"readme.txt", "new readme"}, {"../../../escaped.txt", "out"}}));

    const struct {
        const char* name;
        std::string link;
    } cases[] = {
        {"broken zip", link("pkg/corrupt.zip")},
        {"404", link("pkg/missing.zip")},
        {"stalled download", link("stall/slow.zip")},
        {"escaping entry", link("pkg/escape.zip")},
        {"other scheme", "file:///etc/passwd"},
        {"installer", link("pkg/setup.exe")},
    };
    nginx.put("pkg/setup.exe", "MZ not run");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from 0.0.0 again, the version that chain() answers for.
        fs::remove(game() / "up_A.bin");
        chain("0.0.0", "1.0.1", c.link);
        // Taken after the answer is written, because the server's www folder is part of the
        // comparison.
        auto before = Snapshot(root.path(), {"game/updater.log", "game/up_A.bin", "game/updater", "server/nginx"});
        std::size_t reportsBefore = reportsWithoutProgress().size();

        RunResult r = run();
        EXPECT_EQ(r.exitCode, 0) << r.output;
        // The old files stay, the version does not advance, nothing lands outside.
        EXPECT_EQ(Snapshot(root.path(), {"game/updater.log", "game/up_A.bin", "game/updater", "server/nginx"}), before);
        // The file was removed before the run, so the program has written it anew with the version
        // it started from.
        EXPECT_EQ(readGame("up_A.bin"), UpdriftProgramConfigBytes("0.0.0"));
        EXPECT_TRUE(fs::is_empty(game() / "updater/AB"));
        auto reports = reportsWithoutProgress();
        // Skips the reports of earlier cases. "DownloadFinish" comes even when the transfer
        // failed; "DownloadFailed" is what tells the two outcomes apart.
        EXPECT_THAT(std::vector<std::string>(reports.begin() + static_cast<long>(reportsBefore), reports.end()),
                    ElementsAre(Msg("DownloadFinish"), Msg("DownloadFailed"), Msg("completed")));
        EXPECT_TRUE(ContainsInOrder(log(), {"Require update.", "Curl finish", "DownloadAndExtract finished.",
                                            "A_B update key to 0.0.0", "Update process finish"}));
        EXPECT_THAT(log(), ::testing::Not(::testing::Contains("Update to version: 1.0.1")));
    }
    EXPECT_FALSE(fs::exists(root.path() / "escaped.txt"));
}

// Runs the same program in the game folder and in another one, then updates. Only the first may be
// stopped, and it has to be started again from the replaced file.
TEST_F(UpdriftProgram, RunningGameIsStoppedAndStartedAgain) {
    std::mt19937 rng(std::random_device{}());
    // A random name such as fg-123456.exe keeps the search for running games from meeting
    // processes of another test run on the same machine.
    std::string exeName = "fg-" + std::to_string(rng() % 1000000) + ".exe";
    std::string gameBinary = mwk_test::readFile(UPDRIFT_FAKE_GAME);
    writeGame(exeName, gameBinary);
    // A file written through a stream has no execute bits, so they are set by hand. copy_file
    // below carries them over to the second copy.
    fs::permissions(game() / exeName, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
    // The same program name outside the game folder is none of the updater's business.
    fs::path elsewhere = root.path() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::copy_file(game() / exeName, elsewhere / exeName);

    // The started program is a child of the test, so the test has to reap it. As in SpawnUpdrift,
    // 126 and 127 stand for a failed chdir and a failed exec.
    auto start = [](const fs::path& dir, const std::string& exe) {
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    };
    // Reads the process numbers in started.txt in the order they were written. A missing file
    // gives an empty list, so this can be polled before the first start.
    auto startedPids = [](const fs::path& dir) {
        std::vector<pid_t> pids;
        std::ifstream in(dir / "started.txt");
        for (long p; in >> p;) pids.push_back(static_cast<pid_t>(p));
        return pids;
    };
    auto waitForStarts = [&](const fs::path& dir, std::size_t n) {
        // 6000 rounds of 10 ms allow at least a minute.
        for (int i = 0; i < 6000 && startedPids(dir).size() < n; ++i)  // a guard against a hang
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return startedPids(dir).size() >= n;
    };
    pid_t running = start(game(), (game() / exeName).string());
    pid_t other = start(elsewhere, (elsewhere / exeName).string());
    // Both programs must be up before the update begins; otherwise there would be nothing to stop,
    // and the check on the other one would prove nothing.
    ASSERT_TRUE(waitForStarts(game(), 1));
    ASSERT_TRUE(waitForStarts(elsewhere, 1));

    // The update brings a new game program (no executable bit recorded in the archive: the
    // replaced file's rights carry over).
    nginx.put("pkg/1.0.1.zip", MakeZip({{exeName, gameBinary}, {"readme.txt", "new readme"}}));
    chain("0.0.0", "1.0.1", link("pkg/1.0.1.zip"));
    RunResult r = run((game() / exeName).string());
    EXPECT_EQ(r.exitCode, 0) << r.output;

    int status = 0;
    // WNOHANG asks whether the game is dead already. A plain wait would hang the test if the
    // updater had left it running.
    ASSERT_EQ(waitpid(running, &status, WNOHANG), running) << "the running game was not stopped";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // 0 means the child exists and has not changed state, so it is still running.
    EXPECT_EQ(waitpid(other, &status, WNOHANG), 0) << "a program outside the game folder was stopped";

    // Started again from the path that argument 4 gives, in the game folder.
    ASSERT_TRUE(waitForStarts(game(), 2)) << r.output;
    // The second entry, as the first one is the start made by the test itself.
    pid_t restarted = startedPids(game())[1];
    EXPECT_NE(restarted, running);
    std::error_code ec;
    // /proc gives the file the process really runs, with links resolved. The expected path is made
    // canonical so that a link in the temporary folder's path makes no difference.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(restarted) + "/exe", ec), fs::canonical(game() / exeName));
    // Updrift started this process, so it is not a child of the test and cannot be waited for
    // here.
    kill(restarted, SIGKILL);
    EXPECT_EQ(readGame("readme.txt"), "new readme");
    EXPECT_TRUE(ContainsInOrder(log(), {"Kill require 1", "Kill finish", "Replace finish"}));
    EXPECT_THAT(reportsWithoutProgress(), ElementsAre(Msg("DownloadFinish")));  // no "completed"
    EXPECT_EQ(readGame("up_A.bin"), UpdriftProgramConfigBytes("1.0.1"));
    // Together these are 0755, the rights given to the old file above.
    EXPECT_TRUE(fs::status(game() / exeName).permissions() == (fs::perms::owner_all | fs::perms::group_read |
                                                                 fs::perms::group_exec | fs::perms::others_read |
                                                                 fs::perms::others_exec));

    // This one is the test's own child, so it is reaped after the kill and leaves no zombie.
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
}

TEST(UpdriftCommandLine, PortIsReadAsANumber) {
    mwk_test::TempDir dir;
    zmq_peer::Peer peer;
    // Nothing is expected to answer at this service base, so the run has no update to fetch and
    // goes straight to its last report.
    std::map<std::string, std::string> env{{"UPDRIFT_SERVICE_BASE", "http://127.0.0.1:1"}};
    RunResult r = RunUpdrift(dir.path(), {"A", "B", std::to_string(peer.port()) + "x", "g.exe"}, env);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The report reached the peer, so the digits before the "x" were taken as the port and the
    // rest was ignored.
    EXPECT_THAT(peer.messages(), ElementsAre(Msg("completed")));
    // No number: port 0, where nobody answers; the run still ends normally.
    RunResult none = RunUpdrift(dir.path(), {"A", "B", "abc", "g.exe"}, env);
    EXPECT_EQ(none.exitCode, 0) << none.output;
    // Even without a peer and a service the starting version is written.
    EXPECT_EQ(mwk_test::readFile(dir / "up_A.bin"), UpdriftProgramConfigBytes("0.0.0"));
}

TEST(UpdriftCommandLine, IncompleteOrUnusableArguments) {
    mwk_test::TempDir dir;
    // No arguments, one too few, a class with a path in it and a code with a slash. Class and code
    // become parts of names such as up_A.bin and updater/AB, where a slash would lead to another
    // folder.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"A", "B", "5555"}, {"../x", "B", "1", "g.exe"}, {"A", "a/b", "1", "g.exe"}};
    for (const auto& args : cases) {
        RunResult r = RunUpdrift(dir.path(), args, {});
        // 2 is kept for arguments that cannot be used; the failed downloads and queries above all
        // end with 0.
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.output.find("Usage: Updrift <AppClass> <AppCode> <port> <game executable path>"), std::string::npos)
            << r.output;
    }
    // The arguments are refused before anything is written: the config that even a run without a
    // service leaves behind is missing here.
    EXPECT_FALSE(fs::exists(dir / "up_A.bin"));
}
