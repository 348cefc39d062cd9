// Registered messages posted to HWND_BROADCAST reach the user's other processes: each process
// that registered a message listens on a datagram socket "b<pid>" in the per-user runtime
// folder; a broadcast sends the message's name (ids differ between processes) to every other one.
#include "win32/dialogs.h"
#include "window_internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace compat::detail;

namespace {

constexpr char kMagic[4] = {'M', 'W', 'K', 'B'};
// Counts UTF-8 bytes, not characters. Both the packet builder and the parser enforce it, so the
// largest valid packet is 24 + 255 = 279 bytes.
constexpr size_t kMaxName = 255;
// Magic, wParam, lParam and name length, in that order, with the name bytes after them. The
// offsets 4, 12 and 20 in ParseBroadcastPacket depend on this layout.
constexpr size_t kHeader = 4 + 8 + 8 + 4;

std::mutex g_bcMutex;
int g_socket = -1;
std::string g_socketPath;
// The process that bound the socket. A forked child inherits these globals with the parent's pid
// here, and the mismatch with getpid() keeps it from reading the parent's messages or removing the
// parent's socket file.
pid_t g_socketPid = 0;

bool MakeAddress(const std::string& path, sockaddr_un& addr) {
    // A path that is too long is refused, not cut; `>=` leaves room for the terminating zero that
    // the copy below includes.
    if (path.size() >= sizeof(addr.sun_path)) return false;
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

void CloseListener() {
    std::lock_guard lock(g_bcMutex);
    if (g_socket >= 0 && g_socketPid == getpid()) {
        close(g_socket);
        unlink(g_socketPath.c_str());
    }
    g_socket = -1;
}

// Low byte first whatever the machine's own order: 0x0102 becomes 02 01 and six zero bytes. GetU64
// rebuilds it from the top byte down.
void PutU64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint64_t GetU64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

namespace compat::detail {

// Can be called again: an unchanged path keeps the socket, while a changed runtime folder or a
// fork replaces it. On failure g_socket stays -1 and PollBroadcast returns at once.
void StartBroadcastListener() {
    const std::string dir = compat::RuntimeDir();
    std::lock_guard lock(g_bcMutex);
    const std::string path = dir.empty() ? std::string() : dir + "/b" + std::to_string(getpid());
    // Already listening there (a forked child does not own its parent's socket).
    if (g_socket >= 0 && g_socketPid == getpid() && g_socketPath == path) return;
    if (g_socket >= 0) {
        close(g_socket);
        if (g_socketPid == getpid()) unlink(g_socketPath.c_str());
    }
    g_socket = -1;
    if (path.empty()) return;
    sockaddr_un addr{};
    if (!MakeAddress(path, addr)) return;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // bind fails on a path that already exists, even when no process has that socket open.
    unlink(path.c_str());  // a leftover of a process that had our pid
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return;
    }
    chmod(path.c_str(), 0600);
    // One registration is enough for later restarts, because CloseListener reads the globals as
    // they are at exit.
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(CloseListener);
    }
    g_socket = fd;
    g_socketPath = path;
    g_socketPid = getpid();
}

void SendBroadcast(const std::wstring& name, WPARAM wParam, LPARAM lParam) {
    const std::string dir = compat::RuntimeDir();
    if (dir.empty()) return;
    const std::string packet = compat::MakeBroadcastPacket(name, wParam, lParam);
    if (packet.empty()) return;
    // Appended, not "b" + ...: gcc 12 warns falsely (-Wrestrict) on that form.
    std::string self = "b";
    self += std::to_string(getpid());
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        closedir(d);
        return;
    }
    while (dirent* e = readdir(d)) {
        const std::string entry = e->d_name;
        // Accepts "b" followed by digits only: "b1234" passes, "b" and "b12x" do not. Our own
        // socket is skipped, so a broadcast does not come back to its sender.
        if (entry.size() < 2 || entry[0] != 'b' || entry == self ||
            entry.find_first_not_of("0123456789", 1) != std::string::npos)
            continue;
        const std::string path = dir + "/" + entry;
        struct stat st {};
        // lstat does not follow links, so a link to a socket is skipped too.
        if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) continue;
        sockaddr_un addr{};
        if (!MakeAddress(path, addr)) continue;
        // With MSG_DONTWAIT a receiver whose queue is full misses this message instead of stalling
        // the sender. Such a failure leaves its file alone; only a refused connection shows that
        // the socket is dead.
        if (sendto(fd, packet.data(), packet.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0 &&
            errno == ECONNREFUSED)
            unlink(path.c_str());  // nobody listens any more
    }
    close(fd);
    closedir(d);
}

// Drains the queue until recv has nothing more; a malformed packet is skipped and does not end the
// loop.
void PollBroadcast() {
    for (;;) {
        // The spare byte exposes oversized datagrams: recv cuts them to 280 bytes, which would
        // need a name length of 256, and the parser refuses that.
        unsigned char buf[kHeader + kMaxName + 1];
        ssize_t n = -1;
        {
            // Covers the receive only, so the lock is free again while the message is registered
            // and queued.
            std::lock_guard lock(g_bcMutex);
            if (g_socket < 0 || g_socketPid != getpid()) return;
            n = recv(g_socket, buf, sizeof(buf), MSG_DONTWAIT);
        }
        if (n < 0) return;
        std::wstring name;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
        if (!compat::ParseBroadcastPacket(buf, static_cast<size_t>(n), name, wParam, lParam)) continue;
        const UINT id = RegisterWindowMessageW(name.c_str());
        if (id == 0) continue;
        for (HWND h : TopLevelWindows()) Enqueue(h, id, wParam, lParam);
    }
}

}  // namespace compat::detail

namespace compat {

std::string MakeBroadcastPacket(const std::wstring& name, WPARAM wParam, LPARAM lParam) {
    const std::string utf8 = ToUtf8(name);
    // An empty result tells SendBroadcast to send nothing.
    if (utf8.empty() || utf8.size() > kMaxName) return {};
    std::string packet(kMagic, 4);
    PutU64(packet, static_cast<std::uint64_t>(wParam));
    PutU64(packet, static_cast<std::uint64_t>(lParam));
    const auto len = static_cast<std::uint32_t>(utf8.size());
    for (int i = 0; i < 4; ++i) packet += static_cast<char>((len >> (8 * i)) & 0xFF);
    return packet + utf8;
}

bool ParseBroadcastPacket(const unsigned char* data, size_t size, std::wstring& name, WPARAM& wParam, LPARAM& lParam) {
    if (!data || size < kHeader || std::memcmp(data, kMagic, 4) != 0) return false;
    const std::uint32_t len = data[20] | (data[21] << 8) | (data[22] << 16) | (static_cast<std::uint32_t>(data[23]) << 24);
    // The size must match exactly: a 5-byte name needs 29 bytes. This also keeps the name read
    // below inside the data.
    if (len == 0 || len > kMaxName || kHeader + len != size) return false;
    // The outputs are written before the last check on the name, so callers must ignore them when
    // the result is false.
    wParam = static_cast<WPARAM>(GetU64(data + 4));
    lParam = static_cast<LPARAM>(GetU64(data + 12));
    name = FromUtf8(std::string(reinterpret_cast<const char*>(data + kHeader), len));
    // A name is registered as it stands: no terminator inside it.
    return name.find(L'\0') == std::wstring::npos;
}

}  // namespace compat
