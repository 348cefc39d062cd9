// The game's trace channel: "hh:mm:ss.mmm TAG text\n" lines with the system tick count,
// written to the debugger output (OutputDebugStringA). The platform library's logger is
// bridged into it under the tag "KOSU" for its most severe and error records. Any thread.
#pragma once

#include <string>

namespace kosu::diag {
class LoggerEvent;
}

namespace game {

// Formats one line (cut to 16,384 bytes) and writes it to the debugger output.
void DebugTrace(const char* tag, const char* text);
// The line DebugTrace writes for a tick count in milliseconds (hours are not wrapped).
std::string FormatDebugTraceLine(unsigned long ticks, const char* tag, const char* text);

// The platform logger's formatter: "<function> - <message>".
struct KosuLoggerFormatter {
    std::string operator()(const kosu::diag::LoggerEvent& event) const;
};

// The platform logger's sink: the formatted text goes to DebugTrace with the tag "KOSU".
struct KosuLoggerSink {
    void operator()(const kosu::diag::LoggerEvent& event, const std::string& text) const;
};

// Registers the bridge with the platform entry's logger (levels 1 and 2). False when the
// logger refuses it (it is already registered).
bool RegisterKosuLoggerSink();

}  // namespace game
