/*
 * Serves the two version texts as string parameters. Each get asks the root's driver again, so
 * nothing is stored, and sets to the module's own ids are refused.
 */
#include "DeviceSpecific/CommonMiddleware/Versions.h"

#include "ParameterModules/ModuleChecks.h"
#include "DeviceSpecific/CommonMiddleware/RootModule.h"

namespace {
constexpr char kVersionsSource[] = "CommonMiddleware\\Versions";
}

void LVersions::SetFirstParamID(LParameterizedModule *parent, int firstId, int third) {
  IVersions::SetFirstParamID(parent, firstId, third);
  CheckFirstParamID(*this, kVersionsRange.offset, FindRoot(this), {"LVersions::SetFirstParamID", kVersionsSource, 32});
}

int LVersions::SetParamValueLocal(int id, const VN::Variant &) {
  // The unsigned compare also catches ids below the first. With first id 0 and two own ids, id 1
  // gives E_FAIL because the texts are read-only, while id -1 wraps to a huge index and throws.
  if (static_cast<unsigned>(id - GetFirstParamID()) < static_cast<unsigned>(GetOwnParamCount())) return E_FAIL;
  VN::ThrowException<std::logic_error>("", "LVersions::SetParamValueLocal", kVersionsSource, 52);
}

VN::Variant LVersions::GetParamValueLocal(int id) const {
  const int index = id - GetFirstParamID();
  if (index != 0 && index != 1) VN::ThrowException<std::logic_error>("", "LVersions::GetParamValueLocal", kVersionsSource, 99);
  char text[kDriverVersionTextSize] = {};
  LRootModule *root = FindRoot(this);
  const int valueId = index == 0 ? DriverValueDriverVersionText : DriverValueFirmwareVersionText;
  // The buffer starts zeroed, and a failed read or a missing root empties it again. The client
  // then gets an empty string rather than a partial one.
  if (!root || root->GetDriver().GetValue(valueId, nullptr, 0, text, sizeof(text)) != 0) text[0] = 0;
  VN::Variant value;
  value.SetString(text);
  return value;
}
