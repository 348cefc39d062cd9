/*
 * Gives tests scratch state that undoes itself: folders, environment variables and a loopback port
 * are taken in constructors and given back in destructors. UsePrivateDataFolders keeps one static
 * TempDir until exit, and fixture paths hang off sourceDir, which an environment variable can
 * override.
 */
#include "test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace mwk_test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "mwktest-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the string must be writable and holds the real path
    // afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of a destructor, which
    // would end the program.
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

fs::path TempDir::write(const std::string& rel, const std::string& bytes) const {
    fs::path p = m_path / rel;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

std::string TempDir::read(const std::string& rel) const { return readFile(m_path / rel); }

HeldPort::HeldPort() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    // The port stays 0 here, so bind lets the system choose one; getsockname then writes the
    // choice back into addr.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (m_fd < 0 || ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (m_fd >= 0) ::close(m_fd);
        throw std::runtime_error("no free loopback port");
    }
    m_port = ntohs(addr.sin_port);
}

HeldPort::~HeldPort() { ::close(m_fd); }

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    // m_had tells an unset variable from one set to an empty value, so the destructor knows
    // whether to restore or unset.
    if (const char* old = std::getenv(name)) {
        m_had = true;
        m_old = old;
    }
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (m_had)
        setenv(m_name.c_str(), m_old.c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

const fs::path& UsePrivateDataFolders() {
    static const TempDir dir;
    // Runs once, after dir exists; "tmp" is named below but not created here.
    static const bool ready = [] {
        fs::create_directories(dir / "user");
        fs::create_directories(dir / "common");
        setenv("MWK_USER_DATA_DIR", (dir / "user").c_str(), 1);
        setenv("MWK_COMMON_DATA_DIR", (dir / "common").c_str(), 1);
        setenv("MWK_TEMP_DIR", (dir / "tmp").c_str(), 1);
        return true;
    }();
    (void)ready;
    return dir.path();
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

fs::path sourceDir() {
    if (const char* d = std::getenv("MWK_TEST_SOURCE_DIR")) return d;
    // Three steps up from tests/support/test_support.cpp give the tree's root.
    return fs::path(__FILE__).parent_path().parent_path().parent_path();
}

fs::path fixture(const std::string& rel) { return sourceDir() / "tests" / "fixtures" / rel; }

}  // namespace mwk_test
