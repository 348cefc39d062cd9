// Formats from data (string tables, labels) run through both formatters with a fixed
// set of typed arguments: whatever the format, nothing is read or written out of bounds.
// Inputs are taken as they stand or as edits of a format that uses every argument with
// flags, widths, precisions and lengths, so that the fuzzer starts inside the conversions.
#include "engine/core/format.h"
#include "fuzz_seed.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* raw, std::size_t rawSize) {
    if (rawSize > 4096) return 0;
    // The wide format is read from the same bytes two at a time: input byte 0, bit 2 takes
    // the seed with its characters spaced by zero bytes, so that the wide formatters meet
    // the conversions too.
    static const std::string narrowSeed =
        "Cow %d of %-5i: %+.3f %#x %08.2e [%10ls] %.2s %p %c %llu %n %% %1$d %*d %hhd %zu $1 %";
    static const std::string wideSeed = [] {
        std::string out;
        for (char c : narrowSeed) out += {c, '\0'};
        return out;
    }();
    const std::string input = fuzz_seed::Prepare(rawSize > 0 && (raw[0] & 4) ? wideSeed : narrowSeed, raw, rawSize);
    const auto* data = reinterpret_cast<const std::uint8_t*>(input.data());
    const std::size_t size = input.size();
    std::string narrow(reinterpret_cast<const char*>(data), size);
    std::wstring wide;
    for (std::size_t i = 0; i + 1 < size; i += 2) wide.push_back(static_cast<wchar_t>(data[i] | data[i + 1] << 8));
    int target = 7;
    const wchar_t* nullText = nullptr;
    auto args = mwk::core::CaptureArgs(42, -1, 3.25, L"wide", "narrow", &target, nullText, 'c', 1ull << 40);
    mwk::core::FormatArgs view = mwk::core::ArgsOf(args);

    std::string a = mwk::core::FormatV(narrow, view);
    std::wstring b = mwk::core::FormatWV(wide, view);
    wchar_t buf[64];
    mwk::core::FormatStringWV(buf, 64, wide.c_str(), view);
    wchar_t one[1];
    mwk::core::FormatStringWV(one, 1, wide.c_str(), view);
    mwk::core::FormatStringWV(buf, 64, wide.c_str(), mwk::core::FormatArgs{});
    if (target != 7) __builtin_trap();  // %n never stores
    return static_cast<int>(a.size() + b.size()) * 0;
}
