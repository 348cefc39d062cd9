// The source pool under ThreadSanitizer: the streaming thread refills while device changes
// arrive on their own threads and the main thread plays, pauses, seeks and sets gains. The
// engine's log and message boxes are replaced by small stand-ins here, so that only the
// audio sources need the ThreadSanitizer build.
#include "engine/core/fixedstring.h"
#include "engine/core/log.h"
#include "engine/core/shellservices.h"
#include "sound/openal/devicenotifier.h"
#include "sound/openal/openalpool.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {
std::atomic<int> g_Boxes{0};
std::atomic<int> g_Lines{0};
}  // namespace

namespace mwk::core {
CLog::CLog() {}
CLog::~CLog() {}
CLog* CLog::Instance() {
    // Initialising a local static is thread-safe, so the first log line may come from any thread.
    static CLog log;
    return &log;
}
// Counts the line and leaves the format and its arguments untouched.
int CLog::LogMessageV(const char*, int, const char*, FormatArgs) {
    ++g_Lines;
    return 0;
}
void ShowMessageBox(const char*, const char*) { ++g_Boxes; }
// A fixed answer and a setter that stores nothing leave no shared flag here for the threads to
// race on.
bool IsMessageBoxSilent() { return true; }
void SetMessageBoxSilent(bool) {}
namespace detail {
void ReportFixedStringCut(unsigned, std::size_t) {}
}  // namespace detail
}  // namespace mwk::core

// Milliseconds of the steady clock, cut to 32 bits. The value wraps after about 49.7 days, so
// differences between two readings are what count.
DWORD GetTickCount() {
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count());
}

namespace {

// Builds an Ogg Vorbis file in memory with the same sine in both channels, so the program needs no
// sound file.
std::vector<std::uint8_t> EncodeTone(long frames) {
    std::vector<std::uint8_t> out;
    // A page's header and body lie in separate memory owned by the stream, so both are copied at
    // once, header first.
    auto page = [&out](const ogg_page& p) {
        out.insert(out.end(), p.header, p.header + p.header_len);
        out.insert(out.end(), p.body, p.body + p.body_len);
    };
    vorbis_info vi;
    vorbis_info_init(&vi);
    vorbis_encode_init_vbr(&vi, 2, 44100, 0.0f);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 7);
    ogg_packet h[3], packet;
    ogg_page og;
    vorbis_analysis_headerout(&vd, &vc, &h[0], &h[1], &h[2]);
    // The three header packets come first, and the flush puts them on pages of their own: Vorbis
    // wants the audio to begin on a fresh page.
    for (ogg_packet& p : h) ogg_stream_packetin(&os, &p);
    while (ogg_stream_flush(&os, &og) != 0) page(og);
    for (long done = 0; done <= frames; done += 1024) {
        const long n = done == frames ? 0 : std::min(1024L, frames - done);
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (long i = 0; i < n; ++i) buffer[0][i] = buffer[1][i] = 0.2f * std::sin((done + i) * 0.05f);
        }
        vorbis_analysis_wrote(&vd, static_cast<int>(n));
        // The encoder gives out a block once it has enough input, so one write may yield none or
        // several. Each loop drains its stage before more samples go in.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &packet) != 0) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &og) != 0) page(og);
            }
        }
        if (n == 0) break;
    }
    while (ogg_stream_flush(&os, &og) != 0) page(og);
    // The block and the analysis state refer to the settings in `vi`, which is therefore cleared
    // last.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

}  // namespace

// Fails by itself when the output does not open; otherwise the run exists to let ThreadSanitizer
// watch the calls overlap.
int main() {
    using namespace mwk::sound;
    const std::vector<std::uint8_t> tone = EncodeTone(44100 * 3);
    if (!InitOpenAL(true)) {
        std::fprintf(stderr, "audio tsan: the null output does not open (ALSOFT_DRIVERS=null?)\n");
        return 1;
    }
    std::atomic<bool> done{false};
    // Twelve changes 60 ms apart take about 720 ms, inside the main loop's 900 ms. Every id is
    // new, as the notifier would drop a repeated one.
    std::thread changes([&done] {
        for (int i = 0; i < 12 && !done.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            const std::wstring id = L"{device-" + std::to_wstring(i) + L"}";
            DeviceChangeNotifier::GetInstance()->DeliverFromSystemThread(eRender, eConsole, id.c_str());
        }
    });
    std::vector<CAlSource*> playing;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(900);
    for (int step = 0; std::chrono::steady_clock::now() < until; ++step) {
        if (playing.size() < 6) {
            // May give null while a change has the device down; the next step simply tries again.
            if (CAlSource* source = AcquireSource(tone.data(), tone.size())) {
                source->SetLooping(step % 3 == 0);
                source->Play();
                playing.push_back(source);
            }
        }
        // Adding the index spreads the actions: at step 7 source 0 pauses while source 3 resumes.
        // Gains run from 0.0 to 0.9 and seeks from 0 to 2.5 s, inside the three-second tone.
        // Returned values are dropped because the concurrent access is what matters.
        for (std::size_t i = 0; i < playing.size(); ++i) {
            CAlSource* source = playing[i];
            source->SetGain(0.1f * static_cast<float>((step + i) % 10));
            source->Update();
            source->GetPosition();
            if ((step + i) % 7 == 0) source->Pause();
            if ((step + i) % 7 == 3) source->Resume();
            if ((step + i) % 11 == 0) source->Seek(0.5 * static_cast<double>(i));
            source->IsStopped();
        }
        // Every fifth step frees the oldest source, so slots are released and taken again while
        // the other threads work.
        if (step % 5 == 4 && !playing.empty()) {
            ReleaseSource(playing.front());
            playing.erase(playing.begin());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The change thread is joined before sources are released and the pool is shut down, so no
    // device change can reach a pool that is going away.
    done.store(true);
    changes.join();
    for (CAlSource* source : playing) ReleaseSource(source);
    ShutdownOpenAL(true);
    std::printf("audio tsan: passed (%d boxes, %d log lines)\n", g_Boxes.load(), g_Lines.load());
    return 0;
}
