// Helpers shared by the test programs: temporary folders and environment overrides.
#pragma once

#include <filesystem>
#include <string>

namespace mwk_test {

// A fresh folder under the system temporary folder, removed with its contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }
    std::filesystem::path operator/(const std::string& rel) const { return m_path / rel; }

    // Writes a file (creating its folders) and returns its path.
    std::filesystem::path write(const std::string& rel, const std::string& bytes) const;
    std::string read(const std::string& rel) const;

private:
    std::filesystem::path m_path;
};

// Sets an environment variable for the scope and restores the old value after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    bool m_had = false;
    std::string m_old;
};

// Points the program's user, common and temporary data folders (MWK_USER_DATA_DIR,
// MWK_COMMON_DATA_DIR, MWK_TEMP_DIR) at a fresh folder of this process, made on first call
// and removed at exit, so parallel test processes never share a log or a settings file.
// Call it before anything logs (a namespace-scope initialiser does).
const std::filesystem::path& UsePrivateDataFolders();

// A free loopback TCP port held for the scope by a socket that is bound but not listening:
// a connection to it is refused, and no other program can take it (not by binding port 0,
// not by binding it plainly), while a listener that reuses addresses (ZeroMQ, nginx, Boost)
// can bind it beside. For a peer that comes later on a port its client already knows.
class HeldPort {
public:
    HeldPort();  // throws when no port is free
    ~HeldPort();
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Reads a whole file; empty when missing.
std::string readFile(const std::filesystem::path& p);

// The source tree, for fixtures under tests/fixtures.
std::filesystem::path sourceDir();
std::filesystem::path fixture(const std::string& rel);

}  // namespace mwk_test
