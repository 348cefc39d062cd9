// Call-stack walkers. The crash filter's walker writes one line per frame into its report;
// the base class also reports the loaded modules and failures, as text for OnOutput.
#pragma once

#include "crash/crash.h"

namespace mwk::diag {

class StackWalker {
public:
    // What a walk retrieves. Symbol names (RetrieveSymbol) and module names
    // (RetrieveModuleInfo) are what a Linux walk can give; the other bits are accepted and
    // change nothing.
    enum Options : int {
        RetrieveNone = 0,
        RetrieveSymbol = 0x01,
        RetrieveLine = 0x02,
        RetrieveModuleInfo = 0x04,
        RetrieveFileVersion = 0x08,
        SymBuildPath = 0x10,
        SymUseSymSrv = 0x20,
        OptionsAll = 0x3F,
    };

    explicit StackWalker(int options = OptionsAll);
    virtual ~StackWalker() = default;
    StackWalker(const StackWalker&) = delete;
    StackWalker& operator=(const StackWalker&) = delete;

    // Walks the stack that `context` describes: a signal's context (fromSignal) or one taken
    // with getcontext() in a frame that is still running. Allocates nothing, so it may run in
    // a crash handler. False when the walk could not start.
    bool ShowCallstack(const CONTEXT* context, bool fromSignal);

    int GetOptions() const { return m_options; }

protected:
    // Each frame with a non-zero address, innermost first; false stops the walk. By default
    // the frame's line goes to OnOutput.
    virtual bool OnCallstackEntry(const compat::crash::StackFrame& frame);
    // More than 1,000 frames in a row at one address: the walk stops after this.
    virtual void OnEndlessCallstack();
    // A loaded module, reported before the walk.
    virtual void OnLoadModule(const compat::crash::Module& module);
    // A failure of the walker.
    virtual void OnWalkError(const char* what);
    // Every report above, as text; by default written to standard error.
    virtual void OnOutput(const char* text);

private:
    class Sink;
    int m_options;
};

// The crash filter's walker: the frames go into the report, the other reports are dropped.
class CCustomStackWalker : public StackWalker {
public:
    explicit CCustomStackWalker(compat::crash::TextBuffer& report);

protected:
    bool OnCallstackEntry(const compat::crash::StackFrame& frame) override;
    void OnEndlessCallstack() override;
    void OnOutput(const char*) override {}

private:
    compat::crash::TextBuffer& m_report;
};

}  // namespace mwk::diag
