// The versions panel's package row on a machine's registry: the driver key's
// "ProductCode" read in the program's own (32-bit) view, its uninstall
// entry's "DisplayVersion" in the 64-bit view under WOW64.
//
// Built twice: a process keeps what it learnt of the system's exports (and
// LRegistryKey the answer of IsWow64Process) across machines, so the case
// of a machine without IsWow64Process is a program of its own
// (TAVRA_WITHOUT_WOW64).
#include <windows.h>

#include <machine/MachineTest.h>

#include <string>

#include "Common/VersionsPanel.h"
#include "PanelUiStage.h"
#include "SystemServices/RegistryKey.h"
#include "SystemServices/RegistryLayout.h"
#include "Utilities/Storage/VariantEx.h"
#include "ViewsSkin.h"

namespace PanelUiTesting {
namespace {

constexpr char16_t kCode[] = u"{0B4C7A10-7F2E-4D55-9A61-3C2E5B8D9F01}";
constexpr char16_t kEntryPath[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{0B4C7A10-7F2E-4D55-9A61-3C2E5B8D9F01}";

void WriteText(const char16_t *path, bool alternateView, const char16_t *name, const char *text) {
  VN::VariantEx value;
  value.SetString(text);
  const RCPtr<VN::LRegistryKey> key = VN::LRegistryKey::New(VN::RegistryRoot::LocalMachine, path, alternateView);
  ASSERT_EQ(key->SetValue(name, value), 0);
}

// The package key with the product code, and an uninstall entry of that
// code in each view: 1.2.3 in the 64-bit one, 9.9.9 in the 32-bit one.
void WritePackage(bool withProductCode) {
  if (withProductCode) WriteText(VN::RegistryLayout::kDriverKeyPath, false, u"ProductCode", "{0B4C7A10-7F2E-4D55-9A61-3C2E5B8D9F01}");
  WriteText(kEntryPath, true, u"DisplayVersion", "1.2.3");
  WriteText(kEntryPath, false, u"DisplayVersion", "9.9.9");
}

std::string PackageRow() {
  PanelUiStage stage(PanelUiStage::Skin(VersionsPanelXml()));
  if (!stage.Open(u"panelVersions")) return "(no panel)";
  return TextOf(*stage.Find<VN::LLabel>({u"labelPanelVersion"}));
}

#ifdef TAVRA_WITHOUT_WOW64

class VersionsWithoutWow64Test : public machine::MachineTest {
 protected:
  std::optional<machine::MachineConfig> BootConfig() const override {
    machine::MachineConfig config;
    config.withheldExports.insert("kernel32!IsWow64Process");
    return config;
  }
};

// Without IsWow64Process the program counts as not under WOW64: the entry
// is read in its own view.
TEST_F(VersionsWithoutWow64Test, TheEntryIsReadInTheProgramsOwnView) {
  WritePackage(true);
  EXPECT_EQ(PackageRow(), "9.9.9");
}

#else

class VersionsRegistryTest : public machine::MachineTest {};

TEST_F(VersionsRegistryTest, TheProductCodesEntryIsReadInThe64BitView) {
  WritePackage(true);
  EXPECT_EQ(PackageRow(), "1.2.3");
  VN::StringW version;
  ASSERT_TRUE(VN::LVersionsPanel::ReadPackageVersion(version));
  EXPECT_EQ(version.ToNarrow().GetChars(), std::string("1.2.3"));
}

TEST_F(VersionsRegistryTest, NoProductCodeLeavesTheSkinText) {
  WritePackage(false);
  EXPECT_EQ(PackageRow(), "N/A");
}

// An entry whose "DisplayVersion" is empty is read: the row shows it.
TEST_F(VersionsRegistryTest, AnEmptyDisplayVersionIsShown) {
  WriteText(VN::RegistryLayout::kDriverKeyPath, false, u"ProductCode", "{0B4C7A10-7F2E-4D55-9A61-3C2E5B8D9F01}");
  WriteText(kEntryPath, true, u"DisplayVersion", "");
  EXPECT_EQ(PackageRow(), "");
}

// The product code in the 64-bit view only is not the package's: the driver
// key lives in the 32-bit view.
TEST_F(VersionsRegistryTest, TheProductCodeIsReadInThe32BitView) {
  WriteText(VN::RegistryLayout::kDriverKeyPath, true, u"ProductCode", "{0B4C7A10-7F2E-4D55-9A61-3C2E5B8D9F01}");
  WritePackage(false);
  EXPECT_EQ(PackageRow(), "N/A");
}

#endif

}  // namespace
}  // namespace PanelUiTesting
