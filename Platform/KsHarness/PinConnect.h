// The bytes KsCreatePin takes for the harness's pin: a KSPIN_CONNECT
// (standard streaming interface, standard medium, no pin to connect to)
// and the data format of the options right after it.
#pragma once

#include <cstdint>
#include <vector>

#include "HarnessOptions.h"

namespace KsHarness {

std::vector<uint8_t> PinConnect(const Options &options);

}  // namespace KsHarness
