// Code generation: checks a parsed unit and lowers its entry function to a register program.
// This part declares the globals, binds the entry's inputs and places the registers at the end.
#include "codegen_gen.h"

namespace hlsl {

namespace gen {

// Judges by structure alone, without looking at conditions. A discard counts as an ending, a loop
// does not, and an if counts only when it has an else and both branches end. A block needs just
// one such statement, so `if (a) return x; return y;` passes through its second statement.
bool Gen::alwaysReturns(const Stmt& s) {
    switch (s.kind) {
    case StmtKind::Return:
    case StmtKind::Discard:
        return true;
    case StmtKind::Block:
        for (const auto& b : s.body)
            if (alwaysReturns(*b)) return true;
        return false;
    case StmtKind::If:
        return s.body.size() == 2 && alwaysReturns(*s.body[0]) && alwaysReturns(*s.body[1]);
    default:
        return false;
    }
}

// Folds a constant expression and appends its components to `out`, so nested lists flatten in
// source order. Anything else, a name or a call for example, gives false, and `out` may then hold
// part of the values.
bool Gen::evalConst(const Expr& e, std::vector<double>& out) {
    switch (e.kind) {
    case ExprKind::IntLit:
    case ExprKind::FloatLit:
    case ExprKind::BoolLit:
        out.push_back(e.value);
        return true;
    case ExprKind::Unary: {
        // Collected apart from `out`, so the operator changes its own operand and not the values
        // an enclosing list has already gathered.
        std::vector<double> a;
        if (!evalConst(*e.args[0], a)) return false;
        if (e.name == "-") {
            for (double& x : a) x = -x;
        } else if (e.name == "!") {
            for (double& x : a) x = x == 0 ? 1 : 0;
        } else if (e.name != "+") {
            return false;
        }
        out.insert(out.end(), a.begin(), a.end());
        return true;
    }
    case ExprKind::Binary: {
        std::vector<double> a, b;
        // Only scalar operands are folded: `float2(1, 2) * 2` is not accepted as constant.
        if (!evalConst(*e.args[0], a) || !evalConst(*e.args[1], b) || a.size() != 1 || b.size() != 1) return false;
        double x = a[0], y = b[0];
        // Two integer literals divide as integers: 7 / 2 gives 3, while 7 / 2.0 gives 3.5.
        bool ints = e.args[0]->kind == ExprKind::IntLit && e.args[1]->kind == ExprKind::IntLit;
        if (e.name == "+") out.push_back(x + y);
        else if (e.name == "-") out.push_back(x - y);
        else if (e.name == "*") out.push_back(x * y);
        else if (e.name == "/") out.push_back(ints && y != 0 ? std::trunc(x / y) : x / y);
        else return false;
        return true;
    }
    case ExprKind::Construct:
    case ExprKind::Cast:
    case ExprKind::InitList: {
        std::vector<double> all;
        for (const auto& a : e.args)
            if (!evalConst(*a, all)) return false;
        // A single value fills the whole type, so float4(1) yields four ones. A braced list is
        // left as it is, and defaultsFor compares its count with what the uniform needs.
        if (e.kind != ExprKind::InitList && all.size() == 1) {
            int n = e.type.components() * static_cast<int>(e.type.array ? e.type.array : 1);
            all.assign(static_cast<std::size_t>(n), all[0]);
        }
        out.insert(out.end(), all.begin(), all.end());
        return true;
    }
    default:
        return false;
    }
}

// Register contents of an initialised uniform; returns its register count.
std::uint32_t Gen::defaultsFor(const VarDecl& g, ConstantDesc& desc) {
    // On an error this reports it and returns 0, leaving desc.defaultValue as it was.
    std::vector<double> vals;
    if (!evalConst(*g.init, vals)) {
        error(g.init->pos, "initializer of uniform '" + g.name + "' must be a constant expression");
        return 0;
    }
    std::size_t need = desc.componentCount();
    // `float4 tint = 1;` is spread to 1, 1, 1, 1. An array is not filled this way: `float w[4] =
    // {1};` fails the count below with 1 value instead of 4.
    if (vals.size() == 1 && need > 1 && !g.type.isArray()) vals.assign(need, vals[0]);
    if (vals.size() != need) {
        error(g.init->pos, "initializer of '" + g.name + "' has " + std::to_string(vals.size()) +
                               " values, expected " + std::to_string(need));
        return 0;
    }
    std::vector<float> f(vals.begin(), vals.end());
    std::vector<float> regs;
    packConstant(desc, f.data(), static_cast<unsigned>(f.size()), regs);
    // Brings the data to exactly four floats per register, with zeros where packConstant supplied
    // none.
    regs.resize(static_cast<std::size_t>(desc.registerCount) * 4, 0.0f);
    desc.defaultValue = std::move(regs);
    return desc.registerCount;
}

// Places the uniforms and samplers in registers, then enters each in the constant table and in the
// outermost scope. Static globals are passed over, because their initialisers need code; run()
// deals with them later.
bool Gen::declareGlobals() {
    m_scopes.emplace_back();
    // Explicit registers first, then the rest in declaration order.
    std::vector<bool> cUsed(kMaxFloatConstants, false), sUsed(kMaxSamplers, false);
    struct Pending {
        const VarDecl* decl;
        // -1 when the declaration names no register.
        int explicitReg;
    };
    std::vector<Pending> uniforms;
    for (const auto& g : m_unit.globals) {
        if (g.isStatic) continue;
        int reg = -1;
        if (!g.reg.empty()) {
            // A register is a letter and a number: "c10" splits into 'c' and "10", and the letter
            // may be in either case.
            char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(g.reg[0])));
            std::string num = g.reg.substr(1);
            // At most four digits, so stoi cannot overflow. A number such as 9999 gets through
            // here and is refused by `place` if it lies beyond the file.
            bool digits = !num.empty() && num.size() < 5 &&
                          std::all_of(num.begin(), num.end(), [](char c) { return c >= '0' && c <= '9'; });
            bool isSampler = g.type.base == Base::Sampler;
            if (!digits || kind != (isSampler ? 's' : 'c')) {
                error(g.pos, "register '" + g.reg + "' is not supported for '" + g.name + "' (use " +
                                 (isSampler ? "s" : "c") + " registers)");
                return false;
            }
            reg = std::stoi(num);
        }
        uniforms.push_back({&g, reg});
    }
    // Claims n registers in a row from `at`. It tests the whole range before marking any of it, so
    // a failed try leaves `used` unchanged and the search below can go on with the next position.
    auto place = [&](std::vector<bool>& used, int at, std::uint32_t n) {
        if (at < 0 || static_cast<std::size_t>(at) + n > used.size()) return false;
        for (std::uint32_t k = 0; k < n; ++k)
            if (used[static_cast<std::size_t>(at) + k]) return false;
        for (std::uint32_t k = 0; k < n; ++k) used[static_cast<std::size_t>(at) + k] = true;
        return true;
    };
    std::map<const VarDecl*, int> assigned;
    // With `float4 a; float4 b : register(c0);` the first pass gives c0 to b and the second gives
    // c1 to a. In a single pass a would take c0 and b would fail.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& u : uniforms) {
            const VarDecl& g = *u.decl;
            if ((pass == 0) != (u.explicitReg >= 0)) continue;
            bool isSampler = g.type.base == Base::Sampler;
            if (!isSampler && (!g.type.isNumeric())) {
                error(g.pos, "uniform '" + g.name + "' of type '" + typeName(g.type) + "' is not supported");
                return false;
            }
            if (isSampler && g.type.isArray()) {
                error(g.pos, "sampler arrays are not supported");
                return false;
            }
            std::vector<bool>& used = isSampler ? sUsed : cUsed;
            std::uint32_t n = isSampler ? 1 : regsFor(g.type);
            int at = u.explicitReg;
            if (at >= 0) {
                if (!place(used, at, n)) {
                    error(g.pos, "register '" + g.reg + "' of '" + g.name + "' is out of range or already used");
                    return false;
                }
            } else {
                at = -1;
                // Takes the lowest gap that is large enough. If only c1 is in use, a
                // three-register matrix goes to c2, and a scalar declared after it still gets c0.
                for (std::size_t k = 0; k + n <= used.size(); ++k)
                    if (place(used, static_cast<int>(k), n)) {
                        at = static_cast<int>(k);
                        break;
                    }
                if (at < 0) {
                    error(g.pos, std::string("too many ") + (isSampler ? "samplers" : "constants") + " for '" +
                                     g.name + "'");
                    return false;
                }
            }
            assigned[&g] = at;
        }
    }
    // Table entries and symbols in declaration order.
    for (const auto& g : m_unit.globals) {
        if (g.isStatic) continue;
        // Looked up by the declaration's address, so this loop must walk the same m_unit.globals
        // that the placing loop took its pointers from.
        int at = assigned[&g];
        ConstantDesc d;
        d.name = g.name;
        Symbol sym;
        sym.type = g.type;
        sym.readOnly = true;
        if (g.type.base == Base::Sampler) {
            d.registerSet = RegisterSet::Sampler;
            d.registerIndex = static_cast<unsigned>(at);
            d.registerCount = 1;
            d.cls = ParamClass::Object;
            d.type = g.type.sampler2D ? ParamType::Sampler2D : ParamType::Sampler;
            // A sampler has no place in the register file; its s number is the stage.
            sym.stage = at;
            if (g.init) error(g.init->pos, "sampler initialisers are not supported");
        } else {
            d.registerSet = RegisterSet::Float4;
            d.registerIndex = static_cast<unsigned>(at);
            d.registerCount = regsFor(g.type);
            d.cls = g.type.shape == Shape::Scalar   ? ParamClass::Scalar
                    : g.type.shape == Shape::Vector ? ParamClass::Vector
                                                    : ParamClass::MatrixRows;
            d.type = g.type.base == Base::Bool ? ParamType::Bool
                     : g.type.base == Base::Int ? ParamType::Int
                                                : ParamType::Float;
            // Anything but a matrix has one row, and a uniform that is not an array has one
            // element, so the counts in the table are never left at zero for those.
            d.rows = g.type.shape == Shape::Matrix ? g.type.rows : 1;
            d.columns = g.type.width();
            d.elements = g.type.array ? g.type.array : 1;
            if (g.init) defaultsFor(g, d);
            // One past the highest c register in use, gaps included: a three-register uniform at
            // c10 gives 13 even if nothing lies below it. finish() puts the literals right after
            // this point. A uniform counts here whether or not the body reads it.
            m_constRegs = std::max(m_constRegs, static_cast<std::uint32_t>(at) + d.registerCount);
            // A virtual register: a region and an index in it. The final number is known only in
            // finish().
            sym.reg = vreg(kConstRegion, static_cast<std::uint32_t>(at));
        }
        if (!declare(g.pos, g.name, sym)) return false;
        m_table.push_back(std::move(d));
    }
    return !m_abort;
}

// Ties each parameter of the entry function to the input register its semantic names, and marks
// that input in inputMask. It has to run after the parameter scope is opened and before the body
// is generated, since struct parameters emit copies.
bool Gen::bindEntryParams(const FuncDecl& f) {
    for (const auto& p : f.params) {
        std::string sem = p.semantic;
        for (char& c : sem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Matches the prefix in `sem` and reads the number after it: with "COLOR" as prefix, COLOR
        // gives 0, COLOR1 gives 1 and COLORX fails. It captures `sem` by reference, so the struct
        // branch can reuse it for each member by assigning `sem`.
        auto numbered = [&](const char* prefix, int& n) {
            std::size_t len = std::strlen(prefix);
            if (sem.compare(0, len, prefix) != 0) return false;
            std::string rest = sem.substr(len);
            if (rest.empty()) {
                n = 0;
                return true;
            }
            if (rest.size() > 2 || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return false;
            n = std::stoi(rest);
            return true;
        };
        if (p.isOut) {
            int n = 0;
            // The one form of output allowed: out but not inout, float, COLOR or COLOR0.
            if (!p.isIn && numbered("COLOR", n) && n == 0 && p.type.isScalarOrVector() &&
                p.type.base == Base::Float) {
                continue;  // bound to the output by the caller
            }
            error(p.pos, "output parameter '" + p.name + "' must be 'out float4 " + p.name + " : COLOR0'");
            return false;
        }
        if (p.type.base == Base::Struct) {
            // Members carry the semantics; the struct is filled from the inputs.
            const StructDecl& sd = m_unit.structs[static_cast<std::size_t>(p.type.structId)];
            Symbol sym;
            sym.type = p.type;
            // A struct needs its members in consecutive registers, while the inputs have fixed
            // places, so it gets registers of its own and the inputs are copied in.
            sym.reg = newTemp(regsFor(p.type));
            std::uint32_t off = 0;
            for (const auto& m : sd.members) {
                std::string msem = m.semantic;
                for (char& c : msem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                int n = 0;
                std::uint32_t in = 0;
                sem = msem;
                if (numbered("TEXCOORD", n) && n < static_cast<int>(kMaxTexcoords)) in = kInTexcoord0 + static_cast<std::uint32_t>(n);
                else if (numbered("COLOR", n) && n < static_cast<int>(kMaxColors)) in = kInColor0 + static_cast<std::uint32_t>(n);
                else if (msem == "VPOS") in = kInVPos;
                else {
                    error(m.pos, "member '" + m.name + "' needs an input semantic (TEXCOORDn, COLORn or VPOS)");
                    return false;
                }
                if (!m.type.isScalarOrVector()) {
                    error(m.pos, "input '" + m.name + "' must be a scalar or vector");
                    return false;
                }
                // Set for each bound input, even if the body never uses it. Program::readsVPos
                // answers from this mask.
                m_prog.inputMask |= 1u << in;
                Val src;
                src.type = m.type;
                src.reg = vreg(kInRegion, in);
                src.swz = normSwz(kIdentity, m.type.width());
                emitOp(Op::Mov, sym.reg + off, widthMask(m.type.width()), &src);
                // Each member begins a new register: in `{ float2 uv : TEXCOORD0; float4 c :
                // COLOR0; }` uv lands at offset 0 and c at offset 1.
                off += regsFor(m.type);
            }
            if (!declare(p.pos, p.name, sym)) return false;
            continue;
        }
        if (p.isUniform || !p.type.isScalarOrVector()) {
            error(p.pos, "parameter '" + p.name + "' of the entry point must be a scalar or vector input");
            return false;
        }
        int n = 0;
        std::uint32_t in = 0;
        if (numbered("TEXCOORD", n) && n < static_cast<int>(kMaxTexcoords)) in = kInTexcoord0 + static_cast<std::uint32_t>(n);
        else if (numbered("COLOR", n) && n < static_cast<int>(kMaxColors)) in = kInColor0 + static_cast<std::uint32_t>(n);
        else if (sem == "VPOS") in = kInVPos;
        else {
            error(p.pos, "parameter '" + p.name + "' needs an input semantic (TEXCOORDn, COLORn or VPOS)" +
                             (p.semantic.empty() ? "" : ", not '" + p.semantic + "'"));
            return false;
        }
        m_prog.inputMask |= 1u << in;
        Symbol sym;
        sym.type = p.type;
        // A plain parameter names the input register itself, so no copy is emitted.
        sym.reg = vreg(kInRegion, in);
        if (!declare(p.pos, p.name, sym)) return false;
    }
    return true;
}

// Generates the whole program in a fixed order: uniforms, output registers and their zeroing,
// static globals, parameters, body, and last finish(). Each step uses what the earlier ones
// declared, and the emitted code runs in the same order.
bool Gen::run(const std::string& entry) {
    const FuncDecl* main = nullptr;
    // Takes the first function of that name that has a body, so a forward declaration is passed
    // over.
    for (const auto& f : m_unit.functions)
        if (f.name == entry && f.body) {
            main = &f;
            break;
        }
    if (!declareGlobals()) return false;
    if (!main) {
        error({}, "entry point '" + entry + "' not found");
        return false;
    }
    // The output colour.
    std::uint32_t out = kNoReg;
    bool structOut = false;
    if (main->ret.base == Base::Void) {
        // Needs an out parameter with COLOR0.
    } else if (main->ret.base == Base::Struct && !main->ret.isArray()) {
        structOut = true;
    } else {
        std::string sem = main->semantic;
        for (char& c : sem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!main->ret.isScalarOrVector() || main->ret.base != Base::Float) {
            error(main->pos, "entry point must return float4 (or a struct of outputs)");
            return false;
        }
        if (sem != "COLOR" && sem != "COLOR0") {
            error(main->pos, "return value of '" + entry + "' needs the semantic COLOR");
            return false;
        }
    }
    // Scopes from the outside in: uniforms at 0, static globals at 1, parameters at 2.
    m_scopes.emplace_back();  // static globals
    FuncCtx ctx;
    ctx.decl = main;
    ctx.isEntry = true;
    // Reserved before anything else is emitted, so the output registers are held through the whole
    // program. A void entry gets one register, which its out parameter will name.
    std::uint32_t outReg = newTemp(main->ret.base == Base::Void ? 1 : regsFor(main->ret));
    ctx.retReg = outReg;
    out = outReg;
    if (structOut) {
        const StructDecl& sd = m_unit.structs[static_cast<std::size_t>(main->ret.structId)];
        bool found = false;
        std::uint32_t off = 0;
        for (const auto& m : sd.members) {
            std::string sem = m.semantic;
            for (char& c : sem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if ((sem == "COLOR" || sem == "COLOR0") && m.type.isScalarOrVector() && m.type.base == Base::Float) {
                // The colour may sit anywhere in the struct: after a one-register member it is at
                // outReg + 1, and that register becomes the program's output.
                out = outReg + off;
                found = true;
            }
            // Members without the colour semantic take up registers too, so the offset moves on
            // for all of them.
            off += regsFor(m.type);
        }
        if (!found) {
            error(main->pos, "output struct needs a float4 member with the semantic COLOR0");
            return false;
        }
    }
    // Zero the colour so that a path without a write gives a defined result.
    Val zero = literal(0);
    // Covers every register of a returned struct, not just the colour; a void entry is treated as
    // returning one float4.
    for (std::uint32_t r = 0; r < regsFor(main->ret.base == Base::Void ? Type::vector(Base::Float, 4) : main->ret); ++r)
        emitOp(Op::Mov, outReg + r, 0xF, &zero);
    // Static globals, in order, before the body.
    for (const auto& g : m_unit.globals) {
        if (!g.isStatic) continue;
        if (!g.type.isNumeric()) {
            error(g.pos, "static '" + g.name + "' must have a numeric type");
            return false;
        }
        Symbol sym;
        sym.type = g.type;
        sym.reg = newTemp(regsFor(g.type));
        // Taken after the static's own registers are allocated, so resetting to it frees only the
        // temporaries its initialiser used.
        std::uint32_t mark = m_regTop;
        initVar(g, sym);
        m_regTop = mark;
        if (m_abort) return false;
        // Set only after initVar has stored the first value.
        sym.readOnly = g.isConst;
        // Uniforms live in the outermost scope, not the one declare() adds to here, so a clash
        // with one of them is looked for directly.
        if (m_scopes[0].count(g.name)) {
            error(g.pos, "redefinition of '" + g.name + "'");
            return false;
        }
        // Declared after its initialiser is generated, so the initialiser can use earlier statics
        // but not this one.
        if (!declare(g.pos, g.name, sym)) return false;
    }
    m_scopes.emplace_back();  // parameters
    if (!bindEntryParams(*main)) return false;
    bool haveOutParam = false;
    for (const auto& p : main->params)
        if (p.isOut) {
            Symbol sym;
            sym.type = p.type;
            // The parameter shares the output register, so what the body writes to it is the
            // result without a final copy. bindEntryParams skips it because outReg is known only
            // here.
            sym.reg = outReg;
            if (!declare(p.pos, p.name, sym)) return false;
            haveOutParam = true;
        }
    if (main->ret.base == Base::Void && !haveOutParam) {
        error(main->pos, "entry point must return a colour (COLOR)");
        return false;
    }
    if (m_abort) return false;
    // Only an entry that returns a value is held to this. A void one may leave its out parameter
    // unwritten, and the colour then stays at the zero set above.
    if (main->ret.base != Base::Void && !alwaysReturns(*main->body)) {
        error(main->pos, "'" + entry + "': not all control paths return a value");
        return false;
    }
    // ctx is moved from here and must not be used below; the output register was kept in `out` for
    // finish().
    m_funcs.push_back(std::move(ctx));
    m_callStack.push_back(main);
    stmt(*main->body);
    m_callStack.pop_back();
    m_funcs.pop_back();
    // stmt() returns nothing, so errors in the body show only in these two flags.
    if (m_abort || m_diag.failed()) return false;
    return finish(out);
}

// Lays out the final file as constants, literals, inputs, temporaries, and rewrites the virtual
// registers to match. It has to wait for the body, since the numbers of literals and temporaries
// are not settled before. With 13 constants and 8 literal floats the literals take 13 and 14, the
// inputs start at 15 and the temporaries at 15 + kInputRegisters.
bool Gen::finish(std::uint32_t outputReg) {
    const std::uint32_t nLit = static_cast<std::uint32_t>(m_lits.size() / 4);
    const std::uint32_t litBase = m_constRegs;
    const std::uint32_t inBase = litBase + nLit;
    const std::uint32_t tempBase = inBase + kInputRegisters;
    const std::uint64_t total = static_cast<std::uint64_t>(tempBase) + m_regMax;
    // Must precede the relocation: operands are 16 bits wide, and this limit of 16384 keeps the
    // casts in `reloc` from cutting a number short.
    if (total > kMaxRegisters) {
        error({}, "program too large: out of registers");
        return false;
    }
    // Constants keep their index because they start at 0; the other regions are shifted by their
    // base.
    auto reloc = [&](std::uint32_t v) -> std::uint16_t {
        std::uint32_t i = indexOf(v);
        switch (regionOf(v)) {
        case kConstRegion: return static_cast<std::uint16_t>(i);
        case kLitRegion: return static_cast<std::uint16_t>(litBase + i);
        case kInRegion: return static_cast<std::uint16_t>(inBase + i);
        case kTempRegion: return static_cast<std::uint16_t>(tempBase + i);
        }
        return 0;
    };
    m_prog.constants = m_constRegs;
    m_prog.literals = m_lits;
    m_prog.registers = static_cast<std::uint32_t>(total);
    m_prog.output = reloc(outputReg);
    m_prog.loops = m_loops;
    m_prog.samplerMask = m_samplerMask;
    m_prog.code.clear();
    m_prog.code.reserve(m_code.size());
    for (const VInstr& v : m_code) {
        Instr in;
        in.op = v.op;
        in.mask = v.mask;
        std::copy(std::begin(v.swz), std::end(v.swz), std::begin(in.swz));
        // Copied as it stands. Instructions are carried over one for one, so a jump target is
        // still the right index.
        in.extra = v.extra;
        bool jump = v.op == Op::Jmp || v.op == Op::Jz || v.op == Op::Jnz || v.op == Op::LoopEnter;
        in.dst = reloc(v.dst);
        for (int k = 0; k < 3; ++k) in.src[k] = reloc(v.src[k]);
        // A loop check keeps a counter number in src[0], not a register, so the relocated value is
        // replaced with the raw one.
        if (v.op == Op::LoopCheck) in.src[0] = static_cast<std::uint16_t>(v.src[0]);
        (void)jump;
        m_prog.code.push_back(in);
    }
    std::string why;
    // The same check that decodeProgram makes, so a program that breaks the rules is reported at
    // compile time instead of failing to load. A failure here comes from the generator and not
    // from the shader's text, hence the wording of the error.
    if (!validateProgram(m_prog, why)) {
        error({}, "internal error: " + why);
        return false;
    }
    return true;
}

}  // namespace gen

// Fills `prog` and `table` in place. When it returns false they may be partly filled and should
// not be used. An error already in `diag` makes the result false even if generation itself
// succeeds.
bool generate(const Unit& unit, const std::string& entry, ProgramData& prog, std::vector<ConstantDesc>& table,
              Diagnostics& diag) {
    gen::Gen g(unit, prog, table, diag);
    bool ok = g.run(entry);
    return ok && !diag.failed();
}

}  // namespace hlsl
