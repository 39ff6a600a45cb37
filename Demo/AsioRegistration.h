// The ASIO driver's registration, as the installer writes it, for the three
// driver modules installed in the package folder (the 64-bit one in "x64"):
// each class under HKCR\CLSID in the view of its bitness (InprocServer32 =
// the module, ThreadingModel "Both"), the ASIO driver list entries of each
// view, and the driver key's values the driver reads (SoftwarePath and
// ParmlinkLib in both views, each naming the client library of its bitness;
// ControlPanelApp; DriverName). PackageSetup.exe writes it; the ASIO tests
// write the same through this function.
#pragma once

#include <windows.h>

namespace Demo {

inline constexpr WCHAR kLowlatFileName[] = u"Lowlat.dll";
inline constexpr WCHAR kHostlatFileName[] = u"Hostlat.dll";
// The folder of the 64-bit modules below the package folder.
inline constexpr WCHAR k64BitFolder[] = u"x64";
inline constexpr WCHAR kControlPanelFileName[] = u"ControlPanel.exe";
inline constexpr WCHAR kDriverName[] = u"Tavra";
// The names hosts list in the ASIO driver list.
inline constexpr WCHAR kLowlatListName[] = u"Tavra";
inline constexpr WCHAR kHostlatListName[] = u"Tavra Workstation";

// Writes it all from a program of the given bitness; prints each value when
// `print` is set. False when a key or value could not be written.
bool WriteAsioRegistration(const WCHAR *packageFolder, bool program64, bool print);

}  // namespace Demo
