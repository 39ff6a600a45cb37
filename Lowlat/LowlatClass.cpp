// Lowlat's class: "VantorASIO" under the package GUID, without the
// workstation extensions.
#include "FactoryTable.h"
#include "SystemServices/RegistryLayout.h"
#include "VantorASIO.h"

namespace {

constexpr AsioDriverClass kLowlat = {&VN::RegistryLayout::kPackageGuid, false};

CUnknown *CreateLowlat(IUnknown *outer, HRESULT *hr) { return VantorASIO::CreateInstance(outer, hr, kLowlat); }

}  // namespace

const FactoryTableEntry kFactoryTable[] = {{u"VantorASIO", &VN::RegistryLayout::kPackageGuid, CreateLowlat, nullptr}};
const int kFactoryTableCount = 1;
