// The promises of the skin and string-table reader on any input, shared by
// SkinReaderMutationTest and the libFuzzer target SkinReaderFuzz. The first
// byte chooses the mode (bit 0: string tables) and the locale (bits 1-2);
// the rest is the document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace VN::Testing {

// Empty when the reader kept its promises: Parse answers 0 or E_FAIL, every
// descriptor it made is whole (skin roots of class "Application", a layout for each control,
// the children of every control in layout order once the parse succeeded, each child's parent its parent), descriptors
// copy and clone, and the next parse of a good skin reads it.
std::string CheckSkinReader(const uint8_t *data, size_t size);

}  // namespace VN::Testing
