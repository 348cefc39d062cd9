/*
 * Turns a captured context into text, one line per frame. ShowCallstack reports the modules,
 * checks that the walk can start, then lets WalkStack feed each frame to a Sink, which trims it to
 * the chosen options and passes it to the virtual OnCallstackEntry. In the base class every report
 * ends in OnOutput; the derived walker sends frames to a caller's buffer instead. Text is built in
 * fixed stack buffers because this may run in a crash handler.
 */
#include "engine/core/callstack.h"

#include <cstring>
#include <unistd.h>

namespace mwk::diag {

using compat::crash::Module;
using compat::crash::StackFrame;
using compat::crash::TextBuffer;

// Adapts the walk's callback interface to StackWalker's protected virtual methods; as a nested
// class it may call them and read the options.
class StackWalker::Sink final : public compat::crash::FrameSink {
public:
    explicit Sink(StackWalker& walker) : m_walker(walker) {}

    bool OnFrame(const StackFrame& frame) override {
        // Leave out what the options did not ask for.
        if ((m_walker.m_options & (RetrieveSymbol | RetrieveModuleInfo)) == (RetrieveSymbol | RetrieveModuleInfo))
            return m_walker.OnCallstackEntry(frame);
        // The frame is const, so the trimmed version goes into a copy. With RetrieveModuleInfo
        // alone, 0x04 & 0x05 is not 0x05, so the module is kept while the symbol texts are empty
        // and the offset is 0.
        m_copy.address = frame.address;
        m_copy.module = (m_walker.m_options & RetrieveModuleInfo) ? frame.module : nullptr;
        bool symbols = (m_walker.m_options & RetrieveSymbol) != 0;
        m_copy.hasSymbol = symbols && frame.hasSymbol;
        m_copy.symbolOffset = symbols ? frame.symbolOffset : 0;
        TextBuffer(m_copy.symbol, sizeof m_copy.symbol).Append(symbols ? frame.symbol : "");
        TextBuffer(m_copy.function, sizeof m_copy.function).Append(symbols ? frame.function : "");
        return m_walker.OnCallstackEntry(m_copy);
    }

    void OnEndlessCallstack() override { m_walker.OnEndlessCallstack(); }

private:
    StackWalker& m_walker;
    StackFrame m_copy;
};

StackWalker::StackWalker(int options) : m_options(options) {}

bool StackWalker::ShowCallstack(const CONTEXT* context, bool fromSignal) {
    if (!context) {
        OnWalkError("ShowCallstack: no context");
        return false;
    }
    if (m_options & RetrieveModuleInfo) {
        for (std::size_t i = 0; i < compat::crash::ModuleCount(); ++i) OnLoadModule(*compat::crash::ModuleAt(i));
    }
    // Used only to learn whether the context can be walked, so that failure is reported and
    // returned; WalkStack below starts afresh from the same context.
    compat::crash::StackWalker probe;
    if (!probe.Init(context, fromSignal)) {
        OnWalkError("ShowCallstack: the walk could not start");
        return false;
    }
    Sink sink(*this);
    compat::crash::WalkStack(context, fromSignal, sink);
    return true;
}

bool StackWalker::OnCallstackEntry(const StackFrame& frame) {
    char line[1024];
    TextBuffer text(line, sizeof line);
    compat::crash::AppendFrameLine(text, frame);
    OnOutput(line);
    return true;
}

void StackWalker::OnEndlessCallstack() { OnWalkError("StackWalk64-Endless-Callstack!"); }

void StackWalker::OnLoadModule(const Module& module) {
    char line[1024];
    TextBuffer text(line, sizeof line);
    text.Append(module.name).Append(':').Append(module.path).Append(" (");
    text.AppendHex(module.base, 16, true).Append(")\r\n");
    OnOutput(line);
}

void StackWalker::OnWalkError(const char* what) {
    char line[512];
    TextBuffer text(line, sizeof line);
    text.Append("ERROR: ").Append(what).Append("\r\n");
    OnOutput(line);
}

void StackWalker::OnOutput(const char* text) {
    // write(2) rather than stdio: the walker may run in a crash handler.
    std::size_t length = std::strlen(text);
    // write may accept only part of the text: if 60 of 100 bytes go out, the loop sends the
    // remaining 40. An error or a zero result drops the rest.
    while (length) {
        ssize_t n = ::write(STDERR_FILENO, text, length);
        if (n <= 0) return;
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

// Keeps a reference, so the report must outlive the walker.
CCustomStackWalker::CCustomStackWalker(TextBuffer& report) : StackWalker(OptionsAll), m_report(report) {}

bool CCustomStackWalker::OnCallstackEntry(const StackFrame& frame) {
    // Each line is cut at 1,024 characters and at the space left in the report.
    if (m_report.remaining() == 0) return false;
    compat::crash::AppendFrameLine(m_report, frame);
    return true;
}

// Written straight to the report: the base version would end in OnOutput, which this class
// overrides to discard text.
void CCustomStackWalker::OnEndlessCallstack() { m_report.Append("StackWalk64-Endless-Callstack!\r\n"); }

}  // namespace mwk::diag
