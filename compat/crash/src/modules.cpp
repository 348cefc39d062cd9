// The module table from /proc/self/maps, read with plain system calls into fixed storage so
// that a crash handler may refresh it.
#include "crash/crash.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace compat::crash {

namespace {

constexpr std::size_t kMaxModules = 1024;
constexpr std::size_t kPathPool = 128 * 1024;
constexpr std::size_t kMaxLine = 4096 + 256;

struct Table {
    Module modules[kMaxModules];
    char paths[kPathPool];
    std::size_t count = 0;
    std::size_t pathsUsed = 0;
};

// Two tables: a refresh fills the spare one and then switches, so a failed read keeps the old.
Table g_tables[2];
int g_current = -1;

// Scratch of the reader; used by one refresh at a time.
char g_chunk[8192];
char g_line[kMaxLine];

bool parseHex(const char*& p, const char* end, std::uintptr_t& value) {
    value = 0;
    const char* start = p;
    while (p < end) {
        char c = *p;
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        value = (value << 4) | static_cast<std::uintptr_t>(d);
        ++p;
    }
    return p != start;
}

void skipSpaces(const char*& p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
}

void skipField(const char*& p, const char* end) {
    while (p < end && *p != ' ' && *p != '\t') ++p;
}

struct Parser {
    Table* table;
    // The file of the previous line and where it begins, to find each module's base.
    const char* lastPath = nullptr;
    std::size_t lastPathLength = 0;
    std::uintptr_t lastBase = 0;

    // "start-end perms offset dev inode [path]"
    void line(const char* p, const char* end) {
        std::uintptr_t start, stop, offset, inode;
        if (!parseHex(p, end, start) || p >= end || *p != '-') return;
        ++p;
        if (!parseHex(p, end, stop)) return;
        skipSpaces(p, end);
        const char* perms = p;
        skipField(p, end);
        bool executable = p - perms >= 3 && perms[2] == 'x';
        skipSpaces(p, end);
        if (!parseHex(p, end, offset)) return;
        skipSpaces(p, end);
        skipField(p, end);  // device
        skipSpaces(p, end);
        if (!parseHex(p, end, inode)) return;
        skipSpaces(p, end);
        const char* path = p;
        std::size_t pathLength = static_cast<std::size_t>(end - p);
        if (pathLength == 0 || (path[0] != '/' && std::strncmp(path, "[vdso]", 6) != 0)) return;

        std::uintptr_t base;
        if (lastPath && lastPathLength == pathLength && std::memcmp(lastPath, path, pathLength) == 0) {
            base = lastBase;
        } else {
            base = start - offset;
            lastBase = base;
        }
        if (!executable) {
            rememberPath(path, pathLength);
            return;
        }
        if (table->count >= kMaxModules || table->pathsUsed + pathLength + 1 > kPathPool) return;
        char* stored = table->paths + table->pathsUsed;
        std::memcpy(stored, path, pathLength);
        stored[pathLength] = '\0';
        table->pathsUsed += pathLength + 1;
        const char* name = stored;
        for (const char* q = stored; *q; ++q) {
            if (*q == '/') name = q + 1;
        }
        table->modules[table->count++] = Module{start, stop, base, stored, name};
        lastPath = stored;
        lastPathLength = pathLength;
    }

    // Keeps the path of a mapping that is not stored, so that the next mapping of the same
    // file finds its base. It lives in the spare end of the pool until overwritten.
    void rememberPath(const char* path, std::size_t length) {
        std::size_t room = kPathPool - table->pathsUsed;
        if (length + 1 > room) {
            lastPath = nullptr;
            return;
        }
        char* spare = table->paths + kPathPool - (length + 1);
        std::memmove(spare, path, length);
        spare[length] = '\0';
        lastPath = spare;
        lastPathLength = length;
    }
};

}  // namespace

bool RefreshModules() {
    int fd;
    do {
        fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;

    int spare = g_current == 0 ? 1 : 0;
    Table& table = g_tables[spare];
    table.count = 0;
    table.pathsUsed = 0;
    Parser parser{&table};

    std::size_t lineLength = 0;
    bool overlong = false;
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, g_chunk, sizeof g_chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            char c = g_chunk[i];
            if (c == '\n') {
                if (!overlong) parser.line(g_line, g_line + lineLength);
                lineLength = 0;
                overlong = false;
            } else if (lineLength < kMaxLine) {
                g_line[lineLength++] = c;
            } else {
                overlong = true;
            }
        }
    }
    if (ok && lineLength && !overlong) parser.line(g_line, g_line + lineLength);
    ::close(fd);
    if (!ok || table.count == 0) return false;
    g_current = spare;
    return true;
}

std::size_t ModuleCount() { return g_current < 0 ? 0 : g_tables[g_current].count; }

const Module* ModuleAt(std::size_t index) {
    if (g_current < 0 || index >= g_tables[g_current].count) return nullptr;
    return &g_tables[g_current].modules[index];
}

const Module* FindModule(std::uintptr_t address) {
    if (g_current < 0) return nullptr;
    const Table& table = g_tables[g_current];
    for (std::size_t i = 0; i < table.count; ++i) {
        if (address >= table.modules[i].start && address < table.modules[i].end) return &table.modules[i];
    }
    return nullptr;
}

}  // namespace compat::crash
