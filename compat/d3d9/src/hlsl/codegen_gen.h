// Internals of the code generator, shared by its four parts: set-up and placement
// (codegen.cpp), statements (codegen_stmt.cpp), expressions (codegen_expr.cpp) and calls
// (codegen_call.cpp).
#pragma once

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

namespace hlsl::gen {

// Registers are numbered by region while the program grows and placed at the end.
enum Region : std::uint32_t { kConstRegion = 0, kLitRegion = 1, kInRegion = 2, kTempRegion = 3 };
// The region takes the top 8 bits and the index the low 24, so temporary 5 is 0x03000005.
// Neighbouring registers have neighbouring ids, which lets row() and lanewise() simply add a row
// number.
constexpr std::uint32_t vreg(Region r, std::uint32_t i) { return (static_cast<std::uint32_t>(r) << 24) | i; }
constexpr Region regionOf(std::uint32_t v) { return static_cast<Region>(v >> 24); }
constexpr std::uint32_t indexOf(std::uint32_t v) { return v & 0xFFFFFF; }
constexpr std::uint32_t kNoReg = vreg(kInRegion, 0);

// An instruction whose registers are still region-coded. Some fields change meaning with op: extra
// is the target of a jump, the loop id of LoopEnter and the packed sizes of Store, while Jcmp
// keeps its comparison code in mask.
struct VInstr {
    Op op = Op::Mov;
    std::uint8_t mask = 0xF;
    std::uint8_t swz[3] = {kIdentity, kIdentity, kIdentity};
    std::uint32_t dst = kNoReg;
    std::uint32_t src[3] = {kNoReg, kNoReg, kNoReg};
    std::uint32_t extra = 0;
};

// Two bits per result lane, lane 0 lowest: makeSwz(0, 1, 2, 3) is 0xE4, and asking for k = 2 in it
// gives 2.
inline int lane(std::uint8_t swz, int k) { return (swz >> (2 * k)) & 3; }
inline std::uint8_t makeSwz(int a, int b, int c, int d) {
    return static_cast<std::uint8_t>(a | (b << 2) | (c << 4) | (d << 6));
}
inline std::uint8_t replicate(int l) { return makeSwz(l, l, l, l); }
// Lanes past the width repeat the last one, so a scalar broadcasts for free.
inline std::uint8_t normSwz(std::uint8_t s, int width) {
    int l[4];
    // For width 2 the order 0, 1, 2, 3 becomes 0, 1, 1, 1. The width must be at least 1, or the
    // lane index and with it the shift would go negative.
    for (int k = 0; k < 4; ++k) l[k] = lane(s, std::min(k, width - 1));
    return makeSwz(l[0], l[1], l[2], l[3]);
}
inline std::uint8_t widthMask(int w) { return static_cast<std::uint8_t>((1u << w) - 1); }

// Pending write-back of an element reached through a run-time index.
struct Writeback {
    // While this is set, store() writes the l-value's register and then emits a Store from proxy
    // into base at the index. It packs count and width into one word, so count has to fit in 16
    // bits.
    bool active = false;
    std::uint32_t base = 0, count = 0, width = 0, idxReg = 0, proxy = 0;
    std::uint8_t idxSwz = 0;
};

// Registers plus the swizzle that picks lanes from them. Copying a Val copies no data, so two Vals
// may name one register and a write through one shows in the other; materialize() makes a real
// copy.
struct Val {
    Type type;
    std::uint32_t reg = kNoReg;
    std::uint8_t swz = kIdentity;
    // Index into m_code, or -1. emitJump() and store() may rewrite that instruction so that it no
    // longer fills the temporary, so this must be -1 if anything else may still read the value.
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

// Indexes of jumps emitted before their targets are known. stmt() patches breaks to the loop's
// exit and continues to its step or bottom test.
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

inline std::string baseName(Base b) {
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

// Holds the program while it grows. Code is appended to m_code, and jump targets and producers are
// positions in it, so instructions must not be inserted or removed once something refers to them.
// After a failure m_abort makes later steps return early, so callers test it before using a
// result.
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
    // The literal register that scalars are packed into, and how many of its lanes are used. A
    // fill of 4 means no register is open, so the first scalar starts one.
    std::uint32_t m_litScalarReg = 0, m_litScalarFill = 4;
    // m_regTop works like a stack pointer: code saves it, takes temporaries and sets it back to
    // release them. m_regMax keeps the peak, which is what the limit is checked against.
    std::uint32_t m_regTop = 0, m_regMax = 0;
    std::uint32_t m_loops = 0;
    std::vector<std::map<std::string, Symbol>> m_scopes;
    std::deque<FuncCtx> m_funcs;  // references stay valid while calls nest
    std::vector<const FuncDecl*> m_callStack;
    std::uint32_t m_constRegs = 0;
    std::uint32_t m_samplerMask = 0;
    bool m_abort = false;
    int m_nesting = 0;  // expressions being generated, counted through inlined calls
    static constexpr int kMaxNesting = 1024;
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
        // Scalars and vectors take one register per array element, without packing: float[5] needs
        // 5, and an array of two 4-row matrices needs 8. An array size of 0 marks a plain value
        // and counts as 1.
        std::uint32_t per = 1;
        if (t.base == Base::Struct) {
            per = 0;
            for (const auto& m : m_unit.structs[static_cast<std::size_t>(t.structId)].members) per += regsFor(m.type);
        } else if (t.shape == Shape::Matrix) {
            per = t.rows;
        }
        return per * (t.array ? t.array : 1);
    }

    // Reserves n registers in a row and returns the first. Past the limit it reports an error but
    // still returns an id, so the caller can finish its step before m_abort is noticed.
    std::uint32_t newTemp(std::uint32_t n = 1) {
        std::uint32_t r = m_regTop;
        m_regTop += n;
        m_regMax = std::max(m_regMax, m_regTop);
        if (m_regMax > kMaxRegisters && !m_abort) error({}, "program too large: out of registers");
        return vreg(kTempRegion, r);
    }

    // Returns the index of the new instruction, or -1 when the program is full. Since -1 also
    // means "no producer" in a Val, the result can go straight into that field.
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
    // Jump targets are instruction indexes kept in extra. A forward jump is emitted first and
    // patched with here() once its target is reached.
    void patch(std::size_t at, std::size_t target) {
        if (at < m_code.size()) m_code[at].extra = static_cast<std::uint32_t>(target);
    }
    std::size_t emitJump(Op op, const Val* cond = nullptr) {
        // A comparison computed only for this jump becomes part of it.
        if (cond && (op == Op::Jz || op == Op::Jnz) && cond->producer >= 0 &&
            static_cast<std::size_t>(cond->producer) + 1 == m_code.size() && regionOf(cond->reg) == kTempRegion) {
            // The comparison must be the very last instruction and write just lane 0 of a
            // temporary; otherwise other code would sit between it and the jump, or a lane would
            // be lost.
            VInstr& last = m_code.back();
            static const Op cmps[] = {Op::Slt, Op::Sle, Op::Sgt, Op::Sge, Op::Seq, Op::Sne};
            for (int k = 0; k < 6; ++k)
                if (last.op == cmps[k] && last.dst == cond->reg && last.mask == 0x1) {
                    last.op = Op::Jcmp;
                    // The low three bits are the position in cmps, so that order is part of the
                    // encoding, and 8 means jump when the comparison is false. For "if (a < b)",
                    // Slt followed by Jz becomes Jcmp with 0 | 8 = 8; Sne with Jnz gives 5. Using
                    // the opposite comparison instead of the flag would differ for NaN, where a <
                    // b and a >= b are both false.
                    last.mask = static_cast<std::uint8_t>(k | (op == Op::Jz ? 8 : 0));
                    // The temporary is no longer written, so nothing may read the condition after
                    // this.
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

    // Returns a scalar from the literal pool, adding it if needed. Lookup is by bit pattern, so 0
    // and -0 get separate lanes and a NaN can be found again.
    Val literal(double v, Base base = Base::Float) {
        float f = static_cast<float>(v);
        std::uint32_t fbits, lbits;
        std::memcpy(&fbits, &f, 4);
        std::size_t nregs = m_lits.size() / 4;
        std::optional<std::pair<std::uint32_t, int>> found;
        for (std::size_t r = 0; r < nregs && !found; ++r)
            for (int k = 0; k < 4; ++k) {
                std::memcpy(&lbits, &m_lits[r * 4 + static_cast<std::size_t>(k)], 4);
                // Lanes of the open register past the fill count hold a placeholder 0 that a later
                // literal overwrites, so they must not match. With 2 alone in the pool the
                // register is {2, 0, 0, 0}, and a request for 0 claims lane 1 and raises the fill
                // to 2.
                if (lbits == fbits && (r != m_litScalarReg || k < static_cast<int>(m_litScalarFill))) {
                    found = {static_cast<std::uint32_t>(r), k};
                    break;
                }
            }
        if (!found) {
            // The open register need not be the last one, since literalVector() appends whole
            // registers behind it.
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

    // v must hold four set values even for a narrower type, because all 16 bytes are compared and
    // stored. The result is not marked isConst, as cval can describe only a scalar.
    Val literalVector(const float v[4], const Type& t) {
        std::size_t nregs = m_lits.size() / 4;
        for (std::size_t r = 0; r < nregs; ++r) {
            // A partly filled register may still change, so it is not shared with a vector even if
            // its bytes match now.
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
        // A scalar or vector comes back unchanged whatever r is, which is how lanewise() applies
        // one scalar to each row of a matrix. The type stays that of the whole value, so rely on
        // just reg and swz of the result.
        Val o = v;
        if (v.type.shape == Shape::Matrix || v.type.isArray() || v.type.base == Base::Struct) {
            o.reg = v.reg + r;
            o.swz = kIdentity;
        }
        return o;
    }

    // ---- scopes --------------------------------------------------------------------------
    const Symbol* lookup(const std::string& name) const {
        // Searches from the innermost scope outwards, so an inner name hides an outer one. The
        // pointer refers into a scope's map and must not be kept once that scope is popped.
        for (auto it = m_scopes.rbegin(); it != m_scopes.rend(); ++it) {
            auto f = it->find(name);
            if (f != it->end()) return &f->second;
        }
        return nullptr;
    }
    bool declare(SourcePos pos, const std::string& name, const Symbol& s) {
        auto& scope = m_scopes.back();
        // Only the current scope is checked, so hiding an outer name is allowed; on a duplicate
        // the first symbol stays.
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
        // A matrix result gets no producer because it is written row by row, so store() copies it
        // instead of retargeting one instruction.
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
        // float4 to float3 is allowed and drops the last lane, but float2 to float3 is not. A
        // scalar or one-component vector fits any numeric shape, while a matrix does not convert
        // to a vector.
        if (!from.isNumeric() || !to.isNumeric() || from.isArray() || to.isArray()) return false;
        if (from.shape == Shape::Scalar || (from.shape == Shape::Vector && from.cols == 1)) return true;
        if (to.shape == Shape::Scalar) return true;  // truncation to the first component
        if (from.shape == Shape::Vector && to.shape == Shape::Vector) return to.cols <= from.cols;
        if (from.shape == Shape::Matrix && to.shape == Shape::Matrix)
            return to.rows <= from.rows && to.cols <= from.cols;
        (void)explicitCast;
        return false;
    }

    // Changes the shape first, keeping the old base, and then the base. Many conversions alter
    // only the type or swizzle of the Val and emit nothing, so the result may share registers with
    // the source. On error vin comes back unchanged.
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
        // The result is a plain value; keeping these would let code assign through it to the
        // source.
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
            // A one-component source is spread before the width is applied, so t.y converted to
            // float3 reads y, y, y.
            if (from.width() == 1) v.swz = replicate(lane(v.swz, 0));
            v.swz = normSwz(v.swz, w);
            v.type = shaped;
            // cval stands for one scalar, so a widened value cannot go on as a constant.
            if (v.isConst && w != 1) v.isConst = false;
        } else {
            v.type = shaped;  // smaller matrix: the first rows, first columns
        }
        // Base.
        if (from.base == to.base) return v;
        // No instruction is needed, because bools and ints are held in float registers as whole
        // values: true is already 1.0.
        if (to.base == Base::Float || (to.base == Base::Int && from.base == Base::Bool)) {
            v.type.base = to.base;
            return v;
        }
        if (v.isConst) {
            // The int made from -2.7 is -2, while 0.5 as a bool is true.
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

}  // namespace hlsl::gen
