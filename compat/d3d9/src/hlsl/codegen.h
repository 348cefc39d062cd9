#pragma once

#include "ast.h"
#include "bytecode.h"

namespace hlsl {

// Checks the unit and lowers the entry function (with every function it calls inlined)
// to a register program. Fills the constant table.
bool generate(const Unit& unit, const std::string& entry, ProgramData& prog, std::vector<ConstantDesc>& table,
              Diagnostics& diag);

}  // namespace hlsl
