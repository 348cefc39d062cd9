// The real game program run headless in temporary folders, as a user would meet it on
// hostile or missing folders: FIFOs in place of data files, names that are no folder
// names, a second instance, no home folder, nowhere to write a log.
#include "packwriter.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

const char kCompany[] = "Vemira Moonwick";
const char kProduct[] = "Pasturo";

// One run of the program: its folders, environment and output.
class Pasturo {
public:
    Pasturo() {
        for (const char* sub : {"program", "user", "common", "tmp", "run"}) fs::create_directories(m_Dir / sub);
        fs::copy(mwk_test::sourceDir() / "data", m_Dir / "program", fs::copy_options::recursive);
        // The program runs from its own folder: a hard link (a copy across file systems) puts it there.
        std::error_code ec;
        fs::create_hard_link(PASTURO_BINARY, program() / "pasturo", ec);
        if (ec) fs::copy_file(PASTURO_BINARY, program() / "pasturo");
        for (char** e = environ; *e; ++e) {
            std::string kv = *e;
            std::size_t eq = kv.find('=');
            if (eq != std::string::npos) m_Env[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "DISPLAY"})
            m_Env.erase(name);
        m_Env["HOME"] = (m_Dir / "home").string();  // never the real one
        m_Env["MWK_HEADLESS"] = "1";
        m_Env["SDL_VIDEODRIVER"] = "dummy";
        m_Env["MWK_MESSAGE_BOX"] = "stderr";
        m_Env["MWK_USER_DATA_DIR"] = (m_Dir / "user").string();
        m_Env["MWK_COMMON_DATA_DIR"] = (m_Dir / "common").string();
        m_Env["MWK_TEMP_DIR"] = (m_Dir / "tmp").string();
        m_Env["MWK_RUNTIME_DIR"] = (m_Dir / "run").string();
    }

    const fs::path& dir() const { return m_Dir.path(); }
    fs::path program() const { return m_Dir / "program"; }
    fs::path gameCommon() const { return m_Dir / "common" / kCompany / kProduct; }
    fs::path userLog() const { return m_Dir / "user" / kCompany / kProduct / "log.mwklog"; }
    fs::path startupLog() const { return m_Dir / "tmp/startup.mwklog"; }
    void set(const std::string& name, const std::string& value) { m_Env[name] = value; }
    void unset(const std::string& name) { m_Env.erase(name); }

    // Starts the program with `--frames frames`; the output goes to files named by `tag`.
    pid_t start(long frames, const std::string& tag) {
        std::vector<std::string> env;
        for (const auto& [k, v] : m_Env) env.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (std::string& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string binary = (program() / "pasturo").string(), flag = "--frames", count = std::to_string(frames);
        char* argv[] = {binary.data(), flag.data(), count.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, program().c_str());
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (dir() / (tag + ".out")).c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, (dir() / (tag + ".err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0 ? pid : -1;
    }

    // Waits for a started program; -1 when it had to be killed because it did not end
    // (a hang must fail the test, not stall the suite).
    static int finish(pid_t pid) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        for (;;) {
            int status = 0;
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (r < 0) return -2;
            if (std::chrono::steady_clock::now() > limit) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    int run(long frames, const std::string& tag = "run") { return finish(start(frames, tag)); }
    std::string out(const std::string& tag = "run") const { return mwk_test::readFile(dir() / (tag + ".out")); }
    std::string err(const std::string& tag = "run") const { return mwk_test::readFile(dir() / (tag + ".err")); }
    // Both logs of a run: the start-up log and the user's log.
    std::string logs() const { return mwk_test::readFile(startupLog()) + mwk_test::readFile(userLog()); }

private:
    mwk_test::TempDir m_Dir;
    std::map<std::string, std::string> m_Env;
};

void makeFifo(const fs::path& p) {
    fs::create_directories(p.parent_path());
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
}

void writePack(const fs::path& p) {
    std::string error;
    std::vector<unsigned char> image = mwk::respack::WritePack({{"notes/readme.txt", "hello"}}, error);
    ASSERT_FALSE(image.empty()) << error;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                              static_cast<std::streamsize>(image.size()));
}

TEST(PasturoRun, AFifoInPlaceOfADataFileIsSkippedAndLogged) {
    const struct {
        const char* name;
        bool withPack;  // a real game.pack in the program folder
        fs::path (*where)(const Pasturo&);
    } cases[] = {
        {"game.pack", false, [](const Pasturo& p) { return p.program() / "game.pack"; }},
        {"game.pack.cfg", true, [](const Pasturo& p) { return p.gameCommon() / "game.pack.cfg"; }},
        {"win.game.xml", false, [](const Pasturo& p) { return p.gameCommon() / "win.game.xml"; }},
        {"a package", false, [](const Pasturo& p) { return p.program() / "packages/main.pkg"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pasturo game;
        if (c.withPack) writePack(game.program() / "game.pack");
        const fs::path fifo = c.where(game);
        makeFifo(fifo);
        EXPECT_EQ(game.run(30), 0) << game.err();
        EXPECT_THAT(game.out(), HasSubstr("closed after 30 passes"));
        // The program names data files relative to its folder or below the common folder.
        EXPECT_THAT(game.logs(), HasSubstr(fifo.filename().string() + "\" is not a regular file"));
    }
}

TEST(PasturoRun, ACompanyNameThatClimbsOutStaysInsideTheUserFolder) {
    std::error_code ec_;
    Pasturo game;
    const fs::path user = game.dir() / "deep/er/user";
    fs::create_directories(user);
    game.set("MWK_USER_DATA_DIR", user.string());
    std::ofstream(game.program() / "game.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<settings company=\"../../../x\" product=\"Pasturo\" version=\"100\">\n"
           "  <resources_profiles default=\"default\" live=\"true\"/>\n"
           "</settings>\n";
    EXPECT_EQ(game.run(5), 0) << game.err();
    EXPECT_FALSE(fs::exists(game.dir() / "x"));
    EXPECT_FALSE(fs::exists(game.dir() / "deep/x"));
    EXPECT_FALSE(fs::exists(game.dir() / "common/../x"));
    EXPECT_TRUE(fs::exists(user / ".._.._.._x/Pasturo/log.mwklog"));
    // Only the user folder and the folders the run was given hold anything new.
    std::vector<std::string> top;
    for (const auto& e : fs::directory_iterator(game.dir()))
        if (e.path().filename() != "home") top.push_back(e.path().filename().string());
    // The home folder may hold the platform library's files, never the escaped company's.
    for (const auto& e : fs::recursive_directory_iterator(game.dir() / "home", fs::directory_options::skip_permission_denied,
                                                          ec_))
        EXPECT_EQ(e.path().string().find("x/Pasturo"), std::string::npos) << e.path();
    EXPECT_THAT(top, ::testing::UnorderedElementsAre("program", "user", "common", "tmp", "run", "deep", "run.out",
                                                     "run.err"));
    std::vector<std::string> inUser;
    for (const auto& e : fs::directory_iterator(user)) inUser.push_back(e.path().filename().string());
    EXPECT_THAT(inUser, ::testing::ElementsAre(".._.._.._x"));
}

TEST(PasturoRun, ARefusedSecondInstanceLeavesTheFirstInstancesLogAsItWas) {
    Pasturo game;
    // About sixteen seconds at 60 passes a second: time for the second run to come and go,
    // even on a loaded machine where a sanitizer build starts slowly.
    constexpr long kPasses = 960;
    const pid_t first = game.start(kPasses, "first");
    ASSERT_GT(first, 0);
    // The first instance holds the single-instance lock once its log has moved.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(game.userLog()) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(game.userLog())) << game.err("first");
    const std::string before = mwk_test::readFile(game.userLog());

    EXPECT_EQ(game.run(5, "second"), 0) << game.err("second");
    EXPECT_THAT(game.out("second"), HasSubstr("closed after 0 passes"));
    // The refused start stops before the thread pool, and still shuts down to the platform entry.
    const std::string second = game.out("second");
    const std::size_t logAt = second.find("log in ");
    ASSERT_NE(logAt, std::string::npos) << second;
    const std::string secondLog =
        mwk_test::readFile(second.substr(logAt + 7, second.find('\n', logAt) - logAt - 7));
    EXPECT_THAT(secondLog, HasSubstr("init 6 engine"));
    EXPECT_THAT(secondLog, ::testing::Not(HasSubstr("init 7 thread pool")));
    EXPECT_THAT(secondLog, HasSubstr("shutdown 7 platform entry"));
    const std::string during = mwk_test::readFile(game.userLog());
    int status = 0;
    ASSERT_EQ(::waitpid(first, &status, WNOHANG), 0) << "the first instance ended before the second was refused";
    EXPECT_EQ(Pasturo::finish(first), 0) << game.err("first");
    EXPECT_THAT(game.out("first"), HasSubstr("closed after " + std::to_string(kPasses) + " passes"));

    // Nothing the first instance had written is lost or overwritten, and its log holds
    // its own run from "log created" to the end, with no line of the second instance.
    const std::string after = mwk_test::readFile(game.userLog());
    EXPECT_EQ(during.substr(0, before.size()), before);
    EXPECT_EQ(after.substr(0, during.size()), during);
    // Its first line is "log created", whatever time a loaded machine stamped on it.
    const std::string stamp = "[00:00:00:000]";
    ASSERT_GT(after.size(), stamp.size()) << after;
    EXPECT_EQ(after.front(), '[') << after;
    const std::string created = "[log][1]: log created\n";
    EXPECT_EQ(after.compare(stamp.size(), created.size(), created), 0) << after;
    const std::size_t firstLine = after.find('\n');
    EXPECT_EQ(after.find("log created", firstLine), std::string::npos) << after;
    EXPECT_THAT(after, ::testing::Not(HasSubstr("app created")));
    EXPECT_EQ(after.find('\0'), std::string::npos);
    EXPECT_THAT(after, HasSubstr("closing the window after " + std::to_string(kPasses) + " passes"));
}

TEST(PasturoRun, WithoutAHomeTheLogGoesToThePrivateTemporaryFolder) {
    Pasturo game;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "MWK_USER_DATA_DIR"}) game.unset(name);
    fs::remove(game.dir() / "tmp");  // made by the program, private
    EXPECT_EQ(game.run(5), 0) << game.err();
    const fs::path log = game.dir() / "tmp" / kCompany / kProduct / "log.mwklog";
    EXPECT_THAT(game.out(), HasSubstr("log in " + log.string()));
    EXPECT_THAT(mwk_test::readFile(log), HasSubstr("app init complete"));
    EXPECT_THAT(mwk_test::readFile(game.startupLog()), HasSubstr("no user data folder was found"));
    EXPECT_FALSE(fs::exists(fs::path("/") / kCompany));
    struct stat st {};
    ASSERT_EQ(::stat((game.dir() / "tmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(PasturoRun, WithNowhereToWriteErrorsStillReachStandardError) {
    Pasturo game;
    // A file where the folders should be: nothing can be made below it, whoever runs.
    std::ofstream(game.dir() / "blocked") << "x";
    game.set("MWK_USER_DATA_DIR", (game.dir() / "blocked/user").string());
    game.set("MWK_TEMP_DIR", (game.dir() / "blocked/tmp").string());
    EXPECT_EQ(game.run(5), 0) << game.err();
    EXPECT_THAT(game.out(), HasSubstr("closed after 5 passes; the log could not be written"));
    EXPECT_THAT(game.err(), HasSubstr("[log][3]: cannot move the log to '" + game.dir().string() +
                                      "/blocked/user/Vemira Moonwick/Pasturo/log.mwklog', and no log file is open"));
}

}  // namespace
