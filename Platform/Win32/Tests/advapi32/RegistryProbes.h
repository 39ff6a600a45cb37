// Where the registry tests install the 32-bit and the 64-bit registry probe.
#pragma once

inline constexpr const char16_t *kProbe32 = u"C:\\Tools\\RegistryProbe.exe";
inline constexpr const char16_t *kProbe64 = u"C:\\Tools\\RegistryProbe64.exe";
