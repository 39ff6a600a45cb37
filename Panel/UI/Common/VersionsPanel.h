// The version texts of the device view ("panelVersions", skin type
// "ControlPanel.Panel.Versions") and the versions module of the user
// interface (ids 0-1 from its first id): the driver's (parameter 0), the
// installed package's and the firmware's (parameter 1).
//
// Contracts:
// - The labels "labelDriverVersion", "labelPanelVersion" and
//   "labelFirmwareVersion" are looked up in this order; the first missing one
//   stops the lookups and the package version's read (caught here); unbound
//   labels are skipped at every later use.
// - The package version is read once, in Initialize: the "DisplayVersion" of
//   the uninstall entry that the driver key's "ProductCode" names, the driver
//   key in the program's own registry view (the 32-bit one), the entry in the
//   64-bit view when the program runs under WOW64. A missing key or value
//   leaves the label's skin text ("N/A").
// - Parameters 0 and 1 are UTF-8 texts; a value that is not a text shows an
//   empty text. Any other id is a Logic Error.
// - UI thread only.
#pragma once

#include "Controls/FrameworkControls.h"
#include "ParameterModules/LeafModules.h"

namespace VN {

class LVersionsPanel : public LPanel, public IVersions {
 public:
  LVersionsPanel(const RCPtr<LControl> &parent, const String &name) : LPanel(parent, name) {}

  HRESULT Initialize() override;
  // 0.
  int SetParamValueLocal(int id, const Variant &value) override;

  // The installed package's version; false when a key or value cannot be
  // read.
  static bool ReadPackageVersion(StringW &version);

 private:
  RCPtr<LLabel> m_driverVersionLabel;
  RCPtr<LLabel> m_packageVersionLabel;
  RCPtr<LLabel> m_firmwareVersionLabel;
};

}  // namespace VN
