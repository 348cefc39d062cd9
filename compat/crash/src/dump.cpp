// The dump file: its prepared path and its contents.
#include "crash/crash.h"

#include "win32/shell.h"
#include "win32/sync.h"
#include "win32/text.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <unistd.h>

namespace compat::crash {

namespace {

// Prepares a dump path in normal running, then names, creates and fills the dump file while a
// crash is being handled. SetDumpFolder stores a ready-made path prefix and the zone offset; it
// must have succeeded before the crash, or WriteCrashDump finds no path and writes nothing.
// WriteCrashDump formats the name, writes the report header, walks the stack and hands the rest to
// WriteDump, which adds the details, registers and modules. Set-up uses strings and a mutex, while
// the dump itself is built in fixed buffers and reads the prefix and offset without the lock.
constexpr std::size_t kPrefixCapacity = 4096;
// What follows the prefix: "YYYYY-MM-DD-hh-mm.dmp" and the NUL, with room to spare.
constexpr std::size_t kNameRoom = 40;

// Serialises SetDumpFolder and DumpFolder. FormatDumpPath does not take it, because a crashing
// thread might already hold it and would then wait forever.
std::mutex g_setupMutex;
char g_prefix[kPrefixCapacity];  // "<folder>/crashdump-"
// Publishes g_prefix: cleared before the text is changed and set once it is complete.
std::atomic<bool> g_havePrefix{false};
std::atomic<long> g_utcOffset{0};

// localtime_r may take locks or read zone data, so the offset is fetched at set-up and the crash
// path merely adds it. It stays as it was at the last SetDumpFolder call.
void noteTimeZone() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local)) g_utcOffset.store(local.tm_gmtoff);
}

std::string stripSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(long long z, int& year, int& month, int& day) {
    z += 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = yoe + era * 400;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2 ? 1 : 0));
}

bool writeText(int fd, const TextBuffer& text) { return WriteAll(fd, text.data(), text.size()); }

const char* signalName(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

bool writeDetails(int fd, const EXCEPTION_POINTERS* pointers) {
    char buf[2048];
    TextBuffer text(buf, sizeof buf);
    text.Append("Crash:\r\n");
    const CrashDetails* details = CurrentCrash();
    // A non-zero signal means onSignal filled the details; onTerminate leaves it 0 and sets the
    // exception fields instead.
    if (details && details->signal) {
        text.Append("Signal ").AppendDec(details->signal).Append(" (").Append(signalName(details->signal));
        text.Append("), code ").AppendDec(details->signalCode);
        // Positive codes come from the kernel, and the handler stores a fault address just for
        // those.
        if (details->signalCode > 0) text.Append(", fault address ").AppendHex(details->faultAddress, 16, true);
        else text.Append(", sent by a process");
        text.Append("\r\n");
    } else if (details) {
        text.Append("Uncaught C++ exception");
        if (details->exceptionType) text.Append(" of type ").Append(details->exceptionType);
        if (details->exceptionWhat) text.Append(": ").Append(details->exceptionWhat);
        text.Append("\r\n");
    }
    if (pointers && pointers->ExceptionRecord) {
        const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
        text.Append("Exception code 0x").AppendHex(record.ExceptionCode, 8);
        for (DWORD i = 0; i < record.NumberParameters && i < EXCEPTION_MAXIMUM_PARAMETERS; ++i) {
            text.Append(i ? ", " : ", parameters ").AppendHex(record.ExceptionInformation[i], 1, true);
        }
        text.Append("\r\n");
    }
    if (details) text.Append("Kernel thread ").AppendDec(details->kernelThreadId).Append("\r\n");
    text.Append("\r\n");
    return writeText(fd, text);
}

bool writeRegisters(int fd, const CONTEXT* context) {
    char buf[2048];
    TextBuffer text(buf, sizeof buf);
    text.Append("Registers:\r\n");
#if defined(__x86_64__)
    if (context) {
        struct {
            const char* name;
            int index;
        } constexpr kRegs[] = {
            {"RAX", REG_RAX}, {"RBX", REG_RBX}, {"RCX", REG_RCX},       {"RDX", REG_RDX}, {"RSI", REG_RSI},
            {"RDI", REG_RDI}, {"RBP", REG_RBP}, {"RSP", REG_RSP},       {"R8", REG_R8},   {"R9", REG_R9},
            {"R10", REG_R10}, {"R11", REG_R11}, {"R12", REG_R12},       {"R13", REG_R13}, {"R14", REG_R14},
            {"R15", REG_R15}, {"RIP", REG_RIP}, {"EFL", REG_EFL},       {"ERR", REG_ERR}, {"TRAPNO", REG_TRAPNO},
            {"CR2", REG_CR2},
        };
        // Four registers to a row: the 21 entries make five full rows and leave CR2 alone, so the
        // check after the loop ends that last row.
        int column = 0;
        for (const auto& r : kRegs) {
            if (column) text.Append(' ');
            text.Append(r.name).Append('=').AppendHex(static_cast<std::uint64_t>(context->uc_mcontext.gregs[r.index]), 16, true);
            if (++column == 4) {
                text.Append("\r\n");
                column = 0;
            }
        }
        if (column) text.Append("\r\n");
    }
#else
    (void)context;
    text.Append("(not available on this machine)\r\n");
#endif
    text.Append("\r\n");
    return writeText(fd, text);
}

bool writeModules(int fd) {
    char buf[1024];
    TextBuffer head(buf, sizeof buf);
    head.Append("Modules:\r\n");
    // The heading has to be written out first, since each module line reuses the same buffer.
    if (!writeText(fd, head)) return false;
    for (std::size_t i = 0; i < ModuleCount(); ++i) {
        const Module* m = ModuleAt(i);
        TextBuffer line(buf, sizeof buf);
        line.AppendHex(m->start, 16, true).Append('-').AppendHex(m->end, 16, true).Append(' ');
        line.AppendHex(m->base, 16, true).Append(' ').Append(m->path);
        // With no room for the line ending, the last two text positions are overwritten by it, so
        // a very long path gives a cut line of 1023 bytes that still ends properly.
        if (line.remaining() < 2) {
            buf[sizeof buf - 3] = '\r';
            buf[sizeof buf - 2] = '\n';
            if (!WriteAll(fd, buf, sizeof buf - 1)) return false;
            continue;
        }
        line.Append("\r\n");
        if (!writeText(fd, line)) return false;
    }
    return true;
}

}  // namespace

// Repeats until everything is written, as write may accept just part of the data. A zero length
// succeeds without a call, and a write that makes no progress counts as failure rather than
// looping.
bool WriteAll(int fd, const char* data, std::size_t length) {
    while (length) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string TempFolder() {
    // The layer's own per-user temporary folder, without its trailing "/".
    return stripSlash(compat::WideToUtf8(compat::TempFolder()));
}

bool SetDumpFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_setupMutex);
    noteTimeZone();
    std::string dir = folder;
    for (char& c : dir) {
        if (c == '\\') c = '/';
    }
    dir = stripSlash(dir);
    // No folder (or the root): never the file-system root, the user's temporary folder instead.
    if (dir.empty() || dir == "/") dir = TempFolder();
    // From here until the new prefix is complete, a crash finds no path instead of a half-copied
    // one. A failure below therefore also drops the earlier folder.
    g_havePrefix.store(false);
    if (dir.empty()) return false;
    std::string prefix = dir + "/crashdump-";
    // Leaves room for the date part: a prefix of up to 4056 characters is accepted, so the name
    // still fits the path buffer in WriteCrashDump.
    if (prefix.size() + kNameRoom > kPrefixCapacity) return false;
    std::memcpy(g_prefix, prefix.c_str(), prefix.size() + 1);
    g_havePrefix.store(true);
    return true;
}

std::string DumpFolder() {
    std::lock_guard<std::mutex> lock(g_setupMutex);
    if (!g_havePrefix.load()) return {};
    std::string prefix = g_prefix;
    return prefix.substr(0, prefix.size() - std::strlen("/crashdump-"));
}

bool FormatDumpPath(char* out, std::size_t capacity) {
    if (!out || capacity == 0) return false;
    out[0] = '\0';
    if (!g_havePrefix.load()) return false;
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    long long t = static_cast<long long>(ts.tv_sec) + g_utcOffset.load();
    // Division rounded down, also before 1970: t = -1 gives day -1 and second 86399, which is
    // 23:59 of the day before.
    long long days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
    long long seconds = t - days * 86400;
    int year, month, day;
    civilFromDays(days, year, month, day);
    TextBuffer path(out, capacity);
    path.Append(g_prefix).AppendDec(year).Append('-').AppendDec(month, 2).Append('-').AppendDec(day, 2);
    path.Append('-').AppendDec(seconds / 3600, 2).Append('-').AppendDec(seconds % 3600 / 60, 2).Append(".dmp");
    // A cut path would name some other file, so it is emptied and refused.
    if (path.truncated()) {
        out[0] = '\0';
        return false;
    }
    return true;
}

int CreateDumpFile(const char* path) {
    if (!path || !*path) return -1;
    int fd;
    do {
        // An existing file of that name is emptied, but a symbolic link in the last place makes
        // the open fail. Mode 0600 keeps the dump to its owner, and the caller must close the
        // descriptor.
        fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool WriteDump(int fd, const char* report, std::size_t length, const EXCEPTION_POINTERS* pointers) {
    if (fd < 0) return false;
    bool ok = WriteAll(fd, report, length);
    // A report cut off by its full buffer still gets its line ended before the next section.
    static const char kBreak[] = "\r\n\r\n";
    bool endsLine = length >= 2 && report[length - 2] == '\r' && report[length - 1] == '\n';
    ok = (endsLine ? WriteAll(fd, kBreak, 2) : WriteAll(fd, kBreak, 4)) && ok;
    // The call stands before "&& ok" so that each section is still tried after an earlier one
    // failed.
    ok = writeDetails(fd, pointers) && ok;
    ok = writeRegisters(fd, pointers ? pointers->ContextRecord : nullptr) && ok;
    ok = writeModules(fd) && ok;
    return ok;
}

LONG WriteCrashDump(EXCEPTION_POINTERS* pointers) {
    if (!pointers || !pointers->ExceptionRecord) return EXCEPTION_CONTINUE_SEARCH;
    // The report text: one crash at a time reaches here, so fixed storage is enough.
    static char report[65536];
    TextBuffer text(report, sizeof report);
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    AppendExceptionHeader(text, record.ExceptionCode, record.ExceptionAddress, GetCurrentThreadId());
    // Marks what goes to the file before the walk; WriteDump later gets just the text after it, so
    // the header is not written twice.
    std::size_t headerLength = text.size();

    // The file is opened and the header written before the walk, so that a walk that fails
    // badly still leaves the header behind.
    char path[kPrefixCapacity + kNameRoom];
    if (!FormatDumpPath(path, sizeof path)) return EXCEPTION_CONTINUE_SEARCH;
    int fd = CreateDumpFile(path);
    if (fd < 0) return EXCEPTION_CONTINUE_SEARCH;
    WriteAll(fd, report, headerLength);

    const CrashDetails* details = CurrentCrash();
    // Without details the context is treated as a signal's. For an uncaught exception it is false,
    // because the context then comes from a call frame and not from an interrupted instruction.
    bool fromSignal = !details || details->signal != 0;
    AppendStack(text, pointers->ContextRecord, fromSignal);
    WriteDump(fd, report + headerLength, text.size() - headerLength, pointers);
    ::fsync(fd);
    ::close(fd);
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace compat::crash
