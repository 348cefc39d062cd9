// Compile errors, the constant table and the code stream.
#include "hlsl_test_util.h"

using namespace hlsl_test;

namespace {

const char* const kMainOpen = "float4 main(float2 t : TEXCOORD0) : COLOR\n{\n";

struct ErrorCase {
    const char* name;
    std::string source;
    // With a column the text pins the exact token; with a line alone the column may change without
    // breaking the case.
    const char* where;  // "(line," or "(line,col)"
    const char* text;
};

}  // namespace

// Each message must contain both the position and the text of its case. Matching by substring
// leaves the rest of the wording free.
TEST(HlslCompile, ErrorsNameTheLine) {
    const ErrorCase cases[] = {
        {"missing semicolon", std::string(kMainOpen) + "float4 c = 1\nreturn c;\n}\n", "(4,1)", "syntax error"},
        {"unbalanced brace", std::string(kMainOpen) + "return 1;\n", "(4,", "expected '}'"},
        {"undeclared identifier", std::string(kMainOpen) + "\n\nreturn missing;\n}\n", "(5,8)",
         "undeclared identifier 'missing'"},
        {"unknown function", std::string(kMainOpen) + "return tex3D(t);\n}\n", "(3,8)", "unknown function 'tex3D'"},
        {"bad swizzle", std::string(kMainOpen) + "return t.xq.xxxx;\n}\n", "(3,", "invalid swizzle"},
        {"swizzle out of range", std::string(kMainOpen) + "return t.z;\n}\n", "(3,", "out of range"},
        {"assign to uniform", "float4 c;\n" + std::string(kMainOpen) + "c = 1;\nreturn c;\n}\n", "(4,", "uniform"},
        {"wrong constructor size", std::string(kMainOpen) + "return float4(t, t, t);\n}\n", "(3,8)", "needs 4 values"},
        {"incompatible conversion", std::string(kMainOpen) + "float4 v = float4x4(1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1);\nreturn v;\n}\n",
         "(3,", "cannot convert"},
        {"not all paths return", std::string(kMainOpen) + "if (t.x > 0) return 1;\n}\n", "(1,8)", "not all control paths"},
        {"break outside a loop", std::string(kMainOpen) + "break;\nreturn 1;\n}\n", "(3,1)", "'break' outside a loop"},
        {"recursion", "float f(float x) { return f(x); }\n" + std::string(kMainOpen) + "return f(1);\n}\n", "(1,27)",
         "recursive"},
        {"bitwise operator", std::string(kMainOpen) + "int a = 3;\nreturn a & 1;\n}\n", "(4,10)", "bitwise"},
        {"entry point missing", "float4 other() : COLOR { return 1; }\n", "", "entry point 'main' not found"},
        {"no output semantic", "float4 main(float2 t : TEXCOORD0)\n{ return 1; }\n", "(1,8)", "semantic COLOR"},
        {"input without semantic", "float4 main(float2 t) : COLOR\n{ return 1; }\n", "(1,20)", "input semantic"},
        {"preprocessor", "#define X 1\n" + std::string(kMainOpen) + "return 1;\n}\n", "(1,1)", "preprocessor"},
        {"bad character", std::string(kMainOpen) + "return 1 @ 2;\n}\n", "(3,10)", "unexpected character"},
        {"unterminated comment", std::string(kMainOpen) + "/* open\nreturn 1;\n}\n", "(3,1)", "unterminated comment"},
        {"constant index out of range", "float a[3];\n" + std::string(kMainOpen) + "return a[3];\n}\n", "(4,",
         "out of range"},
        {"non-constant uniform initialiser", "float a = 1;\nfloat b = a * 2;\n" + std::string(kMainOpen) + "return b;\n}\n",
         "(2,", "constant expression"},
        {"explicit register clash", "float4 a : register(c2);\nfloat4 b : register(c2);\n" + std::string(kMainOpen) +
                                        "return a + b;\n}\n",
         "(2,", "already used"},
        {"matrix element swizzle", std::string(kMainOpen) + "float2x2 m = 1;\nreturn m._m00;\n}\n", "(4,", "invalid subscript"},
        {"sampler register kind", "sampler2D s : register(c0);\n" + std::string(kMainOpen) + "return tex2D(s, t);\n}\n",
         "(1,", "not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string errors = compileError(c.source);
        EXPECT_NE(errors.find(c.where), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.text), std::string::npos) << errors;
        // The severity word is checked apart, so a message with the right position and text still
        // has to be marked as an error.
        EXPECT_NE(errors.find("error"), std::string::npos) << errors;
    }
}

TEST(HlslCompile, ProfilesAndEntry) {
    // This source compiles under both pixel profiles, so the failures further down come from the
    // profile or the entry name alone.
    const std::string ok = "float4 main() : COLOR { return 1; }";
    for (const char* p : {"ps_2_0", "ps_3_0"}) {
        hlsl::CompiledShader out;
        std::string errors;
        EXPECT_TRUE(hlsl::compile(ok, "main", p, out, errors)) << p << errors;
    }
    // A vertex profile is recognised and refused with a message of its own, whereas fx_2_0 is
    // called unknown.
    std::string vs = compileError(ok, "vs_3_0");
    EXPECT_NE(vs.find("vertex programs are not supported"), std::string::npos) << vs;
    EXPECT_NE(compileError(ok, "fx_2_0").find("unknown profile"), std::string::npos);
    hlsl::CompiledShader out;
    std::string errors;
    EXPECT_FALSE(hlsl::compile(ok, "nothere", "ps_3_0", out, errors));
    EXPECT_NE(errors.find("entry point 'nothere' not found"), std::string::npos) << errors;
}

// Registers fixed in the source are kept, and the rest fill the lowest free ones in declaration
// order: arr takes c0 to c3, m takes c4 to c6, then n, flag and plain take c7, c8 and c9, just
// below fixedAt at c10. Sampler b gets s0 because a already holds s1.
TEST(HlslCompile, ConstantTableRegistersAndDefaults) {
    Shader s = compileOk(
        "sampler2D a : register(s1);\n"
        "sampler b;\n"
        "float4 fixedAt : register(c10);\n"
        "float3 arr[4] = { 1, 2, 3,  4, 5, 6,  7, 8, 9,  10, 11, 12 };\n"
        "float3x3 m = { 1, 2, 3, 4, 5, 6, 7, 8, 9 };\n"
        "int n = -2.5;\n"
        "bool flag = 3;\n"
        "float plain;\n"
        "static float hidden = 4;\n"
        "float4 main(float2 t : TEXCOORD0) : COLOR { return tex2D(a, t) + tex2D(b, t) + fixedAt + arr[1].x + m[0].x + n "
        "+ flag + plain + hidden; }");
    ASSERT_NE(s.program, nullptr);
    struct Want {
        const char* name;
        hlsl::RegisterSet set;
        // Both are in registers, not floats: an array of four float3 takes four, and a float3x3
        // takes one per row.
        unsigned index, count;
        hlsl::ParamClass cls;
        unsigned rows, columns, elements;
    } wants[] = {
        {"a", hlsl::RegisterSet::Sampler, 1, 1, hlsl::ParamClass::Object, 1, 1, 1},
        {"b", hlsl::RegisterSet::Sampler, 0, 1, hlsl::ParamClass::Object, 1, 1, 1},
        {"fixedAt", hlsl::RegisterSet::Float4, 10, 1, hlsl::ParamClass::Vector, 1, 4, 1},
        {"arr", hlsl::RegisterSet::Float4, 0, 4, hlsl::ParamClass::Vector, 1, 3, 4},
        {"m", hlsl::RegisterSet::Float4, 4, 3, hlsl::ParamClass::MatrixRows, 3, 3, 1},
        {"n", hlsl::RegisterSet::Float4, 7, 1, hlsl::ParamClass::Scalar, 1, 1, 1},
        {"flag", hlsl::RegisterSet::Float4, 8, 1, hlsl::ParamClass::Scalar, 1, 1, 1},
        {"plain", hlsl::RegisterSet::Float4, 9, 1, hlsl::ParamClass::Scalar, 1, 1, 1},
    };
    ASSERT_EQ(s.compiled.constants.size(), std::size(wants));  // statics are not constants
    for (const auto& w : wants) {
        SCOPED_TRACE(w.name);
        const hlsl::ConstantDesc* c = s.find(w.name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->registerSet, w.set);
        EXPECT_EQ(c->registerIndex, w.index);
        EXPECT_EQ(c->registerCount, w.count);
        EXPECT_EQ(c->cls, w.cls);
        EXPECT_EQ(c->rows, w.rows);
        EXPECT_EQ(c->columns, w.columns);
        EXPECT_EQ(c->elements, w.elements);
    }
    EXPECT_EQ(s.find("a")->type, hlsl::ParamType::Sampler2D);
    EXPECT_EQ(s.find("n")->type, hlsl::ParamType::Int);
    EXPECT_EQ(s.find("flag")->type, hlsl::ParamType::Bool);
    // Defaults are stored at four floats per register, so each float3 gets a zero behind it and
    // the second element starts at index 4.
    EXPECT_EQ(s.find("arr")->defaultValue,
              (std::vector<float>{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0}));
    EXPECT_EQ(s.find("m")->defaultValue, (std::vector<float>{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}));
    // The initialiser is converted to the declared type before it is stored: -2.5 becomes -2 for
    // the int, and 3 becomes 1 for the bool.
    EXPECT_EQ(s.find("n")->defaultValue, (std::vector<float>{-2, 0, 0, 0}));
    EXPECT_EQ(s.find("flag")->defaultValue, (std::vector<float>{1, 0, 0, 0}));
    // Without an initialiser the default stays empty instead of being filled with zeros, so the
    // two can be told apart.
    EXPECT_TRUE(s.find("plain")->defaultValue.empty());
    EXPECT_TRUE(s.find("fixedAt")->defaultValue.empty());
    // The count is the highest used register plus one, here 10 + 1. The mask has one bit per
    // sampler, so s0 and s1 give 1 + 2 = 3.
    EXPECT_EQ(s.program->floatConstantCount(), 11u);
    EXPECT_EQ(s.program->samplerMask(), 3u);
}

// The values come in tightly packed, three per element, and go out four per register. Element i
// starts at values[3 * i] and lands at regs[4 * i], so element 168 runs from 504 to 506 and its
// fourth slot is zero. The return value is the number of registers written.
TEST(HlslCompile, PackConstantSpreadsValuesOverRegisters) {
    hlsl::ConstantDesc weights;
    weights.registerCount = 169;
    weights.cls = hlsl::ParamClass::Vector;
    weights.columns = 3;
    weights.elements = 169;
    std::vector<float> values(507);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i);
    std::vector<float> regs;
    EXPECT_EQ(hlsl::packConstant(weights, values.data(), 507, regs), 169u);
    ASSERT_EQ(regs.size(), 169u * 4);
    EXPECT_EQ(regs[0 * 4 + 2], 2.0f);
    EXPECT_EQ(regs[168 * 4 + 0], 504.0f);
    EXPECT_EQ(regs[168 * 4 + 2], 506.0f);
    EXPECT_EQ(regs[168 * 4 + 3], 0.0f);
    // More values than components: the rest is ignored. Fewer: only whole registers touched.
    values.resize(600);
    EXPECT_EQ(hlsl::packConstant(weights, values.data(), 600, regs), 169u);
    // Four values fill the first float3 and one component of the second, so two registers come out
    // and the vector shrinks to eight floats.
    EXPECT_EQ(hlsl::packConstant(weights, values.data(), 4, regs), 2u);
    EXPECT_EQ(regs, (std::vector<float>{0, 1, 2, 0, 3, 0, 0, 0}));

    hlsl::ConstantDesc size;
    size.registerCount = 1;
    // For an int constant the fraction is dropped while packing, so 9.99 gives 9 and not 10.
    size.type = hlsl::ParamType::Int;
    float v = 9.99f;
    EXPECT_EQ(hlsl::packConstant(size, &v, 1, regs), 1u);
    EXPECT_EQ(regs[0], 9.0f);
    // Converting NaN to an integer is undefined in C++, so the result has to be pinned down: it
    // packs as 0.
    float nan = std::nanf("");
    hlsl::packConstant(size, &nan, 1, regs);
    EXPECT_EQ(regs[0], 0.0f);
}

// A compiled program travels as a Direct3D 9 token stream, with the pixel shader 3.0 version token
// first and the end token last. That frame is checked first, and then altered copies go to the
// loader.
TEST(HlslCompile, CodeStreamIsTerminatedAndChecked) {
    Shader s = compileOk(readBuiltin("blur"));
    const auto& code = s.compiled.code;
    ASSERT_GE(code.size(), 3u);
    EXPECT_EQ(code.front(), 0xFFFF0300u);
    EXPECT_EQ(code.back(), 0x0000FFFFu);
    // The end value must not occur inside the payload, or a reader scanning for the end would stop
    // too early.
    EXPECT_EQ(std::count(code.begin(), code.end(), 0x0000FFFFu), 1);
    EXPECT_EQ(hlsl::codeLength(code.data(), code.size()), code.size());
    // One token less cuts off the end token, and a length of 0 reports that no end was found.
    EXPECT_EQ(hlsl::codeLength(code.data(), code.size() - 1), 0u);

    // Damage anywhere is refused, never run.
    std::string why;
    auto damaged = code;
    damaged[3] ^= 0x01000000u;  // a payload tag
    EXPECT_EQ(hlsl::Program::load(damaged.data(), damaged.size(), &why), nullptr);
    EXPECT_FALSE(why.empty());
    damaged = code;
    // The end token is put back after the cut, so the loader has to notice the missing payload and
    // not merely a missing end.
    damaged.resize(damaged.size() / 2);
    damaged.push_back(0x0000FFFFu);
    EXPECT_EQ(hlsl::Program::load(damaged.data(), damaged.size()), nullptr);
    damaged = code;
    damaged[0] = 0xFFFE0300u;  // a vertex program's version token
    EXPECT_EQ(hlsl::Program::load(damaged.data(), damaged.size()), nullptr);
    // Correctly framed, but with no program between the two tokens.
    const std::uint32_t tiny[] = {0xFFFF0300u, 0x0000FFFFu};
    EXPECT_EQ(hlsl::Program::load(tiny, 2), nullptr);
    EXPECT_EQ(hlsl::Program::load(nullptr, 0), nullptr);
    // Large programs span several comment blocks and still load.
    std::string big = "float4 main(float2 t : TEXCOORD0) : COLOR { float4 c = 0;\n";
    // Each line adds a different literal, from 0.5 to 5999.5, to push the stream past 0x7FFF
    // tokens. A Direct3D 9 comment token has 15 bits for its length, so one block can hold no more
    // than that.
    for (int i = 0; i < 6000; ++i) big += "c += t.xyxy * " + std::to_string(i) + ".5;\n";
    big += "return c; }\n";
    Shader large = compileOk(big);
    ASSERT_NE(large.program, nullptr);
    EXPECT_GT(large.compiled.code.size(), 0x7FFFu);
}

// Code streams are checked so that no stream, however made, runs without end.
#include "../../../compat/d3d9/src/hlsl/bytecode.h"

TEST(HlslCompile, StreamsWhoseJumpsCouldNeverEndAreRefused) {
    using hlsl::Instr;
    using hlsl::Op;
    // The output register sits directly after the input registers, hence one register more than
    // kInputRegisters. One loop is declared, so its index is 0.
    auto program = [](std::vector<Instr> code) {
        hlsl::ProgramData p;
        p.registers = hlsl::kInputRegisters + 1;
        p.output = hlsl::kInputRegisters;
        p.loops = 1;
        p.code = std::move(code);
        return hlsl::encodeProgram(p);
    };
    // The target is an instruction index and goes in extra. For LoopCheck it is the place where
    // the loop exits, and src0 names the loop.
    auto jump = [](Op op, std::uint32_t target, std::uint16_t src0 = 0) {
        Instr in;
        in.op = op;
        in.extra = target;
        in.src[0] = src0;
        return in;
    };
    const std::uint16_t loop = 0;
    // In the second case instruction 2 jumps back to 1, a plain jump, and is refused even though
    // nothing reaches it. In the fourth the check exits to 1, so the jump back to 0 lies outside
    // the loop. The last case enters at 0, checks at 1, jumps back from 2 and exits to 3, one past
    // its last instruction.
    struct Case {
        const char* name;
        std::vector<Instr> code;
        bool loads;
    } cases[] = {
        {"jump to itself", {jump(Op::Jmp, 0)}, false},
        {"backward jump past no loop check", {jump(Op::LoopEnter, 0), jump(Op::Jmp, 3), jump(Op::Jmp, 1)}, false},
        {"loop check exiting backwards", {jump(Op::LoopCheck, 0, loop), jump(Op::Jmp, 0)}, false},
        {"back edge outside its loop", {jump(Op::LoopCheck, 1, loop), jump(Op::Jmp, 0)}, false},
        {"a proper loop", {jump(Op::LoopEnter, 0), jump(Op::LoopCheck, 3, loop), jump(Op::Jmp, 1)}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto code = program(c.code);
        auto p = hlsl::Program::load(code.data(), code.size());
        EXPECT_EQ(p != nullptr, c.loads);
        // The accepted loop has no condition of its own, so the iteration cap is what ends it. The
        // pixel is still kept.
        if (p) {
            hlsl_test::ImageSampler sampler;
            hlsl::Executor ex(p);
            float out[4];
            EXPECT_TRUE(ex.run(hlsl_test::input(0, 0), sampler, out));
            EXPECT_TRUE(ex.hitLoopCap());
        }
    }
}

// Loops in the parser build left-deep chains; code generation walks them recursively, so their
// height is bounded and a longer chain is a compile error on its line, not a stack overflow.
TEST(HlslCompile, LongOperatorChainsAreRefusedOnTheirLine) {
    // Joins n copies of term with n - 1 operators, so a term "a" with "+" and n = 3 gives a+a+a.
    auto chain = [](const char* term, const char* op, int n) {
        std::string s = term;
        for (int i = 1; i < n; ++i) (s += op) += term;
        return s;
    };
    for (const char* op : {"+", "&&", "<", "*", "-"}) {
        SCOPED_TRACE(op);
        std::string src = std::string(kMainOpen) + "float a = t.x;\nreturn " + chain("a", op, 8000) + ";\n}\n";
        std::string errors = compileError(src);
        EXPECT_NE(errors.find("(4,"), std::string::npos) << errors.substr(0, 200);
        EXPECT_NE(errors.find("too deeply nested"), std::string::npos) << errors.substr(0, 200);
    }
    // Member and index chains are built by a loop as well.
    std::string members = std::string(kMainOpen) + "return t" + chain("", ".x", 4000) + ";\n}\n";
    EXPECT_NE(compileError(members).find("(3,"), std::string::npos);
    // A chain of ordinary length still compiles and runs.
    Shader s = compileOk(std::string(kMainOpen) + "float a = t.x;\nreturn " + chain("a", "+", 100) + ";\n}\n");
    ImageSampler sampler;
    RunResult r = runPixel(s, input(0.25f, 0), sampler);
    // A hundred terms of 0.25 add up to 25 without rounding.
    EXPECT_FLOAT_EQ(r.color[0], 25.0f);
}

// Each call is generated inside its caller's expression, so nesting through calls is bounded too.
TEST(HlslCompile, DeepExpressionsThroughNestedCallsAreRefused) {
    // f0 returns 251 * x and each later function adds 250 * x to the one before it, so f2 returns
    // 751 * x. The call is the leftmost term and thus the deepest point of the left-deep sum,
    // which makes the depths add up along the calls.
    auto program = [](int functions) {
        std::string src;
        for (int f = 0; f < functions; ++f) {
            std::string body = f == 0 ? "x" : "f" + std::to_string(f - 1) + "(x)";
            for (int i = 0; i < 250; ++i) body += "+x";
            src += "float f" + std::to_string(f) + "(float x) { return " + body + "; }\n";
        }
        return src + std::string(kMainOpen) + "return f" + std::to_string(functions - 1) + "(t.x);\n}\n";
    };
    // A body of 250 additions is acceptable by itself, as the three-function program shows. Thirty
    // of them reach about 7500 levels together.
    std::string errors = compileError(program(30));
    EXPECT_NE(errors.find("too deeply nested"), std::string::npos) << errors.substr(0, 200);
    Shader s = compileOk(program(3));
    ImageSampler sampler;
    EXPECT_FLOAT_EQ(runPixel(s, input(0.5f, 0), sampler).color[0], 0.5f * 751);
}
