// Error reports of the audio output. The main thread shows a message box; the streaming and
// device-change threads never do (a box there would freeze the game while they hold the
// source locks): they log, at most once per second for one error of one source.
#pragma once

#include <string>

namespace mwk::sound {

// Marks the calling thread as one of the audio output's own threads.
void MarkAudioWorkerThread();
bool IsAudioWorkerThread();

// A box on the main thread; on a worker thread a log line (tag "sound", level 3), rate-limited
// per (`source`, `code`). `source` is -1 when no source is concerned.
void ReportAudioError(const char* caption, const std::string& text, int source = -1, int code = 0);

}  // namespace mwk::sound
