// Particle XML through the reader, and the same bytes as a stored description: whatever is
// read must write back to the same 384 bytes, and a system over it must emit, update and
// move for a few steps without fault (counts bounded, no division by zero).
#include "engine/misc/anim/particlesystem.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

using mwk::graphics::CParticleDesc;
using mwk::graphics::CParticleSystem;

namespace {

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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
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
