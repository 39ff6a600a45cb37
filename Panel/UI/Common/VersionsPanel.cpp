/*
 * Shows three version texts. The driver's and the firmware's arrive as UTF-8 parameter values
 * through SetParamValueLocal. The installed package's version is read once from the registry
 * during Initialize, and only after all three labels were bound.
 */
#include "VersionsPanel.h"

#include <cstring>
#include <stdexcept>

#include "ObjectBase/Exception.h"
#include "PartLookup.h"
#include "SystemServices/InstalledPackage.h"
#include "SystemServices/RegistryKey.h"

namespace VN {

namespace {

StringW VersionTextOfUtf8(const char *utf8) {
  StringW text;
  // A null text leaves the result empty, and SetParamValueLocal then shows that empty text.
  if (utf8) text.AssignUtf8(utf8, static_cast<int>(std::strlen(utf8)));
  return text;
}

}  // namespace

HRESULT LVersionsPanel::Initialize() {
  const HRESULT result = LPanel::Initialize();
  if (result < 0) return result;
  try {
    const PartLookup parts(*this, "LVersionsPanel", "VN::LVersionsPanel::Initialize", "UI\\Common\\VersionsPanel");
    parts.Bind(u"labelDriverVersion", m_driverVersionLabel);
    parts.Bind(u"labelPanelVersion", m_packageVersionLabel);
    parts.Bind(u"labelFirmwareVersion", m_firmwareVersionLabel);
  } catch (const Exception<std::runtime_error> &) {
    return result;
  }
  StringW version;
  // On a failed read the label keeps the text it already has.
  if (ReadPackageVersion(version)) m_packageVersionLabel->SetText(version);
  return result;
}

bool LVersionsPanel::ReadPackageVersion(StringW &version) {
  // The uninstall entries of a 64-bit system live in its 64-bit view, the
  // alternate view of this 32-bit program.
  return ReadInstalledDisplayVersion(LRegistryKey::IsWow64(), version);
}

int LVersionsPanel::SetParamValueLocal(int id, const Variant &value) {
  const int offset = id - GetFirstParamID();
  if (offset != 0 && offset != 1)
    ThrowException<std::logic_error>("", "VN::LVersionsPanel::SetParamValueLocal", "UI\\Common\\VersionsPanel",
                                     __LINE__);
  // Offset 0 is the driver's label and offset 1 the firmware's; the package label is written only
  // by Initialize.
  const RCPtr<LLabel> &label = offset == 0 ? m_driverVersionLabel : m_firmwareVersionLabel;
  if (label) label->SetText(VersionTextOfUtf8(value.GetString()));
  return 0;
}

}  // namespace VN
