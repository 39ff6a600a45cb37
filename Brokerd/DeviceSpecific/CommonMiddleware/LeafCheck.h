// The numbering check every leaf module makes when it is numbered: its first
// id must lie at its range's offset from the root's first id.
#pragma once

#include "ParameterModules/ParameterizedModule.h"
#include "Protocol/ParamIds.h"

void CheckLeafFirstParamID(const LParameterizedModule &leaf, const ParamModuleRange &range, const char *function,
                           const char *source);
