// Code generation for calls: the intrinsics and user functions, which are inlined.
#include "codegen_gen.h"

namespace hlsl::gen {

// Lowers a call expression into the caller's own instruction stream. call() evaluates the
// arguments through operands(), looks for a user function first and turns to intrinsic() when none
// fits by name and argument count. callUser() emits the callee's body in place: it gives the
// parameters fresh registers, hides the caller's scopes, compiles the body, patches its returns
// and copies out parameters back. Problems are reported through error() and an empty or partial
// Val comes back, so m_abort has to be tested before a result is used.
Val Gen::intrinsic(const Expr& e, std::vector<Val>& args, bool& handled) {
    handled = true;
    const std::string& n = e.name;
    SourcePos pos = e.pos;
    // Reports a wrong count or a non-numeric argument itself, so a caller only has to return an
    // empty Val. handled stays true in that case, which keeps call() from adding a second message
    // about an unknown function.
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
        // abs and sign keep an integer argument integral, so abs of an int3 is an int3, while the
        // rest compute in float: sqrt(4) first converts 4 to 4.0. A bool that is still a bool here
        // becomes an int.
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
        // min and max keep the common type of their arguments; pow, step and fmod are computed in
        // float even for two ints.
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
        // unify() takes two values, so the shape of the first pair is passed on in a placeholder
        // of which only the type is set. For lerp(0, 1, t) with a float3 t, s1 is a scalar and s2
        // becomes float3, and both constants are then converted to float3.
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
        // Two vectors use the shorter width, so float4 with float3 gives 3. A scalar would drag
        // that minimum down to 1, so the maximum is taken instead and the scalar is converted to
        // the width of the other argument.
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
        // distance is the length of the difference, so it shares the rest of this branch.
        if (n == "distance") v = binary("-", args[0], args[1], pos);
        if (m_abort) return {};
        if (!v.type.isScalarOrVector()) {
            error(pos, "'" + n + "' takes a vector");
            return {};
        }
        int w = v.type.width();
        v = convert(v, w == 1 ? Type::scalar(Base::Float) : Type::vector(Base::Float, w), pos);
        Val d = dot(v, v, w);
        // Both results start from the squared length. For (3, 4) the dot product is 25: length
        // takes the root, 5, and normalize scales by the reciprocal root, 0.2, giving (0.6, 0.8).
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
        // Records the stage as used by the program, one bit per stage: stage 3 sets bit value 8.
        // The check above has ruled out a negative stage, which could not be shifted by.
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
        // Built by hand because clip has no destination register; the mask carries the width of
        // the argument instead of the lanes written.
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

// Expands the callee at the call site. The order follows register lifetime: out targets and the
// return register are obtained before the mark, parameters and locals after it, so resetting
// m_regTop at the end frees the latter and leaves the result readable.
Val Gen::callUser(const Expr& e, const FuncDecl& f, std::vector<Val>& args) {
    // Inlining a function into itself would never end, so a function that is still being expanded
    // cannot be entered again, directly or through others.
    if (std::find(m_callStack.begin(), m_callStack.end(), &f) != m_callStack.end()) {
        error(e.pos, "recursive call of '" + f.name + "'");
        return {};
    }
    if (m_callStack.size() > 32) {
        error(e.pos, "calls nested too deeply");
        return {};
    }
    // A path without a return would leave the result register unwritten.
    if (f.ret.base != Base::Void && !alwaysReturns(*f.body)) {
        error(f.pos, "'" + f.name + "': not all control paths return a value");
        return {};
    }
    // Write-back targets of out parameters, taken before the call.
    std::vector<Val> outs(args.size());
    for (std::size_t i = 0; i < f.params.size(); ++i)
        if (f.params[i].isOut) {
            // Must run while the caller's scopes are still in place, since the argument names the
            // caller's variables.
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
    // Scopes 0 and 1 hold the globals and stay visible. The caller's scopes were copied to saved
    // and are put back after the body.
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
            // A sampler takes no register: only its stage number is handed on, so a texture lookup
            // in the callee knows the stage at compile time.
            sym.stage = args[i].stage;
        } else {
            sym.reg = newTemp(regsFor(p.type));
            Val target = varVal(sym);
            // in and inout parameters start as a copy of the argument. A pure out parameter is
            // zeroed register by register, because its registers may hold leftovers from
            // temporaries released earlier.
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
    // Each return in the body left a jump to be filled in. They all land here, ahead of the
    // write-back below, so out parameters are copied whichever return was taken.
    for (auto r : done.returns) patch(r, here());
    m_scopes.resize(2);
    m_scopes.insert(m_scopes.end(), saved.begin(), saved.end());
    // The second bound matters when the parameter loop stopped early on a bad sampler, which
    // leaves params shorter than the declaration.
    for (std::size_t i = 0; i < f.params.size() && i < params.size(); ++i)
        if (f.params[i].isOut) store(outs[i], varVal(params[i]), e.args[i]->pos);
    m_regTop = mark;
    return result;
}

// Picks the first function with a body, the right name and the right parameter count, unless a
// later one matches every argument type exactly. Inexact candidates are not ranked: with f(float)
// declared before f(float2), a call with an int takes f(float).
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
    // Reached when neither a user function nor an intrinsic took the call. The first declaration
    // of that name decides whether the message is about the argument count or a missing body.
    for (const auto& f : m_unit.functions)
        if (f.name == e.name) {
            error(e.pos, f.body ? "no overload of '" + e.name + "' takes " + std::to_string(args.size()) + " arguments"
                                : "function '" + e.name + "' is declared but has no body");
            return {};
        }
    error(e.pos, "unknown function '" + e.name + "'");
    return {};
}

}  // namespace hlsl::gen
