// The INF files the device-installation tests place in a machine, as an
// installer would have copied them: the package's (its models list the
// Tavra's whole-device id and its interfaces' ids, bound to the package
// driver's service) and one for other devices only.
#pragma once

#include <machine/DrivePath.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

inline constexpr char kTavraPackageInf[] =
    "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=MEDIA\r\nProvider=%Maker%\r\n"
    "[Manufacturer]\r\n%Maker%=Tavra,NTamd64\r\n"
    "[Tavra.NTamd64]\r\n"
    "%Device%=TavraInstall,USB\\VID_8C3F&PID_C3D7\r\n"
    "%Device%=TavraInstall,USB\\VID_8C3F&PID_C3D7&MI_00\r\n"
    "%Device%=TavraInstall,USB\\VID_8C3F&PID_C3D7&MI_01\r\n"
    "[TavraInstall.NTamd64]\r\n"
    "[TavraInstall.NTamd64.Services]\r\nAddService=TavraStream,0x00000002,TavraService\r\n"
    "[Strings]\r\nMaker=\"Vollnote\"\r\nDevice=\"Tavra USB Audio\"\r\n";
inline constexpr char kOtherDevicesInf[] =
    "[Manufacturer]\r\nOther=Models,NTamd64\r\n[Models.NTamd64]\r\nOther=Install,USB\\VID_1234&PID_5678\r\n"
    "[Install.NTamd64.Services]\r\nAddService=other,2,S\r\n";

// Writes the text as the machine's file at the Windows path.
inline void WriteMachineFile(const std::string &root, const std::u16string &windowsPath, std::string_view text) {
  const std::filesystem::path host = machine::HostPathOf(root, windowsPath);
  std::filesystem::create_directories(host.parent_path());
  std::ofstream(host, std::ios::binary) << text;
}
