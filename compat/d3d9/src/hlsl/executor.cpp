/*
 * Interprets a decoded pixel program, one pixel per call to run. Everything lives in one array of
 * four-float registers: constants at the start, literals and inputs at bases given by the program,
 * and the result in its output register. The constructor allocates the array and writes the
 * literals, setConstants fills the constants for a draw, and run copies in the inputs, steps
 * through the instructions and reads the output. Registers and loop counters are reused from pixel
 * to pixel, so an Executor must not be run by two threads at once.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "bytecode.h"

namespace hlsl {

namespace {

// Turns a float into an index from 0 to count - 1. With count 4, -1 gives 0, 2.7 gives 2 and 9
// gives 3. The range is tested before the cast because converting an out-of-range float to an
// integer is undefined. count must be at least 1.
inline std::uint32_t clampIndex(float v, std::uint32_t count) {
    if (!(v >= 0.0f)) return 0;  // negative or NaN
    if (v >= static_cast<float>(count)) return count - 1;
    return static_cast<std::uint32_t>(v);
}

inline float boolf(bool b) { return b ? 1.0f : 0.0f; }

// Registers are read and written as whole vectors; a swizzled read gathers single lanes.
// Writing lanes one by one and reading them back as a vector would stall the CPU's
// store forwarding on every instruction.
inline V4 fetch(const V4* R, const ExecInstr& I, int s) {
    // s picks the source operand. Without a swizzle the whole register is returned; otherwise
    // lane[s] names the source lane for each result lane.
    const V4& r = R[I.src[s]];
    if (I.identity[s]) return r;
    const std::uint8_t* l = I.lane[s];
    return V4{r[l[0]], r[l[1]], r[l[2]], r[l[3]]};
}

inline void put(V4* R, const ExecInstr& I, V4 v) {
    if (I.fullWrite) {
        R[I.dst] = v;
    } else {
        // Merges through integer vectors, as bitwise operators do not apply to floats. Mask lanes
        // are all ones to take the new value and zero to keep the old: old (1, 2, 3, 4) and new
        // (9, 8, 7, 6) with the first and last lanes set give (9, 2, 3, 6).
        V4i old = std::bit_cast<V4i>(R[I.dst]);
        V4i nv = std::bit_cast<V4i>(v);
        V4i m = I.mask;
        R[I.dst] = std::bit_cast<V4>((old & ~m) | (nv & m));
    }
}

// The map helpers apply a scalar function lane by lane, for operations that have no vector
// operator.
template <typename F>
inline V4 map1(V4 a, F f) {
    return V4{f(a[0]), f(a[1]), f(a[2]), f(a[3])};
}
template <typename F>
inline V4 map2(V4 a, V4 b, F f) {
    return V4{f(a[0], b[0]), f(a[1], b[1]), f(a[2], b[2]), f(a[3], b[3])};
}
template <typename F>
inline V4 map3(V4 a, V4 b, V4 c, F f) {
    return V4{f(a[0], b[0], c[0]), f(a[1], b[1], c[1]), f(a[2], b[2], c[2]), f(a[3], b[3], c[3])};
}
inline V4 splat(float x) { return V4{x, x, x, x}; }

}  // namespace

Executor::Executor(std::shared_ptr<const Program> program) : m_program(std::move(program)) {
    const ProgramData& p = m_program->data();
    // One spare register's worth of floats leaves room to move the start up to a 16-byte boundary.
    m_storage.assign(static_cast<std::size_t>(p.registers) * 4 + 4, 0.0f);
    auto addr = reinterpret_cast<std::uintptr_t>(m_storage.data());
    // Skips to the next multiple of 16, which access through V4 needs. An address ending in 8
    // gives 8 bytes, so two floats are skipped; an aligned address skips none.
    m_regs = m_storage.data() + ((16 - (addr & 15)) & 15) / sizeof(float);
    // Written once per executor and not restored by run, so instructions must not target these
    // registers: a change would carry over to the following pixels.
    std::copy(p.literals.begin(), p.literals.end(), m_regs + static_cast<std::ptrdiff_t>(p.literalBase()) * 4);
    m_loops.assign(p.loops, 0);
}

Executor::~Executor() = default;

// Loads the constants for a draw; count is in registers, not floats. Ones the program does not use
// are ignored, and missing ones become zero so that values of an earlier draw cannot remain. A
// program with 10 constants given 4 copies 16 floats and clears 24. A null pointer clears them
// all.
void Executor::setConstants(const float* registers, std::size_t count) {
    const std::size_t n = m_program->data().constants;
    const std::size_t have = registers ? std::min(n, count) : 0;
    if (have) std::memcpy(m_regs, registers, have * 4 * sizeof(float));
    std::fill(m_regs + have * 4, m_regs + n * 4, 0.0f);
}

// Returns false if the pixel was discarded, in which case out is not written. Apart from the
// inputs nothing is reset here, so a program has to write its temporaries before reading them.
bool Executor::run(const PixelInput& in, TextureSampler& sampler, float out[4]) {
    const ProgramData& p = m_program->data();
    V4* R = reinterpret_cast<V4*>(m_regs);

    // Inputs the program reads.
    V4* inputs = R + p.inputBase();
    // inputMask has one bit per input slot; copying just the marked ones saves work on each pixel.
    for (unsigned i = 0; i < kMaxTexcoords; ++i)
        if (p.inputMask & (1u << (kInTexcoord0 + i))) {
            const float* t = in.texcoord[i];
            inputs[kInTexcoord0 + i] = V4{t[0], t[1], t[2], t[3]};
        }
    for (unsigned i = 0; i < kMaxColors; ++i)
        if (p.inputMask & (1u << (kInColor0 + i))) {
            const float* c = in.color[i];
            inputs[kInColor0 + i] = V4{c[0], c[1], c[2], c[3]};
        }
    if (p.inputMask & (1u << kInVPos)) inputs[kInVPos] = V4{in.vpos[0], in.vpos[1], 0.0f, 0.0f};

    // Shared by all loops of this pixel. It bounds the total work of nested loops, which the cap
    // on each single loop would let multiply.
    std::uint32_t budget = kPixelIterationBudget;
    const ExecInstr* code = p.exec.data();
    const std::uint32_t n = static_cast<std::uint32_t>(p.exec.size());
    std::uint32_t pc = 0;
    // Threaded dispatch: every instruction jumps straight to the next one's code.
    static const void* const kLabels[] = {
        &&L_Mov,
        &&L_Add,
        &&L_Sub,
        &&L_Mul,
        &&L_Div,
        &&L_Mad,
        &&L_Min,
        &&L_Max,
        &&L_Neg,
        &&L_Abs,
        &&L_Sqrt,
        &&L_Rsq,
        &&L_Rcp,
        &&L_Exp,
        &&L_Exp2,
        &&L_Log,
        &&L_Log2,
        &&L_Pow,
        &&L_Frac,
        &&L_Floor,
        &&L_Ceil,
        &&L_Trunc,
        &&L_Round,
        &&L_Sin,
        &&L_Cos,
        &&L_Sat,
        &&L_Clamp,
        &&L_Lerp,
        &&L_Step,
        &&L_Smooth,
        &&L_Sign,
        &&L_Fmod,
        &&L_Dp2,
        &&L_Dp3,
        &&L_Dp4,
        &&L_Slt,
        &&L_Sle,
        &&L_Sgt,
        &&L_Sge,
        &&L_Seq,
        &&L_Sne,
        &&L_And,
        &&L_Or,
        &&L_Not,
        &&L_Sel,
        &&L_Tex,
        &&L_Jmp,
        &&L_Jz,
        &&L_Jnz,
        &&L_LoopEnter,
        &&L_LoopCheck,
        &&L_Load,
        &&L_Store,
        &&L_Ret,
        &&L_Discard,
        &&L_Clip,
        &&L_Jcmp,
        &&L_Count_};
    // The table is indexed by the numeric value of Op, so its order must match the enum exactly.
    // This check catches a missing or extra label but not two that are swapped.
    static_assert(sizeof(kLabels) / sizeof(kLabels[0]) == static_cast<std::size_t>(Op::Count_) + 1);
    const ExecInstr* ip = nullptr;
// pc already points past the current instruction when its code runs, so a jump just overwrites pc
// with its target. Reaching n ends the program normally. op must be a valid Op value, as it
// indexes the table directly.
#define NEXT()                            \
    do {                                  \
        if (pc >= n) goto done;           \
        ip = &code[pc++];                 \
        goto* kLabels[static_cast<int>(ip->op)]; \
    } while (0)
#define I (*ip)
    NEXT();
    {
        L_Mov: put(R, I, fetch(R, I, 0)); NEXT();
        L_Add: put(R, I, fetch(R, I, 0) + fetch(R, I, 1)); NEXT();
        L_Sub: put(R, I, fetch(R, I, 0) - fetch(R, I, 1)); NEXT();
        L_Mul: put(R, I, fetch(R, I, 0) * fetch(R, I, 1)); NEXT();
        L_Div: put(R, I, fetch(R, I, 0) / fetch(R, I, 1)); NEXT();
        L_Mad: put(R, I, fetch(R, I, 0) * fetch(R, I, 1) + fetch(R, I, 2)); NEXT();
        // fmin and fmax return the other operand when one is NaN, unlike a plain comparison, whose
        // result would depend on operand order.
        L_Min: put(R, I, map2(fetch(R, I, 0), fetch(R, I, 1), [](float x, float y) { return std::fmin(x, y); })); NEXT();
        L_Max: put(R, I, map2(fetch(R, I, 0), fetch(R, I, 1), [](float x, float y) { return std::fmax(x, y); })); NEXT();
        L_Neg: put(R, I, -fetch(R, I, 0)); NEXT();
        L_Abs: put(R, I, map1(fetch(R, I, 0), [](float x) { return std::fabs(x); })); NEXT();
        L_Sqrt: put(R, I, map1(fetch(R, I, 0), [](float x) { return std::sqrt(x); })); NEXT();
        // Zero gives infinity and a negative input gives NaN; neither stops the program.
        L_Rsq: put(R, I, map1(fetch(R, I, 0), [](float x) { return 1.0f / std::sqrt(x); })); NEXT();
        L_Rcp: put(R, I, splat(1.0f) / fetch(R, I, 0)); NEXT();
        L_Exp: put(R, I, map1(fetch(R, I, 0), [](float x) { return std::exp(x); })); NEXT();
        L_Exp2: put(R, I, map1(fetch(R, I, 0), [](float x) { return std::exp2(x); })); NEXT();
        L_Log: put(R, I, map1(fetch(R, I, 0), [](float x) { return std::log(x); })); NEXT();
        L_Log2: put(R, I, map1(fetch(R, I, 0), [](float x) { return std::log2(x); })); NEXT();
        L_Pow: put(R, I, map2(fetch(R, I, 0), fetch(R, I, 1), [](float x, float y) { return std::pow(x, y); })); NEXT();
        // Measured from the floor, so negative input still gives a fraction from below: -0.25
        // becomes 0.75.
        L_Frac: put(R, I, map1(fetch(R, I, 0), [](float x) { return x - std::floor(x); })); NEXT();
        L_Floor: put(R, I, map1(fetch(R, I, 0), [](float x) { return std::floor(x); })); NEXT();
        L_Ceil: put(R, I, map1(fetch(R, I, 0), [](float x) { return std::ceil(x); })); NEXT();
        L_Trunc: put(R, I, map1(fetch(R, I, 0), [](float x) { return std::trunc(x); })); NEXT();
        // Follows the current rounding mode; in the default one halves go to the even neighbour,
        // so 2.5 gives 2 and 3.5 gives 4.
        L_Round: put(R, I, map1(fetch(R, I, 0), [](float x) { return std::nearbyint(x); })); NEXT();
        L_Sin: put(R, I, map1(fetch(R, I, 0), [](float x) { return std::sin(x); })); NEXT();
        L_Cos: put(R, I, map1(fetch(R, I, 0), [](float x) { return std::cos(x); })); NEXT();
        L_Sat:
            // fmax runs first and turns NaN into 0, so a saturated result is a number from 0 to 1.
            put(R, I, map1(fetch(R, I, 0), [](float x) { return std::fmin(std::fmax(x, 0.0f), 1.0f); }));
            NEXT();
        L_Clamp:
            // The upper bound is applied last and wins if the bounds are reversed.
            put(R, I, map3(fetch(R, I, 0), fetch(R, I, 1), fetch(R, I, 2),
                           [](float x, float lo, float hi) { return std::fmin(std::fmax(x, lo), hi); }));
            NEXT();
        L_Lerp: {
            // Kept in a local because it is used twice. The result is complete before put runs, so
            // the destination may also be a source.
            V4 a = fetch(R, I, 0);
            put(R, I, a + (fetch(R, I, 1) - a) * fetch(R, I, 2));
            NEXT();
        }
        L_Step:
            // The edge is the first operand, and a value equal to it counts as reached.
            put(R, I, map2(fetch(R, I, 0), fetch(R, I, 1), [](float e, float x) { return boolf(x >= e); }));
            NEXT();
        L_Smooth:
            put(R, I, map3(fetch(R, I, 0), fetch(R, I, 1), fetch(R, I, 2), [](float lo, float hi, float x) {
                    // With bounds 0 and 2 and x = 0.5, t is 0.25 and the result is 0.0625 * 2.5 =
                    // 0.15625. If the bounds and x are all equal, 0 / 0 gives NaN, which the next
                    // line turns into 0.
                    float t = (x - lo) / (hi - lo);
                    t = std::fmin(std::fmax(t, 0.0f), 1.0f);
                    return t * t * (3.0f - 2.0f * t);
                }));
            NEXT();
        L_Sign:
            put(R, I, map1(fetch(R, I, 0), [](float x) { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }));
            NEXT();
        // The result takes the sign of the first operand: -5 and 3 give -2.
        L_Fmod: put(R, I, map2(fetch(R, I, 0), fetch(R, I, 1), [](float x, float y) { return std::fmod(x, y); })); NEXT();
        L_Dp2: {
            V4 m = fetch(R, I, 0) * fetch(R, I, 1);
            // The sum goes to each lane, so the write mask alone decides where it lands. Dp3 and
            // Dp4 do the same.
            put(R, I, splat(m[0] + m[1]));
            NEXT();
        }
        L_Dp3: {
            V4 m = fetch(R, I, 0) * fetch(R, I, 1);
            put(R, I, splat(m[0] + m[1] + m[2]));
            NEXT();
        }
        L_Dp4: {
            V4 m = fetch(R, I, 0) * fetch(R, I, 1);
            put(R, I, splat(m[0] + m[1] + m[2] + m[3]));
            NEXT();
        }
        // Comparisons yield 1 or 0 in each lane. If an operand is NaN they give 0, except Sne,
        // which gives 1.
        L_Slt: put(R, I, map2(fetch(R, I, 0), fetch(R, I, 1), [](float x, float y) { return boolf(x < y); })); NEXT();
        L_Sle: put(R, I, map2(fetch(R, I, 0), fetch(R, I, 1), [](float x, float y) { return boolf(x <= y); })); NEXT();
        L_Sgt: put(R, I, map2(fetch(R, I, 0), fetch(R, I, 1), [](float x, float y) { return boolf(x > y); })); NEXT();
        L_Sge: put(R, I, map2(fetch(R, I, 0), fetch(R, I, 1), [](float x, float y) { return boolf(x >= y); })); NEXT();
        L_Seq: put(R, I, map2(fetch(R, I, 0), fetch(R, I, 1), [](float x, float y) { return boolf(x == y); })); NEXT();
        L_Sne: put(R, I, map2(fetch(R, I, 0), fetch(R, I, 1), [](float x, float y) { return boolf(x != y); })); NEXT();
        L_And:
            // Any non-zero value is true, NaN included.
            put(R, I, map2(fetch(R, I, 0), fetch(R, I, 1), [](float x, float y) { return boolf(x != 0.0f && y != 0.0f); }));
            NEXT();
        L_Or:
            put(R, I, map2(fetch(R, I, 0), fetch(R, I, 1), [](float x, float y) { return boolf(x != 0.0f || y != 0.0f); }));
            NEXT();
        L_Not: put(R, I, map1(fetch(R, I, 0), [](float x) { return boolf(x == 0.0f); })); NEXT();
        L_Sel:
            // Chooses per lane. Both alternatives are already computed by now, so this is no
            // replacement for a branch.
            put(R, I, map3(fetch(R, I, 0), fetch(R, I, 1), fetch(R, I, 2),
                           [](float c, float a, float b) { return c != 0.0f ? a : b; }));
            NEXT();
        L_Tex: {
            V4 uv = fetch(R, I, 0);
            float c[4];
            // extra holds the sampler stage, and just the first two lanes of the operand serve as
            // coordinates.
            sampler.sample(I.extra, uv[0], uv[1], c);
            put(R, I, V4{c[0], c[1], c[2], c[3]});
            NEXT();
        }
        L_Jmp:
            // Targets are absolute instruction indices, not offsets.
            pc = I.extra;
            NEXT();
        L_Jz:
            // Tests a single lane. NaN does not equal zero, so Jz falls through on it and Jnz
            // jumps.
            if (R[I.src[0]][I.lane[0][0]] == 0.0f) pc = I.extra;
            NEXT();
        L_Jnz:
            if (R[I.src[0]][I.lane[0][0]] != 0.0f) pc = I.extra;
            NEXT();
        L_Jcmp: {
            const float a = R[I.src[0]][I.lane[0][0]], b = R[I.src[1]][I.lane[1][0]];
            const bool c = I.cmp == 0   ? a < b
                           : I.cmp == 1 ? a <= b
                           : I.cmp == 2 ? a > b
                           : I.cmp == 3 ? a >= b
                           : I.cmp == 4 ? a == b
                                        : a != b;
            // negate inverts the outcome, which is not the same as the opposite comparison when
            // NaN is involved: a negated a < b jumps on NaN, while a >= b does not.
            if (c != I.negate) pc = I.extra;
            NEXT();
        }
        L_LoopEnter:
            // Starts the count afresh on each entry, so an inner loop gets its full allowance on
            // every pass of the outer one.
            m_loops[I.extra] = 0;
            NEXT();
        L_LoopCheck:
            // The counter slot is in src[0] here, because extra holds the exit target. The check
            // lets kLoopCap passes through; the next one, or an empty budget, leaves the loop and
            // execution goes on after it instead of failing the pixel.
            if (++m_loops[I.src[0]] > kLoopCap || budget == 0) {
                m_hitCap = true;
                pc = I.extra;
            } else {
                --budget;
            }
            NEXT();
        L_Load: {
            // Reads an array element chosen at run time. extra packs the element count in its low
            // 16 bits and the registers per element above them: 0x00030004 means 4 elements of 3
            // registers, so index 2.9 becomes 2 and copying starts 6 registers past src[0].
            // Clamping keeps the read inside the array.
            const std::uint32_t count = I.extra & 0xFFFF, width = I.extra >> 16;
            const std::uint32_t idx = clampIndex(R[I.src[1]][I.lane[1][0]], count);
            const V4* from = R + I.src[0] + static_cast<std::size_t>(idx) * width;
            V4* to = R + I.dst;
            if (width == 1) *to = *from;
            else std::memmove(to, from, static_cast<std::size_t>(width) * sizeof(V4));
            NEXT();
        }
        L_Store: {
            const std::uint32_t count = I.extra & 0xFFFF, width = I.extra >> 16;
            const std::uint32_t idx = clampIndex(R[I.src[1]][I.lane[1][0]], count);
            // Mirror of Load: the index now moves the destination, and the clamp keeps the write
            // inside the array.
            V4* to = R + I.dst + static_cast<std::size_t>(idx) * width;
            const V4* from = R + I.src[0];
            if (width == 1) *to = *from;
            else std::memmove(to, from, static_cast<std::size_t>(width) * sizeof(V4));
            NEXT();
        }
        L_Ret:
            // Makes the next dispatch go to done, so an early return still delivers the output
            // register.
            pc = n;
            NEXT();
        L_Discard:
            return false;
        L_Clip: {
            V4 a = fetch(R, I, 0);
            for (int k = 0; k < 4; ++k)
                if (I.mask[k] && a[k] < 0.0f) return false;
            NEXT();
        }
        L_Count_:
            // Fills the table's last slot and does nothing but move on.
            NEXT();
    }
#undef I
#undef NEXT
done:
    // Read once the program has ended, so the last value written to the output register is the one
    // that counts.
    const V4& o = R[p.output];
    out[0] = o[0];
    out[1] = o[1];
    out[2] = o[2];
    out[3] = o[3];
    return true;
}

}  // namespace hlsl
