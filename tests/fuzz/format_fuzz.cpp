// Formats from data (string tables, labels) run through both formatters with a fixed
// set of typed arguments: whatever the format, nothing is read or written out of bounds.
#include "engine/core/format.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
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
