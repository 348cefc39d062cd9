// The register program the compiler emits and the interpreter runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hlsl/hlsl.h"

namespace hlsl {

// Every operand names one float4 register of a single file:
//   [0, constants)            the c registers, copied in by Executor::setConstants
//   [constants, +literals)    literal values of the program
//   [.., +kInputRegisters)    the pixel inputs
//   [.., registers)           locals and temporaries
// Sources carry a swizzle (2 bits per lane, lane 0 lowest); destinations a write mask.
enum class Op : std::uint8_t {
    Mov, Add, Sub, Mul, Div, Mad, Min, Max, Neg, Abs, Sqrt, Rsq, Rcp, Exp, Exp2, Log, Log2, Pow,
    Frac, Floor, Ceil, Trunc, Round, Sin, Cos, Sat, Clamp, Lerp, Step, Smooth, Sign, Fmod,
    Dp2, Dp3, Dp4,  // dot product written to every masked lane
    Slt, Sle, Sgt, Sge, Seq, Sne, And, Or, Not, Sel,  // Sel: src0 != 0 ? src1 : src2
    Tex,      // dst = sample(stage = extra, src0.x, src0.y)
    Jmp,      // goto extra
    Jz,       // if src0.x == 0 goto extra
    Jnz,      // if src0.x != 0 goto extra
    LoopEnter,  // counter[extra] = 0
    LoopCheck,  // if ++counter[src[0]] > cap (or the pixel budget is spent) goto extra
    Load,     // dst.. = regs[src0 + clamp(src1.x) * width], extra = count | width << 16
    Store,    // regs[dst + clamp(src1.x) * width] = src0.., extra = count | width << 16
    Ret,
    Discard,
    Clip,     // discard when any lane of src0 (masked by `mask`) is below zero
    Jcmp,     // goto extra when (src0.x <cmp> src1.x) != negate; mask = cmp | negate << 3,
              // cmp 0 <, 1 <=, 2 >, 3 >=, 4 ==, 5 !=
    Count_
};

struct Instr {
    Op op = Op::Mov;
    std::uint8_t mask = 0xF;
    std::uint8_t swz[3] = {0xE4, 0xE4, 0xE4};
    std::uint16_t dst = 0;
    std::uint16_t src[3] = {0, 0, 0};
    std::uint32_t extra = 0;
};

constexpr std::uint8_t kIdentity = 0xE4;  // x y z w
constexpr unsigned kInputRegisters = kMaxTexcoords + kMaxColors + 1;  // texcoords, colours, vpos
constexpr unsigned kMaxRegisters = 16384;
constexpr unsigned kMaxInstructions = 1u << 20;
constexpr unsigned kMaxLoops = 4096;

// An instruction as the interpreter runs it: swizzles spread into lane indices and the
// write mask as a lane-select vector.
typedef float V4 __attribute__((vector_size(16)));
typedef std::int32_t V4i __attribute__((vector_size(16)));

struct ExecInstr {
    V4i mask;  // all-ones lanes are written
    Op op;
    std::uint8_t cmp;  // Jcmp
    bool negate;       // Jcmp
    bool fullWrite;
    bool identity[3];
    std::uint8_t lane[3][4];
    std::uint16_t dst;
    std::uint16_t src[3];
    std::uint32_t extra;
};

struct ProgramData {
    std::uint32_t constants = 0;  // c registers read
    std::vector<float> literals;  // 4 floats per literal register
    std::uint32_t inputMask = 0;  // bit n: input register n is read
    std::uint32_t registers = 0;  // whole file
    std::uint32_t output = 0;     // register holding the colour at the end
    std::uint32_t loops = 0;
    std::uint32_t samplerMask = 0;
    std::vector<Instr> code;
    std::vector<ExecInstr> exec;  // made from `code` when a program is loaded

    std::uint32_t literalBase() const { return constants; }
    std::uint32_t inputBase() const { return constants + static_cast<std::uint32_t>(literals.size() / 4); }
};

// Input register numbers relative to inputBase().
constexpr unsigned kInTexcoord0 = 0;
constexpr unsigned kInColor0 = kMaxTexcoords;
constexpr unsigned kInVPos = kMaxTexcoords + kMaxColors;

std::vector<std::uint32_t> encodeProgram(const ProgramData& p);
bool decodeProgram(const std::uint32_t* code, std::size_t tokens, ProgramData& out, std::string& why);
// Checks every index, target and count; the interpreter relies on it.
bool validateProgram(const ProgramData& p, std::string& why);
void prepareExec(ProgramData& p);

}  // namespace hlsl
