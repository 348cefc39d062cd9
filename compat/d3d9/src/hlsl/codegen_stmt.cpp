// Code generation for statements.
#include "codegen_gen.h"

namespace hlsl::gen {

// Writes a value to an l-value. It converts the value to the target's type, then redirects the
// instruction that made it or emits moves, and last writes the register copy back to the array if
// the l-value was reached through a run-time index.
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
            // Turns the target's swizzle round into a mask and source lanes. For v.zx = e the mask
            // becomes 0x5, lane 2 takes the first lane of e and lane 0 the second, so with e
            // unswizzled the Mov swizzle is 1, 0, 0, 0.
            int l = lane(lv.swz, k);
            mask |= static_cast<std::uint8_t>(1 << l);
            srcLane[l] = lane(v.swz, k);
            if (l != k) identity = false;
        }
        // When the last instruction made the value in a fresh temporary, it can write the variable
        // directly: an addition into t followed by a move from t to c becomes an addition into c.
        // The mask must match exactly, since a float4 result narrowed to float3 would otherwise
        // overwrite a fourth lane. v.swz is not looked at, so code that reorders lanes must clear
        // producer.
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
    // Has to follow the write above, since the Store reads the proxy register after its update. A
    // count of 8 and a width of 3 pack to 0x30008.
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
    // A const variable still has to take its first value through store().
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
        // Nested braces carry no meaning: {{1, 2}, {3, 4}} gives the same four parts as {1, 2, 3,
        // 4}. The whole list is evaluated before the first element is stored.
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
            // A part may not straddle two elements. For float2 a[2], a scalar, a float2 and a
            // scalar fail at the second part because 1 + 2 > 2, although the total of four would
            // fit.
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
        // Taken after the variable's own registers, so going back to it frees the initializer's
        // temporaries but keeps the variable.
        std::uint32_t mark = m_regTop;
        initVar(d, sym);
        m_regTop = mark;
        sym.readOnly = d.isConst;
        // The name is declared after its initializer is generated, so in "float x = x;" the
        // right-hand x is looked up in the outer scopes.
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
    // producer stays set for emitJump(), so nothing should be emitted between this call and the
    // jump if the two are to merge.
    c.swz = replicate(lane(c.swz, 0));
    return c;  // the jumps test the value against zero
}

void Gen::stmt(const Stmt& s) {
    if (m_abort) return;
    // Elements loaded by an earlier statement may have been overwritten since.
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
        // Runs on the early returns too. A statement generated inside an expression, through an
        // inlined call, also leaves the cache off, so the rest of the outer statement loads again
        // instead of reusing stale elements.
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
            // Patched after the Jmp is emitted, so a false condition lands on the first
            // instruction of the else branch and not on the jump past it.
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
        // Taken after init, so a variable declared there keeps its register through the loop while
        // temporaries of the body are freed.
        std::uint32_t bodyMark = m_regTop;
        std::optional<std::size_t> jz;
        if (s.kind != StmtKind::DoWhile && s.expr) {
            Val c = scalarCondition(*s.expr);
            jz = emitJump(Op::Jz, &c);
            m_regTop = bodyMark;
        }
        // The layout is LoopEnter, test, Jz to exit, LoopCheck, body, step, test, Jnz to
        // LoopCheck. The check thus runs on each pass, and the condition's code exists twice.
        std::size_t top = here();
        VInstr check;
        check.op = Op::LoopCheck;
        // The plain loop number, not a register id; extra is taken by the exit index patched in
        // below.
        check.src[0] = id;
        emit(check);
        std::size_t checkAt = here() - 1;
        fn.loops.emplace_back();
        m_scopes.emplace_back();
        stmt(*s.body[0]);
        m_scopes.pop_back();
        m_regTop = bodyMark;
        // A continue lands here, so a for loop still runs its step; without a step it goes
        // straight to the bottom test.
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
        // The loop list belongs to the current function, so a break in an inlined callee cannot
        // bind to a loop of its caller.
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
        // The entry ends the program here. An inlined function jumps to its end instead, and as
        // that index is not known yet, the jump is kept in returns for patching.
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

}  // namespace hlsl::gen
