#include "codegen.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <tuple>

namespace hlsl {

namespace {

// Registers are numbered by region while the program grows and placed at the end.
enum Region : std::uint32_t { kConstRegion = 0, kLitRegion = 1, kInRegion = 2, kTempRegion = 3 };
constexpr std::uint32_t vreg(Region r, std::uint32_t i) { return (static_cast<std::uint32_t>(r) << 24) | i; }
constexpr Region regionOf(std::uint32_t v) { return static_cast<Region>(v >> 24); }
constexpr std::uint32_t indexOf(std::uint32_t v) { return v & 0xFFFFFF; }
constexpr std::uint32_t kNoReg = vreg(kInRegion, 0);

struct VInstr {
    Op op = Op::Mov;
    std::uint8_t mask = 0xF;
    std::uint8_t swz[3] = {kIdentity, kIdentity, kIdentity};
    std::uint32_t dst = kNoReg;
    std::uint32_t src[3] = {kNoReg, kNoReg, kNoReg};
    std::uint32_t extra = 0;
};

inline int lane(std::uint8_t swz, int k) { return (swz >> (2 * k)) & 3; }
inline std::uint8_t makeSwz(int a, int b, int c, int d) {
    return static_cast<std::uint8_t>(a | (b << 2) | (c << 4) | (d << 6));
}
inline std::uint8_t replicate(int l) { return makeSwz(l, l, l, l); }
// Lanes past the width repeat the last one, so a scalar broadcasts for free.
inline std::uint8_t normSwz(std::uint8_t s, int width) {
    int l[4];
    for (int k = 0; k < 4; ++k) l[k] = lane(s, std::min(k, width - 1));
    return makeSwz(l[0], l[1], l[2], l[3]);
}
inline std::uint8_t widthMask(int w) { return static_cast<std::uint8_t>((1u << w) - 1); }

// Pending write-back of an element reached through a run-time index.
struct Writeback {
    bool active = false;
    std::uint32_t base = 0, count = 0, width = 0, idxReg = 0, proxy = 0;
    std::uint8_t idxSwz = 0;
};

struct Val {
    Type type;
    std::uint32_t reg = kNoReg;
    std::uint8_t swz = kIdentity;
    int producer = -1;  // instruction that alone wrote this fresh temporary
    bool lvalue = false;
    bool readOnly = false;
    Writeback wb;
    int stage = -1;  // samplers
    bool isConst = false;
    double cval = 0;  // constant scalars
};

struct Symbol {
    Type type;
    std::uint32_t reg = kNoReg;
    bool readOnly = false;
    int stage = -1;
};

struct LoopCtx {
    std::vector<std::size_t> breaks, continues;
};

struct FuncCtx {
    const FuncDecl* decl = nullptr;
    bool isEntry = false;
    std::uint32_t retReg = kNoReg;
    std::vector<std::size_t> returns;
    std::vector<LoopCtx> loops;
};

std::string baseName(Base b) {
    switch (b) {
    case Base::Void: return "void";
    case Base::Bool: return "bool";
    case Base::Int: return "int";
    case Base::Float: return "float";
    case Base::Sampler: return "sampler";
    case Base::Struct: return "struct";
    }
    return "?";
}

class Gen {
public:
    Gen(const Unit& u, ProgramData& prog, std::vector<ConstantDesc>& table, Diagnostics& d)
        : m_unit(u), m_prog(prog), m_table(table), m_diag(d) {}

    bool run(const std::string& entry);

private:
    const Unit& m_unit;
    ProgramData& m_prog;
    std::vector<ConstantDesc>& m_table;
    Diagnostics& m_diag;

    std::vector<VInstr> m_code;
    std::vector<float> m_lits;
    std::uint32_t m_litScalarReg = 0, m_litScalarFill = 4;
    std::uint32_t m_regTop = 0, m_regMax = 0;
    std::uint32_t m_loops = 0;
    std::vector<std::map<std::string, Symbol>> m_scopes;
    std::deque<FuncCtx> m_funcs;  // references stay valid while calls nest
    std::vector<const FuncDecl*> m_callStack;
    std::uint32_t m_constRegs = 0;
    std::uint32_t m_samplerMask = 0;
    bool m_abort = false;
    // Elements loaded by run-time index within the current statement, reused while
    // nothing in the statement writes.
    struct LoadKey {
        std::uint32_t base, idx, count, width;
        std::uint8_t swz;
        bool operator<(const LoadKey& o) const {
            return std::tie(base, idx, count, width, swz) < std::tie(o.base, o.idx, o.count, o.width, o.swz);
        }
    };
    std::map<LoadKey, std::uint32_t> m_loadCache;
    bool m_loadCacheOn = false;

    // ---- errors -------------------------------------------------------------------------
    void error(SourcePos at, const std::string& msg) {
        m_diag.error(at, msg);
        if (m_diag.failed()) m_abort = true;
    }

    std::string typeName(const Type& t) const {
        std::string s;
        if (t.base == Base::Struct) {
            s = t.structId >= 0 && t.structId < static_cast<int>(m_unit.structs.size())
                    ? m_unit.structs[static_cast<std::size_t>(t.structId)].name
                    : "struct";
        } else if (t.base == Base::Sampler) {
            s = t.sampler2D ? "sampler2D" : "sampler";
        } else {
            s = baseName(t.base);
            if (t.shape == Shape::Vector) s += std::to_string(t.cols);
            if (t.shape == Shape::Matrix) s += std::to_string(t.rows) + "x" + std::to_string(t.cols);
        }
        if (t.array) s += "[" + std::to_string(t.array) + "]";
        return s;
    }

    // ---- registers and code --------------------------------------------------------------
    std::uint32_t regsFor(const Type& t) const {
        std::uint32_t per = 1;
        if (t.base == Base::Struct) {
            per = 0;
            for (const auto& m : m_unit.structs[static_cast<std::size_t>(t.structId)].members) per += regsFor(m.type);
        } else if (t.shape == Shape::Matrix) {
            per = t.rows;
        }
        return per * (t.array ? t.array : 1);
    }

    std::uint32_t newTemp(std::uint32_t n = 1) {
        std::uint32_t r = m_regTop;
        m_regTop += n;
        m_regMax = std::max(m_regMax, m_regTop);
        if (m_regMax > kMaxRegisters && !m_abort) error({}, "program too large: out of registers");
        return vreg(kTempRegion, r);
    }

    int emit(const VInstr& in) {
        if (m_code.size() >= kMaxInstructions) {
            if (!m_abort) error({}, "program too large: too many instructions");
            m_abort = true;
            return -1;
        }
        m_code.push_back(in);
        return static_cast<int>(m_code.size() - 1);
    }

    int emitOp(Op op, std::uint32_t dst, std::uint8_t mask, const Val* a = nullptr, const Val* b = nullptr,
               const Val* c = nullptr, std::uint32_t extra = 0) {
        VInstr in;
        in.op = op;
        in.dst = dst;
        in.mask = mask;
        const Val* s[3] = {a, b, c};
        for (int k = 0; k < 3; ++k)
            if (s[k]) {
                in.src[k] = s[k]->reg;
                in.swz[k] = s[k]->swz;
            }
        in.extra = extra;
        return emit(in);
    }

    std::size_t here() const { return m_code.size(); }
    void patch(std::size_t at, std::size_t target) {
        if (at < m_code.size()) m_code[at].extra = static_cast<std::uint32_t>(target);
    }
    std::size_t emitJump(Op op, const Val* cond = nullptr) {
        // A comparison computed only for this jump becomes part of it.
        if (cond && (op == Op::Jz || op == Op::Jnz) && cond->producer >= 0 &&
            static_cast<std::size_t>(cond->producer) + 1 == m_code.size() && regionOf(cond->reg) == kTempRegion) {
            VInstr& last = m_code.back();
            static const Op cmps[] = {Op::Slt, Op::Sle, Op::Sgt, Op::Sge, Op::Seq, Op::Sne};
            for (int k = 0; k < 6; ++k)
                if (last.op == cmps[k] && last.dst == cond->reg && last.mask == 0x1) {
                    last.op = Op::Jcmp;
                    last.mask = static_cast<std::uint8_t>(k | (op == Op::Jz ? 8 : 0));
                    last.dst = kNoReg;
                    return m_code.size() - 1;
                }
        }
        VInstr in;
        in.op = op;
        if (cond) {
            in.src[0] = cond->reg;
            in.swz[0] = cond->swz;
        }
        emit(in);
        return m_code.size() - 1;
    }

    Val literal(double v, Base base = Base::Float) {
        float f = static_cast<float>(v);
        std::uint32_t fbits, lbits;
        std::memcpy(&fbits, &f, 4);
        std::size_t nregs = m_lits.size() / 4;
        std::optional<std::pair<std::uint32_t, int>> found;
        for (std::size_t r = 0; r < nregs && !found; ++r)
            for (int k = 0; k < 4; ++k) {
                std::memcpy(&lbits, &m_lits[r * 4 + static_cast<std::size_t>(k)], 4);
                if (lbits == fbits && (r != m_litScalarReg || k < static_cast<int>(m_litScalarFill))) {
                    found = {static_cast<std::uint32_t>(r), k};
                    break;
                }
            }
        if (!found) {
            if (m_litScalarFill >= 4) {
                m_litScalarReg = static_cast<std::uint32_t>(nregs);
                m_lits.insert(m_lits.end(), 4, 0.0f);
                m_litScalarFill = 0;
            }
            m_lits[m_litScalarReg * 4 + m_litScalarFill] = f;
            found = {m_litScalarReg, static_cast<int>(m_litScalarFill)};
            ++m_litScalarFill;
        }
        Val out;
        out.type = Type::scalar(base);
        out.reg = vreg(kLitRegion, found->first);
        out.swz = replicate(found->second);
        out.isConst = true;
        out.cval = v;
        return out;
    }

    Val literalVector(const float v[4], const Type& t) {
        std::size_t nregs = m_lits.size() / 4;
        for (std::size_t r = 0; r < nregs; ++r) {
            if (r == m_litScalarReg && m_litScalarFill < 4) continue;
            if (std::memcmp(&m_lits[r * 4], v, 16) == 0) {
                Val out;
                out.type = t;
                out.reg = vreg(kLitRegion, static_cast<std::uint32_t>(r));
                out.swz = normSwz(kIdentity, t.width());
                return out;
            }
        }
        m_lits.insert(m_lits.end(), v, v + 4);
        Val out;
        out.type = t;
        out.reg = vreg(kLitRegion, static_cast<std::uint32_t>(nregs));
        out.swz = normSwz(kIdentity, t.width());
        return out;
    }

    Val varVal(const Symbol& s) {
        Val v;
        v.type = s.type;
        v.reg = s.reg;
        v.swz = (s.type.isScalarOrVector()) ? normSwz(kIdentity, s.type.width()) : kIdentity;
        v.lvalue = true;
        v.readOnly = s.readOnly;
        v.stage = s.stage;
        return v;
    }

    // A register of a multi-register value: matrix row r (or register r of a span).
    static Val row(const Val& v, std::uint32_t r) {
        Val o = v;
        if (v.type.shape == Shape::Matrix || v.type.isArray() || v.type.base == Base::Struct) {
            o.reg = v.reg + r;
            o.swz = kIdentity;
        }
        return o;
    }

    // ---- scopes --------------------------------------------------------------------------
    const Symbol* lookup(const std::string& name) const {
        for (auto it = m_scopes.rbegin(); it != m_scopes.rend(); ++it) {
            auto f = it->find(name);
            if (f != it->end()) return &f->second;
        }
        return nullptr;
    }
    bool declare(SourcePos pos, const std::string& name, const Symbol& s) {
        auto& scope = m_scopes.back();
        if (scope.count(name)) {
            error(pos, "redefinition of '" + name + "'");
            return false;
        }
        scope[name] = s;
        return true;
    }

    // ---- conversions ---------------------------------------------------------------------
    static Type withBase(Type t, Base b) {
        t.base = b;
        return t;
    }

    // Copies a value into a fresh temporary of the same type.
    Val materialize(const Val& v) {
        Val out;
        out.type = v.type;
        std::uint32_t n = regsFor(v.type);
        out.reg = newTemp(n);
        if (v.type.isScalarOrVector()) {
            out.producer = emitOp(Op::Mov, out.reg, widthMask(v.type.width()), &v);
            out.swz = normSwz(kIdentity, v.type.width());
        } else {
            for (std::uint32_t r = 0; r < n; ++r) {
                Val s = row(v, r);
                emitOp(Op::Mov, out.reg + r, 0xF, &s);
            }
        }
        return out;
    }

    // Applies `op` lane-wise over a value of `t` (one instruction per register).
    Val lanewise(Op op, const Type& t, const Val* a, const Val* b = nullptr, const Val* c = nullptr) {
        Val out;
        out.type = t;
        if (t.shape == Shape::Matrix) {
            out.reg = newTemp(t.rows);
            for (std::uint32_t r = 0; r < t.rows; ++r) {
                Val ra = row(*a, r), rb, rc;
                if (b) rb = row(*b, r);
                if (c) rc = row(*c, r);
                emitOp(op, out.reg + r, widthMask(t.cols), &ra, b ? &rb : nullptr, c ? &rc : nullptr);
            }
            return out;
        }
        out.reg = newTemp();
        out.swz = normSwz(kIdentity, t.width());
        out.producer = emitOp(op, out.reg, widthMask(t.width()), a, b, c);
        return out;
    }

    bool convertible(const Type& from, const Type& to, bool explicitCast) const {
        if (!from.isNumeric() || !to.isNumeric() || from.isArray() || to.isArray()) return false;
        if (from.shape == Shape::Scalar || (from.shape == Shape::Vector && from.cols == 1)) return true;
        if (to.shape == Shape::Scalar) return true;  // truncation to the first component
        if (from.shape == Shape::Vector && to.shape == Shape::Vector) return to.cols <= from.cols;
        if (from.shape == Shape::Matrix && to.shape == Shape::Matrix)
            return to.rows <= from.rows && to.cols <= from.cols;
        (void)explicitCast;
        return false;
    }

    Val convert(const Val& vin, const Type& to, SourcePos pos, bool explicitCast = false) {
        const Type& from = vin.type;
        if (m_abort) return vin;
        if (!to.isNumeric() || to.isArray() || !from.isNumeric() || from.isArray()) {
            if (from.sameAs(to) && from.base != Base::Void) return vin;
            if (from.base == Base::Sampler && to.base == Base::Sampler && !from.isArray() && !to.isArray())
                return vin;
            error(pos, "cannot convert from '" + typeName(from) + "' to '" + typeName(to) + "'");
            return vin;
        }
        if (!convertible(from, to, explicitCast)) {
            error(pos, "cannot convert from '" + typeName(from) + "' to '" + typeName(to) + "'");
            return vin;
        }
        Val v = vin;
        v.lvalue = false;
        v.wb = {};
        // Shape.
        Type shaped = withBase(to, from.base);
        if (from.shape == Shape::Matrix && to.shape != Shape::Matrix) {
            v.swz = replicate(0);  // first element
            v.type = shaped;
        } else if (from.shape != Shape::Matrix && to.shape == Shape::Matrix) {
            Val s = v;
            s.swz = replicate(lane(v.swz, 0));
            s.type = Type::scalar(from.base);
            v = lanewise(Op::Mov, shaped, &s);
        } else if (from.shape != Shape::Matrix) {
            int w = to.width();
            if (from.width() == 1) v.swz = replicate(lane(v.swz, 0));
            v.swz = normSwz(v.swz, w);
            v.type = shaped;
            if (v.isConst && w != 1) v.isConst = false;
        } else {
            v.type = shaped;  // smaller matrix: the first rows, first columns
        }
        // Base.
        if (from.base == to.base) return v;
        if (to.base == Base::Float || (to.base == Base::Int && from.base == Base::Bool)) {
            v.type.base = to.base;
            return v;
        }
        if (v.isConst) {
            double c = to.base == Base::Int ? std::trunc(v.cval) : (v.cval != 0 ? 1 : 0);
            return literal(c, to.base);
        }
        if (to.base == Base::Int) {
            Val t = lanewise(Op::Trunc, to, &v);
            return t;
        }
        // To bool.
        Val zero = literal(0);
        return lanewise(Op::Sne, to, &v, &zero);
    }

    // ---- the entry and globals -----------------------------------------------------------
    bool declareGlobals();
    bool bindEntryParams(const FuncDecl& f);
    std::uint32_t defaultsFor(const VarDecl& g, ConstantDesc& desc);
    bool evalConst(const Expr& e, std::vector<double>& out);

    // ---- statements ----------------------------------------------------------------------
    void stmt(const Stmt& s);
    void declStmt(const Stmt& s);
    void initVar(const VarDecl& d, const Symbol& sym);
    void store(const Val& lv, const Val& v, SourcePos pos);
    static bool alwaysReturns(const Stmt& s);

    // ---- expressions ---------------------------------------------------------------------
    Val rv(const Expr& e);
    // An expression whose value nobody reads: "i++" needs no copy of the old value.
    void discardValue(const Expr& e) {
        if (e.kind == ExprKind::Postfix) incdec(e, true);
        else rv(e);
    }
    std::vector<Val> operands(const std::vector<const Expr*>& list);
    bool hasSideEffects(const Expr& e) const;
    Val lv(const Expr& e);
    Val expr(const Expr& e, bool wantLvalue);
    Val scalarCondition(const Expr& e);
    Val binary(const std::string& op, Val a, Val b, SourcePos pos);
    Val unify(Val& a, Val& b, SourcePos pos, Type& shape);
    Val member(const Val& v, const std::string& name, SourcePos pos);
    Val index(const Val& v, const Expr& idxExpr, SourcePos pos, bool wantLvalue);
    Val construct(const Type& t, const std::vector<Val>& args, SourcePos pos);
    Val call(const Expr& e);
    Val intrinsic(const Expr& e, std::vector<Val>& args, bool& handled);
    Val callUser(const Expr& e, const FuncDecl& f, std::vector<Val>& args);
    Val mul(Val a, Val b, SourcePos pos);
    Val dot(const Val& a, const Val& b, int n);
    Val assign(const Expr& e);
    Val incdec(const Expr& e, bool prefix);

    bool finish(std::uint32_t outputReg);
};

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

bool Gen::evalConst(const Expr& e, std::vector<double>& out) {
    switch (e.kind) {
    case ExprKind::IntLit:
    case ExprKind::FloatLit:
    case ExprKind::BoolLit:
        out.push_back(e.value);
        return true;
    case ExprKind::Unary: {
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
        if (!evalConst(*e.args[0], a) || !evalConst(*e.args[1], b) || a.size() != 1 || b.size() != 1) return false;
        double x = a[0], y = b[0];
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
    std::vector<double> vals;
    if (!evalConst(*g.init, vals)) {
        error(g.init->pos, "initializer of uniform '" + g.name + "' must be a constant expression");
        return 0;
    }
    std::size_t need = desc.componentCount();
    if (vals.size() == 1 && need > 1 && !g.type.isArray()) vals.assign(need, vals[0]);
    if (vals.size() != need) {
        error(g.init->pos, "initializer of '" + g.name + "' has " + std::to_string(vals.size()) +
                               " values, expected " + std::to_string(need));
        return 0;
    }
    std::vector<float> f(vals.begin(), vals.end());
    std::vector<float> regs;
    packConstant(desc, f.data(), static_cast<unsigned>(f.size()), regs);
    regs.resize(static_cast<std::size_t>(desc.registerCount) * 4, 0.0f);
    desc.defaultValue = std::move(regs);
    return desc.registerCount;
}

bool Gen::declareGlobals() {
    m_scopes.emplace_back();
    // Explicit registers first, then the rest in declaration order.
    std::vector<bool> cUsed(kMaxFloatConstants, false), sUsed(kMaxSamplers, false);
    struct Pending {
        const VarDecl* decl;
        int explicitReg;
    };
    std::vector<Pending> uniforms;
    for (const auto& g : m_unit.globals) {
        if (g.isStatic) continue;
        int reg = -1;
        if (!g.reg.empty()) {
            char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(g.reg[0])));
            std::string num = g.reg.substr(1);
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
    auto place = [&](std::vector<bool>& used, int at, std::uint32_t n) {
        if (at < 0 || static_cast<std::size_t>(at) + n > used.size()) return false;
        for (std::uint32_t k = 0; k < n; ++k)
            if (used[static_cast<std::size_t>(at) + k]) return false;
        for (std::uint32_t k = 0; k < n; ++k) used[static_cast<std::size_t>(at) + k] = true;
        return true;
    };
    std::map<const VarDecl*, int> assigned;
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
            d.rows = g.type.shape == Shape::Matrix ? g.type.rows : 1;
            d.columns = g.type.width();
            d.elements = g.type.array ? g.type.array : 1;
            if (g.init) defaultsFor(g, d);
            m_constRegs = std::max(m_constRegs, static_cast<std::uint32_t>(at) + d.registerCount);
            sym.reg = vreg(kConstRegion, static_cast<std::uint32_t>(at));
        }
        if (!declare(g.pos, g.name, sym)) return false;
        m_table.push_back(std::move(d));
    }
    return !m_abort;
}

bool Gen::bindEntryParams(const FuncDecl& f) {
    for (const auto& p : f.params) {
        std::string sem = p.semantic;
        for (char& c : sem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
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
                m_prog.inputMask |= 1u << in;
                Val src;
                src.type = m.type;
                src.reg = vreg(kInRegion, in);
                src.swz = normSwz(kIdentity, m.type.width());
                emitOp(Op::Mov, sym.reg + off, widthMask(m.type.width()), &src);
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
        sym.reg = vreg(kInRegion, in);
        if (!declare(p.pos, p.name, sym)) return false;
    }
    return true;
}

bool Gen::run(const std::string& entry) {
    const FuncDecl* main = nullptr;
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
    m_scopes.emplace_back();  // static globals
    FuncCtx ctx;
    ctx.decl = main;
    ctx.isEntry = true;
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
                out = outReg + off;
                found = true;
            }
            off += regsFor(m.type);
        }
        if (!found) {
            error(main->pos, "output struct needs a float4 member with the semantic COLOR0");
            return false;
        }
    }
    // Zero the colour so that a path without a write gives a defined result.
    Val zero = literal(0);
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
        std::uint32_t mark = m_regTop;
        initVar(g, sym);
        m_regTop = mark;
        if (m_abort) return false;
        sym.readOnly = g.isConst;
        if (m_scopes[0].count(g.name)) {
            error(g.pos, "redefinition of '" + g.name + "'");
            return false;
        }
        if (!declare(g.pos, g.name, sym)) return false;
    }
    m_scopes.emplace_back();  // parameters
    if (!bindEntryParams(*main)) return false;
    bool haveOutParam = false;
    for (const auto& p : main->params)
        if (p.isOut) {
            Symbol sym;
            sym.type = p.type;
            sym.reg = outReg;
            if (!declare(p.pos, p.name, sym)) return false;
            haveOutParam = true;
        }
    if (main->ret.base == Base::Void && !haveOutParam) {
        error(main->pos, "entry point must return a colour (COLOR)");
        return false;
    }
    if (m_abort) return false;
    if (main->ret.base != Base::Void && !alwaysReturns(*main->body)) {
        error(main->pos, "'" + entry + "': not all control paths return a value");
        return false;
    }
    m_funcs.push_back(std::move(ctx));
    m_callStack.push_back(main);
    stmt(*main->body);
    m_callStack.pop_back();
    m_funcs.pop_back();
    if (m_abort || m_diag.failed()) return false;
    return finish(out);
}

bool Gen::finish(std::uint32_t outputReg) {
    const std::uint32_t nLit = static_cast<std::uint32_t>(m_lits.size() / 4);
    const std::uint32_t litBase = m_constRegs;
    const std::uint32_t inBase = litBase + nLit;
    const std::uint32_t tempBase = inBase + kInputRegisters;
    const std::uint64_t total = static_cast<std::uint64_t>(tempBase) + m_regMax;
    if (total > kMaxRegisters) {
        error({}, "program too large: out of registers");
        return false;
    }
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
        in.extra = v.extra;
        bool jump = v.op == Op::Jmp || v.op == Op::Jz || v.op == Op::Jnz || v.op == Op::LoopEnter;
        in.dst = reloc(v.dst);
        for (int k = 0; k < 3; ++k) in.src[k] = reloc(v.src[k]);
        if (v.op == Op::LoopCheck) in.src[0] = static_cast<std::uint16_t>(v.src[0]);
        (void)jump;
        m_prog.code.push_back(in);
    }
    std::string why;
    if (!validateProgram(m_prog, why)) {
        error({}, "internal error: " + why);
        return false;
    }
    return true;
}

// ---- statements ------------------------------------------------------------------------

void Gen::store(const Val& lvIn, const Val& vIn, SourcePos pos) {
    if (m_abort) return;
    if (!lvIn.lvalue) {
        error(pos, "l-value required");
        return;
    }
    if (lvIn.readOnly) {
        error(pos, "cannot assign to a constant or uniform");
        return;
    }
    Val v = convert(vIn, lvIn.type, pos);
    if (m_abort) return;
    const Val& lv = lvIn;
    if (lv.type.isScalarOrVector()) {
        int w = lv.type.width();
        bool identity = true;
        std::uint8_t mask = 0;
        int srcLane[4] = {0, 0, 0, 0};
        for (int k = 0; k < w; ++k) {
            int l = lane(lv.swz, k);
            mask |= static_cast<std::uint8_t>(1 << l);
            srcLane[l] = lane(v.swz, k);
            if (l != k) identity = false;
        }
        bool retarget = identity && v.producer >= 0 && static_cast<std::size_t>(v.producer) + 1 == m_code.size() &&
                        regionOf(v.reg) == kTempRegion && m_code.back().dst == v.reg &&
                        m_code.back().mask == widthMask(w);
        if (retarget) {
            m_code.back().dst = lv.reg;
        } else {
            VInstr in;
            in.op = Op::Mov;
            in.dst = lv.reg;
            in.mask = mask;
            in.src[0] = v.reg;
            in.swz[0] = makeSwz(srcLane[0], srcLane[1], srcLane[2], srcLane[3]);
            emit(in);
        }
    } else {
        std::uint32_t n = regsFor(lv.type);
        for (std::uint32_t r = 0; r < n; ++r) {
            Val s = row(v, r);
            emitOp(Op::Mov, lv.reg + r, 0xF, &s);
        }
    }
    if (lv.wb.active) {
        VInstr in;
        in.op = Op::Store;
        in.dst = lv.wb.base;
        in.src[0] = lv.wb.proxy;
        in.src[1] = lv.wb.idxReg;
        in.swz[1] = lv.wb.idxSwz;
        in.extra = lv.wb.count | (lv.wb.width << 16);
        emit(in);
    }
}

void Gen::initVar(const VarDecl& d, const Symbol& sym) {
    Val target = varVal(sym);
    target.readOnly = false;
    if (!d.init) {
        // Locals start at zero: a read before a write must not see the previous pixel.
        Val zero = literal(0);
        for (std::uint32_t r = 0; r < regsFor(d.type); ++r) emitOp(Op::Mov, sym.reg + r, 0xF, &zero);
        return;
    }
    if (d.init->kind == ExprKind::InitList) {
        // Flatten the list into the components of the variable.
        std::vector<Val> parts;
        std::function<void(const Expr&)> flat = [&](const Expr& e) {
            if (e.kind == ExprKind::InitList)
                for (const auto& a : e.args) flat(*a);
            else
                parts.push_back(rv(e));
        };
        flat(*d.init);
        if (m_abort) return;
        Type elem = d.type.element();
        if (d.type.base == Base::Struct || !d.type.isNumeric()) {
            error(d.init->pos, "initializer lists are only supported for numeric types");
            return;
        }
        std::uint32_t count = d.type.array ? d.type.array : 1;
        // Split parts into per-element constructor argument lists by component count.
        std::size_t pi = 0;
        for (std::uint32_t e = 0; e < count; ++e) {
            std::vector<Val> args;
            int need = elem.components();
            int have = 0;
            while (have < need && pi < parts.size()) {
                const Val& p = parts[pi];
                int c = p.type.isNumeric() && !p.type.isArray() ? p.type.components() : 0;
                if (c == 0 || have + c > need) {
                    error(d.init->pos, "initializer of '" + d.name + "' does not match its type");
                    return;
                }
                args.push_back(p);
                have += c;
                ++pi;
            }
            if (have != need) {
                error(d.init->pos, "initializer of '" + d.name + "' has too few values");
                return;
            }
            Val v = construct(elem, args, d.init->pos);
            Val dst = target;
            dst.type = elem;
            dst.reg = sym.reg + e * regsFor(elem);
            dst.swz = elem.isScalarOrVector() ? normSwz(kIdentity, elem.width()) : kIdentity;
            store(dst, v, d.init->pos);
        }
        if (pi != parts.size()) error(d.init->pos, "initializer of '" + d.name + "' has too many values");
        return;
    }
    Val v = rv(*d.init);
    store(target, v, d.init->pos);
}

void Gen::declStmt(const Stmt& s) {
    for (const auto& d : s.decls) {
        if (m_abort) return;
        if (d.isStatic || d.isUniform) {
            error(d.pos, "static and uniform locals are not supported");
            return;
        }
        if (d.type.base == Base::Sampler || d.type.base == Base::Void) {
            error(d.pos, "local '" + d.name + "' must have a numeric type");
            return;
        }
        Symbol sym;
        sym.type = d.type;
        sym.reg = newTemp(regsFor(d.type));
        std::uint32_t mark = m_regTop;
        initVar(d, sym);
        m_regTop = mark;
        sym.readOnly = d.isConst;
        declare(d.pos, d.name, sym);
    }
}

Val Gen::scalarCondition(const Expr& e) {
    Val c = rv(e);
    if (m_abort) return c;
    if (!c.type.isNumeric() || c.type.isArray() || c.type.components() != 1) {
        error(e.pos, "condition must be a scalar, not '" + typeName(c.type) + "'");
        return c;
    }
    c.swz = replicate(lane(c.swz, 0));
    return c;  // the jumps test the value against zero
}

void Gen::stmt(const Stmt& s) {
    if (m_abort) return;
    m_loadCache.clear();
    m_loadCacheOn = false;
    if ((s.kind == StmtKind::Expr || s.kind == StmtKind::Return) && s.expr) {
        // One assignment at the top stores after every load of the statement.
        const Expr& e = *s.expr;
        m_loadCacheOn = e.kind == ExprKind::Assign ? !hasSideEffects(*e.args[0]) && !hasSideEffects(*e.args[1])
                                                   : !hasSideEffects(e);
    }
    struct CacheOff {
        Gen& g;
        ~CacheOff() {
            g.m_loadCache.clear();
            g.m_loadCacheOn = false;
        }
    } cacheOff{*this};
    std::uint32_t mark = m_regTop;
    FuncCtx& fn = m_funcs.back();
    switch (s.kind) {
    case StmtKind::Empty:
        break;
    case StmtKind::Expr:
        discardValue(*s.expr);
        m_regTop = mark;
        break;
    case StmtKind::Decl:
        declStmt(s);  // keeps its registers until the scope ends
        break;
    case StmtKind::Block:
        m_scopes.emplace_back();
        for (const auto& b : s.body) stmt(*b);
        m_scopes.pop_back();
        m_regTop = mark;
        break;
    case StmtKind::If: {
        Val c = scalarCondition(*s.expr);
        std::size_t jz = emitJump(Op::Jz, &c);
        m_regTop = mark;
        m_scopes.emplace_back();
        stmt(*s.body[0]);
        m_scopes.pop_back();
        if (s.body.size() > 1) {
            std::size_t jend = emitJump(Op::Jmp);
            patch(jz, here());
            m_scopes.emplace_back();
            stmt(*s.body[1]);
            m_scopes.pop_back();
            patch(jend, here());
        } else {
            patch(jz, here());
        }
        m_regTop = mark;
        break;
    }
    case StmtKind::For:
    case StmtKind::While:
    case StmtKind::DoWhile: {
        if (m_loops >= kMaxLoops) {
            error(s.pos, "too many loops");
            return;
        }
        std::uint32_t id = m_loops++;
        m_scopes.emplace_back();
        if (s.init) stmt(*s.init);
        // The condition is tested once before the loop and then at the bottom, so that
        // an iteration ends in one conditional jump back.
        VInstr enter;
        enter.op = Op::LoopEnter;
        enter.extra = id;
        emit(enter);
        std::uint32_t bodyMark = m_regTop;
        std::optional<std::size_t> jz;
        if (s.kind != StmtKind::DoWhile && s.expr) {
            Val c = scalarCondition(*s.expr);
            jz = emitJump(Op::Jz, &c);
            m_regTop = bodyMark;
        }
        std::size_t top = here();
        VInstr check;
        check.op = Op::LoopCheck;
        check.src[0] = id;
        emit(check);
        std::size_t checkAt = here() - 1;
        fn.loops.emplace_back();
        m_scopes.emplace_back();
        stmt(*s.body[0]);
        m_scopes.pop_back();
        m_regTop = bodyMark;
        std::size_t cont = here();
        if (s.kind == StmtKind::For && s.step) {
            discardValue(*s.step);
            m_regTop = bodyMark;
        }
        if (s.expr) {
            Val c = scalarCondition(*s.expr);
            std::size_t jnz = emitJump(Op::Jnz, &c);
            patch(jnz, top);
            m_regTop = bodyMark;
        } else {
            std::size_t j = emitJump(Op::Jmp);
            patch(j, top);
        }
        std::size_t exit = here();
        patch(checkAt, exit);
        if (jz) patch(*jz, exit);
        LoopCtx lc = std::move(m_funcs.back().loops.back());
        m_funcs.back().loops.pop_back();
        for (auto b : lc.breaks) patch(b, exit);
        for (auto c : lc.continues) patch(c, cont);
        m_scopes.pop_back();
        m_regTop = mark;
        break;
    }
    case StmtKind::Break:
    case StmtKind::Continue:
        if (fn.loops.empty()) {
            error(s.pos, std::string(s.kind == StmtKind::Break ? "'break'" : "'continue'") + " outside a loop");
            return;
        }
        (s.kind == StmtKind::Break ? fn.loops.back().breaks : fn.loops.back().continues).push_back(emitJump(Op::Jmp));
        break;
    case StmtKind::Discard: {
        VInstr in;
        in.op = Op::Discard;
        emit(in);
        break;
    }
    case StmtKind::Return: {
        const Type& rt = fn.decl->ret;
        if (rt.base == Base::Void) {
            if (s.expr) {
                error(s.pos, "void function returns a value");
                return;
            }
        } else {
            if (!s.expr) {
                error(s.pos, "function must return a value");
                return;
            }
            Val v = rv(*s.expr);
            Val target;
            target.type = rt;
            target.reg = fn.retReg;
            target.swz = rt.isScalarOrVector() ? normSwz(kIdentity, rt.width()) : kIdentity;
            target.lvalue = true;
            store(target, v, s.expr->pos);
        }
        if (fn.isEntry) {
            VInstr in;
            in.op = Op::Ret;
            emit(in);
        } else {
            fn.returns.push_back(emitJump(Op::Jmp));
        }
        m_regTop = mark;
        break;
    }
    }
}

// ---- expressions -----------------------------------------------------------------------

Val Gen::rv(const Expr& e) {
    Val v = expr(e, false);
    v.wb = {};
    return v;
}

Val Gen::lv(const Expr& e) { return expr(e, true); }

bool Gen::hasSideEffects(const Expr& e) const {
    if (e.kind == ExprKind::Assign || e.kind == ExprKind::Postfix) return true;
    if (e.kind == ExprKind::Call)  // intrinsics write nothing; user functions may (out parameters, statics)
        for (const auto& f : m_unit.functions)
            if (f.name == e.name) return true;
    if (e.kind == ExprKind::Unary && (e.name == "++" || e.name == "--")) return true;
    for (const auto& a : e.args)
        if (hasSideEffects(*a)) return true;
    return false;
}

// Operands read variables in place; when a later operand writes, the earlier ones are
// copied first so that they keep the value they had when evaluated.
std::vector<Val> Gen::operands(const std::vector<const Expr*>& list) {
    std::vector<Val> out;
    for (const Expr* e : list) {
        if (hasSideEffects(*e))
            for (Val& v : out)
                if (v.lvalue && !v.readOnly && v.type.base != Base::Sampler) v = materialize(v);
        out.push_back(rv(*e));
        if (m_abort) break;
    }
    return out;
}

Val Gen::unify(Val& a, Val& b, SourcePos pos, Type& shape) {
    auto bad = [&](const Type& t) { return !t.isNumeric() || t.isArray(); };
    if (bad(a.type) || bad(b.type)) {
        error(pos, "operands of type '" + typeName(a.type) + "' and '" + typeName(b.type) + "' cannot be combined");
        return a;
    }
    const Type& x = a.type;
    const Type& y = b.type;
    Base base = std::max(x.base, y.base);
    bool xs = x.components() == 1, ys = y.components() == 1;
    if (xs && ys) shape = Type::scalar(base);
    else if (xs) shape = withBase(y, base);
    else if (ys) shape = withBase(x, base);
    else if (x.shape == Shape::Vector && y.shape == Shape::Vector)
        shape = Type::vector(base, std::min(x.cols, y.cols));
    else if (x.shape == Shape::Matrix && y.shape == Shape::Matrix)
        shape = Type::matrix(base, std::min(x.rows, y.rows), std::min(x.cols, y.cols));
    else {
        error(pos, "operands of type '" + typeName(x) + "' and '" + typeName(y) + "' cannot be combined");
        return a;
    }
    return a;
}

Val Gen::binary(const std::string& op, Val a, Val b, SourcePos pos) {
    if (m_abort) return a;
    if (op == "&" || op == "|" || op == "^" || op == "<<" || op == ">>") {
        error(pos, "bitwise operator '" + op + "' is not supported");
        return a;
    }
    Type shape;
    unify(a, b, pos, shape);
    if (m_abort) return a;
    bool logical = op == "&&" || op == "||";
    bool compare = op == "<" || op == ">" || op == "<=" || op == ">=" || op == "==" || op == "!=";
    Type operand = shape;
    if (logical) operand.base = Base::Bool;
    else if (!compare && operand.base == Base::Bool) operand.base = Base::Int;
    // Constant folding of scalars.
    if (a.isConst && b.isConst && shape.components() == 1) {
        double x = a.cval, y = b.cval, r = 0;
        bool isInt = operand.base == Base::Int;
        bool ok = true;
        if (op == "+") r = x + y;
        else if (op == "-") r = x - y;
        else if (op == "*") r = x * y;
        else if (op == "/") { if (isInt && y == 0) ok = false; else r = isInt ? std::trunc(x / y) : x / y; }
        else if (op == "%") { if (y == 0) ok = false; else r = std::fmod(x, y); }
        else if (op == "<") r = x < y;
        else if (op == ">") r = x > y;
        else if (op == "<=") r = x <= y;
        else if (op == ">=") r = x >= y;
        else if (op == "==") r = x == y;
        else if (op == "!=") r = x != y;
        else if (op == "&&") r = (x != 0) && (y != 0);
        else if (op == "||") r = (x != 0) || (y != 0);
        else ok = false;
        if (ok) {
            if (!compare && !logical && !isInt) r = static_cast<float>(r);
            return literal(r, compare || logical ? Base::Bool : operand.base);
        }
    }
    Val ca = convert(a, operand, pos), cb = convert(b, operand, pos);
    if (m_abort) return a;
    Type result = compare || logical ? withBase(shape, Base::Bool) : operand;
    Op o;
    if (op == "+") o = Op::Add;
    else if (op == "-") o = Op::Sub;
    else if (op == "*") o = Op::Mul;
    else if (op == "/") o = Op::Div;
    else if (op == "%") o = Op::Fmod;
    else if (op == "<") o = Op::Slt;
    else if (op == ">") o = Op::Sgt;
    else if (op == "<=") o = Op::Sle;
    else if (op == ">=") o = Op::Sge;
    else if (op == "==") o = Op::Seq;
    else if (op == "!=") o = Op::Sne;
    else if (op == "&&") o = Op::And;
    else if (op == "||") o = Op::Or;
    else {
        error(pos, "unknown operator '" + op + "'");
        return a;
    }
    // a + b * c in one instruction when the product was just computed into a fresh temporary.
    if (o == Op::Add && result.isScalarOrVector() && !m_code.empty()) {
        for (int k = 0; k < 2; ++k) {
            const Val& prod = k == 0 ? cb : ca;
            const Val& other = k == 0 ? ca : cb;
            VInstr& last = m_code.back();
            if (prod.producer >= 0 && static_cast<std::size_t>(prod.producer) + 1 == m_code.size() &&
                last.op == Op::Mul && last.dst == prod.reg && regionOf(prod.reg) == kTempRegion &&
                last.mask == widthMask(result.width()) && prod.type.width() == result.width() &&
                prod.swz == normSwz(kIdentity, result.width()) && other.reg != prod.reg) {
                last.op = Op::Mad;
                last.src[2] = other.reg;
                last.swz[2] = other.swz;
                Val r = prod;
                r.type = result;
                r.lvalue = false;
                r.isConst = false;
                return r;
            }
        }
    }
    Val r = lanewise(o, result, &ca, &cb);
    if (o == Op::Div && result.base == Base::Int) r = lanewise(Op::Trunc, result, &r);
    return r;
}

Val Gen::member(const Val& v, const std::string& name, SourcePos pos) {
    if (v.type.base == Base::Struct && !v.type.isArray()) {
        const StructDecl& sd = m_unit.structs[static_cast<std::size_t>(v.type.structId)];
        std::uint32_t off = 0;
        for (const auto& m : sd.members) {
            if (m.name == name) {
                Val o = v;
                o.type = m.type;
                o.reg = v.reg + off;
                o.swz = m.type.isScalarOrVector() ? normSwz(kIdentity, m.type.width()) : kIdentity;
                o.producer = -1;
                return o;
            }
            off += regsFor(m.type);
        }
        error(pos, "'" + name + "' is not a member of '" + sd.name + "'");
        return v;
    }
    if (!v.type.isScalarOrVector()) {
        error(pos, "invalid subscript '" + name + "' on '" + typeName(v.type) + "'");
        return v;
    }
    if (name.empty() || name.size() > 4) {
        error(pos, "invalid swizzle '" + name + "'");
        return v;
    }
    static const char* sets[2] = {"xyzw", "rgba"};
    int set = std::strchr(sets[0], name[0]) ? 0 : 1;
    int sel[4] = {0, 0, 0, 0};
    int w = v.type.width();
    std::uint8_t seen = 0;
    bool dup = false;
    for (std::size_t k = 0; k < name.size(); ++k) {
        const char* p = std::strchr(sets[set], name[k]);
        if (!p || name[k] == 0) {
            error(pos, "invalid swizzle '" + name + "'");
            return v;
        }
        int l = static_cast<int>(p - sets[set]);
        if (l >= w) {
            error(pos, "swizzle '" + name + "' is out of range for '" + typeName(v.type) + "'");
            return v;
        }
        if (seen & (1 << l)) dup = true;
        seen |= static_cast<std::uint8_t>(1 << l);
        sel[k] = l;
    }
    Val o = v;
    int n = static_cast<int>(name.size());
    int lanes[4];
    for (int k = 0; k < 4; ++k) lanes[k] = lane(v.swz, sel[std::min(k, n - 1)]);
    o.swz = makeSwz(lanes[0], lanes[1], lanes[2], lanes[3]);
    o.type = n == 1 ? Type::scalar(v.type.base) : Type::vector(v.type.base, n);
    o.producer = -1;
    if (dup) o.lvalue = false;
    o.isConst = v.isConst && n == 1;
    return o;
}

Val Gen::index(const Val& v, const Expr& idxExpr, SourcePos pos, bool wantLvalue) {
    Val idx = rv(idxExpr);
    if (m_abort) return v;
    if (!idx.type.isNumeric() || idx.type.isArray() || idx.type.components() != 1) {
        error(idxExpr.pos, "index must be a scalar");
        return v;
    }
    const Type& t = v.type;
    Type elem;
    std::uint32_t count, width;
    if (t.isArray()) {
        elem = t.element();
        count = t.array;
        width = regsFor(elem);
    } else if (t.shape == Shape::Matrix) {
        elem = Type::vector(t.base, t.cols);
        count = t.rows;
        width = 1;
    } else if (t.shape == Shape::Vector) {
        // v[i]: a component.
        if (idx.isConst) {
            double i = idx.cval;
            if (i < 0 || i >= t.cols) {
                error(idxExpr.pos, "index out of range");
                return v;
            }
            Val o = v;
            o.type = Type::scalar(t.base);
            o.swz = replicate(lane(v.swz, static_cast<int>(i)));
            o.producer = -1;
            o.isConst = false;
            return o;
        }
        if (wantLvalue) {
            error(pos, "a vector component chosen at run time cannot be assigned");
            return v;
        }
        // Select the component with comparisons.
        Val fi = convert(idx, Type::scalar(Base::Float), pos);
        Val res = v;
        res.type = Type::scalar(t.base);
        res.swz = replicate(lane(v.swz, 0));
        for (int k = 1; k < t.cols; ++k) {
            Val kk = literal(k);
            Val cond = lanewise(Op::Sge, Type::scalar(Base::Bool), &fi, &kk);
            Val comp = v;
            comp.type = res.type;
            comp.swz = replicate(lane(v.swz, k));
            res = lanewise(Op::Sel, res.type, &cond, &comp, &res);
        }
        return res;
    } else {
        error(pos, "'" + typeName(t) + "' cannot be indexed");
        return v;
    }
    Val o = v;
    o.type = elem;
    o.producer = -1;
    o.isConst = false;
    if (idx.isConst) {
        double i = idx.cval;
        if (i < 0 || i >= count) {
            error(idxExpr.pos, "index " + std::to_string(static_cast<long long>(i)) + " is out of range (size " +
                                   std::to_string(count) + ")");
            return v;
        }
        o.reg = v.reg + static_cast<std::uint32_t>(i) * width;
        o.swz = elem.isScalarOrVector() ? normSwz(kIdentity, elem.width()) : kIdentity;
        return o;
    }
    if (count > 0xFFFF || width > 0xFFFF) {
        error(pos, "array too large for a run-time index");
        return v;
    }
    Val fi = convert(idx, Type::scalar(Base::Int), pos);
    LoadKey key{v.reg, fi.reg, count, width, fi.swz};
    if (!wantLvalue && m_loadCacheOn) {
        auto hit = m_loadCache.find(key);
        if (hit != m_loadCache.end()) {
            o.reg = hit->second;
            o.swz = elem.isScalarOrVector() ? normSwz(kIdentity, elem.width()) : kIdentity;
            o.lvalue = false;
            return o;
        }
    }
    std::uint32_t proxy = newTemp(width);
    if (!wantLvalue && m_loadCacheOn) m_loadCache[key] = proxy;
    VInstr ld;
    ld.op = Op::Load;
    ld.dst = proxy;
    ld.src[0] = v.reg;
    ld.src[1] = fi.reg;
    ld.swz[1] = fi.swz;
    ld.extra = count | (width << 16);
    emit(ld);
    o.reg = proxy;
    o.swz = elem.isScalarOrVector() ? normSwz(kIdentity, elem.width()) : kIdentity;
    if (wantLvalue && v.lvalue) {
        if (v.wb.active) {
            error(pos, "nested run-time indexing cannot be assigned");
            return v;
        }
        o.wb.active = true;
        o.wb.base = v.reg;
        o.wb.count = count;
        o.wb.width = width;
        o.wb.idxReg = fi.reg;
        o.wb.idxSwz = fi.swz;
        o.wb.proxy = proxy;
    }
    return o;
}

Val Gen::construct(const Type& t, const std::vector<Val>& args, SourcePos pos) {
    if (!t.isNumeric() || t.isArray()) {
        error(pos, "cannot construct '" + typeName(t) + "'");
        return {};
    }
    int need = t.components();
    int have = 0;
    for (const auto& a : args) {
        if (!a.type.isNumeric() || a.type.isArray()) {
            error(pos, "argument of type '" + typeName(a.type) + "' cannot build '" + typeName(t) + "'");
            return {};
        }
        have += a.type.components();
    }
    if (args.size() == 1 && have == 1) return convert(args[0], t, pos, true);
    if (have != need) {
        error(pos, "'" + typeName(t) + "' needs " + std::to_string(need) + " values, got " + std::to_string(have));
        return {};
    }
    // All constant scalars: one literal register.
    bool allConst = t.shape != Shape::Matrix;
    for (const auto& a : args) allConst = allConst && a.isConst;
    if (allConst) {
        float v[4] = {0, 0, 0, 0};
        for (std::size_t k = 0; k < args.size(); ++k) {
            double c = args[k].cval;
            if (t.base == Base::Int) c = std::trunc(c);
            if (t.base == Base::Bool) c = c != 0 ? 1 : 0;
            v[k] = static_cast<float>(c);
        }
        return literalVector(v, t);
    }
    Val out;
    out.type = t;
    std::uint32_t rowsN = t.shape == Shape::Matrix ? t.rows : 1;
    int cols = t.width();
    out.reg = newTemp(rowsN);
    out.swz = t.isScalarOrVector() ? normSwz(kIdentity, cols) : kIdentity;
    int pos2 = 0;
    int emitted = 0;
    for (const auto& a0 : args) {
        Val a = convert(a0, withBase(a0.type, t.base), pos);
        int n = a.type.components();
        int arow = a.type.shape == Shape::Matrix ? a.type.cols : n;
        // Group the components going to one destination row from one source register.
        int k = 0;
        while (k < n) {
            int dstRow = pos2 / cols;
            std::uint32_t srcReg = a.type.shape == Shape::Matrix ? a.reg + static_cast<std::uint32_t>(k / arow) : a.reg;
            VInstr in;
            in.op = Op::Mov;
            in.dst = out.reg + static_cast<std::uint32_t>(dstRow);
            in.src[0] = srcReg;
            in.mask = 0;
            int lanes[4] = {0, 0, 0, 0};
            while (k < n && pos2 / cols == dstRow &&
                   (a.type.shape == Shape::Matrix ? a.reg + static_cast<std::uint32_t>(k / arow) : a.reg) == srcReg) {
                int dl = pos2 % cols;
                int sl = a.type.shape == Shape::Matrix ? k % arow : lane(a.swz, k);
                in.mask |= static_cast<std::uint8_t>(1 << dl);
                lanes[dl] = sl;
                ++k;
                ++pos2;
            }
            in.swz[0] = makeSwz(lanes[0], lanes[1], lanes[2], lanes[3]);
            emit(in);
            ++emitted;
        }
    }
    if (emitted == 1 && rowsN == 1) out.producer = static_cast<int>(m_code.size() - 1);
    // A single full-width move wrote the whole value.
    if (out.producer >= 0 && m_code.back().mask != widthMask(cols)) out.producer = -1;
    return out;
}

Val Gen::dot(const Val& a, const Val& b, int n) {
    Val out;
    out.type = Type::scalar(Base::Float);
    out.reg = newTemp();
    out.swz = replicate(0);
    Op op = n == 1 ? Op::Mul : n == 2 ? Op::Dp2 : n == 3 ? Op::Dp3 : Op::Dp4;
    out.producer = emitOp(op, out.reg, 0x1, &a, &b);
    return out;
}

Val Gen::mul(Val a, Val b, SourcePos pos) {
    auto bad = [&](const Val& v) { return !v.type.isNumeric() || v.type.isArray(); };
    if (bad(a) || bad(b)) {
        error(pos, "mul: operands of type '" + typeName(a.type) + "' and '" + typeName(b.type) + "' are not supported");
        return a;
    }
    Type fa = withBase(a.type, Base::Float), fb = withBase(b.type, Base::Float);
    a = convert(a, fa, pos);
    b = convert(b, fb, pos);
    if (a.type.components() == 1 || b.type.components() == 1) return binary("*", a, b, pos);
    const Type& x = a.type;
    const Type& y = b.type;
    if (x.shape == Shape::Vector && y.shape == Shape::Vector) return dot(a, b, std::min(x.cols, y.cols));
    auto vecTimesMat = [&](const Val& v, int vn, const Val& m, std::uint32_t dst) {
        int n = std::min<int>(vn, m.type.rows);
        int cols = m.type.cols;
        for (int i = 0; i < n; ++i) {
            Val r = row(m, static_cast<std::uint32_t>(i));
            Val s = v;
            s.swz = replicate(lane(v.swz, i));
            Val acc;
            acc.reg = dst;
            acc.swz = kIdentity;
            if (i == 0) emitOp(Op::Mul, dst, widthMask(cols), &r, &s);
            else emitOp(Op::Mad, dst, widthMask(cols), &r, &s, &acc);
        }
    };
    if (x.shape == Shape::Vector && y.shape == Shape::Matrix) {
        Val out;
        out.type = Type::vector(Base::Float, y.cols);
        out.reg = newTemp();
        out.swz = normSwz(kIdentity, y.cols);
        vecTimesMat(a, x.cols, b, out.reg);
        return out;
    }
    if (x.shape == Shape::Matrix && y.shape == Shape::Vector) {
        Val out;
        out.type = Type::vector(Base::Float, x.rows);
        out.reg = newTemp();
        out.swz = normSwz(kIdentity, x.rows);
        int n = std::min<int>(x.cols, y.cols);
        Op op = n == 1 ? Op::Mul : n == 2 ? Op::Dp2 : n == 3 ? Op::Dp3 : Op::Dp4;
        for (int r = 0; r < x.rows; ++r) {
            Val ar = row(a, static_cast<std::uint32_t>(r));
            emitOp(op, out.reg, static_cast<std::uint8_t>(1 << r), &ar, &b);
        }
        return out;
    }
    // Matrix by matrix.
    Val out;
    out.type = Type::matrix(Base::Float, x.rows, y.cols);
    out.reg = newTemp(x.rows);
    for (int r = 0; r < x.rows; ++r) {
        Val ar = row(a, static_cast<std::uint32_t>(r));
        ar.type = Type::vector(Base::Float, x.cols);
        vecTimesMat(ar, x.cols, b, out.reg + static_cast<std::uint32_t>(r));
    }
    return out;
}

Val Gen::intrinsic(const Expr& e, std::vector<Val>& args, bool& handled) {
    handled = true;
    const std::string& n = e.name;
    SourcePos pos = e.pos;
    auto arity = [&](std::size_t k) {
        if (args.size() != k) {
            error(pos, "'" + n + "' takes " + std::to_string(k) + " argument" + (k == 1 ? "" : "s") + ", got " +
                           std::to_string(args.size()));
            return false;
        }
        for (const auto& a : args)
            if (!a.type.isNumeric() || a.type.isArray()) {
                if (n == "tex2D" && a.type.base == Base::Sampler) continue;
                error(pos, "'" + n + "' does not take an argument of type '" + typeName(a.type) + "'");
                return false;
            }
        return true;
    };
    // Float component-wise functions.
    static const std::pair<const char*, Op> unaryOps[] = {
        {"sqrt", Op::Sqrt}, {"rsqrt", Op::Rsq}, {"exp", Op::Exp}, {"exp2", Op::Exp2}, {"log", Op::Log},
        {"log2", Op::Log2}, {"frac", Op::Frac}, {"floor", Op::Floor}, {"ceil", Op::Ceil}, {"trunc", Op::Trunc},
        {"round", Op::Round}, {"sin", Op::Sin}, {"cos", Op::Cos}, {"saturate", Op::Sat}, {"sign", Op::Sign},
        {"abs", Op::Abs}};
    for (const auto& [name, op] : unaryOps) {
        if (n != name) continue;
        if (!arity(1)) return {};
        Type t = args[0].type;
        if (op != Op::Abs && op != Op::Sign) t.base = Base::Float;
        if (t.base == Base::Bool) t.base = Base::Int;
        Val a = convert(args[0], t, pos);
        return lanewise(op, t, &a);
    }
    static const std::pair<const char*, Op> binaryOps[] = {
        {"min", Op::Min}, {"max", Op::Max}, {"pow", Op::Pow}, {"step", Op::Step}, {"fmod", Op::Fmod}};
    for (const auto& [name, op] : binaryOps) {
        if (n != name) continue;
        if (!arity(2)) return {};
        Type shape;
        unify(args[0], args[1], pos, shape);
        if (m_abort) return {};
        if (op != Op::Min && op != Op::Max) shape.base = Base::Float;
        if (shape.base == Base::Bool) shape.base = Base::Int;
        Val a = convert(args[0], shape, pos), b = convert(args[1], shape, pos);
        return lanewise(op, shape, &a, &b);
    }
    static const std::pair<const char*, Op> ternaryOps[] = {
        {"clamp", Op::Clamp}, {"lerp", Op::Lerp}, {"smoothstep", Op::Smooth}};
    for (const auto& [name, op] : ternaryOps) {
        if (n != name) continue;
        if (!arity(3)) return {};
        Type s1, s2;
        unify(args[0], args[1], pos, s1);
        if (m_abort) return {};
        Val tmp;
        tmp.type = s1;
        unify(tmp, args[2], pos, s2);
        if (m_abort) return {};
        if (op != Op::Clamp) s2.base = Base::Float;
        if (s2.base == Base::Bool) s2.base = Base::Int;
        Val a = convert(args[0], s2, pos), b = convert(args[1], s2, pos), c = convert(args[2], s2, pos);
        return lanewise(op, s2, &a, &b, &c);
    }
    if (n == "dot") {
        if (!arity(2)) return {};
        if (!args[0].type.isScalarOrVector() || !args[1].type.isScalarOrVector()) {
            error(pos, "dot takes vectors");
            return {};
        }
        int w = std::min(args[0].type.width(), args[1].type.width());
        if (args[0].type.width() == 1 || args[1].type.width() == 1) w = std::max(args[0].type.width(), args[1].type.width());
        Val a = convert(args[0], Type::vector(Base::Float, w), pos);
        Val b = convert(args[1], Type::vector(Base::Float, w), pos);
        return dot(a, b, w);
    }
    if (n == "mul") {
        if (!arity(2)) return {};
        return mul(args[0], args[1], pos);
    }
    if (n == "length" || n == "normalize" || n == "distance") {
        if (!arity(n == "distance" ? 2 : 1)) return {};
        Val v = args[0];
        if (n == "distance") v = binary("-", args[0], args[1], pos);
        if (m_abort) return {};
        if (!v.type.isScalarOrVector()) {
            error(pos, "'" + n + "' takes a vector");
            return {};
        }
        int w = v.type.width();
        v = convert(v, w == 1 ? Type::scalar(Base::Float) : Type::vector(Base::Float, w), pos);
        Val d = dot(v, v, w);
        if (n == "normalize") {
            Val r = lanewise(Op::Rsq, Type::scalar(Base::Float), &d);
            return lanewise(Op::Mul, v.type, &v, &r);
        }
        return lanewise(Op::Sqrt, Type::scalar(Base::Float), &d);
    }
    if (n == "tex2D" || n == "tex2Dlod" || n == "tex2Dbias") {
        if (!arity(2)) return {};
        if (args[0].type.base != Base::Sampler || args[0].stage < 0) {
            error(pos, "first argument of '" + n + "' must be a sampler");
            return {};
        }
        if (!args[1].type.isScalarOrVector() || args[1].type.width() < 2 ||
            (n != "tex2D" && args[1].type.width() < 4)) {
            error(pos, "texture coordinates of '" + n + "' must be a float" + (n == "tex2D" ? "2" : "4"));
            return {};
        }
        Val uv = convert(args[1], Type::vector(Base::Float, 2), pos);
        m_samplerMask |= 1u << args[0].stage;
        Val out;
        out.type = Type::vector(Base::Float, 4);
        out.reg = newTemp();
        out.producer = emitOp(Op::Tex, out.reg, 0xF, &uv, nullptr, nullptr, static_cast<std::uint32_t>(args[0].stage));
        return out;
    }
    if (n == "clip") {
        if (!arity(1)) return {};
        if (!args[0].type.isScalarOrVector()) {
            error(pos, "clip takes a scalar or vector");
            return {};
        }
        Val a = convert(args[0], withBase(args[0].type, Base::Float), pos);
        VInstr in;
        in.op = Op::Clip;
        in.src[0] = a.reg;
        in.swz[0] = a.swz;
        in.mask = widthMask(a.type.width());
        emit(in);
        Val none;
        none.type = Type::scalar(Base::Void);
        return none;
    }
    handled = false;
    return {};
}

Val Gen::callUser(const Expr& e, const FuncDecl& f, std::vector<Val>& args) {
    if (std::find(m_callStack.begin(), m_callStack.end(), &f) != m_callStack.end()) {
        error(e.pos, "recursive call of '" + f.name + "'");
        return {};
    }
    if (m_callStack.size() > 32) {
        error(e.pos, "calls nested too deeply");
        return {};
    }
    if (f.ret.base != Base::Void && !alwaysReturns(*f.body)) {
        error(f.pos, "'" + f.name + "': not all control paths return a value");
        return {};
    }
    // Write-back targets of out parameters, taken before the call.
    std::vector<Val> outs(args.size());
    for (std::size_t i = 0; i < f.params.size(); ++i)
        if (f.params[i].isOut) {
            outs[i] = lv(*e.args[i]);
            if (m_abort) return {};
            if (!outs[i].lvalue || outs[i].readOnly) {
                error(e.args[i]->pos, "argument for out parameter '" + f.params[i].name + "' must be a variable");
                return {};
            }
        }
    FuncCtx ctx;
    ctx.decl = &f;
    Val result;
    result.type = f.ret;
    if (f.ret.base != Base::Void) {
        ctx.retReg = newTemp(regsFor(f.ret));
        result.reg = ctx.retReg;
        result.swz = f.ret.isScalarOrVector() ? normSwz(kIdentity, f.ret.width()) : kIdentity;
    }
    std::uint32_t mark = m_regTop;
    // A fresh scope on top of the globals only: the callee sees no caller locals.
    std::vector<std::map<std::string, Symbol>> saved(m_scopes.begin() + 2, m_scopes.end());
    m_scopes.resize(2);
    m_scopes.emplace_back();
    std::vector<Symbol> params;
    for (std::size_t i = 0; i < f.params.size(); ++i) {
        const VarDecl& p = f.params[i];
        Symbol sym;
        sym.type = p.type;
        if (p.type.base == Base::Sampler) {
            if (args[i].type.base != Base::Sampler) {
                error(e.args[i]->pos, "argument '" + p.name + "' must be a sampler");
                break;
            }
            sym.stage = args[i].stage;
        } else {
            sym.reg = newTemp(regsFor(p.type));
            Val target = varVal(sym);
            if (!p.isOut || p.isIn) store(target, args[i], e.args[i]->pos);
            else {
                Val zero = literal(0);
                for (std::uint32_t r = 0; r < regsFor(p.type); ++r) emitOp(Op::Mov, sym.reg + r, 0xF, &zero);
            }
        }
        sym.readOnly = p.isConst;
        declare(p.pos, p.name, sym);
        params.push_back(sym);
    }
    m_funcs.push_back(std::move(ctx));
    m_callStack.push_back(&f);
    if (!m_abort) stmt(*f.body);
    m_callStack.pop_back();
    FuncCtx done = std::move(m_funcs.back());
    m_funcs.pop_back();
    for (auto r : done.returns) patch(r, here());
    m_scopes.resize(2);
    m_scopes.insert(m_scopes.end(), saved.begin(), saved.end());
    for (std::size_t i = 0; i < f.params.size() && i < params.size(); ++i)
        if (f.params[i].isOut) store(outs[i], varVal(params[i]), e.args[i]->pos);
    m_regTop = mark;
    return result;
}

Val Gen::call(const Expr& e) {
    std::vector<const Expr*> list;
    for (const auto& a : e.args) list.push_back(a.get());
    std::vector<Val> args = operands(list);
    if (m_abort) return {};
    // User functions first: they may overload an intrinsic's name.
    const FuncDecl* best = nullptr;
    for (const auto& f : m_unit.functions) {
        if (f.name != e.name || f.params.size() != args.size() || !f.body) continue;
        bool exact = true;
        for (std::size_t i = 0; i < args.size(); ++i)
            if (!f.params[i].type.sameAs(args[i].type)) exact = false;
        if (!best || exact) best = &f;
        if (exact) break;
    }
    if (best) return callUser(e, *best, args);
    bool handled = false;
    Val r = intrinsic(e, args, handled);
    if (handled) return r;
    for (const auto& f : m_unit.functions)
        if (f.name == e.name) {
            error(e.pos, f.body ? "no overload of '" + e.name + "' takes " + std::to_string(args.size()) + " arguments"
                                : "function '" + e.name + "' is declared but has no body");
            return {};
        }
    error(e.pos, "unknown function '" + e.name + "'");
    return {};
}

Val Gen::assign(const Expr& e) {
    Val target = lv(*e.args[0]);
    if (m_abort) return target;
    if (!target.lvalue) {
        error(e.pos, "l-value required on the left of '" + e.name + "'");
        return target;
    }
    Val v = rv(*e.args[1]);
    if (m_abort) return target;
    if (e.name != "=") {
        std::string op = e.name.substr(0, e.name.size() - 1);
        Val cur = target;
        cur.lvalue = false;
        cur.wb = {};
        v = binary(op, cur, v, e.pos);
    }
    store(target, v, e.pos);
    Val out = target;
    out.lvalue = false;
    out.wb = {};
    out.producer = -1;
    return out;
}

Val Gen::incdec(const Expr& e, bool prefix) {
    Val target = lv(*e.args[0]);
    if (m_abort) return target;
    if (!target.lvalue || !target.type.isNumeric() || target.type.isArray() || target.type.base == Base::Bool) {
        error(e.pos, "'" + e.name + "' needs a numeric variable");
        return target;
    }
    Val old;
    if (!prefix) old = materialize(target);
    Val cur = target;
    cur.lvalue = false;
    cur.wb = {};
    Val one = literal(1, target.type.base);
    Val nv = binary(e.name == "++" ? "+" : "-", cur, one, e.pos);
    store(target, nv, e.pos);
    if (!prefix) {
        old.producer = -1;
        return old;
    }
    Val out = target;
    out.lvalue = false;
    out.wb = {};
    out.producer = -1;
    return out;
}

Val Gen::expr(const Expr& e, bool wantLvalue) {
    if (m_abort) return {};
    switch (e.kind) {
    case ExprKind::IntLit:
        return literal(e.value, Base::Int);
    case ExprKind::FloatLit:
        return literal(static_cast<float>(e.value), Base::Float);
    case ExprKind::BoolLit:
        return literal(e.value, Base::Bool);
    case ExprKind::Ident: {
        const Symbol* s = lookup(e.name);
        if (!s) {
            error(e.pos, "undeclared identifier '" + e.name + "'");
            return {};
        }
        return varVal(*s);
    }
    case ExprKind::Unary: {
        if (e.name == "++" || e.name == "--") return incdec(e, true);
        Val a = rv(*e.args[0]);
        if (m_abort) return a;
        if (!a.type.isNumeric() || a.type.isArray()) {
            error(e.pos, "operator '" + e.name + "' cannot apply to '" + typeName(a.type) + "'");
            return a;
        }
        if (e.name == "+") {
            a.lvalue = false;
            return a;
        }
        if (e.name == "~") {
            error(e.pos, "bitwise operator '~' is not supported");
            return a;
        }
        if (e.name == "-") {
            if (a.isConst) return literal(-a.cval, a.type.base == Base::Bool ? Base::Int : a.type.base);
            Type t = a.type;
            if (t.base == Base::Bool) t.base = Base::Int;
            return lanewise(Op::Neg, t, &a);
        }
        // "!"
        if (a.isConst) return literal(a.cval == 0 ? 1 : 0, Base::Bool);
        Type t = withBase(a.type, Base::Bool);
        return lanewise(Op::Not, t, &a);
    }
    case ExprKind::Postfix:
        return incdec(e, false);
    case ExprKind::Binary: {
        std::vector<Val> ab = operands({e.args[0].get(), e.args[1].get()});
        if (m_abort) return {};
        return binary(e.name, ab[0], ab[1], e.pos);
    }
    case ExprKind::Assign:
        return assign(e);
    case ExprKind::Ternary: {
        std::vector<Val> cab = operands({e.args[0].get(), e.args[1].get(), e.args[2].get()});
        if (m_abort) return {};
        Val c = cab[0], a = cab[1], b = cab[2];
        Type shape;
        unify(a, b, e.pos, shape);
        if (m_abort) return a;
        if (!c.type.isNumeric() || c.type.isArray() ||
            (c.type.components() != 1 && !(c.type.shape == shape.shape && c.type.components() == shape.components()))) {
            error(e.args[0]->pos, "condition of '?:' must be a scalar or match the operands");
            return a;
        }
        Val cc = convert(c, withBase(shape, Base::Bool), e.pos);
        Val ca = convert(a, shape, e.pos), cb = convert(b, shape, e.pos);
        return lanewise(Op::Sel, shape, &cc, &ca, &cb);
    }
    case ExprKind::Call:
        return call(e);
    case ExprKind::Construct: {
        std::vector<const Expr*> list;
        for (const auto& a : e.args) list.push_back(a.get());
        std::vector<Val> args = operands(list);
        if (m_abort) return {};
        return construct(e.type, args, e.pos);
    }
    case ExprKind::Cast: {
        Val a = rv(*e.args[0]);
        if (m_abort) return a;
        return convert(a, e.type, e.pos, true);
    }
    case ExprKind::Member: {
        Val base = expr(*e.args[0], wantLvalue);
        if (m_abort) return base;
        return member(base, e.name, e.pos);
    }
    case ExprKind::Index: {
        Val base = expr(*e.args[0], wantLvalue);
        if (m_abort) return base;
        return index(base, *e.args[1], e.pos, wantLvalue);
    }
    case ExprKind::InitList:
        error(e.pos, "an initializer list is only allowed in a declaration");
        return {};
    }
    return {};
}

}  // namespace

bool generate(const Unit& unit, const std::string& entry, ProgramData& prog, std::vector<ConstantDesc>& table,
              Diagnostics& diag) {
    Gen g(unit, prog, table, diag);
    bool ok = g.run(entry);
    return ok && !diag.failed();
}

}  // namespace hlsl
