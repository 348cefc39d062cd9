/*
 * Picks the outlet for an audio error from a per-thread mark; marked threads share one
 * mutex-guarded table of last log times.
 */
#include "sound/openal/alreport.h"

#include "engine/core/log.h"
#include "engine/core/shellservices.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <tuple>

namespace mwk::sound {

namespace {

thread_local bool t_Worker = false;

struct RateLimit {
    std::mutex mutex;
    std::map<std::tuple<std::string, int, int>, DWORD> last;
};

RateLimit& Limits() {
    static RateLimit limits;
    return limits;
}

}  // namespace

void MarkAudioWorkerThread() { t_Worker = true; }
bool IsAudioWorkerThread() { return t_Worker; }

void ReportAudioError(const char* caption, const std::string& text, int source, int code) {
    if (!t_Worker) {
        core::ShowMessageBox(caption, text.c_str());
        return;
    }
    const DWORD now = GetTickCount();
    {
        RateLimit& limits = Limits();
        std::lock_guard<std::mutex> hold(limits.mutex);
        auto key = std::make_tuple(std::string(caption), source, code);
        auto found = limits.last.find(key);
        // A suppressed report leaves the stored time alone, so a steady error still logs about
        // once a second. Unsigned subtraction survives the counter's wrap: 0x10 - 0xFFFFFFF0 is 32
        // ms.
        if (found != limits.last.end() && now - found->second < 1000) return;
        limits.last[key] = now;
    }
    core::CLog::Instance()->LogMessage("sound", 3, "%s: %s", caption, text.c_str());
}

}  // namespace mwk::sound
