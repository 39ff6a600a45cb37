// Hostlat's class: "OrbiCadenz" under its own class id, for the
// workstation's hosts, with the workstation extensions set from construction.
#include "FactoryTable.h"
#include "SystemServices/RegistryLayout.h"
#include "VantorASIO.h"

namespace {

constexpr AsioDriverClass kHostlat = {&VN::RegistryLayout::kHostlatClassId, true};

CUnknown *CreateHostlat(IUnknown *outer, HRESULT *hr) { return VantorASIO::CreateInstance(outer, hr, kHostlat); }

}  // namespace

const FactoryTableEntry kFactoryTable[] = {{u"OrbiCadenz", &VN::RegistryLayout::kHostlatClassId, CreateHostlat, nullptr}};
const int kFactoryTableCount = 1;
