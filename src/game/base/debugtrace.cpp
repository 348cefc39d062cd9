/*
 * Formats trace lines and writes them to the debugger. Records of the platform logger pass through
 * KosuLoggerFormatter, then KosuLoggerSink, and end in the same DebugTrace as the game's own
 * lines.
 */
#include "src/game/base/debugtrace.h"

#include "kosu/diag/logger.h"
#include "kosu/entry.h"

#include <windows.h>

#include <cstdio>

namespace game {

namespace {
// Includes the terminator, so a line holds at most 16,383 characters, and one that is cut loses
// its newline.
constexpr std::size_t kLineBytes = 16384;
}

std::string FormatDebugTraceLine(unsigned long ticks, const char* tag, const char* text) {
    char line[kLineBytes];
    // 3,723,004 ticks give 01:02:03.004. %02lu is a minimum width, so 100 hours print as 100.
    unsigned long hours = ticks / 3600000ul;
    unsigned long minutes = ticks % 3600000ul / 60000ul;
    unsigned long seconds = ticks / 1000ul % 60ul;
    unsigned long millis = ticks % 1000ul;
    // snprintf cuts a long text to the buffer; the line is then still terminated.
    std::snprintf(line, sizeof line, "%02lu:%02lu:%02lu.%03lu %s %s\n", hours, minutes, seconds, millis,
                  tag ? tag : "", text ? text : "");
    return line;
}

void DebugTrace(const char* tag, const char* text) {
    OutputDebugStringA(FormatDebugTraceLine(GetTickCount(), tag, text).c_str());
}

std::string KosuLoggerFormatter::operator()(const kosu::diag::LoggerEvent& event) const {
    std::string out = event.GetFunction() ? event.GetFunction() : "";
    out += " - ";
    if (event.HasText()) out += event.GetText();
    return out;
}

void KosuLoggerSink::operator()(const kosu::diag::LoggerEvent&, const std::string& text) const {
    DebugTrace("KOSU", text.c_str());
}

bool RegisterKosuLoggerSink() {
    kosu::diag::Logger::SinkInfo info;
    info.mask = 3;
    info.formatter = KosuLoggerFormatter();
    info.sink = KosuLoggerSink();
    auto entry = kosu::GetKosu();
    // Without a platform entry the sink goes to the logger's own instance instead.
    kosu::diag::Logger* logger = entry ? entry->GetLogger() : kosu::diag::Logger::GetInstance();
    return logger->AddSink(info, "game");
}

}  // namespace game
