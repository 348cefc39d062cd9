// PVR containers, plain and LZO-packed, over arbitrary bytes and edits of valid ones.
#include "engine/misc/imagelib/pvr.h"
#include "imagelib_fuzz_common.h"

#include <lzo/lzo1x.h>

#include <cstring>
#include <vector>

namespace {

// Builds a small container by hand and a compressed copy of it, once per process. Bit 2 of the
// first input byte picks which of the two Prepare works from, and the file name changes with it.
// The resulting bytes go first to the info call, then to the loader, whose texels end up in
// Reader.
std::string Container() {
    std::string b(52 + 64, '\0');
    auto set = [&b](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    };
    set(0, 52), set(4, 4), set(8, 4), set(16, 5), set(20, 64);
    std::memcpy(&b[44], "PVR!", 4);
    return b;
}

std::string Packed(const std::string& container) {
    // LZO must be initialised before use; if that fails, the packed seed is empty.
    if (lzo_init() != LZO_E_OK) return {};
    std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
    // Data that does not compress grows a little, so the buffer has room to spare: 116 bytes in,
    // 296 available.
    std::string out(container.size() * 2 + 64, '\0');
    lzo_uint length = out.size();
    lzo1x_1_compress(reinterpret_cast<const unsigned char*>(container.data()), container.size(),
                     reinterpret_cast<unsigned char*>(out.data()), &length, work.data());
    out.resize(length);
    const std::uint32_t size = static_cast<std::uint32_t>(container.size());
    // After the compressed data come four zero bytes and the unpacked size, low byte first: 116 is
    // stored as 74 00 00 00 in hex.
    out.append(4, '\0');
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(size >> (8 * i)));
    return out;
}

// Reads every byte handed over, so that data beyond the buffer shows up.
struct Reader : mwk::misc::imagelib::IPvrTextureTarget {
    bool UploadPvrData(const mwk::misc::imagelib::CPvrTexelData& texels) override {
        // Volatile keeps the compiler from dropping reads whose sum nobody uses.
        volatile std::uint32_t sum = 0;
        const auto* p = static_cast<const std::uint8_t*>(texels.data);
        for (std::uint32_t i = 0; i < texels.length; ++i) sum = sum + p[i];
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mwk::misc::imagelib;
    static const std::string plain = Container();
    // Made from the plain seed, so it must be initialised after it.
    static const std::string packed = Packed(plain);
    const bool asPacked = size > 0 && (data[0] & 4);
    const std::string bytes = imagelib_fuzz::Prepare(asPacked ? packed : plain, data, size);
    const wchar_t* name = asPacked ? L"fuzz.pvrlzo" : L"fuzz.pvr";
    std::uint32_t width = 0;
    std::int32_t height = 0, format = 0;
    GetPvrInfo(name, &width, &height, &format, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    Reader reader;
    LoadPvrTexture(name, &reader, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return 0;
}
