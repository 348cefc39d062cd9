// Crash reports on Linux, in place of the symbol helper and minidumps: a stack walker over
// libunwind, the table of loaded modules, and a dump file of our own format (docs/formats.md).
//
// Everything a crash handler calls here is async-signal-safe: it neither allocates nor takes
// locks, formats into caller-provided buffers and uses only open/read/write/close. What needs
// more (the dump folder, the time zone) is prepared in advance by the set-up calls.
#pragma once

#include "crash/exception.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace compat::crash {

// ---- Text into a fixed buffer -------------------------------------------------------------

// Appends to a caller-provided buffer, cutting what does not fit; always NUL-terminated.
class TextBuffer {
public:
    TextBuffer(char* storage, std::size_t capacity);

    TextBuffer& Append(const char* text);
    TextBuffer& Append(const char* text, std::size_t length);
    TextBuffer& Append(char c);
    // Hexadecimal with at least `minDigits` digits.
    TextBuffer& AppendHex(std::uint64_t value, int minDigits = 1, bool upper = false);
    TextBuffer& AppendDec(long long value, int minDigits = 1);

    const char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }
    // Characters that still fit (the NUL excluded).
    std::size_t remaining() const { return m_capacity ? m_capacity - 1 - m_size : 0; }
    bool truncated() const { return m_truncated; }

private:
    char* m_data;
    std::size_t m_capacity;
    std::size_t m_size = 0;
    bool m_truncated = false;
};

// ---- Exception names and the report header ------------------------------------------------

// The name of a recognised exception code ("EXCEPTION_ACCESS_VIOLATION", ...); null otherwise.
const char* ExceptionName(DWORD code);

// "Exception '<name>' (code 0x<code>) at address <address> in thread <id>\r\n\r\n", or
// "Unknown exception (code 0x...) at address ... in thread ...\r\n\r\n" for other codes.
void AppendExceptionHeader(TextBuffer& out, DWORD code, const void* address, DWORD threadId);

// ---- Loaded modules -------------------------------------------------------------------------

struct Module {
    std::uintptr_t start;  // one executable mapping of the module
    std::uintptr_t end;
    std::uintptr_t base;  // where the module's file begins in memory
    const char* path;
    const char* name;  // the file name without its folders
};

// Reads /proc/self/maps into the module table (fixed storage, no allocation). Keeps the
// previous table when the file cannot be read. Not to be called from two threads at once.
bool RefreshModules();
std::size_t ModuleCount();
const Module* ModuleAt(std::size_t index);
// The module whose executable mapping holds `address`; null when none does.
const Module* FindModule(std::uintptr_t address);

// ---- Stack walking --------------------------------------------------------------------------

struct StackFrame {
    std::uintptr_t address = 0;   // program counter of the frame
    const Module* module = nullptr;
    bool hasSymbol = false;
    std::uintptr_t symbolOffset = 0;
    char symbol[512] = {};    // the raw (mangled) symbol name
    char function[512] = {};  // readable name: demangled when possible, else the symbol
};

// Walks a thread's stack with libunwind, starting at the frame a context describes: a
// signal's context (fromSignal: its address is the faulting instruction) or one taken with
// getcontext() in a frame that stays alive during the walk (its address is a return address).
class StackWalker {
public:
    StackWalker();
    StackWalker(const StackWalker&) = delete;
    StackWalker& operator=(const StackWalker&) = delete;

    bool Init(const CONTEXT* context, bool fromSignal);
    // Fills the next frame; false at the end of the stack or when the walk fails.
    bool Next(StackFrame& frame);
    // Moves to the next frame without naming it.
    bool Skip();
    // The registers of the frame that Next or Skip last reached, as a context a new walk can
    // start from (not from a signal).
    bool CurrentContext(CONTEXT& context);

private:
    struct State;
    State* state();
    alignas(64) unsigned char m_state[4096];
    bool m_ready = false;
    bool m_started = false;
};

// The readable form of a mangled function name: its qualified name with template arguments
// but without its parameters ("_ZN3mwk4core5Thing3RunEv" -> "mwk::core::Thing::Run"). Needs no
// heap. False (and `out` empty) for names it does not know.
bool DemangleName(const char* mangled, char* out, std::size_t capacity);
// The same for the mangled form of a type, as std::type_info names it ("St13runtime_error").
bool DemangleTypeName(const char* mangled, char* out, std::size_t capacity);

// Receives the frames of a walk.
class FrameSink {
public:
    // One frame with a non-zero address; false stops the walk.
    virtual bool OnFrame(const StackFrame& frame) = 0;
    // The walk found more than 1,000 frames in a row at the same address and stopped.
    virtual void OnEndlessCallstack() {}

protected:
    ~FrameSink() = default;
};

// Walks the stack from `context`, innermost frame first, handing each frame with a non-zero
// address to `sink`. Returns the number of frames handed over.
std::size_t WalkStack(const CONTEXT* context, bool fromSignal, FrameSink& sink);

// The line of one frame: "<address> (<module>): (filename not available): <function>\r\n",
// cut at 1,024 characters (keeping its line ending).
void AppendFrameLine(TextBuffer& out, const StackFrame& frame);

// Appends one line per frame of the walk (AppendFrameLine), stopping when the buffer is full.
// An endless walk ends with the line "StackWalk64-Endless-Callstack!". Returns the number of
// lines written.
std::size_t AppendStack(TextBuffer& out, const CONTEXT* context, bool fromSignal);

// ---- Dump files -----------------------------------------------------------------------------

// Prepares the dump path: "<folder>/crashdump-" with every "\" turned into "/". An empty
// folder means the per-user temporary folder. Also notes the local time zone. Returns false
// (and keeps no folder) when no usable folder exists.
bool SetDumpFolder(const std::string& folder);
// The prepared folder (without the trailing "/"); empty when none.
std::string DumpFolder();
// The per-user temporary folder used when no folder is given (compat::TempFolder without its
// trailing "/"); empty when none can be had.
std::string TempFolder();

// The full dump path for the current local time:
// "<folder>/crashdump-<year>-<MM>-<DD>-<hh>-<mm>.dmp". False when no folder is prepared.
bool FormatDumpPath(char* out, std::size_t capacity);

// Creates (or empties) the dump file, never following a symbolic link; -1 on failure.
int CreateDumpFile(const char* path);

// Writes all of `data`, going on after interruptions; false when a write fails.
bool WriteAll(int fd, const char* data, std::size_t length);

// Linux details of the crash being handled; valid while the filter runs.
struct CrashDetails {
    int signal = 0;  // 0 for an uncaught C++ exception (its context is then not a signal's)
    int signalCode = 0;
    std::uintptr_t faultAddress = 0;
    long kernelThreadId = 0;
    const char* exceptionType = nullptr;  // uncaught C++ exception: its type (readable when possible)
    const char* exceptionWhat = nullptr;  // and its what(), when it is a std::exception
};
const CrashDetails* CurrentCrash();

// Writes the dump: the report text, then the crash details, the registers of the context
// and the loaded modules. The stand-in for a minidump. False when a write failed.
bool WriteDump(int fd, const char* report, std::size_t length, const EXCEPTION_POINTERS* pointers);

// A complete filter: the header, the stack, and the dump in the prepared folder.
LONG WriteCrashDump(EXCEPTION_POINTERS* pointers);

// Installs WriteCrashDump as the unhandled-exception filter and prepares the dump folder.
bool Install(const std::string& dumpFolder = std::string());

// Gives the calling thread its own alternate signal stack, so that a stack overflow on it
// still reaches the handler. The thread that installs the filter gets one automatically.
bool PrepareThread();

// Maps a signal and its si_code (and the fault against the stack pointer) to an exception code.
DWORD ExceptionCodeForSignal(int signal, int signalCode, std::uintptr_t faultAddress, std::uintptr_t stackPointer);

}  // namespace compat::crash
