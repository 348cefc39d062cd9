// Seeds made by the fuzzer itself: an input is used as it stands, or as edits of a valid
// document made at start-up, so that the fuzzer reaches past the header checks at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz_seed {

// Input byte 0 chooses: bit 0 clear, the rest of the input as it stands; set, the seed
// with (position high, position low, xor) triples applied and, with bit 1, cut at the
// position in bytes 1 and 2.
inline std::string Prepare(const std::string& seed, const std::uint8_t* data, std::size_t size) {
    if (size == 0) return {};
    if (!(data[0] & 1) || seed.empty()) return std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string out = seed;
    std::size_t i = 1;
    if ((data[0] & 2) && size >= 3) {
        out.resize((static_cast<std::size_t>(data[1]) << 8 | data[2]) % (seed.size() + 1));
        i = 3;
    }
    for (; i + 2 < size && !out.empty(); i += 3) {
        const std::size_t at = (static_cast<std::size_t>(data[i]) << 8 | data[i + 1]) % out.size();
        out[at] = static_cast<char>(out[at] ^ data[i + 2]);
    }
    return out;
}

// The same in a buffer of exactly its size (a string may hold more), so that a read one
// byte past the end shows up.
inline std::vector<std::uint8_t> PrepareExact(const std::string& seed, const std::uint8_t* data, std::size_t size) {
    const std::string text = Prepare(seed, data, size);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace fuzz_seed
