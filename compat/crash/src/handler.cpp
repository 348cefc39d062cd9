// The crash signal handlers, the terminate handler and the filter they call.
#include "crash/crash.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <mutex>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <typeinfo>
#include <unistd.h>

namespace compat::crash {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
constexpr std::size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
// Room for the walk and the symbol lookups, also in a sanitised build.
constexpr std::size_t kAltStackSize = 512 * 1024;

std::mutex g_installMutex;
std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
bool g_installed = false;
struct sigaction g_previous[kSignalCount];
std::terminate_handler g_previousTerminate = nullptr;

// The thread handling a crash (kernel id), 0 when none.
std::atomic<long> g_owner{0};
std::atomic<bool> g_haveDetails{false};
CrashDetails g_details;
EXCEPTION_RECORD g_record;
EXCEPTION_POINTERS g_pointers;
CONTEXT g_throwContext;
char g_typeName[512];

long kernelThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }

// Ends the process by `sig` with its default action, as if nothing had handled it.
[[noreturn]] void endBySignal(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    // Not reached for the crash signals, whose default action ends the process.
    ::_exit(128 + sig);
}

// True when the calling thread is the one to report the crash. A crash inside the handler
// answers false at once; another thread's crash waits while the first one is reported,
// which then ends the process.
bool enterCrash() {
    long self = kernelThreadId();
    long expected = 0;
    if (g_owner.compare_exchange_strong(expected, self)) return true;
    if (expected == self) return false;
    for (int i = 0; i < 600; ++i) {  // at most a minute, then end anyway
        timespec pause{0, 100 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

void onSignal(int sig, siginfo_t* info, void* raw) {
    if (!enterCrash()) endBySignal(sig);
    auto* context = static_cast<ucontext_t*>(raw);
    std::uintptr_t pc = 0, sp = 0;
#if defined(__x86_64__)
    pc = static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RIP]);
    sp = static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RSP]);
#endif
    int code = info ? info->si_code : 0;
    // A signal sent by a process (kill, raise, abort) has no fault address.
    std::uintptr_t fault = info && code > 0 ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;

    g_details = CrashDetails{};
    g_details.signal = sig;
    g_details.signalCode = code;
    g_details.faultAddress = fault;
    g_details.kernelThreadId = kernelThreadId();
    g_haveDetails.store(true);

    std::memset(&g_record, 0, sizeof g_record);
    g_record.ExceptionCode = ExceptionCodeForSignal(sig, code, fault, sp);
    g_record.ExceptionFlags = 1;  // not continuable
    g_record.ExceptionAddress = reinterpret_cast<PVOID>(pc);
    if (g_record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || g_record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR ||
        g_record.ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
        ULONG_PTR kind = 0;
#if defined(__x86_64__)
        // The page-fault error code: bit 1 a write, bit 4 an instruction fetch.
        greg_t err = context->uc_mcontext.gregs[REG_ERR];
        if (err & 0x10) kind = 8;
        else if (err & 0x2) kind = 1;
#endif
        if (fault == pc && fault != 0) kind = 8;
        g_record.NumberParameters = 2;
        g_record.ExceptionInformation[0] = kind;
        g_record.ExceptionInformation[1] = fault;
    }
    g_pointers.ExceptionRecord = &g_record;
    g_pointers.ContextRecord = context;

    RefreshModules();
    if (LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load()) filter(&g_pointers);
    endBySignal(sig);
}

// The frame that raised an uncaught exception, so that the report starts where it was thrown.
bool findThrowContext(const CONTEXT& here, CONTEXT& out) {
    static const char* const kMarks[] = {"__cxa_throw", "__cxa_rethrow", "_ZSt9terminatev"};
    for (const char* mark : kMarks) {
        StackWalker walker;
        if (!walker.Init(&here, false)) return false;
        StackFrame frame;
        for (int n = 0; n < 64 && walker.Next(frame); ++n) {
            if (frame.hasSymbol && std::strcmp(frame.symbol, mark) == 0) return walker.CurrentContext(out);
        }
    }
    return false;
}

[[noreturn]] void onTerminate() {
    if (!enterCrash()) endBySignal(SIGABRT);

    g_details = CrashDetails{};
    g_details.kernelThreadId = kernelThreadId();
    if (std::type_info* type = abi::__cxa_current_exception_type()) {
        const char* raw = type->name();
        if (!DemangleTypeName(raw, g_typeName, sizeof g_typeName)) TextBuffer(g_typeName, sizeof g_typeName).Append(raw);
        g_details.exceptionType = g_typeName;
        if (std::exception_ptr current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const std::exception& e) {
                g_details.exceptionWhat = e.what();
            } catch (...) {
            }
        }
    }
    g_haveDetails.store(true);

    ucontext_t here;
    ::getcontext(&here);
    RefreshModules();
    if (!findThrowContext(here, g_throwContext)) g_throwContext = here;
    g_throwContext.uc_mcontext.fpregs = &g_throwContext.__fpregs_mem;

    std::memset(&g_record, 0, sizeof g_record);
    g_record.ExceptionCode = EXCEPTION_CPP_UNHANDLED;
    g_record.ExceptionFlags = 1;
#if defined(__x86_64__)
    g_record.ExceptionAddress = reinterpret_cast<PVOID>(g_throwContext.uc_mcontext.gregs[REG_RIP]);
#endif
    g_pointers.ExceptionRecord = &g_record;
    g_pointers.ContextRecord = &g_throwContext;
    if (LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load()) filter(&g_pointers);
    endBySignal(SIGABRT);
}

// The alternate stack of one thread, released when the thread ends.
struct AltStack {
    void* memory = nullptr;
    std::size_t size = 0;

    ~AltStack() {
        if (!memory) return;
        stack_t current{};
        if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == static_cast<char*>(memory) + pageSize()) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            ::sigaltstack(&off, nullptr);
        }
        ::munmap(memory, size);
    }

    static std::size_t pageSize() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }
};

thread_local AltStack t_altStack;

}  // namespace

DWORD ExceptionCodeForSignal(int sig, int code, std::uintptr_t fault, std::uintptr_t sp) {
    switch (sig) {
    case SIGSEGV: {
        // A fault next to the stack pointer is the guard below the stack: an overflow.
        constexpr std::uintptr_t kNear = 64 * 1024;
        bool nearStack = sp != 0 && fault + kNear >= sp && fault <= sp + kNear;
        return nearStack ? EXCEPTION_STACK_OVERFLOW : EXCEPTION_ACCESS_VIOLATION;
    }
    case SIGBUS: return code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_IN_PAGE_ERROR;
    case SIGFPE:
        switch (code) {
        case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTINV: return EXCEPTION_FLT_INVALID_OPERATION;
        case FPE_FLTSUB: return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
        default: return EXCEPTION_INT_DIVIDE_BY_ZERO;
        }
    case SIGILL: return code == ILL_PRVOPC || code == ILL_PRVREG ? EXCEPTION_PRIV_INSTRUCTION : EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGTRAP: return code == TRAP_TRACE ? EXCEPTION_SINGLE_STEP : EXCEPTION_BREAKPOINT;
    case SIGABRT: return STATUS_FATAL_APP_EXIT;
    default: return EXCEPTION_NONCONTINUABLE_EXCEPTION;
    }
}

const CrashDetails* CurrentCrash() { return g_haveDetails.load() ? &g_details : nullptr; }

bool PrepareThread() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_size >= kAltStackSize)
        return true;
    if (current.ss_flags & SS_ONSTACK) return false;  // cannot be changed while in use
    if (!t_altStack.memory) {
        std::size_t page = AltStack::pageSize();
        std::size_t size = kAltStackSize + page;
        void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory == MAP_FAILED) return false;
        // A guard page below, so that an overflow of the handler itself stops at once.
        ::mprotect(memory, page, PROT_NONE);
        t_altStack.memory = memory;
        t_altStack.size = size;
    }
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(t_altStack.memory) + AltStack::pageSize();
    stack.ss_size = kAltStackSize;
    stack.ss_flags = 0;
    return ::sigaltstack(&stack, nullptr) == 0;
}

bool Install(const std::string& dumpFolder) {
    bool folder = SetDumpFolder(dumpFolder);
    SetUnhandledExceptionFilter(WriteCrashDump);
    return folder;
}

}  // namespace compat::crash

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    using namespace compat::crash;
    std::lock_guard<std::mutex> lock(g_installMutex);
    LPTOP_LEVEL_EXCEPTION_FILTER previous = g_filter.exchange(filter);
    if (filter && !g_installed) {
        // Module names for a crash that cannot read them later.
        RefreshModules();
        PrepareThread();
        for (std::size_t i = 0; i < kSignalCount; ++i) {
            struct sigaction action {};
            action.sa_sigaction = onSignal;
            sigemptyset(&action.sa_mask);
            // SA_NODEFER: a fault inside the handler comes back to it and ends the process.
            action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
            ::sigaction(kSignals[i], &action, &g_previous[i]);
        }
        g_previousTerminate = std::set_terminate(onTerminate);
        g_installed = true;
    } else if (!filter && g_installed) {
        for (std::size_t i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
        std::set_terminate(g_previousTerminate);
        g_installed = false;
    }
    return previous;
}
