/*
 * Turns pixel shader source into encoded program words plus a constant list, and lays out constant
 * values for upload. compile runs tokenize, parse, generate and encodeProgram in that order; a
 * stage that fails ends the run with its diagnostics as the error text. packConstant is
 * independent of that path and works from one ConstantDesc at a time.
 */
#include <cmath>

#include "bytecode.h"
#include "codegen.h"

namespace hlsl {

namespace {

bool pixelProfile(std::string_view p) { return p == "ps_2_0" || p == "ps_2_a" || p == "ps_2_b" || p == "ps_3_0"; }

}  // namespace

bool compile(std::string_view source, std::string_view entry, std::string_view profile, CompiledShader& out,
             std::string& errors) {
    out = {};
    errors.clear();
    if (!pixelProfile(profile)) {
        if (profile.substr(0, 3) == "vs_")
            errors = "error: vertex programs are not supported (profile '" + std::string(profile) +
                     "'); only pixel programs (ps_3_0) can be compiled\n";
        else
            errors = "error: unknown profile '" + std::string(profile) + "'\n";
        return false;
    }
    if (entry.empty()) entry = "main";
    Diagnostics diag;
    std::vector<Token> tokens;
    if (!tokenize(source, tokens, diag)) {
        errors = diag.text();
        return false;
    }
    Unit unit;
    if (!parse(tokens, unit, diag)) {
        errors = diag.text();
        return false;
    }
    ProgramData prog;
    std::vector<ConstantDesc> table;
    if (!generate(unit, std::string(entry), prog, table, diag)) {
        errors = diag.text();
        // A caller that gets false can rely on some message, even if generate recorded none.
        if (errors.empty()) errors = "error: compilation failed\n";
        return false;
    }
    out.code = encodeProgram(prog);
    out.constants = std::move(table);
    return true;
}

// Spreads tightly packed values over four-float registers, one matrix row per register, and
// returns how many registers were filled. With rows 2 and columns 3, value 10 falls in element 1
// at offset 4, so it goes to register 1 * 2 + 1 = 3, lane 1. Lanes without a value stay zero.
unsigned packConstant(const ConstantDesc& c, const float* values, unsigned count, std::vector<float>& registers) {
    registers.clear();
    if (c.registerSet == RegisterSet::Sampler || !values || count == 0 || c.columns == 0 || c.rows == 0) return 0;
    const unsigned total = c.componentCount();
    const unsigned n = std::min(count, total);
    const unsigned perElement = c.rows * c.columns;
    unsigned used = 0;
    for (unsigned i = 0; i < n; ++i) {
        unsigned e = i / perElement, within = i % perElement;
        unsigned reg = e * c.rows + within / c.columns, col = within % c.columns;
        // Values past the registers the constant really owns are dropped, so its neighbours are
        // not overwritten.
        if (reg >= c.registerCount) break;
        if ((reg + 1) * 4 > registers.size()) registers.resize(static_cast<std::size_t>(reg + 1) * 4, 0.0f);
        float v = values[i];
        if (c.type == ParamType::Int) v = std::isfinite(v) ? std::trunc(v) : 0.0f;
        if (c.type == ParamType::Bool) v = v != 0.0f ? 1.0f : 0.0f;
        registers[static_cast<std::size_t>(reg) * 4 + col] = v;
        used = reg + 1;
    }
    return used;
}

}  // namespace hlsl
