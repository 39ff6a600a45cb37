/*
 * Reports misnumbered parameter modules. The checks compare a module's first id with the first id
 * of its tree's top and throw a logic error carrying the caller's site. TopModule finds that top
 * by climbing the parent links.
 */
#include "ParameterModules/ModuleChecks.h"

#include <stdexcept>

#include "ObjectBase/Exception.h"

void ThrowLogicError(const ThrowSite &site, const char *detail) {
  VN::ThrowException<std::logic_error>(detail, site.function, site.source, site.line);
}

void CheckFirstParamID(const LParameterizedModule &module, int offset, const LParameterizedModule *top,
                       const ThrowSite &site) {
  // For example, a top numbered from 0 and an offset of 2 require a first id of 2.
  if (top && module.GetFirstParamID() != top->GetFirstParamID() + offset) ThrowLogicError(site, "Invalid FirstParamID");
}

const LParameterizedModule &TopModule(const LParameterizedModule &module) {
  const LParameterizedModule *top = &module;
  while (top->GetParent()) top = top->GetParent();
  return *top;
}
