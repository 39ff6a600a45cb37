// The package's product code and version as its installer database writes
// them (the driver key's ProductCode, the uninstall entry's DisplayVersion).
#pragma once

namespace Setupor {

inline constexpr char16_t kProductCode[] = u"{5A1C2E74-0B3D-4F6E-9C21-7D8E4F10A2B3}";
inline constexpr char16_t kProductVersion[] = u"1.1.0";

}  // namespace Setupor
