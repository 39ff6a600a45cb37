/*
 * Throws a logic_error when a leaf's first id differs from the root's first id plus its range
 * offset; a leaf without a root passes unchecked.
 */
#include "DeviceSpecific/CommonMiddleware/LeafCheck.h"

#include "DeviceSpecific/CommonMiddleware/RootModule.h"
#include "ObjectBase/Exception.h"

void CheckLeafFirstParamID(const LParameterizedModule &leaf, const ParamModuleRange &range, const char *function,
                           const char *source) {
  const LRootModule *root = FindRoot(&leaf);
  if (root && leaf.GetFirstParamID() != root->GetFirstParamID() + range.offset)
    VN::ThrowException<std::logic_error>("Invalid FirstParamID", function, source, 32);
}
