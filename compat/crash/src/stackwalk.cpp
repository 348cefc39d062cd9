// Stack walking over libunwind.
#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include "crash/crash.h"

#include <cstring>
#include <new>

namespace compat::crash {

// ---- Walking --------------------------------------------------------------------------------

struct StackWalker::State {
    // The cursor refers back to this context while it steps, so both live together in m_state for
    // the whole walk.
    unw_context_t context;
    unw_cursor_t cursor;
};

StackWalker::StackWalker() {
    static_assert(sizeof(State) <= sizeof m_state, "walker state does not fit");
    static_assert(alignof(State) <= 64, "walker state alignment");
}

// Valid once Init has built a State in the raw storage; the callers check m_ready first.
StackWalker::State* StackWalker::state() { return std::launder(reinterpret_cast<State*>(m_state)); }

bool StackWalker::Init(const CONTEXT* context, bool fromSignal) {
    m_ready = false;
    m_started = false;
    if (!context) return false;
    State* s = new (m_state) State;
    std::memcpy(&s->context, context, sizeof(unw_context_t));
    // The copy points at its own floating-point area, not the original's.
    s->context.uc_mcontext.fpregs = &s->context.__fpregs_mem;
    if (context->uc_mcontext.fpregs) std::memcpy(&s->context.__fpregs_mem, context->uc_mcontext.fpregs, sizeof s->context.__fpregs_mem);
    // The flag tells libunwind that the first address is the interrupted instruction itself.
    // Otherwise it is taken as a return address and looked up just before it.
    int rc = unw_init_local2(&s->cursor, &s->context, fromSignal ? UNW_INIT_SIGNAL_FRAME : 0);
    m_ready = rc == 0;
    return m_ready;
}

bool StackWalker::Skip() {
    if (!m_ready) return false;
    // The cursor already stands on the first frame after Init, so the first call reports it
    // without stepping.
    if (!m_started) {
        m_started = true;
        return true;
    }
    // Zero means the outermost frame was passed and a negative value an error; both end the walk
    // until Init is called again.
    if (unw_step(&state()->cursor) <= 0) {
        m_ready = false;
        return false;
    }
    return true;
}

bool StackWalker::Next(StackFrame& frame) {
    if (!Skip()) return false;
    unw_cursor_t& cursor = state()->cursor;
    unw_word_t ip = 0;
    if (unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0) {
        m_ready = false;
        return false;
    }
    frame.address = static_cast<std::uintptr_t>(ip);
    // Points into the module table, so it needs an earlier RefreshModules and is null when no
    // listed module covers the address.
    frame.module = FindModule(frame.address);
    frame.symbol[0] = '\0';
    frame.function[0] = '\0';
    frame.symbolOffset = 0;
    unw_word_t offset = 0;
    int rc = unw_get_proc_name(&cursor, frame.symbol, sizeof frame.symbol, &offset);
    // A name cut short is still a name.
    frame.hasSymbol = (rc == 0 || rc == -UNW_ENOMEM) && frame.symbol[0] != '\0';
    if (frame.hasSymbol) {
        frame.symbolOffset = static_cast<std::uintptr_t>(offset);
        if (!DemangleName(frame.symbol, frame.function, sizeof frame.function)) {
            TextBuffer(frame.function, sizeof frame.function).Append(frame.symbol);
        }
    } else {
        // Other errors may leave part of a name behind, so it is cleared to agree with hasSymbol.
        frame.symbol[0] = '\0';
    }
    return true;
}

// Rebuilds the registers of the frame last reached, so that a new walk can start there;
// findThrowContext uses this. It fails before the first Skip or Next and after the walk has ended.
bool StackWalker::CurrentContext(CONTEXT& context) {
    if (!m_ready || !m_started) return false;
    std::memset(&context, 0, sizeof context);
#if defined(__x86_64__)
    struct {
        int unw;
        int greg;
    } constexpr kRegs[] = {
        {UNW_X86_64_RAX, REG_RAX}, {UNW_X86_64_RDX, REG_RDX}, {UNW_X86_64_RCX, REG_RCX},
        {UNW_X86_64_RBX, REG_RBX}, {UNW_X86_64_RSI, REG_RSI}, {UNW_X86_64_RDI, REG_RDI},
        {UNW_X86_64_RBP, REG_RBP}, {UNW_X86_64_RSP, REG_RSP}, {UNW_X86_64_R8, REG_R8},
        {UNW_X86_64_R9, REG_R9},   {UNW_X86_64_R10, REG_R10}, {UNW_X86_64_R11, REG_R11},
        {UNW_X86_64_R12, REG_R12}, {UNW_X86_64_R13, REG_R13}, {UNW_X86_64_R14, REG_R14},
        {UNW_X86_64_R15, REG_R15}, {UNW_X86_64_RIP, REG_RIP},
    };
    for (const auto& r : kRegs) {
        unw_word_t v = 0;
        // Registers the frame does not preserve read as 0.
        if (unw_get_reg(&state()->cursor, r.unw, &v) == 0) context.uc_mcontext.gregs[r.greg] = static_cast<greg_t>(v);
    }
    // Points into this very object, so whoever copies the context by value must set the pointer
    // again, as onTerminate does.
    context.uc_mcontext.fpregs = &context.__fpregs_mem;
    return true;
#else
    return false;
#endif
}

// ---- Report lines ---------------------------------------------------------------------------

void AppendFrameLine(TextBuffer& out, const StackFrame& frame) {
    char line[1024];
    // The line is built apart from the report, so a long function name is cut within its own line.
    TextBuffer text(line, sizeof line);
    text.AppendHex(frame.address, 16, true).Append(" (");
    text.Append(frame.module && frame.module->name[0] ? frame.module->name : "(module-name not available)");
    text.Append("): (filename not available): ");
    text.Append(frame.function[0] ? frame.function : "(function-name not available)");
    if (text.remaining() < 2) {
        // Keep the line ending even when the name was cut.
        line[sizeof line - 3] = '\r';
        line[sizeof line - 2] = '\n';
        out.Append(line, sizeof line - 1);
        return;
    }
    text.Append("\r\n");
    out.Append(text.data(), text.size());
}

std::size_t WalkStack(const CONTEXT* context, bool fromSignal, FrameSink& sink) {
    constexpr int kEndlessLimit = 1000;
    constexpr std::size_t kMaxFrames = 100000;
    StackWalker walker;
    if (!walker.Init(context, fromSignal)) return 0;
    StackFrame frame;
    std::size_t reported = 0;
    std::uintptr_t previous = 0;
    int repeats = 0;
    // The frame limit also ends loops the repeat check misses, such as two functions calling each
    // other in turn.
    for (std::size_t n = 0; n < kMaxFrames && walker.Next(frame); ++n) {
        if (n > 0 && frame.address == previous) {
            // The first frame and 1000 repeats of its address are reported; the 1001st repeat ends
            // the walk with the notice.
            if (++repeats > kEndlessLimit) {
                sink.OnEndlessCallstack();
                break;
            }
        } else {
            repeats = 0;
        }
        previous = frame.address;
        // A zero address is passed over without being reported or counted, but the walk goes on.
        if (frame.address == 0) continue;
        // Counted before the sink answers, so a frame at which the sink stops is included.
        ++reported;
        if (!sink.OnFrame(frame)) break;
    }
    return reported;
}

namespace {

class LineSink final : public FrameSink {
public:
    explicit LineSink(TextBuffer& out) : m_out(out) {}
    bool OnFrame(const StackFrame& frame) override {
        // A full report ends the walk, as further frames could add nothing.
        if (m_out.remaining() == 0) return false;
        AppendFrameLine(m_out, frame);
        ++lines;
        return true;
    }
    void OnEndlessCallstack() override {
        m_out.Append("StackWalk64-Endless-Callstack!\r\n");
        ++lines;
    }
    // Includes the endless-callstack notice, so it can be one more than the frames.
    std::size_t lines = 0;

private:
    TextBuffer& m_out;
};

}  // namespace

std::size_t AppendStack(TextBuffer& out, const CONTEXT* context, bool fromSignal) {
    LineSink sink(out);
    WalkStack(context, fromSignal, sink);
    return sink.lines;
}

}  // namespace compat::crash
