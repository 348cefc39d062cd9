/*
 * Builds the syntax tree for a token list by recursive descent and stores structs, globals and
 * functions in a Unit, with their relative order kept for globals and functions. Top-level parsing
 * goes down through statements to expressions, where one method per precedence tier calls the
 * next. Errors use no exceptions: the failing method reports, moves the index to the final token
 * and returns a partial or placeholder node, so callers unwind by themselves. Limits on recursion
 * depth, tree height and node count bound the work. A struct must be declared before its name can
 * be used as a type.
 */
#include <cmath>
#include <cstring>
#include <map>

#include "ast.h"

namespace hlsl {

// Matches a base name as a prefix and reads the rest as a shape: "float3x4" leaves "3x4" and gives
// a 3 by 4 matrix, "int2" leaves "2" and gives a vector. half and double become Float, uint and
// dword become Int.
bool builtinType(const std::string& name, Type& out) {
    static const std::pair<const char*, Base> bases[] = {
        {"float", Base::Float}, {"half", Base::Float}, {"double", Base::Float}, {"int", Base::Int},
        {"uint", Base::Int},    {"dword", Base::Int},  {"bool", Base::Bool},
    };
    if (name == "void") {
        out = Type::scalar(Base::Void);
        return true;
    }
    // sampler_state is not reported as a type although out is written; it is the keyword that
    // opens a sampler initializer in topLevel().
    if (name == "sampler" || name == "sampler2D" || name == "sampler_state") {
        out = Type::scalar(Base::Sampler);
        out.sampler2D = name == "sampler2D";
        return name != "sampler_state";
    }
    for (const auto& [prefix, base] : bases) {
        std::size_t n = std::strlen(prefix);
        if (name.compare(0, n, prefix) != 0) continue;
        std::string rest = name.substr(n);
        if (rest.empty()) {
            out = Type::scalar(base);
            return true;
        }
        auto digit = [](char c) { return c >= '1' && c <= '4'; };
        if (rest.size() == 1 && digit(rest[0])) {
            out = Type::vector(base, rest[0] - '0');
            return true;
        }
        if (rest.size() == 3 && digit(rest[0]) && rest[1] == 'x' && digit(rest[2])) {
            out = Type::matrix(base, rest[0] - '0', rest[2] - '0');
            return true;
        }
        // No base name in the table is a prefix of another, so a bad remainder settles it:
        // "internal" matches "int", leaves "ernal" and is no built-in type.
        return false;
    }
    return false;
}

namespace {

const char* const kModifiers[] = {"static", "uniform", "const", "extern", "in", "out", "inout", "row_major",
                                  "column_major", "volatile", "shared", "precise", "linear", "centroid",
                                  "nointerpolation", "noperspective", "inline"};

bool isModifier(const std::string& s) {
    for (const char* m : kModifiers)
        if (s == m) return true;
    return false;
}

class Parser {
public:
    // Only references are kept, so the tokens, unit and diagnostics must outlive the parser. The
    // token list must not be empty and must finish with End, since cur() indexes it unchecked.
    Parser(const std::vector<Token>& toks, Unit& unit, Diagnostics& diag) : m_t(toks), m_unit(unit), m_diag(diag) {}

    // If the diagnostics already hold an error on entry, nothing is parsed and the result is
    // false.
    bool run() {
        while (!at(Tok::End) && !m_diag.failed()) topLevel();
        return !m_diag.failed();
    }

private:
    const std::vector<Token>& m_t;
    Unit& m_unit;
    Diagnostics& m_diag;
    std::size_t m_i = 0;
    // Maps a struct name to its index in m_unit.structs, which becomes Type::structId.
    std::map<std::string, int> m_structs;
    int m_depth = 0;
    // Counts the expression nodes created over the whole parse; it is never lowered.
    std::size_t m_nodes = 0;
    static constexpr int kMaxHeight = 256;
    static constexpr std::size_t kMaxNodes = 200000;

    // Deeply nested text is refused rather than allowed to exhaust the stack.
    static constexpr int kMaxDepth = 200;
    // Lives as long as one call of a recursive method, so the depth falls again on each return
    // path. A plain pair of parentheses costs three levels (parseAssign, parseBinary, parseUnary),
    // so about 65 nested pairs reach the limit of 200.
    struct DepthGuard {
        Parser& p;
        explicit DepthGuard(Parser& pp) : p(pp) { ++p.m_depth; }
        ~DepthGuard() { --p.m_depth; }
    };
    // Call it after creating the DepthGuard, so that the current call is counted. When it returns
    // true the error is already reported and the caller only has to return some node.
    bool tooDeep() {
        if (m_depth > kMaxDepth) {
            fail("nesting too deep");
            return true;
        }
        return false;
    }

    const Token& cur() const { return m_t[m_i]; }
    // Clamped to the last token, so looking ahead near the end yields End and never reads outside
    // the list.
    const Token& peek(std::size_t n = 1) const { return m_t[std::min(m_i + n, m_t.size() - 1)]; }
    bool at(Tok k) const { return cur().kind == k; }
    bool isP(const char* p) const { return cur().kind == Tok::Punct && cur().text == p; }
    bool isId(const char* p) const { return cur().kind == Tok::Ident && cur().text == p; }
    // Stays on the last token once there, which keeps cur() valid however often this is called.
    void next() {
        if (m_i + 1 < m_t.size()) ++m_i;
    }
    bool accept(const char* p) {
        if (isP(p)) {
            next();
            return true;
        }
        return false;
    }
    std::string describe(const Token& t) const {
        if (t.kind == Tok::End) return "end of file";
        return "'" + t.text + "'";
    }
    void fail(const std::string& msg) {
        // Report before moving the index, because the position comes from the current token.
        m_diag.error(cur().pos, msg);
        // Stop parsing: skip to the end so callers unwind quickly.
        m_i = m_t.size() - 1;
    }
    void syntaxError(const char* expected = nullptr) {
        std::string msg = "syntax error: unexpected " + describe(cur());
        if (expected) msg += ", expected " + std::string(expected);
        fail(msg);
    }
    bool expect(const char* p) {
        if (accept(p)) return true;
        // The temporary string lives until the end of this full expression, so the pointer remains
        // valid during the call.
        syntaxError((std::string("'") + p + "'").c_str());
        return false;
    }
    bool expectIdent(std::string& out) {
        if (!at(Tok::Ident)) {
            syntaxError("an identifier");
            return false;
        }
        out = cur().text;
        next();
        return true;
    }

    // Depends on the structs registered so far, so the same identifier can be an ordinary name
    // before a struct declaration and a type after it.
    bool isTypeName(const Token& t) const {
        if (t.kind != Tok::Ident) return false;
        Type ty;
        return builtinType(t.text, ty) || t.text == "vector" || t.text == "matrix" || m_structs.count(t.text);
    }

    // A type after its modifiers.
    bool parseTypeName(Type& out) {
        if (!at(Tok::Ident)) {
            syntaxError("a type");
            return false;
        }
        std::string name = cur().text;
        // Kept because the name is consumed before it is known to be valid.
        SourcePos pos = cur().pos;
        next();
        if (name == "vector" || name == "matrix") {
            bool isMatrix = name == "matrix";
            if (!accept("<")) {  // plain vector / matrix: float4 / float4x4
                out = isMatrix ? Type::matrix(Base::Float, 4, 4) : Type::vector(Base::Float, 4);
                return true;
            }
            Type elem;
            // The element must itself be scalar: "vector<float2, 3>" is refused by the shape test.
            if (!at(Tok::Ident) || !builtinType(cur().text, elem) || elem.shape != Shape::Scalar ||
                !elem.isNumeric()) {
                syntaxError("a scalar type");
                return false;
            }
            next();
            int dims[2] = {0, 0};
            // A vector takes one size and a matrix two, rows first: "matrix<float, 3, 4>" gives
            // the same type as float3x4.
            for (int k = 0; k < (isMatrix ? 2 : 1); ++k) {
                if (!expect(",")) return false;
                if (!at(Tok::Int) || cur().value < 1 || cur().value > 4) {
                    syntaxError("a size from 1 to 4");
                    return false;
                }
                dims[k] = static_cast<int>(cur().value);
                next();
            }
            if (!expect(">")) return false;
            out = isMatrix ? Type::matrix(elem.base, dims[0], dims[1]) : Type::vector(elem.base, dims[0]);
            return true;
        }
        if (builtinType(name, out)) return true;
        auto it = m_structs.find(name);
        if (it != m_structs.end()) {
            out = Type::scalar(Base::Struct);
            out.structId = it->second;
            return true;
        }
        // Reports directly instead of through fail(), which would point at the token after the
        // unknown name. The jump to the end is therefore repeated here.
        m_diag.error(pos, "unknown type '" + name + "'");
        m_i = m_t.size() - 1;
        return false;
    }

    // Accepts modifiers in any order and number, and inout sets both direction flags. Words from
    // kModifiers without a branch here are consumed and leave no mark on the declaration.
    void parseModifiers(VarDecl& d) {
        while (at(Tok::Ident) && isModifier(cur().text)) {
            const std::string& m = cur().text;
            if (m == "static") d.isStatic = true;
            else if (m == "uniform") d.isUniform = true;
            else if (m == "const") d.isConst = true;
            else if (m == "in") d.isIn = true;
            else if (m == "out") d.isOut = true;
            else if (m == "inout") d.isIn = d.isOut = true;
            next();
        }
    }

    // [N] after a name.
    bool parseArraySuffix(Type& t) {
        // No bracket is a success and leaves t unchanged, so callers can chain this after each
        // name.
        if (!isP("[")) return true;
        next();
        if (!at(Tok::Int)) {
            syntaxError("an integer array size");
            return false;
        }
        double n = cur().value;
        // Checked while still a double, so a huge literal is refused before the conversion to a
        // 32-bit integer could go out of range.
        if (n < 1 || n > 65535) {
            fail("array size must be from 1 to 65535");
            return false;
        }
        next();
        if (!expect("]")) return false;
        if (isP("[")) {
            fail("arrays of arrays are not supported");
            return false;
        }
        t.array = static_cast<std::uint32_t>(n);
        return true;
    }

    // ": SEMANTIC", ": register(x)", "packoffset" are accepted in any number.
    bool parseSemantics(VarDecl& d) {
        // Semantic and register may appear together: "x : TEXCOORD0 : register(c3)" fills both
        // fields. If one kind is repeated, the last one wins.
        while (accept(":")) {
            if (isId("register")) {
                next();
                if (!expect("(")) return false;
                if (!at(Tok::Ident)) {
                    syntaxError("a register name");
                    return false;
                }
                d.reg = cur().text;
                next();
                if (!expect(")")) return false;
            } else if (isId("packoffset")) {
                fail("packoffset is not supported");
                return false;
            } else {
                std::string s;
                if (!expectIdent(s)) return false;
                d.semantic = s;
            }
        }
        return true;
    }

    void skipBlock() {  // { ... } with nesting; used for sampler_state
        int depth = 0;
        // The test comes last because depth is still 0 before the opening brace is read. For "{ a
        // { b } }" depth goes 1, 2, 1, 0, and the final brace is consumed before the loop ends.
        do {
            if (isP("{")) ++depth;
            if (isP("}")) --depth;
            if (at(Tok::End)) {
                syntaxError("'}'");
                return;
            }
            next();
        } while (depth > 0);
    }

    // A function and a global start alike, so modifiers, type and name are read first and the next
    // token decides: "(" means a function. Modifiers in front of a function are not passed on.
    void topLevel() {
        if (accept(";")) return;
        if (isId("struct")) {
            parseStruct();
            return;
        }
        VarDecl d;
        d.pos = cur().pos;
        parseModifiers(d);
        Type t;
        if (!parseTypeName(t)) return;
        std::string name;
        SourcePos namePos = cur().pos;
        if (!expectIdent(name)) return;
        if (isP("(")) {
            parseFunction(t, name, namePos);
            return;
        }
        // Global variables, possibly several.
        for (;;) {
            // Each name starts from a fresh copy of the shared type, so in "float a[2], b" the
            // array size applies to a alone.
            VarDecl v;
            v.isStatic = d.isStatic;
            v.isUniform = d.isUniform;
            v.isConst = d.isConst;
            v.pos = namePos;
            v.name = name;
            v.type = t;
            if (!parseArraySuffix(v.type) || !parseSemantics(v)) return;
            if (accept("=")) {
                if (isId("sampler_state")) {
                    next();
                    // The sampler state text is skipped, not stored, so init stays empty for such
                    // a global.
                    skipBlock();
                } else {
                    v.init = parseInitializer();
                }
            }
            // The flag is false for a global and true for a function. The index must be taken
            // before push_back, while the size still equals the new element's position.
            m_unit.order.emplace_back(false, m_unit.globals.size());
            m_unit.globals.push_back(std::move(v));
            if (!accept(",")) break;
            namePos = cur().pos;
            if (!expectIdent(name)) return;
        }
        expect(";");
    }

    void parseStruct() {
        StructDecl s;
        s.pos = cur().pos;
        next();
        if (!expectIdent(s.name)) return;
        if (m_structs.count(s.name)) {
            fail("redefinition of struct '" + s.name + "'");
            return;
        }
        if (!expect("{")) return;
        while (!isP("}") && !at(Tok::End)) {
            VarDecl base;
            parseModifiers(base);
            Type t;
            if (!parseTypeName(t)) return;
            for (;;) {
                VarDecl m;
                m.pos = cur().pos;
                m.type = t;
                if (!expectIdent(m.name) || !parseArraySuffix(m.type) || !parseSemantics(m)) return;
                s.members.push_back(std::move(m));
                if (!accept(",")) break;
            }
            if (!expect(";")) return;
        }
        if (!expect("}")) return;
        expect(";");
        // Registered only after the body, so a struct that names itself as a member type gets an
        // unknown type error. The index and the name must both be used before s is moved into the
        // list.
        m_structs[s.name] = static_cast<int>(m_unit.structs.size());
        m_unit.structs.push_back(std::move(s));
    }

    // Entered with "(" as the current token; return type and name have already been read by
    // topLevel().
    void parseFunction(const Type& ret, const std::string& name, SourcePos pos) {
        FuncDecl f;
        f.pos = pos;
        f.ret = ret;
        f.name = name;
        expect("(");
        // "(void)" counts as an empty parameter list only when ")" follows directly; otherwise
        // void is read as a parameter's type.
        if (!isP(")") && !(isId("void") && peek().kind == Tok::Punct && peek().text == ")")) {
            for (;;) {
                VarDecl p;
                p.pos = cur().pos;
                parseModifiers(p);
                if (!parseTypeName(p.type)) return;
                // Replaces the start position with that of the name, so later messages about the
                // parameter point there.
                p.pos = cur().pos;
                if (!expectIdent(p.name) || !parseArraySuffix(p.type) || !parseSemantics(p)) return;
                if (accept("=")) {
                    fail("default parameter values are not supported");
                    return;
                }
                f.params.push_back(std::move(p));
                if (!accept(",")) break;
            }
        } else if (isId("void")) {
            next();
        }
        if (!expect(")")) return;
        // parseSemantics() fills a VarDecl, so a temporary one receives the result and only its
        // semantic is kept for the return value.
        VarDecl sem;
        if (!parseSemantics(sem)) return;
        f.semantic = sem.semantic;
        // A prototype is stored as a function with an empty body, so a name that is declared and
        // later defined occupies two entries.
        if (accept(";")) {
            m_unit.order.emplace_back(true, m_unit.functions.size());
            m_unit.functions.push_back(std::move(f));
            return;
        }
        if (!isP("{")) {
            syntaxError("'{'");
            return;
        }
        f.body = parseBlock();
        m_unit.order.emplace_back(true, m_unit.functions.size());
        m_unit.functions.push_back(std::move(f));
    }

    // Never returns null; after an error the block holds the statements read so far, including the
    // one that failed.
    StmtPtr parseBlock() {
        auto s = std::make_unique<Stmt>();
        s->kind = StmtKind::Block;
        s->pos = cur().pos;
        if (!expect("{")) return s;
        while (!isP("}") && !at(Tok::End)) {
            s->body.push_back(parseStatement());
            if (m_diag.failed()) return s;
        }
        expect("}");
        return s;
    }

    // A type name alone is not enough: "float3 v" declares, while "float3(1, 2, 3)" is an
    // expression because "(" follows. The "<" covers "vector<float, 3> v".
    bool startsDeclaration() const {
        if (cur().kind != Tok::Ident) return false;
        if (isModifier(cur().text)) return true;
        if (!isTypeName(cur())) return false;
        const Token& n = peek();
        return n.kind == Tok::Ident || (n.kind == Tok::Punct && n.text == "<");
    }

    // Consumes the closing semicolon too, which the for header relies on.
    StmtPtr parseDeclStatement() {
        auto s = std::make_unique<Stmt>();
        s->kind = StmtKind::Decl;
        s->pos = cur().pos;
        VarDecl base;
        parseModifiers(base);
        Type t;
        if (!parseTypeName(t)) return s;
        for (;;) {
            VarDecl v;
            v.isStatic = base.isStatic;
            v.isConst = base.isConst;
            v.isUniform = base.isUniform;
            v.pos = cur().pos;
            v.type = t;
            if (!expectIdent(v.name) || !parseArraySuffix(v.type) || !parseSemantics(v)) return s;
            if (accept("=")) v.init = parseInitializer();
            s->decls.push_back(std::move(v));
            if (!accept(",")) break;
        }
        expect(";");
        return s;
    }

    // Gives back a node on all paths, so callers store the result without a null check. Keywords
    // are tested before declarations and expressions, since the lexer delivers them as plain
    // identifiers.
    StmtPtr parseStatement() {
        DepthGuard g(*this);
        auto s = std::make_unique<Stmt>();
        s->pos = cur().pos;
        if (tooDeep()) return s;
        // Attributes such as [unroll] or [loop] before a statement are hints only.
        while (isP("[") && peek().kind == Tok::Ident) {
            next();
            next();
            if (accept("(")) {
                while (!isP(")") && !at(Tok::End)) next();
                expect(")");
            }
            if (!expect("]")) return s;
        }
        if (isP("{")) return parseBlock();
        // An empty statement keeps the default kind of a new Stmt.
        if (accept(";")) return s;
        if (isId("if")) {
            next();
            s->kind = StmtKind::If;
            if (!expect("(")) return s;
            s->expr = parseExpr();
            if (!expect(")")) return s;
            // body[0] is the taken branch and body[1], if present, the else branch. The nested
            // call sees a following else first, so it binds to the nearest if.
            s->body.push_back(parseStatement());
            if (isId("else")) {
                next();
                s->body.push_back(parseStatement());
            }
            return s;
        }
        if (isId("for")) {
            next();
            s->kind = StmtKind::For;
            if (!expect("(")) return s;
            // A declaration brings its own semicolon along, so only the expression form has to
            // expect one. Absent parts of the header leave init, expr or step null.
            if (startsDeclaration()) {
                s->init = parseDeclStatement();
            } else if (!accept(";")) {
                auto e = std::make_unique<Stmt>();
                e->kind = StmtKind::Expr;
                e->pos = cur().pos;
                e->expr = parseExpr();
                s->init = std::move(e);
                if (!expect(";")) return s;
            }
            if (!isP(";")) s->expr = parseExpr();
            if (!expect(";")) return s;
            if (!isP(")")) s->step = parseExpr();
            if (!expect(")")) return s;
            s->body.push_back(parseStatement());
            return s;
        }
        if (isId("while")) {
            next();
            s->kind = StmtKind::While;
            if (!expect("(")) return s;
            s->expr = parseExpr();
            if (!expect(")")) return s;
            s->body.push_back(parseStatement());
            return s;
        }
        if (isId("do")) {
            next();
            s->kind = StmtKind::DoWhile;
            s->body.push_back(parseStatement());
            if (!isId("while")) {
                syntaxError("'while'");
                return s;
            }
            next();
            if (!expect("(")) return s;
            s->expr = parseExpr();
            if (!expect(")")) return s;
            expect(";");
            return s;
        }
        if (isId("break") || isId("continue") || isId("discard")) {
            // The kind is chosen before next(), because isId() looks at the current token.
            s->kind = isId("break") ? StmtKind::Break : isId("continue") ? StmtKind::Continue : StmtKind::Discard;
            next();
            expect(";");
            return s;
        }
        if (isId("return")) {
            next();
            s->kind = StmtKind::Return;
            if (!isP(";")) s->expr = parseExpr();
            expect(";");
            return s;
        }
        if (isId("switch")) {
            fail("switch statements are not supported");
            return s;
        }
        if (startsDeclaration()) return parseDeclStatement();
        s->kind = StmtKind::Expr;
        s->expr = parseExpr();
        expect(";");
        return s;
    }

    // Returns a node even beyond the limit, so callers can go on using it while they unwind. The
    // failed() test avoids adding this message on top of an earlier error.
    ExprPtr make(ExprKind k, SourcePos pos, std::string name = {}) {
        if (++m_nodes > kMaxNodes && !m_diag.failed()) fail("expression too large");
        auto e = std::make_unique<Expr>();
        e->kind = k;
        e->pos = pos;
        e->name = std::move(name);
        return e;
    }

    // Loops build left-deep chains ("a+a+...", "x.y.z...") that the recursion guard never sees, and
    // code generation walks the tree recursively, so the height of every node is bounded as it is built.
    void add(Expr& e, ExprPtr child) {
        // A parent is at least one higher than its tallest child, so each further "+a" in a chain
        // adds one. A null child is still pushed and leaves the height unchanged.
        if (child) e.height = std::max(e.height, child->height + 1);
        e.args.push_back(std::move(child));
        if (e.height > kMaxHeight && !m_diag.failed()) {
            // Points at the node that grew too high, not at the current token, which may be far
            // beyond it.
            m_diag.error(e.pos, "expression too deeply nested");
            m_i = m_t.size() - 1;
        }
    }

    ExprPtr parseInitializer() {
        if (!isP("{")) return parseAssign();
        DepthGuard g(*this);
        auto e = make(ExprKind::InitList, cur().pos);
        if (tooDeep()) return e;
        next();
        while (!isP("}") && !at(Tok::End)) {
            add(*e, parseInitializer());
            if (m_diag.failed()) return e;
            // After a comma the loop tests for "}" again, so a trailing comma as in "{1, 2,}" is
            // accepted.
            if (!accept(",")) break;
        }
        expect("}");
        return e;
    }

    // Used where exactly one expression may stand. Arguments and initializers call parseAssign()
    // directly, since their commas separate items.
    ExprPtr parseExpr() {
        auto e = parseAssign();
        while (isP(",") && !m_diag.failed()) {
            fail("the comma operator is not supported");
        }
        return e;
    }

    // The right side calls this method again, so assignment groups to the right: "a = b = c"
    // becomes a = (b = c). Whether the left side can be assigned to is not checked here.
    ExprPtr parseAssign() {
        DepthGuard g(*this);
        if (tooDeep()) return make(ExprKind::IntLit, cur().pos);
        auto lhs = parseTernary();
        static const char* ops[] = {"=", "+=", "-=", "*=", "/=", "%=", "<<=", ">>=", "&=", "|=", "^="};
        for (const char* op : ops) {
            if (isP(op)) {
                auto e = make(ExprKind::Assign, cur().pos, op);
                next();
                add(*e, std::move(lhs));
                add(*e, parseAssign());
                return e;
            }
        }
        return lhs;
    }

    // The arguments are condition, true value, false value, in that order. The last arm may hold
    // another ternary, so "a ? b : c ? d : e" groups as a ? b : (c ? d : e).
    ExprPtr parseTernary() {
        auto c = parseBinary(0);
        if (!isP("?")) return c;
        auto e = make(ExprKind::Ternary, cur().pos);
        next();
        add(*e, std::move(c));
        add(*e, parseAssign());
        if (!expect(":")) return e;
        add(*e, parseAssign());
        return e;
    }

    // Higher numbers bind tighter. The result -1 marks a token that is no binary operator, such as
    // ")" or "=", and ends the loop in parseBinary().
    static int precedence(const std::string& op) {
        static const std::pair<const char*, int> table[] = {
            {"||", 1}, {"&&", 2}, {"|", 3},  {"^", 4},  {"&", 5},  {"==", 6}, {"!=", 6}, {"<", 7},  {">", 7},
            {"<=", 7}, {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9},  {"-", 9},  {"*", 10}, {"/", 10}, {"%", 10}};
        for (const auto& [o, p] : table)
            if (op == o) return p;
        return -1;
    }

    // Precedence climbing: reads an operand, then takes operators of at least minPrec. In "a + b *
    // c" the right side is read with minimum 10, so it takes "b * c" whole.
    ExprPtr parseBinary(int minPrec) {
        DepthGuard g(*this);
        if (tooDeep()) return make(ExprKind::IntLit, cur().pos);
        auto lhs = parseUnary();
        for (;;) {
            if (cur().kind != Tok::Punct) return lhs;
            int p = precedence(cur().text);
            if (p < 0 || p < minPrec) return lhs;
            auto e = make(ExprKind::Binary, cur().pos, cur().text);
            next();
            add(*e, std::move(lhs));
            // The +1 makes equal operators group to the left: in "a - b - c" the right side stops
            // at the second "-" (9 is below 10), and the loop builds (a - b) - c.
            add(*e, parseBinary(p + 1));
            lhs = std::move(e);
        }
    }

    ExprPtr parseUnary() {
        DepthGuard g(*this);
        if (tooDeep()) return make(ExprKind::IntLit, cur().pos);
        if (isP("-") || isP("+") || isP("!") || isP("~") || isP("++") || isP("--")) {
            auto e = make(ExprKind::Unary, cur().pos, cur().text);
            next();
            // The operand includes its postfix parts, so "-v.x" negates the member.
            add(*e, parseUnary());
            return e;
        }
        // A cast: "(" type ")" unary.
        if (isP("(") && isTypeName(peek())) {
            // "(float3(1, 2, 3))" also starts with a parenthesis and a type. When no ")" follows
            // the type, the index goes back here and the text is read as a parenthesised
            // expression.
            std::size_t save = m_i;
            SourcePos pos = cur().pos;
            next();
            Type t;
            if (parseTypeName(t) && parseArraySuffix(t) && isP(")")) {
                next();
                auto e = make(ExprKind::Cast, pos);
                e->type = t;
                // A cast covers just the next unary operand: "(float)a * b" converts a before
                // multiplying.
                add(*e, parseUnary());
                return e;
            }
            // Must come before the rewind: restoring the index after an error would undo the jump
            // to the end and resume parsing.
            if (m_diag.failed()) return make(ExprKind::IntLit, pos);
            m_i = save;
        }
        return parsePostfix(parsePrimary());
    }

    // Wraps the expression once per suffix, so "a.b[1].c" becomes Member(Index(Member(a, b), 1),
    // c). A swizzle such as "v.xyz" is an ordinary Member here, with "xyz" as its name.
    ExprPtr parsePostfix(ExprPtr e) {
        for (;;) {
            if (m_diag.failed()) return e;
            if (isP("[")) {
                auto x = make(ExprKind::Index, cur().pos);
                next();
                add(*x, std::move(e));
                add(*x, parseExpr());
                if (!expect("]")) return x;
                e = std::move(x);
            } else if (isP(".")) {
                next();
                auto x = make(ExprKind::Member, cur().pos);
                if (!expectIdent(x->name)) return x;
                add(*x, std::move(e));
                e = std::move(x);
            } else if (isP("++") || isP("--")) {
                auto x = make(ExprKind::Postfix, cur().pos, cur().text);
                next();
                add(*x, std::move(e));
                e = std::move(x);
            } else {
                return e;
            }
        }
    }

    void parseArgs(Expr& e) {
        expect("(");
        if (accept(")")) return;
        for (;;) {
            // After a comma another argument is required, so unlike in an initializer list a
            // trailing comma is an error.
            add(e, parseAssign());
            if (m_diag.failed()) return;
            if (!accept(",")) break;
        }
        expect(")");
    }

    ExprPtr parsePrimary() {
        const Token& t = cur();
        SourcePos pos = t.pos;
        if (t.kind == Tok::Int || t.kind == Tok::Float) {
            auto e = make(t.kind == Tok::Int ? ExprKind::IntLit : ExprKind::FloatLit, pos);
            e->value = t.value;
            next();
            return e;
        }
        if (t.kind == Tok::Ident) {
            if (t.text == "true" || t.text == "false") {
                auto e = make(ExprKind::BoolLit, pos);
                e->value = t.text == "true" ? 1 : 0;
                next();
                return e;
            }
            // Tested before plain names, so "float3(...)" becomes a Construct node carrying the
            // type and not a call to a function of that name.
            if (isTypeName(t)) {
                auto e = make(ExprKind::Construct, pos);
                if (!parseTypeName(e->type)) return e;
                if (!isP("(")) {
                    syntaxError("'('");
                    return e;
                }
                parseArgs(*e);
                return e;
            }
            auto e = make(ExprKind::Ident, pos, t.text);
            next();
            if (isP("(")) {
                // The identifier node is turned into the call itself: it keeps the function name
                // and its args are the arguments, with no separate callee child.
                e->kind = ExprKind::Call;
                parseArgs(*e);
            }
            return e;
        }
        if (isP("(")) {
            next();
            // Parentheses leave no node of their own; the grouping survives in the shape of the
            // tree.
            auto e = parseExpr();
            expect(")");
            return e;
        }
        syntaxError();
        // A placeholder literal, so callers can attach the result without testing for null; the
        // parse has already failed.
        return make(ExprKind::IntLit, pos);
    }
};

}  // namespace

// Entries are appended to unit as they are completed, so after a false result it may hold a
// partial program.
bool parse(const std::vector<Token>& tokens, Unit& unit, Diagnostics& diag) {
    Parser p(tokens, unit, diag);
    return p.run();
}

}  // namespace hlsl
