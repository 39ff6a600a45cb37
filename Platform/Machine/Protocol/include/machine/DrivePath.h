// Where a Windows path under C:\ lives on the host: the machine's drive_c.
#pragma once

#include <string>

namespace machine {

// Empty for a path that is not under C:\ or that climbs out with "..".
std::string HostPathOf(const std::string &systemRoot, const std::u16string &windowsPath);

}  // namespace machine
