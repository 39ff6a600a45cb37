// The programming errors of parameter modules, shared by the broker's model
// and the panel's engine: each refusal throws a Logic Error naming the
// method, the module's source and the line.
#pragma once

#include "ParameterModules/ParameterizedModule.h"

// Where a refusal is reported from.
struct ThrowSite {
  const char *function;
  const char *source;
  int line;
};

[[noreturn]] void ThrowLogicError(const ThrowSite &site, const char *detail = "");

// The numbering check a module makes when it is numbered: its first id must
// be `top`'s first id plus the module's offset in the tree; else "Invalid
// FirstParamID". Without a top (a module not yet under a root) nothing is
// checked.
void CheckFirstParamID(const LParameterizedModule &module, int offset, const LParameterizedModule *top,
                       const ThrowSite &site);

// The top of the module's parent chain (the module itself without a parent).
const LParameterizedModule &TopModule(const LParameterizedModule &module);
