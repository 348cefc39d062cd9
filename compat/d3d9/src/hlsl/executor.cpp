#include <algorithm>
#include <cmath>
#include <cstring>

#include "bytecode.h"

namespace hlsl {

namespace {

inline std::uint32_t clampIndex(float v, std::uint32_t count) {
    if (!(v >= 0.0f)) return 0;  // negative or NaN
    if (v >= static_cast<float>(count)) return count - 1;
    return static_cast<std::uint32_t>(v);
}

inline float boolf(bool b) { return b ? 1.0f : 0.0f; }

}  // namespace

Executor::Executor(std::shared_ptr<const Program> program) : m_program(std::move(program)) {
    const ProgramData& p = m_program->data();
    m_regs.assign(static_cast<std::size_t>(p.registers) * 4, 0.0f);
    std::copy(p.literals.begin(), p.literals.end(), m_regs.begin() + static_cast<std::ptrdiff_t>(p.literalBase()) * 4);
    m_loops.assign(p.loops, 0);
}

Executor::~Executor() = default;

void Executor::setConstants(const float* registers, std::size_t count) {
    const std::size_t n = m_program->data().constants;
    const std::size_t have = registers ? std::min(n, count) : 0;
    if (have) std::memcpy(m_regs.data(), registers, have * 4 * sizeof(float));
    std::fill(m_regs.begin() + static_cast<std::ptrdiff_t>(have * 4), m_regs.begin() + static_cast<std::ptrdiff_t>(n * 4),
              0.0f);
}

bool Executor::run(const PixelInput& in, TextureSampler& sampler, float out[4]) {
    const ProgramData& p = m_program->data();
    float* R = m_regs.data();

    // Inputs the program reads.
    float* inputs = R + static_cast<std::size_t>(p.inputBase()) * 4;
    for (unsigned i = 0; i < kMaxTexcoords; ++i)
        if (p.inputMask & (1u << (kInTexcoord0 + i))) std::memcpy(inputs + (kInTexcoord0 + i) * 4, in.texcoord[i], 16);
    for (unsigned i = 0; i < kMaxColors; ++i)
        if (p.inputMask & (1u << (kInColor0 + i))) std::memcpy(inputs + (kInColor0 + i) * 4, in.color[i], 16);
    if (p.inputMask & (1u << kInVPos)) {
        float* v = inputs + kInVPos * 4;
        v[0] = in.vpos[0];
        v[1] = in.vpos[1];
        v[2] = 0.0f;
        v[3] = 0.0f;
    }

    std::uint32_t budget = kPixelIterationBudget;
    const Instr* code = p.code.data();
    const std::uint32_t n = static_cast<std::uint32_t>(p.code.size());
    std::uint32_t pc = 0;
    while (pc < n) {
        const Instr& I = code[pc++];
        const float* a = R + static_cast<std::size_t>(I.src[0]) * 4;
        const float* b = R + static_cast<std::size_t>(I.src[1]) * 4;
        const float* c = R + static_cast<std::size_t>(I.src[2]) * 4;
        float A[4], B[4], C[4], res[4];
        auto fetchA = [&] {
            for (int k = 0; k < 4; ++k) A[k] = a[(I.swz[0] >> (2 * k)) & 3];
        };
        auto fetchB = [&] {
            for (int k = 0; k < 4; ++k) B[k] = b[(I.swz[1] >> (2 * k)) & 3];
        };
        auto fetchC = [&] {
            for (int k = 0; k < 4; ++k) C[k] = c[(I.swz[2] >> (2 * k)) & 3];
        };
#define UNARY(expr)                                     \
    fetchA();                                           \
    for (int k = 0; k < 4; ++k) { float x = A[k]; res[k] = (expr); } \
    break
#define BINARY(expr)                                                 \
    fetchA();                                                        \
    fetchB();                                                        \
    for (int k = 0; k < 4; ++k) { float x = A[k], y = B[k]; res[k] = (expr); } \
    break
#define TERNARY(expr)                                                              \
    fetchA();                                                                      \
    fetchB();                                                                      \
    fetchC();                                                                      \
    for (int k = 0; k < 4; ++k) { float x = A[k], y = B[k], z = C[k]; res[k] = (expr); } \
    break
        switch (I.op) {
        case Op::Mov: UNARY(x);
        case Op::Add: BINARY(x + y);
        case Op::Sub: BINARY(x - y);
        case Op::Mul: BINARY(x * y);
        case Op::Div: BINARY(x / y);
        case Op::Mad: TERNARY(x * y + z);
        case Op::Min: BINARY(std::fmin(x, y));
        case Op::Max: BINARY(std::fmax(x, y));
        case Op::Neg: UNARY(-x);
        case Op::Abs: UNARY(std::fabs(x));
        case Op::Sqrt: UNARY(std::sqrt(x));
        case Op::Rsq: UNARY(1.0f / std::sqrt(x));
        case Op::Rcp: UNARY(1.0f / x);
        case Op::Exp: UNARY(std::exp(x));
        case Op::Exp2: UNARY(std::exp2(x));
        case Op::Log: UNARY(std::log(x));
        case Op::Log2: UNARY(std::log2(x));
        case Op::Pow: BINARY(std::pow(x, y));
        case Op::Frac: UNARY(x - std::floor(x));
        case Op::Floor: UNARY(std::floor(x));
        case Op::Ceil: UNARY(std::ceil(x));
        case Op::Trunc: UNARY(std::trunc(x));
        case Op::Round: UNARY(std::nearbyint(x));
        case Op::Sin: UNARY(std::sin(x));
        case Op::Cos: UNARY(std::cos(x));
        case Op::Sat: UNARY(std::fmin(std::fmax(x, 0.0f), 1.0f));
        case Op::Clamp: TERNARY(std::fmin(std::fmax(x, y), z));
        case Op::Lerp: TERNARY(x + (y - x) * z);
        case Op::Step: BINARY(boolf(y >= x));
        case Op::Smooth: TERNARY([&] {
            float t = (z - x) / (y - x);
            t = std::fmin(std::fmax(t, 0.0f), 1.0f);
            return t * t * (3.0f - 2.0f * t);
        }());
        case Op::Sign: UNARY(x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f));
        case Op::Fmod: BINARY(std::fmod(x, y));
        case Op::Dp2:
            fetchA();
            fetchB();
            res[0] = res[1] = res[2] = res[3] = A[0] * B[0] + A[1] * B[1];
            break;
        case Op::Dp3:
            fetchA();
            fetchB();
            res[0] = res[1] = res[2] = res[3] = A[0] * B[0] + A[1] * B[1] + A[2] * B[2];
            break;
        case Op::Dp4:
            fetchA();
            fetchB();
            res[0] = res[1] = res[2] = res[3] = A[0] * B[0] + A[1] * B[1] + A[2] * B[2] + A[3] * B[3];
            break;
        case Op::Slt: BINARY(boolf(x < y));
        case Op::Sle: BINARY(boolf(x <= y));
        case Op::Sgt: BINARY(boolf(x > y));
        case Op::Sge: BINARY(boolf(x >= y));
        case Op::Seq: BINARY(boolf(x == y));
        case Op::Sne: BINARY(boolf(x != y));
        case Op::And: BINARY(boolf(x != 0.0f && y != 0.0f));
        case Op::Or: BINARY(boolf(x != 0.0f || y != 0.0f));
        case Op::Not: UNARY(boolf(x == 0.0f));
        case Op::Sel: TERNARY(x != 0.0f ? y : z);
        case Op::Tex:
            fetchA();
            sampler.sample(I.extra, A[0], A[1], res);
            break;
        case Op::Jmp:
            pc = I.extra;
            continue;
        case Op::Jz:
            if (a[I.swz[0] & 3] == 0.0f) pc = I.extra;
            continue;
        case Op::Jnz:
            if (a[I.swz[0] & 3] != 0.0f) pc = I.extra;
            continue;
        case Op::LoopEnter:
            m_loops[I.extra] = 0;
            continue;
        case Op::LoopCheck:
            if (++m_loops[I.src[0]] > kLoopCap || budget == 0) {
                m_hitCap = true;
                pc = I.extra;
            } else {
                --budget;
            }
            continue;
        case Op::Load: {
            const std::uint32_t count = I.extra & 0xFFFF, width = I.extra >> 16;
            const std::uint32_t idx = clampIndex(b[I.swz[1] & 3], count);
            std::memmove(R + static_cast<std::size_t>(I.dst) * 4,
                         R + (static_cast<std::size_t>(I.src[0]) + static_cast<std::size_t>(idx) * width) * 4,
                         static_cast<std::size_t>(width) * 16);
            continue;
        }
        case Op::Store: {
            const std::uint32_t count = I.extra & 0xFFFF, width = I.extra >> 16;
            const std::uint32_t idx = clampIndex(b[I.swz[1] & 3], count);
            std::memmove(R + (static_cast<std::size_t>(I.dst) + static_cast<std::size_t>(idx) * width) * 4,
                         R + static_cast<std::size_t>(I.src[0]) * 4, static_cast<std::size_t>(width) * 16);
            continue;
        }
        case Op::Ret:
            pc = n;
            continue;
        case Op::Discard:
            return false;
        case Op::Clip:
            fetchA();
            for (int k = 0; k < 4; ++k)
                if ((I.mask >> k & 1) && A[k] < 0.0f) return false;
            continue;
        case Op::Count_:
            continue;
        }
#undef UNARY
#undef BINARY
#undef TERNARY
        float* d = R + static_cast<std::size_t>(I.dst) * 4;
        for (int k = 0; k < 4; ++k)
            if (I.mask >> k & 1) d[k] = res[k];
    }
    std::memcpy(out, R + static_cast<std::size_t>(p.output) * 4, 16);
    return true;
}

}  // namespace hlsl
