/*
 * Writes a crash dump when an exception goes unhandled. InstallCrashHandler registers the filter
 * and sets a dump folder itself, so SetCrashDumpFolder belongs after it. The filter builds its
 * text in one static buffer, saving the header first and the stack walk afterwards.
 */
#include "engine/core/crashhandler.h"

#include "crash/crash.h"
#include "engine/core/callstack.h"
#include "engine/core/log.h"
#include "engine/core/textconv.h"
#include "win32/sync.h"

#include <unistd.h>

namespace mwk::diag {

namespace {

constexpr std::size_t kReportSize = 65536;
// Static storage keeps 64 KiB off the stack of the crashing thread and avoids the heap.
char g_report[kReportSize];

}  // namespace

void InstallCrashHandler() {
    compat::crash::SetDumpFolder(std::string());
    SetUnhandledExceptionFilter(TopLevelExceptionFilter);
}

bool SetCrashDumpFolder(const std::wstring& userDataFolder) {
    if (compat::crash::SetDumpFolder(core::WideToUtf8(userDataFolder))) return true;
    core::CLog::Instance()->LogMessageW("core", 3, L"crash dumps cannot be written to \"%s\"", userDataFolder);
    return false;
}

// Every path returns EXCEPTION_CONTINUE_SEARCH, so the crash is never marked as handled.
LONG TopLevelExceptionFilter(EXCEPTION_POINTERS* pointers) {
    if (!pointers || !pointers->ExceptionRecord) return EXCEPTION_CONTINUE_SEARCH;
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    compat::crash::TextBuffer report(g_report, sizeof g_report);
    compat::crash::AppendExceptionHeader(report, record.ExceptionCode, record.ExceptionAddress, GetCurrentThreadId());
    std::size_t headerLength = report.size();

    // The dump is opened and its header written before the walk, so that a walk that fails
    // badly still leaves the header behind.
    char path[4200];
    if (!compat::crash::FormatDumpPath(path, sizeof path)) return EXCEPTION_CONTINUE_SEARCH;
    int fd = compat::crash::CreateDumpFile(path);
    if (fd < 0) return EXCEPTION_CONTINUE_SEARCH;
    compat::crash::WriteAll(fd, g_report, headerLength);

    const compat::crash::CrashDetails* details = compat::crash::CurrentCrash();
    CCustomStackWalker walker(report);
    // Without crash details the context is taken as a signal's; a recorded signal of 0 means it is
    // not.
    walker.ShowCallstack(pointers->ContextRecord, !details || details->signal != 0);

    // Only the text after the header is passed: with a 200-byte header and 5,000 bytes in all,
    // that is the last 4,800.
    compat::crash::WriteDump(fd, g_report + headerLength, report.size() - headerLength, pointers);
    ::fsync(fd);
    ::close(fd);
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace mwk::diag
