// The pipe message decoder's promises, checked for any bytes: it refuses them
// whole (no output written), or it accepts a message inside them that the
// encoders write again, gets and requests byte for byte and a value as the
// value it was read as, whose message then decodes and encodes to itself.
// The mutation test and the libFuzzer target share the check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace BrokerTesting {

// Empty when the promises hold, else what broke; `accepted` tells whether
// the decoder took a message.
std::string CheckPipeMessage(const uint8_t *data, size_t size, bool *accepted = nullptr);

}  // namespace BrokerTesting
