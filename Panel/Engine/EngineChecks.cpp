/*
 * Reports the engine modules' programming errors as logic errors and checks a module's first id
 * against the top module's.
 */
#include "EngineChecks.h"

#include <stdexcept>

#include "ObjectBase/Exception.h"

namespace Engine {

void ThrowLogicError(const ThrowSite &site, const char *detail) {
  VN::ThrowException<std::logic_error>(detail, site.function, site.source, site.line);
}

void CheckFirstParamID(const LParameterizedModule &module, int offset, const ThrowSite &site) {
  const LParameterizedModule *top = &module;
  while (top->GetParent()) top = top->GetParent();
  if (module.GetFirstParamID() != top->GetFirstParamID() + offset) ThrowLogicError(site, "Invalid FirstParamID");
}

}  // namespace Engine
