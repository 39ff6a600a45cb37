// Decodes untrusted bytes as a value block and checks what the decoder
// promises: a refused block leaves its target unchanged, an accepted one
// re-encodes to a block that decodes to the same value, and list walks end.
// Shared by the mutation test and the fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace VN::Testing {

// Empty when every promise held, else a description of the first broken one.
std::string CheckVariantBlock(const uint8_t *data, size_t size);

}  // namespace VN::Testing
