// The whole output path into a real file: OpenAL Soft's wave writer, chosen by a
// configuration file. The library reads its configuration once per process, so the sound
// plays in a child run of this program.
#include "oggfixture.h"
#include "sound/openal/openalpool.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace mwk::sound;

namespace {

[[maybe_unused]] const bool g_waveoutput_ready = (mwk_test::UsePrivateDataFolders(), true);

const std::vector<std::uint8_t>& Tone() {  // 1 s, 440 Hz, amplitude 10,000
    static const std::vector<std::uint8_t> file = [] {
        mwk_test::OggParams params;
        params.frames = 44100;
        params.quality = 0.5f;
        params.signal = [](long frame, int) {
            return static_cast<float>(10000.0 / 32768.0 * std::sin(2.0 * M_PI * 440.0 * frame / 44100.0));
        };
        return mwk_test::MakeOgg(params);
    }();
    return file;
}

double Rms(const std::vector<std::int16_t>& pcm, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(pcm[i]) * pcm[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// The 16-bit samples of the "data" chunk of a RIFF WAVE file.
std::vector<std::int16_t> WaveSamples(const std::string& bytes) {
    std::vector<std::int16_t> pcm;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return pcm;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            const std::size_t n = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
            pcm.resize(n);
            std::memcpy(pcm.data(), bytes.data() + at + 8, n * 2);
            return pcm;
        }
        at += 8 + size + (size & 1);
    }
    return pcm;
}

}  // namespace

// Runs only as the child of the test below.
TEST(WaveOutputChild, PlaysTheToneAtGainFourTenths) {
    if (std::getenv("MWK_WAVE_CHILD") == nullptr) GTEST_SKIP() << "run by WaveOutput.ToneAtGainFourTenths";
    ASSERT_TRUE(InitOpenAL(true));
    CAlSource* source = AcquireSource(Tone().data(), Tone().size());
    ASSERT_NE(source, nullptr);
    source->SetGain(0.4f);
    source->Play();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!source->IsStopped() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        source->Update();
    }
    EXPECT_TRUE(source->IsStopped());
    ReleaseSource(source);
    ShutdownOpenAL(true);
}

TEST(WaveOutput, ToneAtGainFourTenths) {
    mwk_test::TempDir dir;
    const std::string wav = (dir / "out.wav").string();
    dir.write("alsoft.conf", "[general]\ndrivers = wave\nsample-type = int16\n[wave]\nfile = " + wav + "\n");

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "ALSOFT_", 7) != 0 && std::strncmp(*e, "GTEST_", 6) != 0) env.emplace_back(*e);
    env.push_back("ALSOFT_CONF=" + (dir / "alsoft.conf").string());
    // Named here too: every test program otherwise starts on the silent output.
    env.push_back("ALSOFT_DRIVERS=wave");
    env.push_back("MWK_WAVE_CHILD=1");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=WaveOutputChild.*";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child run failed";

    const std::vector<std::int16_t> out = WaveSamples(mwk_test::readFile(wav));
    ASSERT_GE(out.size(), 2u * 44100) << "at least the tone's second is in the file";
    // A starved machine can let the four queued buffers run dry before the streaming thread
    // refills them; the source is then restarted, which leaves a stretch of silence in the
    // file. Only the tone itself is measured: a run of quiet samples longer than a zero
    // crossing (a few samples at 440 Hz) is a gap and left out.
    std::vector<std::int16_t> tone;
    for (std::size_t i = 0; i < out.size();) {
        std::size_t quiet = i;
        while (quiet < out.size() && std::abs(out[quiet]) < 200) ++quiet;
        if (quiet - i <= 16 && !tone.empty()) tone.insert(tone.end(), out.begin() + i, out.begin() + quiet);
        if (quiet < out.size()) tone.push_back(out[quiet]);
        i = quiet + 1;
    }
    ASSERT_GT(tone.size(), 2u * 40000) << "the tone is heard for about a second";
    const std::size_t quarter = tone.size() / 4;
    const double heard = Rms(tone, quarter, tone.size() - quarter);

    const std::vector<std::int16_t> reference = mwk_test::ReferenceDecode(Tone());
    const double full = Rms(reference, reference.size() / 4, reference.size() * 3 / 4);
    EXPECT_NEAR(heard / full, 0.40, 0.40 * 0.03);
}
