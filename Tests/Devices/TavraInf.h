// An INF for other devices only, which the device-installation tests place
// in a machine beside the package's (ControlFilterFixture::InstallPackageInf)
// to see the Tavra match none of its models.
#pragma once

#include <machine/DrivePath.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

inline constexpr char kOtherDevicesInf[] =
    "[Manufacturer]\r\nOther=Models,NTamd64\r\n[Models.NTamd64]\r\nOther=Install,USB\\VID_1234&PID_5678\r\n"
    "[Install.NTamd64.Services]\r\nAddService=other,2,S\r\n";

// Writes the text as the machine's file at the Windows path.
inline void WriteMachineFile(const std::string &root, const std::u16string &windowsPath, std::string_view text) {
  const std::filesystem::path host = machine::HostPathOf(root, windowsPath);
  std::filesystem::create_directories(host.parent_path());
  std::ofstream(host, std::ios::binary) << text;
}
