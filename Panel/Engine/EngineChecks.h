// The programming errors of the panel's engine modules: each refusal throws a
// Logic Error naming the method, the module's source and the line.
#pragma once

#include "ParameterModules/ParameterizedModule.h"

namespace Engine {

// Where a refusal is reported from.
struct ThrowSite {
  const char *function;
  const char *source;
  int line;
};

[[noreturn]] void ThrowLogicError(const ThrowSite &site, const char *detail = "");

// The module's first id must be the top module's first id plus the module's
// offset in the tree; else "Invalid FirstParamID".
void CheckFirstParamID(const LParameterizedModule &module, int offset, const ThrowSite &site);

}  // namespace Engine
