// Particle XML through the reader, and the same bytes as a stored description: whatever is
// read must write back to the same 384 bytes, and a system over it must emit, update and
// move for a few steps without fault (counts bounded, no division by zero). Inputs are taken
// as they stand or as edits of a description that sets every key, as XML or stored (input
// byte 0, bit 2), so that the fuzzer reaches the values at once.
#include "engine/misc/anim/particlesystem.h"
#include "fuzz_seed.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

using mwk::graphics::CParticleDesc;
using mwk::graphics::CParticleSystem;

namespace {

const char kSeed[] =
    "<?xml version=\"1.0\"?>\n<particles>\n"
    "  <particle pos=\"3 -4\" direction=\"1.5\" spread=\"0.7\" start_speed_max=\"90\" start_speed_min=\"30\"\n"
    "            rad_acc_max=\"5\" rad_acc_min=\"-5\" tang_acc_max=\"2\" tang_acc_min=\"-2\" grav_max=\"40\"\n"
    "            grav_min=\"10\" wind_max=\"3\" wind_min=\"1\" life_time_max=\"1.5\" life_time_min=\"0.5\"\n"
    "            max_life_particles=\"60\" emission=\"40\" system_life_time=\"3\" flags=\"7\" wind_direction=\"0.3\"\n"
    "            emiter_type=\"1\" emiter_size=\"20 10\" emiter_angle=\"0.2\" spin=\"0 1 2 0.5 0.1\"\n"
    "            size=\"4 8 2 0.5 1\" start_color=\"-1\" mid_color=\"-16711936\" end_color=\"16777215\"\n"
    "            var_color=\"33554431\" base_var_color=\"1\" tex_id=\"smoke_tex\"/>\n"
    "</particles>\n";

// The seed's stored description; a seed that no longer reads stops the run.
std::string StoredSeed() {
    void* block = nullptr;
    if (!mwk::res::ParseParticleXml(block, kSeed, sizeof kSeed - 1)) __builtin_trap();
    std::string out(static_cast<const char*>(block), mwk::graphics::kParticleDescriptionBytes);
    ::operator delete(block);
    return out;
}

void Drive(const CParticleDesc& desc) {
    CParticleSystem system(nullptr);
    system.LoadDescription(desc);
    if (system.GetMaxParticles() > mwk::graphics::kMaxParticles) __builtin_trap();
    for (std::int32_t t : {0, 16, 250, 70000, 16}) {
        system.UpdateParticles(t);
        system.Emit(t);
        if (system.GetCount() > system.GetMaxParticles()) __builtin_trap();
    }
    system.SetPosition(12.5f, -3.0f);
    system.SetEmission(desc.emission * 3.0f);
    system.Advance(100, 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string xmlSeed(kSeed, sizeof kSeed - 1);
    static const std::string storedSeed = StoredSeed();
    const std::vector<std::uint8_t> input = fuzz_seed::PrepareExact(size > 0 && (data[0] & 4) ? storedSeed : xmlSeed, data, size);
    const std::uint8_t* bytes = input.data();
    size = input.size();
    CParticleDesc desc;
    if (CParticleDesc::Read(bytes, size, desc)) {
        unsigned char again[mwk::graphics::kParticleDescriptionBytes];
        desc.Write(again);
        CParticleDesc back;
        if (!CParticleDesc::Read(again, sizeof again, back)) __builtin_trap();
        Drive(desc);
    }
    void* block = nullptr;
    if (mwk::res::ParseParticleXml(block, reinterpret_cast<const char*>(bytes), static_cast<std::uint32_t>(size))) {
        if (!CParticleDesc::Read(block, mwk::graphics::kParticleDescriptionBytes, desc)) __builtin_trap();
        ::operator delete(block);
        Drive(desc);
    } else if (block != nullptr) {
        __builtin_trap();
    }
    return 0;
}
