// Syntax tree of a translation unit, and the value types of the subset.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lexer.h"

namespace hlsl {

enum class Base : std::uint8_t { Void, Bool, Int, Float, Sampler, Struct };
enum class Shape : std::uint8_t { Scalar, Vector, Matrix };

struct Type {
    Base base = Base::Void;
    Shape shape = Shape::Scalar;
    std::uint8_t rows = 1;  // matrices only
    std::uint8_t cols = 1;  // vector size or matrix columns
    std::uint32_t array = 0;  // 0: not an array
    int structId = -1;
    bool sampler2D = false;  // declared sampler2D rather than sampler

    static Type scalar(Base b) {
        Type t;
        t.base = b;
        return t;
    }
    static Type vector(Base b, int n) {
        Type t;
        t.base = b;
        t.shape = Shape::Vector;
        t.cols = static_cast<std::uint8_t>(n);
        return t;
    }
    static Type matrix(Base b, int r, int c) {
        Type t;
        t.base = b;
        t.shape = Shape::Matrix;
        t.rows = static_cast<std::uint8_t>(r);
        t.cols = static_cast<std::uint8_t>(c);
        return t;
    }
    bool isNumeric() const { return base == Base::Bool || base == Base::Int || base == Base::Float; }
    bool isArray() const { return array != 0; }
    // A numeric non-array value that fits one register.
    bool isScalarOrVector() const { return isNumeric() && !isArray() && shape != Shape::Matrix; }
    int width() const { return shape == Shape::Scalar ? 1 : cols; }  // components per register
    int components() const { return shape == Shape::Matrix ? rows * cols : width(); }
    Type element() const {
        Type t = *this;
        t.array = 0;
        return t;
    }
    bool sameAs(const Type& o) const {
        return base == o.base && shape == o.shape && rows == o.rows && cols == o.cols && array == o.array &&
               structId == o.structId;
    }
};

struct Expr;
struct Stmt;
using ExprPtr = std::unique_ptr<Expr>;
using StmtPtr = std::unique_ptr<Stmt>;

enum class ExprKind {
    IntLit, FloatLit, BoolLit, Ident,
    Unary,      // op: - + ! ~ ++ -- (prefix)
    Postfix,    // op: ++ --
    Binary,     // op: arithmetic, comparison, logical
    Assign,     // op: = += -= *= /= %=
    Ternary,
    Call,       // name(args)
    Construct,  // type(args)
    Cast,       // (type)arg
    Member,     // args[0].name
    Index,      // args[0][args[1]]
    InitList,   // { args }
};

struct Expr {
    ExprKind kind = ExprKind::IntLit;
    SourcePos pos;
    std::string name;  // identifier, operator, function or member name
    double value = 0;
    Type type;  // Construct and Cast
    std::vector<ExprPtr> args;
    int height = 1;  // longest path to a leaf, bounded by the parser
};

struct VarDecl {
    SourcePos pos;
    Type type;
    std::string name;
    std::string semantic;
    std::string reg;  // register(...) name, e.g. "s0" or "c4"
    ExprPtr init;
    bool isStatic = false, isUniform = false, isConst = false;
    bool isIn = false, isOut = false;  // parameters
};

enum class StmtKind { Expr, Decl, Block, If, For, While, DoWhile, Break, Continue, Return, Discard, Empty };

struct Stmt {
    StmtKind kind = StmtKind::Empty;
    SourcePos pos;
    ExprPtr expr;  // Expr, Return (optional), If/While/DoWhile condition, For condition (optional)
    ExprPtr step;  // For
    std::vector<VarDecl> decls;  // Decl
    std::vector<StmtPtr> body;   // Block statements; If: [then, else?]; loops: [body]; For: init in decls or body[1]
    StmtPtr init;                // For initialiser statement (optional)
};

struct FuncDecl {
    SourcePos pos;
    Type ret;
    std::string name;
    std::string semantic;
    std::vector<VarDecl> params;
    StmtPtr body;  // null for a prototype
};

struct StructDecl {
    SourcePos pos;
    std::string name;
    std::vector<VarDecl> members;
};

struct Unit {
    std::vector<StructDecl> structs;
    std::vector<VarDecl> globals;
    std::vector<FuncDecl> functions;
    // Declaration order of globals and functions: (isFunction, index).
    std::vector<std::pair<bool, std::size_t>> order;
};

bool parse(const std::vector<Token>& tokens, Unit& unit, Diagnostics& diag);

// Type of a built-in type name ("float3", "int", "float4x4", "sampler2D", ...).
bool builtinType(const std::string& name, Type& out);

}  // namespace hlsl
