// The installer database's file as the installer reads it: whole, with
// writers shut out meanwhile. The installer stand-in and MsiVerifyPackageW
// (<msi.h>) read it alike, so a database the check takes is the one the
// installer takes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace installer {

// False when the file cannot be opened or read to its end.
bool ReadDatabase(const std::u16string &path, std::vector<uint8_t> &bytes);

}  // namespace installer
