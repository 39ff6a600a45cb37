// Names the panel program and its callers share: the main window's class,
// by which the ASIO driver and a second start find the running panel, the
// single-instance mutex, and the copy-data code of a forwarded command line.
#pragma once

#include <windows.h>

#include <DriverRegistryLayout.h>

#include <string>

namespace PanelShell {

inline std::u16string MainWindowClassName() {
  return std::u16string(::RegistryLayout::kPackageGuidText) + u"_ControlPanel";
}

// Created without a namespace prefix; its name exists as long as a panel
// holds a handle to it.
inline std::u16string InstanceMutexName() { return MainWindowClassName() + u"Prevent"; }

// WM_COPYDATA's wParam and dwData for a second start's command line
// (UTF-8 with its terminating zero).
inline constexpr DWORD kCommandLineCopyDataCode = 1125;

}  // namespace PanelShell
