// Clip XML through the clip compiler: whatever compiles must read back as a whole blob of
// the size it says. The same bytes also go to the blob check as a stored blob, and a blob
// that passes is walked to its last item. Inputs are taken as they stand or as edits of a
// clip that holds every kind of record, as XML or compiled (input byte 0, bit 2), so that
// the fuzzer reaches the records at once.
#include "engine/core/shellservices.h"
#include "engine/misc/anim/clipblob.h"
#include "engine/misc/anim/clipsxmlparser.h"
#include "fuzz_seed.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace mwk::misc::anim;

namespace {

const char kSeed[] =
    "<?xml version=\"1.0\"?>\n<Clip x=\"-40.5\" y=\"12\" w=\"800\" h=\"600\" absolute_transform=\"true\">\n"
    " <image id=\"cow\" p=\"10 20\" py=\"-5 -6 5 -6 5 6 -5 6\" a=\"0.5\" c=\"-16777216\" add_b=\"true\"\n"
    "        flip=\"3\" uflags=\"7\" vis=\"true\" at=\"1\" ad=\"1\" path=\"road\" snap=\"True\" i_id=\"cow_img\">\n"
    "  <kp t=\"0\" p=\"1 2\" k=\"0.25\" py=\"1 2 3 4 5 6 7 8\" a=\"1.5\" c=\"16711680\" fl=\"1\" cf=\"2\" itpl=\"true\"/>\n"
    "  <kp t=\"1000\" itpl=\"1\" id=\"moo_point\"/>\n"
    "  <sd k=\"1000\" id=\"moo\"/>\n"
    " </image>\n"
    " <path id=\"road\" closed=\"2\" vis=\"true\">\n"
    "  <p p1=\"0.1 0.2\" p2=\"0.3 0.4\" a=\"0.5 0.6\"/>\n  <p a=\"1 1\"/>\n"
    "  <kp t=\"0\" k=\"0\"/>\n  <kp t=\"500\" k=\"1\"/>\n </path>\n"
    " <particle id=\"dust\" c=\"-1\" vis=\"1\" p_id=\"smoke\" adv_time=\"250\" fix_emit=\"true\" scale=\"true\"/>\n"
    " <text id=\"label\" ft=\"arial\" tx_fl=\"4242\" bnd=\"1 2 3\" bk=\"frame\" ins=\"5 5 5 5\" tx=\"Hello &amp; cows\"/>\n"
    " <clip id=\"inner\" clip_id=\"hen\" vis=\"true\"><kp t=\"250\" p=\"3 3\"/></clip>\n"
    "</Clip>\n";

std::uint32_t Walk(const void* blob) {
    std::uint32_t sum = 0;
    CClipBlobView(blob).ForEachRecord([&sum](const CClipRecordView& r) {
        sum += static_cast<std::uint32_t>(r.Id().size());
        for (std::uint32_t i = 0; i < r.KeyPointCount(); ++i) sum += r.KeyPoint(i)[0];
        for (std::uint32_t i = 0; i < r.SoundPointCount(); ++i) sum += clipblob::FixedText(r.SoundPoint(i) + 4).size();
        for (std::uint32_t i = 0; i < r.KeyPointIdCount(); ++i) sum += clipblob::FixedText(r.KeyPointId(i) + 4).size();
    });
    return sum;
}

// The seed's blob; a seed that no longer compiles stops the run.
std::string CompiledSeed() {
    unsigned char* blob = nullptr;
    if (!ClipsXmlParser::Compile(blob, kSeed, sizeof kSeed - 1)) __builtin_trap();
    std::string out(reinterpret_cast<const char*>(blob), clipblob::ReadU32(blob));
    delete[] blob;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    mwk::core::SetMessageBoxSilent(true);
    static const std::string xmlSeed(kSeed, sizeof kSeed - 1);
    static const std::string blobSeed = CompiledSeed();
    const std::vector<std::uint8_t> input = fuzz_seed::PrepareExact(size > 0 && (data[0] & 4) ? blobSeed : xmlSeed, data, size);
    const auto* bytes = reinterpret_cast<const char*>(input.data());
    size = input.size();
    std::vector<unsigned char> copy(input);
    if (CClipBlobView::Check(copy.data(), copy.size())) (void)Walk(copy.data());

    unsigned char* blob = nullptr;
    if (ClipsXmlParser::Compile(blob, bytes, static_cast<std::uint32_t>(size))) {
        const std::uint32_t total = clipblob::ReadU32(blob);
        if (!CClipBlobView::Check(blob, total)) __builtin_trap();
        (void)Walk(blob);
        delete[] blob;
    } else if (blob != nullptr) {
        __builtin_trap();
    }
    return 0;
}
