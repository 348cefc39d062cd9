// Code generation for expressions: operands, operators, members, indexing and assignment.
#include "codegen_gen.h"

namespace hlsl::gen {

// Turns expression trees into register instructions, passing values around as Val records that
// name a register, a swizzle, a type and sometimes a known constant. expr() dispatches on the node
// kind; rv() asks it for a value and lv() for a place to store to. Operators settle a common shape
// through unify(), convert their operands and emit lane-wise instructions, while member() and
// constant indices only rename registers and lanes. A run-time index on a target loads the element
// into a proxy and records in wb how to find it again; rv() drops that record, as a plain value is
// not written back.
Val Gen::rv(const Expr& e) {
    Val v = expr(e, false);
    v.wb = {};
    return v;
}

Val Gen::lv(const Expr& e) { return expr(e, true); }

// Answers for the whole subtree and errs towards true: a user function counts by name alone,
// whatever its body does. A needless true only costs a copy in operands().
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
        // In x * x++ with x = 3, the left operand refers to x's own register. It is copied before
        // the increment is emitted, so the product is 3 * 3 and not 4 * 3. Read-only variables
        // need no copy because nothing can change them.
        if (hasSideEffects(*e))
            for (Val& v : out)
                if (v.lvalue && !v.readOnly && v.type.base != Base::Sampler) v = materialize(v);
        out.push_back(rv(*e));
        if (m_abort) break;
    }
    return out;
}

// Finds the type two operands are combined in and hands it back through shape; no code is emitted,
// and the returned Val is just a. After an error shape is not set, so callers test m_abort first.
Val Gen::unify(Val& a, Val& b, SourcePos pos, Type& shape) {
    auto bad = [&](const Type& t) { return !t.isNumeric() || t.isArray(); };
    if (bad(a.type) || bad(b.type)) {
        error(pos, "operands of type '" + typeName(a.type) + "' and '" + typeName(b.type) + "' cannot be combined");
        return a;
    }
    const Type& x = a.type;
    const Type& y = b.type;
    // Takes the later enumerator, so the declaration order of Base is also the promotion order.
    Base base = std::max(x.base, y.base);
    // Anything with one component counts as a scalar and adopts the other side's shape. Two
    // vectors or two matrices are cut to the smaller size: float4 with float3 gives float3. A
    // vector never combines with a matrix here.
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

// Emits one arithmetic, comparison or logical operation on operands that are already evaluated.
// That means && and || do not short-circuit: code for both sides has been emitted by the time this
// runs.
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
        // Folds at compile time when both values are known. Integer division truncates toward
        // zero: 7 / 2 gives 3 and -7 / 2 gives -3. An integer division by zero, or a remainder by
        // zero of either type, is not folded and goes on to the emitted instruction.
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
            // The arithmetic ran in double; rounding to float keeps a folded constant at the
            // precision of a float value.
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
        // Addition commutes, so the product may be on either side; the right operand is tried
        // first.
        for (int k = 0; k < 2; ++k) {
            const Val& prod = k == 0 ? cb : ca;
            const Val& other = k == 0 ? ca : cb;
            VInstr& last = m_code.back();
            // The multiply may be rewritten only while it is the last instruction emitted and its
            // register is a temporary holding the whole product in plain lane order. Its two
            // factors stay in src[0] and src[1], and the other addend becomes src[2]. That addend
            // must live in another register: in t + t, a fused instruction would read t before the
            // product had been written to it.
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
    // The division yields a fraction, so integer results are cut back afterwards: 7 / 2 is
    // computed as 3.5 and becomes 3.
    if (o == Op::Div && result.base == Base::Int) r = lanewise(Op::Trunc, result, &r);
    return r;
}

// Selects a struct member or a swizzle without emitting code: the result is the same value with
// another register or lane order. Because the copy keeps wb, a target such as a[i].pos still knows
// which array element it belongs to.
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
                // The recorded instruction described the whole value, not this part, so binary()
                // must not fuse with it.
                o.producer = -1;
                return o;
            }
            // Members lie one after another in whole registers: after members of 1 and 4
            // registers, the third starts at v.reg + 5.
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
    // The first letter fixes the naming set for the entire swizzle, so a mix such as "xg" is
    // rejected in the loop.
    int set = std::strchr(sets[0], name[0]) ? 0 : 1;
    int sel[4] = {0, 0, 0, 0};
    int w = v.type.width();
    std::uint8_t seen = 0;
    bool dup = false;
    for (std::size_t k = 0; k < name.size(); ++k) {
        const char* p = std::strchr(sets[set], name[k]);
        // strchr also finds the terminating zero of the set, so a zero character in the name needs
        // its own test.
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
    // Swizzles compose: each selected lane is looked up through the swizzle v already has, so
    // v.zyx.x reads z. Unused places repeat the last selected lane, which turns "xy" into lanes 0,
    // 1, 1, 1.
    for (int k = 0; k < 4; ++k) lanes[k] = lane(v.swz, sel[std::min(k, n - 1)]);
    o.swz = makeSwz(lanes[0], lanes[1], lanes[2], lanes[3]);
    o.type = n == 1 ? Type::scalar(v.type.base) : Type::vector(v.type.base, n);
    o.producer = -1;
    // A repeated lane such as "xx" can be read but not assigned, as one lane would receive two
    // values.
    if (dup) o.lvalue = false;
    // cval holds a single number, so only a one-component result may remain a known constant.
    o.isConst = v.isConst && n == 1;
    return o;
}

// Handles arrays, matrix rows and vector components. A constant index is bounds-checked and
// resolved to a register or lane here. One known only at run time becomes a load for arrays and
// matrices, and a chain of selects for vectors.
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
        // Each matrix row occupies one register, so m[i] is found like an element of an array
        // whose elements are one register wide.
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
        // Start with component 0 and replace it by component k as long as the index is at least k.
        // For index 2 of a float4, k = 1 picks y, k = 2 picks z and k = 3 leaves z. An index below
        // 1 yields x, and one past the end yields the last component.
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
        // With elements of 4 registers, index 2 starts 8 registers after the base.
        o.reg = v.reg + static_cast<std::uint32_t>(i) * width;
        o.swz = elem.isScalarOrVector() ? normSwz(kIdentity, elem.width()) : kIdentity;
        return o;
    }
    // Count and width share the 32-bit extra field of the load, 16 bits each.
    if (count > 0xFFFF || width > 0xFFFF) {
        error(pos, "array too large for a run-time index");
        return v;
    }
    Val fi = convert(idx, Type::scalar(Base::Int), pos);
    // The key covers everything that determines a load: base, index register and lane, count and
    // width. An equal key can reuse the earlier proxy instead of loading again.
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
    // An assignment target gets a proxy of its own that is not entered in the cache, so that a
    // register about to be written is not shared with reads of the old element.
    std::uint32_t proxy = newTemp(width);
    if (!wantLvalue && m_loadCacheOn) m_loadCache[key] = proxy;
    VInstr ld;
    ld.op = Op::Load;
    ld.dst = proxy;
    ld.src[0] = v.reg;
    ld.src[1] = fi.reg;
    ld.swz[1] = fi.swz;
    // Count goes in the low half and width in the high half: 8 elements of 4 registers give
    // 0x40008.
    ld.extra = count | (width << 16);
    emit(ld);
    o.reg = proxy;
    o.swz = elem.isScalarOrVector() ? normSwz(kIdentity, elem.width()) : kIdentity;
    if (wantLvalue && v.lvalue) {
        // There is room for one write-back record only. If v is itself a proxy from an outer
        // run-time index, a second record would replace the first and the outer element could no
        // longer be reached.
        if (v.wb.active) {
            error(pos, "nested run-time indexing cannot be assigned");
            return v;
        }
        // The proxy is only a copy of the element, so writing to it leaves the array unchanged.
        // These fields keep what is needed to address the element again once the new value is in
        // the proxy.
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

// Builds a scalar, vector or matrix from a list of values, consuming their components in order and
// filling the target row by row. The component counts must agree exactly, except that a lone
// scalar is accepted for any numeric type.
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
    // One scalar, as in float4(1), is a plain conversion to the target type.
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
            // Constants take the target's type before they are stored: int2(1.7, 2) holds 1 and 2,
            // and a bool holds 0 or 1.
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
        // Each pass emits one move covering the longest run that stays within one source register
        // and one destination row. float2x2(v) with a float4 v takes two: v.xy into row 0, then
        // v.zw into lanes x and y of row 1.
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
                // lanes is indexed by destination lane, so the swizzle says for each written lane
                // which source lane it reads.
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
    // producer stands for a single instruction that computes the entire value, which does not
    // exist when several moves built it.
    if (emitted == 1 && rowsN == 1) out.producer = static_cast<int>(m_code.size() - 1);
    // A single full-width move wrote the whole value.
    if (out.producer >= 0 && m_code.back().mask != widthMask(cols)) out.producer = -1;
    return out;
}

// Writes the sum to lane x only and replicates that lane, so the result reads the same from every
// lane. For n = 1 a single multiply is enough.
Val Gen::dot(const Val& a, const Val& b, int n) {
    Val out;
    out.type = Type::scalar(Base::Float);
    out.reg = newTemp();
    out.swz = replicate(0);
    Op op = n == 1 ? Op::Mul : n == 2 ? Op::Dp2 : n == 3 ? Op::Dp3 : Op::Dp4;
    out.producer = emitOp(op, out.reg, 0x1, &a, &b);
    return out;
}

// Chooses the product from the shapes after converting both sides to float. Matrices keep one row
// per register, and that decides which instructions suit each case. Where the inner sizes differ,
// the smaller one is used.
Val Gen::mul(Val a, Val b, SourcePos pos) {
    auto bad = [&](const Val& v) { return !v.type.isNumeric() || v.type.isArray(); };
    if (bad(a) || bad(b)) {
        error(pos, "mul: operands of type '" + typeName(a.type) + "' and '" + typeName(b.type) + "' are not supported");
        return a;
    }
    Type fa = withBase(a.type, Base::Float), fb = withBase(b.type, Base::Float);
    a = convert(a, fa, pos);
    b = convert(b, fb, pos);
    // A scalar factor makes this an ordinary component-wise product, which binary() can also fold
    // when both sides are constant.
    if (a.type.components() == 1 || b.type.components() == 1) return binary("*", a, b, pos);
    const Type& x = a.type;
    const Type& y = b.type;
    if (x.shape == Shape::Vector && y.shape == Shape::Vector) return dot(a, b, std::min(x.cols, y.cols));
    // Computes v.x * row0 + v.y * row1 and so on: a multiply for the first row, then a
    // multiply-add per further row that accumulates in dst. dst must not overlap v or m, since it
    // is written while their later lanes and rows are still to be read.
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
        // Every result lane is the dot product of one matrix row with the vector, written through
        // a one-lane mask: rows 0, 1 and 2 use masks 1, 2 and 4.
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
    // Row r of the result is row r of a times the whole of b. A 2x3 by 3x4 product therefore takes
    // two rounds of one multiply and two multiply-adds.
    for (int r = 0; r < x.rows; ++r) {
        Val ar = row(a, static_cast<std::uint32_t>(r));
        ar.type = Type::vector(Base::Float, x.cols);
        vecTimesMat(ar, x.cols, b, out.reg + static_cast<std::uint32_t>(r));
    }
    return out;
}
// Evaluates the target before the right-hand side, so side effects inside an index on the left
// happen first. The value returned is the target as a plain, unassignable value.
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
        // Dropping the trailing "=" leaves the binary operator: "+=" becomes "+".
        std::string op = e.name.substr(0, e.name.size() - 1);
        Val cur = target;
        cur.lvalue = false;
        // The target is read here as an ordinary operand; for an array element that means the
        // proxy loaded by lv(). The record stays on target, where store() gets it.
        cur.wb = {};
        v = binary(op, cur, v, e.pos);
    }
    store(target, v, e.pos);
    Val out = target;
    out.lvalue = false;
    out.wb = {};
    // The result names the variable, not a fresh temporary. With no producer, binary() cannot turn
    // the instruction that wrote the variable into a multiply-add and so change the variable
    // itself.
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
    // Postfix returns the earlier value, so it has to be copied before the store: with x = 5, x++
    // leaves 6 in x and yields the copied 5.
    if (!prefix) old = materialize(target);
    Val cur = target;
    cur.lvalue = false;
    cur.wb = {};
    // The one has the variable's own base type, so incrementing an int stays in integer
    // arithmetic.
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

// Evaluates one node and, through the other methods, its children. wantLvalue matters to member
// and index chains, which pass it down to their base; the remaining kinds ignore it.
Val Gen::expr(const Expr& e, bool wantLvalue) {
    if (m_abort) return {};
    // Each tree is bounded by the parser, but calls are inlined inside their caller's expression.
    if (m_nesting >= kMaxNesting) {
        error(e.pos, "expression too deeply nested through calls");
        m_abort = true;
        return {};
    }
    ++m_nesting;
    // Lowers the depth again on every way out of the switch, including the early returns after an
    // error.
    struct Leave {
        int& n;
        ~Leave() { --n; }
    } leave{m_nesting};
    switch (e.kind) {
    case ExprKind::IntLit:
        return literal(e.value, Base::Int);
    case ExprKind::FloatLit:
        // Rounded to float at once, so that folding works with the value a register can hold.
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
            // The result of unary plus is a value, which makes +x = 1 an error.
            a.lvalue = false;
            return a;
        }
        if (e.name == "~") {
            error(e.pos, "bitwise operator '~' is not supported");
            return a;
        }
        if (e.name == "-") {
            // Negating a bool gives an int, so -true is -1; the branch for run-time values below
            // makes the same change of type.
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
        // All three operands are evaluated unconditionally and the result is picked afterwards, so
        // side effects in either branch take place whatever the condition is.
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
        // A scalar condition is widened to the operands' shape and steers every lane alike; a
        // condition of matching shape selects lane by lane, so (true, false) ? a : b gives (a.x,
        // b.y).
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
        // Passing the flag down is what makes a[i].x assignable: the inner index then returns a
        // proxy with its write-back record, and member() keeps that record.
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

}  // namespace hlsl::gen
