// The product's capabilities record.
#pragma once

#include "DeviceRecords.h"

void FillDefaultCapabilities(ULONG id, CapabilitiesRecord *record);
