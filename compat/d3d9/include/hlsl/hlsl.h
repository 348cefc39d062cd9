// Compiler and per-pixel interpreter for the HLSL subset that the engine's pixel
// programs use. The compiler turns source text into a token stream (the "shader code"
// a device keeps) plus a constant table; the interpreter decodes such a stream once
// and runs it for every pixel.
//
// Code stream layout: the ps_3_0 version token 0xFFFF0300, one or more comment blocks
// (0x0000FFFE | length << 16, then `length` tokens) carrying the program, and the end
// token 0x0000FFFF. Every payload token has a non-zero top byte, so the end token
// appears nowhere else in the stream.
//
// Register model: every uniform (float, int and bool alike) lives in the float4
// constant registers c0, c1, ...; one register per scalar, vector or matrix row, one
// or more per array element. Matrices are stored row by row, and the constant setters
// take matrix elements row by row: a float3x3 set from nine floats gets rows
// (f0 f1 f2), (f3 f4 f5), (f6 f7 f8), and mul(float3 v, M) is v.x*row0 + v.y*row1 +
// v.z*row2. Samplers take s0, s1, ... (or the register they name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hlsl {

// A loop stops after this many iterations, and a pixel after this many loop
// iterations in all: a program from data never hangs its caller.
constexpr unsigned kLoopCap = 1024;
constexpr unsigned kPixelIterationBudget = 65536;

// Ranges of the register files the interpreter honours.
constexpr unsigned kMaxFloatConstants = 224;
constexpr unsigned kMaxSamplers = 16;
constexpr unsigned kMaxTexcoords = 8;
constexpr unsigned kMaxColors = 2;

enum class RegisterSet { Bool, Int4, Float4, Sampler };
enum class ParamClass { Scalar, Vector, MatrixRows, MatrixColumns, Object, Struct };
enum class ParamType { Void, Bool, Int, Float, Sampler, Sampler2D };

// One entry of a program's constant table.
struct ConstantDesc {
    std::string name;
    RegisterSet registerSet = RegisterSet::Float4;
    unsigned registerIndex = 0;
    unsigned registerCount = 0;
    ParamClass cls = ParamClass::Scalar;
    ParamType type = ParamType::Float;
    unsigned rows = 1;
    unsigned columns = 1;
    unsigned elements = 1;  // 1 unless an array
    // registerCount x 4 floats when the declaration has an initialiser, else empty.
    std::vector<float> defaultValue;

    unsigned componentCount() const { return rows * columns * elements; }
};

struct CompiledShader {
    std::vector<std::uint32_t> code;  // token stream, ends with 0x0000FFFF
    std::vector<ConstantDesc> constants;
};

// Compiles the function `entry` of `source` for `profile`. Pixel profiles ps_2_0,
// ps_2_a, ps_2_b and ps_3_0 are accepted; vertex profiles are refused. On failure
// returns false and `errors` holds one line per message, each naming the line and
// column: "(12,5): error: ...".
bool compile(std::string_view source, std::string_view entry, std::string_view profile,
             CompiledShader& out, std::string& errors);

// Spreads `count` values over the registers of constant `c` in its component order
// (array elements, then rows, then columns), one register per scalar, vector, matrix
// row or array element; lanes past a row's width are zero. Values are converted to the
// constant's type (int truncates, bool is 0 or 1). At most the constant's components
// are taken. Returns the number of registers filled ((count rounded up to whole rows));
// `registers` receives that many x 4 floats.
unsigned packConstant(const ConstantDesc& c, const float* values, unsigned count,
                      std::vector<float>& registers);

// Length in tokens of a code stream up to and including its end token, skipping comment
// blocks; 0 when the stream is not terminated within `maxTokens`.
std::size_t codeLength(const std::uint32_t* code, std::size_t maxTokens);

// What the interpreter reads per pixel. Only the inputs the program declares are read.
struct PixelInput {
    float texcoord[kMaxTexcoords][4] = {};
    float color[kMaxColors][4] = {};
    float vpos[2] = {};  // the pixel's integer coordinates
};

class TextureSampler {
public:
    virtual ~TextureSampler() = default;
    // Filtered colour (r, g, b, a in 0..1) of the texture on `stage` at (u, v); a stage
    // without texture gives what the device decides (usually 0, 0, 0, 1).
    virtual void sample(unsigned stage, float u, float v, float rgba[4]) = 0;
};

struct ProgramData;

// A decoded, checked program, shared by the executors that run it.
class Program {
public:
    // Decodes a code stream made by compile(). Returns null (and a reason) for anything
    // else or for a damaged stream.
    static std::shared_ptr<const Program> load(const std::uint32_t* code, std::size_t tokens,
                                               std::string* error = nullptr);
    ~Program();

    unsigned floatConstantCount() const;  // c registers the program reads
    unsigned samplerMask() const;         // bit n: samples stage n
    unsigned instructionCount() const;
    bool readsVPos() const;

    const ProgramData& data() const { return *m_data; }

private:
    explicit Program(std::unique_ptr<ProgramData> data);
    std::unique_ptr<ProgramData> m_data;
};

// Runs one program per pixel. Holds the registers, so one executor per thread.
class Executor {
public:
    explicit Executor(std::shared_ptr<const Program> program);
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // Copies the float4 constant registers c0.. (`count` registers); registers the
    // program reads beyond `count` read as zero. Call when the constants change.
    void setConstants(const float* registers, std::size_t count);

    // Runs the program for one pixel. Returns false when the pixel is discarded;
    // otherwise `out` holds the colour (not clamped).
    bool run(const PixelInput& in, TextureSampler& sampler, float out[4]);

    // Whether any loop stopped at the cap since the executor was made.
    bool hitLoopCap() const { return m_hitCap; }
    const Program& program() const { return *m_program; }

private:
    std::shared_ptr<const Program> m_program;
    std::vector<float> m_storage;  // the register file, 4 floats per register
    float* m_regs = nullptr;       // its start, 16-byte aligned
    std::vector<std::uint32_t> m_loops;
    bool m_hitCap = false;
};

}  // namespace hlsl
