// OutputDebugStringA: the debugger output of the process. On Linux the texts go to a trace
// file (by default "debug_trace.log" in the per-user temporary folder; the program may move it
// to its log folder), and to standard error when MWK_DEBUG_TRACE_STDERR=1. The file is opened
// on the first text, appended to, without following links, mode 0600. Each text is written
// whole under one lock, so texts from several threads never interleave. Any thread.
#pragma once

#include <functional>
#include <string>

void OutputDebugStringA(const char* text);

namespace compat {

// Moves the trace file; the next text opens it. Empty: back to the default.
void SetDebugOutputPath(const std::wstring& path);
// The file being written (or to be opened by the next text).
std::wstring GetDebugOutputPath();
// Test seam: every text is also handed to the hook (null: none), on the caller's thread.
void SetDebugOutputHook(std::function<void(const char*)> hook);

}  // namespace compat
